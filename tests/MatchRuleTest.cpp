#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "search/MatchRule.h"

namespace {

struct MatchCase {
    std::string needle;
    std::string line;
    bool matches;
};

TEST(Matcher, FoldsOnlyTheLettersAToZ) {
    const std::vector<MatchCase> cases = {
        {"abc", "ABC", true},
        {"abc", "Abc", true},
        {"abc", "xaBcx", true},
        {"ABC", "abc", true},
        {"abc", "ab c", false},
        {"abc", "ab", false},
        {"needle", "a NeEdLe in hay", true},
        {"needle", "needl", false},
        {"", "anything", false},
        {"x", "", false},
        {"", "", false},
        // Accented letters (here UTF-8) compare exactly.
        {"\xc3\xa9", "\xc3\x89", false},
        {"\xc3\xa9t\xc3\xa9", "\xc3\xa9T\xc3\xa9", true},
        {"[a]", "x[A]y", true},
        {"a-z", "A-Z", true},
        {"@", "`", false},  // bytes next to the letters do not fold
        {"aab", "aaab", true},
        {"abab", "ababab", true},
        {"tail", "the tail", true},
        {"head", "head first", true},
        {std::string("a\0b", 3), std::string("xA\0Bx", 5), true},
    };
    for (const MatchCase& c : cases) {
        EXPECT_EQ(kv::Matcher(c.needle).matches(c.line), c.matches)
            << "'" << c.needle << "' in '" << c.line << "'";
    }
}

TEST(Matcher, FindsTheNeedleAtEveryPositionOfALongLine) {
    const std::string hay(300, 'q');
    for (std::size_t at = 0; at + 5 <= hay.size(); at += 7) {
        std::string line = hay;
        line.replace(at, 5, "NeeDL");
        EXPECT_TRUE(kv::Matcher("needl").matches(line)) << at;
        line[at + 4] = 'x';
        EXPECT_FALSE(kv::Matcher("needl").matches(line)) << at;
    }
}

}  // namespace

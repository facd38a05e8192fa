#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Kernels.h"
#include "search/Kernel.h"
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
        // A 0x1A is a byte like any other (only lines of opened results hold
        // one); CR and LF end every line, so a string with one is found
        // nowhere.
        {"a\x1A"
         "b",
         "xA\x1A"
         "Bx",
         true},
        {"\x1A", "\x1A", true},
        {"\x1A", "a", false},
        {"a\rb", "a\rb", false},
        {"a\nb", "a\nb", false},
    };
    for (const MatchCase& c : cases) {
        EXPECT_EQ(kv::Matcher(c.needle, kv::bestKernel()).matches(c.line), c.matches)
            << "'" << c.needle << "' in '" << c.line << "'";
    }
}

TEST(Matcher, FindsTheNeedleAtEveryPositionOfALongLine) {
    const std::string hay(300, 'q');
    for (std::size_t at = 0; at + 5 <= hay.size(); at += 7) {
        std::string line = hay;
        line.replace(at, 5, "NeeDL");
        EXPECT_TRUE(kv::Matcher("needl", kv::bestKernel()).matches(line)) << at;
        line[at + 4] = 'x';
        EXPECT_FALSE(kv::Matcher("needl", kv::bestKernel()).matches(line)) << at;
    }
}

// The first occurrence by the plain definition: every position tried.
std::ptrdiff_t firstByDefinition(const std::string& needle, const std::string& hay) {
    auto fold = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
    for (std::size_t at = 0; at + needle.size() <= hay.size(); ++at) {
        std::size_t k = 0;
        while (k < needle.size() && fold(hay[at + k]) == fold(needle[k])) {
            ++k;
        }
        if (k == needle.size()) {
            return static_cast<std::ptrdiff_t>(at);
        }
    }
    return static_cast<std::ptrdiff_t>(hay.size());
}

class MatcherKernel : public kvtest::EveryKernel {};
KV_FOR_EVERY_KERNEL(MatcherKernel);

// Strings of a few bytes of both cases, short and long (Two-Way), periodic
// and not: where the shifts of a linear search go wrong, a needle is missed
// or found too late.
TEST_P(MatcherKernel, FindsWhatEveryPositionTriedFindsForShortAndLongStrings) {
    const kv::Kernel kernel = this->kernel();
    std::uint32_t seed = 7;
    auto rnd = [&](std::uint32_t n) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % n;
    };
    const std::vector<std::string> alphabets = {"ab", "aB", "abc", "aAbB", "xyz."};
    const std::vector<std::size_t> lengths = {2, 3, 5, 8, 16, 31, 64, 97, 257, 4097};
    int found = 0;
    for (const std::string& abc : alphabets) {
        for (std::size_t m : lengths) {
            for (int round = 0; round < (m > 1000 ? 4 : 40); ++round) {
                std::string needle;
                // Every third needle is periodic: a random block repeated.
                const std::size_t block = round % 3 == 0 ? 1 + rnd(4) : m;
                for (std::size_t i = 0; i < m; ++i) {
                    needle += i < block ? abc[rnd(abc.size())] : needle[i - block];
                }
                std::string hay;
                const std::size_t n = 2 * m + rnd(600);
                while (hay.size() < n) {
                    // Pieces of the needle itself, one byte changed now and
                    // then, so that a shift too far or a byte assumed to
                    // agree misses an occurrence.
                    const std::size_t from = rnd(static_cast<std::uint32_t>(m));
                    std::string piece = rnd(4) == 0 ? std::string(1, abc[rnd(abc.size())])
                                                    : needle.substr(from, 1 + rnd(m - from));
                    if (rnd(3) == 0) {
                        piece[rnd(static_cast<std::uint32_t>(piece.size()))] = abc[rnd(abc.size())];
                    }
                    hay += piece;
                }
                if (rnd(2) == 0) {
                    std::string placed = needle;
                    for (char& c : placed) {
                        c = rnd(2) != 0 && c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
                    }
                    hay.insert(rnd(static_cast<std::uint32_t>(hay.size())), placed);
                }
                const std::ptrdiff_t want = firstByDefinition(needle, hay);
                found += want < static_cast<std::ptrdiff_t>(hay.size()) ? 1 : 0;
                for (auto method : {kv::Matcher::Method::ByLength, kv::Matcher::Method::TwoWay}) {
                    const kv::Matcher matcher(needle, kernel, method);
                    EXPECT_EQ(matcher.find(hay.data(), hay.data() + hay.size()) - hay.data(), want)
                        << "'" << needle << "' in '" << hay << "'";
                }
            }
        }
    }
    EXPECT_GT(found, 200);  // the table holds occurrences, not only misses
}

// "Q" repeated then "ZZ": Two-Way cuts it just before the "ZZ", so the left
// half, compared downwards after the right half agreed, is all the Qs. A
// line that differs only in its first byte is found nowhere, at every size of
// the left half (the vector steps of 16 after 4 bytes one by one end exactly
// at the first byte when it is 20, 36 or 52 long).
TEST_P(MatcherKernel, TwoWayComparesTheLeftHalfDownToItsFirstByte) {
    const kv::Kernel kernel = this->kernel();
    for (std::size_t left = 1; left <= 70; ++left) {
        const std::string needle = std::string(left, 'q') + "zz";
        const kv::Matcher matcher(needle, kernel, kv::Matcher::Method::TwoWay);
        std::string line = needle;
        EXPECT_TRUE(matcher.matches(line)) << left;
        line[0] = 'x';
        EXPECT_FALSE(matcher.matches(line)) << left << " '" << line << "'";
        EXPECT_FALSE(matcher.matches("ab " + line + " cd")) << left;
    }
}

// A line where nearly every position is a candidate of the pair test that
// fails late: the search hands over to Two-Way and still finds the end.
TEST_P(MatcherKernel, CandidatesThatFailLateStillGiveTheFirstOccurrence) {
    const kv::Kernel kernel = this->kernel();
    for (const std::string& unit : {std::string("zq"), std::string("a"), std::string("abc")}) {
        std::string needle;
        while (needle.size() + unit.size() < kv::Matcher::kPairsUpTo) {
            needle += unit;
        }
        needle += "E";
        std::string hay;
        while (hay.size() < 200000) {
            hay += unit;
        }
        const kv::Matcher matcher(needle, kernel);
        const char* end = hay.data() + hay.size();
        EXPECT_EQ(matcher.find(hay.data(), end), end) << needle;
        hay += "e";
        end = hay.data() + hay.size();
        EXPECT_EQ(matcher.find(hay.data(), end) - hay.data(),
                  static_cast<std::ptrdiff_t>(hay.size() - needle.size()))
            << needle;
    }
}

// Long strings go by the pair test too, with the last candidates of a range
// looked at by Two-Way: occurrences anywhere, the very end included, in
// either case, over a text the string is full of.
TEST_P(MatcherKernel, LongStringsAreFoundAnywhereOverTextTheyAreFullOf) {
    {
        const kv::Kernel kernel = GetParam();
        for (std::size_t m : {std::size_t{4097}, std::size_t{5001}, std::size_t{32001}}) {
            const std::string needle = std::string(m - 1, 'a') + "b";
            const kv::Matcher matcher(needle, kernel);
            for (std::size_t before : {std::size_t{0}, std::size_t{1}, std::size_t{15},
                                       std::size_t{16}, std::size_t{31}, std::size_t{200000}}) {
                for (std::size_t after : {std::size_t{0}, std::size_t{7}, std::size_t{40}}) {
                    std::string hay =
                        std::string(before + m - 1, 'A') + "B" + std::string(after, 'a');
                    const char* end = hay.data() + hay.size();
                    EXPECT_EQ(matcher.find(hay.data(), end) - hay.data(),
                              static_cast<std::ptrdiff_t>(before))
                        << m << " " << before << " " << after;
                    hay[before + m - 1] = 'a';  // no occurrence left
                    EXPECT_EQ(matcher.find(hay.data(), hay.data() + hay.size()),
                              hay.data() + hay.size())
                        << m << " " << before << " " << after;
                }
            }
        }
    }
}

}  // namespace

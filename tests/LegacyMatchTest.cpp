// Legacy 8-bit text found as the views show it: the string's form in the
// legacy encoding is looked for in lines that are no UTF-8.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "EngineRig.h"
#include "search/LegacyMatch.h"
#include "search/SearchEngine.h"

namespace {

using Lines = std::vector<std::string>;

TEST(LegacyMatch, TheFormOfAStringInAnEncoding) {
    struct Case {
        const char* utf8;
        const char* encoding;
        std::string form;
    };
    const std::vector<Case> cases = {
        {"caf\xC3\xA9", "windows-1252", "caf\xE9"},
        {"\xE2\x82\xAC 5", "windows-1252", "\x80 5"},
        {"\xE2\x80\x9Cq\xE2\x80\x9D", "windows-1252", "\x93q\x94"},  // curly quotes
        {"\xE2\x82\xAC", "ISO-8859-15", "\xA4"},
        {"plain", "windows-1252", ""},            // ASCII: itself, no second form
        {"caf\xC3\xA9", "", ""},                  // turned off
        {"caf\xC3\xA9", "no-such-encoding", ""},  // unknown
        {"\xE2\x82\xAC", "ISO-8859-1", ""},       // no form in it
        {"\xE6\x97\xA5", "windows-1252", ""},     // CJK: none either
        {"caf\xE9", "windows-1252", ""},          // not UTF-8 itself
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kv::legacyForm(c.utf8, c.encoding), c.form) << c.utf8 << " " << c.encoding;
    }
}

TEST(LegacyMatch, ValidUtf8) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"", true},
        {"plain ascii longer than eight", true},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", true},
        {"caf\xE9", false},
        {"\xC3", false},              // cut short
        {"\xC3(", false},             // no continuation
        {"\xC0\xAF", false},          // overlong
        {"\xE0\x80\xAF", false},      // overlong, three bytes
        {"\xED\xA0\x80", false},      // a surrogate
        {"\xF4\x90\x80\x80", false},  // past U+10FFFF
        {"\x80", false},              // a stray continuation byte
    };
    for (const auto& [bytes, valid] : cases) {
        EXPECT_EQ(kv::isValidUtf8(bytes), valid) << bytes;
    }
}

TEST(LegacyMatch, SearchAndRefineFindWhatTheViewShows) {
    // The file mixes windows-1252 lines and UTF-8 lines.
    const std::string text =
        "Caf\xE9 au lait\r\n"                     // 1: windows-1252
        "caf\xC3\xA9 cr\xC3\xA8me\r\n"            // 2: UTF-8
        "price 5 \x80\r\n"                        // 3: windows-1252
        "\x93quoted\x94 and caf\xE9\r\n"          // 4: windows-1252
        "CAF\xC9 in capitals\r\n"                 // 5: windows-1252
        "caf\xC3\x83\xC2\xA9 twice encoded\r\n";  // 6: UTF-8 of "cafÃ©"
    struct Case {
        const char* search;
        std::string encoding;
        Lines lines;
    };
    const std::vector<Case> cases = {
        {"caf\xC3\xA9", "windows-1252", {"1", "2", "4"}},
        {"CAF\xC3\xA9", "windows-1252", {"1", "2", "4"}},  // a to z either case
        {"caf\xC3\x89", "windows-1252", {"5"}},            // É is not é
        {"\xE2\x82\xAC", "windows-1252", {"3"}},
        {"\xE2\x80\x9Cquoted\xE2\x80\x9D", "windows-1252", {"4"}},
        {"\xE2\x82\xAC", "ISO-8859-15", {}},  // € is A4 there
        {"caf\xC3\xA9", "", {"2"}},           // turned off: only as typed
        // "cafÃ©" in windows-1252 is the UTF-8 of "café": not looked for in
        // line 2, which is valid UTF-8.
        {"caf\xC3\x83\xC2\xA9", "windows-1252", {"6"}},
    };
    for (const std::size_t buffer : {std::size_t{4}, std::size_t{256 * 1024}}) {
        for (const Case& c : cases) {
            kvtest::EngineRig rig(true, {.bufferSize = buffer, .legacyEncoding = c.encoding});
            const std::string path = rig.file("legacy.txt", text);
            rig.list.append("File=" + path);
            rig.find(c.search);
            Lines got;
            for (std::size_t i = 0; i < rig.mmo2.lines.size(); i += 2) {
                got.push_back(rig.mmo2.lines[i].substr(0, rig.mmo2.lines[i].find(':')));
            }
            EXPECT_EQ(got, c.lines) << c.search << " " << c.encoding << " buffer " << buffer;
            // A refine by the same string keeps every record.
            const std::size_t found = got.size();
            if (found > 0) {
                rig.find(c.search);
                EXPECT_EQ(rig.mmo.lines.size(), found) << "refine " << c.search;
            }
        }
    }
}

TEST(LegacyMatch, TheFinderSaysWhereEachFormIs) {
    const kv::TextFinder finder(
        "\xE2\x82\xAC"
        "5",
        {}, "windows-1252", kv::bestKernel());
    const std::string lines =
        "5\xE2\x82\xAC\n\x80"
        "5 ok\n";
    const char* at = finder.find(lines.data(), lines.data() + lines.size());
    EXPECT_EQ(at - lines.data(), 5);
    using Spans = std::vector<std::pair<std::size_t, std::size_t>>;
    // Each form is marked at its own length.
    EXPECT_EQ(finder.spans("\x80"
                           "5 \xE2\x82\xAC"
                           "5"),
              (Spans{{0, 2}, {3, 4}}));
    EXPECT_EQ(finder.spans("ok \xE2\x82\xAC"
                           "5"),
              (Spans{{3, 4}}));
    EXPECT_EQ(finder.size(), 2u);
    EXPECT_EQ(finder.overlap(), 3u);  // the longer form less one byte
    EXPECT_TRUE(
        finder.matches("\xE2\x82\xAC"
                       "5"));
    EXPECT_TRUE(
        finder.matches("a \x80"
                       "5"));
    // "Ã©" in windows-1252 is the UTF-8 of "é": only in a line of no UTF-8.
    const kv::TextFinder twice("\xC3\x83\xC2\xA9", {}, "windows-1252", kv::bestKernel());
    EXPECT_FALSE(twice.matches("caf\xC3\xA9"));
    EXPECT_TRUE(twice.matches("caf\xC3\xA9 \xFF"));
}

// The legacy form is matched under the step's options: Match case and Whole
// words as for the string; a pattern has no legacy form.
TEST(LegacyMatch, TheLegacyFormKeepsTheOptions) {
    struct Case {
        const char* text;
        kv::MatchOptions options;
        const char* line;
        bool found;
    };
    const kv::MatchOptions none{};
    const kv::MatchOptions matchCase{.matchCase = true};
    const kv::MatchOptions words{.wholeWords = true};
    const kv::MatchOptions both{.matchCase = true, .wholeWords = true};
    const kv::MatchOptions regex{.regex = true};
    const std::vector<Case> cases = {
        {"caf\xC3\xA9", none, "un CAF\xE9 noir", true},
        {"caf\xC3\xA9", none, "un caf\xC9 noir", false},  // only a to z either case
        {"caf\xC3\xA9", matchCase, "un caf\xE9 noir", true},
        {"caf\xC3\xA9", matchCase, "un CAF\xE9 noir", false},
        {"Caf\xC3\xA9", matchCase, "un Caf\xE9 noir", true},
        {"CAF\xC3\x89", matchCase, "un CAF\xC9 noir", true},
        {"CAF\xC3\x89", matchCase, "un CAF\xE9 noir", false},
        {"caf\xC3\xA9", words, "un caf\xE9 noir", true},
        {"caf\xC3\xA9", words, "un caf\xE9s noir", false},
        {"caf\xC3\xA9", words, "uncaf\xE9 noir", false},
        {"caf\xC3\xA9", words, "caf\xE9", true},
        {"caf\xC3\xA9", both, "(caf\xE9)", true},
        {"caf\xC3\xA9", both, "(Caf\xE9)", false},
        {"caf\xC3\xA9", regex, "un caf\xE9 noir", false},
        {"caf\xC3\xA9", regex, "un caf\xC3\xA9 noir", true},
        {"caf\xC3\xA9", words, "caf\xC3\xA9s caf\xE9", true},  // the second, a line of no UTF-8
    };
    for (const kv::Kernel kernel : kv::supportedKernels()) {
        for (const Case& c : cases) {
            const kv::TextFinder finder(c.text, c.options, "windows-1252", kernel);
            EXPECT_EQ(finder.hasLegacyForm(), !c.options.regex) << c.line;
            EXPECT_EQ(finder.matches(c.line), c.found) << c.line << " " << c.options.text();
            // The same line among others, in one buffer.
            const std::string lines = std::string("x\nok \xC3\xA9\n") + c.line + "\nz\n";
            const char* at = finder.find(lines.data(), lines.data() + lines.size());
            EXPECT_EQ(at != lines.data() + lines.size(), c.found) << c.line;
            if (c.found) {
                EXPECT_EQ(kv::lineStartBefore(lines.data(), at, kernel) - lines.data(), 8)
                    << c.line;
            }
        }
    }
}

// A piece of a long line may cut a character at either edge: that alone
// does not make the piece a line of no UTF-8.
TEST(LegacyMatch, APieceCutInsideACharacterIsStillUtf8) {
    const kv::TextFinder finder("caf\xC3\xA9", {}, "windows-1252", kv::bestKernel());
    // "caf\xE9" lies in the piece, which starts and ends inside "é" (C3 A9).
    const std::string piece = "\xA9 caf\xE9\xC3";
    EXPECT_TRUE(finder.matches(piece, {.start = false, .end = false}));
    const std::string utf8 = "\xA9 caf\xC3";  // no E9: found by neither form
    EXPECT_FALSE(finder.matches(utf8, {.start = false, .end = false}));
    // The same bytes of a valid piece: an E9 found only as a lead byte cut
    // at the piece's end is no legacy text.
    const kv::TextFinder e("\xC3\xA9", {}, "windows-1252", kv::bestKernel());
    EXPECT_FALSE(e.matches("ab \xE9", {.start = true, .end = false}));
    EXPECT_TRUE(e.matches("ab \xE9", {.start = true, .end = true}));
}

}  // namespace

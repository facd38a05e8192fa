// The match options (Match case, Whole words, Regular expression) and the
// refine that excludes, through the engine, against references: rg and
// grep for patterns, a plain per-line scan for strings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "EngineRig.h"
#include "search/MatchRule.h"

namespace {

using kv::MatchOptions;
using kvtest::EngineRig;
using Lines = std::vector<std::string>;

// LF lines only: rg and grep take a CR as part of the line.
const std::string kFixture =
    "error: disk full\nErrno 5 returned\nthe errors were many\nTODO fix this\nTODOS pending\n"
    "// todo: later\ntook 120ms\ntook ms\n12ms and 7MS\naaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab\n"
    "aaaaaaaaaaaaaaaaaaaaaa\ncaf\xc3\xa9 cr\xc3\xa8me\nCAF\xc3\x89\n\nid = 5\nidentity\n"
    "user_id x\nfoo.bar\nfoo bar\nsign \xe2\x84\xaa here\nlong \xc5\xbf here\n"
    "needed here\nthe need is\nNEEDLES\nsee xabdy\n"
    "stray \xff\xfe bytes a" +
    std::string(1, '\0') + "b nul\n";

// Output of a shell command, or "" when it cannot run.
std::string run(const std::string& cmd) {
    std::string out;
    if (FILE* p = ::popen(cmd.c_str(), "r")) {
        char buf[256];
        while (std::fgets(buf, sizeof buf, p) != nullptr) {
            out += buf;
        }
        ::pclose(p);
    }
    while (!out.empty() && out.back() == '\n') {
        out.pop_back();
    }
    return out;
}

std::uint64_t count(EngineRig& rig, const std::string& text, MatchOptions o) {
    rig.engine.Start_NewSearch(text, o);
    return rig.engine.hitCount();
}

TEST(MatchOptions, PatternsFindTheLinesRipgrepAndGrepFind) {
    EngineRig rig;
    const std::string f = rig.file("fx.txt", kFixture);
    rig.list.append("File=" + f);
    struct Case {
        std::string pattern;
        bool grepToo = true;  // grep folds no Kelvin sign
    };
    const std::vector<Case> cases = {
        {"err(or|no)"},
        {"\\bTODO\\b"},
        {"[0-9]+ms"},
        {"^$"},
        {"x*"},
        {"(a*)*b"},
        {"foo.bar"},
        {"caf\xc3\xa9"},
        {"^took"},
        {"ms$"},
        {"id"},
        {"[[:digit:]]{3}"},
        {"a.b"},
        {"caf"},
        {"TODO|fix"},
        {"k", false},
        {"\xc3\xa9"},
        {"e.*e.*e"},
        // Alternatives looked for by the part they share.
        {"need(le|ed)"},
        {"x(abc|abd)y"},
        {"(the )?need(le|ed)?s? "},
        // The Kelvin sign and the long s fold to k and s: the literal search
        // before RE2 must not lose their lines.
        {"k here", false},
        {"s here", false},
        {"\\x{212a} here", false},
        // An escape for a capital beyond ASCII: RE2 gives its literal in
        // lower case, which the a-to-z fold of the literal search never meets.
        {"CAF\\x{c9}", false},
        {"\\x{c9}", false},
    };
    for (const bool matchCase : {false, true}) {
        for (const bool words : {false, true}) {
            const std::string rgFlags =
                std::string(matchCase ? " -s" : " -i") + (words ? " -w" : "");
            const std::string grepFlags =
                std::string(matchCase ? "" : " -i") + (words ? " -w" : "");
            for (const Case& c : cases) {
                // The two references differ on what a word is around an empty match.
                if (words && c.pattern == "x*") {
                    continue;
                }
                const MatchOptions o{.matchCase = matchCase, .wholeWords = words, .regex = true};
                const std::uint64_t got = count(rig, c.pattern, o);
                const std::string quoted = "'" + c.pattern + "' '" + f + "'";
                const std::string rg =
                    run(std::string("rg -a -c").append(rgFlags).append(" -e ").append(quoted));
                SCOPED_TRACE(c.pattern + rgFlags);
                EXPECT_EQ(std::to_string(got), rg.empty() ? "0" : rg);
                if (c.grepToo) {
                    EXPECT_EQ(std::to_string(got), run(std::string("LC_ALL=C.UTF-8 grep -a -E -c")
                                                           .append(grepFlags)
                                                           .append(" -e ")
                                                           .append(quoted)));
                }
                EXPECT_TRUE(rig.messages.shown.empty());
            }
        }
    }
}

// Every line of the fixture that holds the string by the option's rule,
// found by trying each place of each line.
std::uint64_t referenceCount(const std::string& fixture, const std::string& s, MatchOptions o) {
    auto same = [&](char a, char b) {
        auto fold = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
        return o.matchCase ? a == b : fold(a) == fold(b);
    };
    std::uint64_t n = 0;
    std::size_t from = 0;
    while (from < fixture.size()) {
        std::size_t to = fixture.find_first_of("\r\n", from);
        to = to == std::string::npos ? fixture.size() : to;
        const std::string_view line(fixture.data() + from, to - from);
        bool hit = false;
        for (std::size_t i = 0; !hit && !s.empty() && i + s.size() <= line.size(); ++i) {
            hit =
                std::equal(s.begin(), s.end(), line.begin() + static_cast<std::ptrdiff_t>(i), same);
            if (hit && o.wholeWords) {
                hit = (i == 0 || !kv::isWordByte(static_cast<unsigned char>(line[i - 1]))) &&
                      (i + s.size() == line.size() ||
                       !kv::isWordByte(static_cast<unsigned char>(line[i + s.size()])));
            }
        }
        n += hit ? 1 : 0;
        from = to + (fixture.compare(to, 2, "\r\n") == 0 ? 2 : 1);
    }
    return n;
}

TEST(MatchOptions, StringsMatchByCaseAndWholeWordsAsAPlainScanDoes) {
    // CR, CR LF and LF lines; words beside accented letters, digits, "_".
    const std::string fixture =
        "id\r\nID=3\rgrid\nuser_id\r\nid_\n(id)\ncaf\xc3\xa9\r\nCaf\xc3\xa9s caf\n"
        "a.b A.B\n-id-\n\xe2\x80\x94id\xe2\x80\x94\nid2 id\n1e10 E10\nx\x01id\x01y\n" +
        // Occurrences at every place that do not count, then one that does.
        std::string(3000, 'a') + " aaaa\n" + std::string(3000, 'a') + "A\n";
    EngineRig rig;
    rig.list.append("File=" + rig.file("f.txt", fixture));
    const Lines strings = {"id",  "ID",           "caf",  "Caf", "caf\xc3\xa9", "a.b",  "A.B", "e1",
                           "E10", "\xe2\x80\x94", "d2 i", "x",   "aaaa",        "aaaA", "AAAA"};
    for (const bool matchCase : {false, true}) {
        for (const bool words : {false, true}) {
            for (const std::string& s : strings) {
                const MatchOptions o{.matchCase = matchCase, .wholeWords = words};
                SCOPED_TRACE(s + (matchCase ? " case" : "") + (words ? " words" : ""));
                EXPECT_EQ(count(rig, s, o), referenceCount(fixture, s, o));
            }
        }
    }
    // The default is the plain rule: the same records as with no options.
    EXPECT_EQ(count(rig, "ID", {}), 10U);
}

TEST(MatchOptions, PatternsKeepTheReadingRuleAndNeverSpanALineEnd) {
    EngineRig rig;
    // CR, CR LF and LF ends; a NUL inside a line; the last line has no end.
    const std::string f =
        rig.file("f.txt", "abc\r\ndef\rghi\nab" + std::string(1, '\0') + "c\nlast c");
    rig.list.append("File=" + f);
    const MatchOptions re{.regex = true};
    EXPECT_EQ(count(rig, "c$", re), 3U);
    EXPECT_EQ(count(rig, "^d", re), 1U);
    EXPECT_EQ(count(rig, "c.d", re), 0U);
    EXPECT_EQ(count(rig, "c\\sd", re), 0U);
    EXPECT_EQ(count(rig, "[^x]{4}", re), 2U);  // "ab", NUL, "c" and "last c"
    EXPECT_EQ(count(rig, "b\\x00c", re), 1U);
    EXPECT_EQ(count(rig, "", re), 0U);  // an empty string matches nothing, as ever
    EXPECT_EQ(rig.mmo.lines, Lines{});
    EXPECT_EQ(count(rig, ".*", re), 5U);
    EXPECT_EQ(rig.mmo2.lines.front(), "1:" + f);
    EXPECT_EQ(rig.mmo.lines, (Lines{"abc", "def", "ghi", std::string("ab\0c", 4), "last c"}));
}

TEST(MatchOptions, AnInvalidPatternIsReportedWithItsPlaceAndNothingIsSearched) {
    EngineRig rig;
    rig.list.append("File=" + rig.file("f.txt", "abc\n(abc\n"));
    rig.find("abc");
    ASSERT_EQ(rig.engine.hitCount(), 2U);
    struct Case {
        std::string pattern;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"x(abc", "The pattern \"x(abc\" is not valid: a ( without its ) at character 2."},
        {"ab)", "The pattern \"ab)\" is not valid: a ) without its ( at character 3."},
        {"[b-a]",
         "The pattern \"[b-a]\" is not valid: a character range out of order or an unknown "
         "class name at character 2."},
        {"[[:foo:]]",
         "The pattern \"[[:foo:]]\" is not valid: a character range out of order or an unknown "
         "class name at character 2."},
        {"(a)\\1", "The pattern \"(a)\\1\" is not valid: an unknown escape at character 4."},
        // A long pattern is shortened in the message, not inside a character.
        {std::string(59, 'x') + "\xc3\xa9(", "The pattern \"" + std::string(59, 'x') +
                                                 "...\" is not valid: a ( without its ) at "
                                                 "character 61."},
        {"a**", "The pattern \"a**\" is not valid: a repetition of a repetition at character 2."},
        {"x{2000}",
         "The pattern \"x{2000}\" is not valid: a repetition count over 1000 at "
         "character 2."},
        {"\\", "The pattern \"\\\" is not valid: a \\ at the end at character 1."},
    };
    for (const bool words : {false, true}) {
        for (const Case& c : cases) {
            rig.messages.shown.clear();
            rig.engine.Start_Search(c.pattern, {.wholeWords = words, .regex = true});
            EXPECT_EQ(rig.messages.shown,
                      Lines{"information: " + c.message + " Nothing was searched."});
            // The results and the chain are as they were.
            EXPECT_EQ(rig.engine.chain().size(), 1U);
            EXPECT_EQ(rig.mmo.lines, (Lines{"abc", "(abc"}));
        }
    }
    // A huge pattern is refused, not compiled without end.
    rig.messages.shown.clear();
    std::string huge;
    for (int i = 0; i < 20000; ++i) {
        huge += "(a|b)";
    }
    rig.engine.Start_Search("(" + huge + "){1000}", {.regex = true});
    ASSERT_EQ(rig.messages.shown.size(), 1U);
    EXPECT_NE(rig.messages.shown[0].find("is not valid"), std::string::npos);
    EXPECT_EQ(rig.mmo.lines, (Lines{"abc", "(abc"}));
}

TEST(MatchOptions, ExclusionKeepsTheRecordsThatDoNotMatchAndTheChainSaysHow) {
    EngineRig rig;
    const std::string f =
        rig.file("f.txt", "debug: a\nerror: b\nDEBUG c\nwarning debugger\nerror debug\nok\n");
    rig.list.append("File=" + f);
    // With nothing to refine it says so and searches nothing.
    rig.engine.Start_Excluding("debug");
    EXPECT_EQ(rig.messages.shown.size(), 1U);
    EXPECT_EQ(rig.engine.chain().stepText(), "");

    rig.engine.Start_Search(":|e", {.regex = true});
    EXPECT_EQ(rig.engine.chain().stepText(),
              "Step 1 of 1: searched for \":|e\" (regular expression)");
    rig.engine.Start_Excluding("debug", {.wholeWords = true});
    EXPECT_EQ(rig.mmo.lines, (Lines{"error: b", "warning debugger"}));
    EXPECT_EQ(rig.engine.chain().stepText(), "Step 2 of 2: without \"debug\" (whole words)");
    rig.engine.Start_Excluding("R: ");
    EXPECT_EQ(rig.mmo.lines, Lines{"warning debugger"});
    EXPECT_EQ(rig.engine.chain().stepText(), "Step 3 of 3: without \"R: \"");
    EXPECT_TRUE(rig.engine.chain().stepAt(2).exclude);
    EXPECT_EQ(rig.engine.chain().stepAt(1).options, (MatchOptions{.wholeWords = true}));

    // Back a step: the refine that follows is an ordinary one.
    rig.engine.Previous_Results();
    EXPECT_EQ(rig.engine.chain().stepText(), "Step 2 of 3: without \"debug\" (whole words)");
    rig.engine.Start_Search("error", {.matchCase = true});
    EXPECT_EQ(rig.mmo.lines, Lines{"error: b"});
    EXPECT_EQ(rig.engine.chain().stepText(), "Step 3 of 3: refined by \"error\" (match case)");
    EXPECT_FALSE(rig.engine.chain().step().exclude);
    rig.engine.Start_ContSearch("ERROR", {.matchCase = true});
    EXPECT_EQ(rig.engine.hitCount(), 0U);
    rig.engine.Previous_Results();
    // An exclusion by a pattern that matches every text keeps nothing.
    rig.engine.Start_Excluding("^", {.regex = true});
    EXPECT_EQ(rig.engine.hitCount(), 0U);
}

TEST(MatchOptions, LongLinesAndSmallBuffersFindWhatWholeLinesDo) {
    // Lines longer than the buffer come in pieces; the string and a pattern
    // with a literal are found where a piece ends.
    for (const kv::Kernel kernel : {kv::Kernel::Sse2, kv::bestKernel()}) {
        EngineRig rig(true, {.bufferSize = 64, .kernel = kernel});
        const std::string pad(200, 'x');
        std::string text = pad;
        text.append(" Needle ").append(pad).append("\n").append(pad).append("needles\nneedle\n");
        text.append(pad).append(57, 'y').append("NEEDLE\n");
        const std::string f = rig.file("f.txt", text);
        rig.list.append("File=" + f);
        for (const bool matchCase : {false, true}) {
            for (const bool regex : {false, true}) {
                const MatchOptions words{
                    .matchCase = matchCase, .wholeWords = true, .regex = regex};
                SCOPED_TRACE(std::string(matchCase ? "case " : "") + (regex ? "regex" : ""));
                EXPECT_EQ(count(rig, regex ? "ne+dle" : "needle", words), matchCase ? 1U : 2U);
                rig.engine.Start_ContSearch(regex ? "n.edle" : "needle", words, true);
                EXPECT_EQ(rig.engine.hitCount(), 0U);
            }
        }
    }
}

TEST(MatchOptions, WholeWordsInLongLinesSeeNoBoundaryWhereAPieceBeginsOrEnds) {
    // Lines longer than the 64-byte buffer, the string at every place
    // against the pieces' edges: only the lines with a blank either side
    // hold it as a whole word.
    std::string text;
    std::uint64_t whole = 0;
    for (int pad = 40; pad < 200; ++pad) {
        for (const char* form : {"needle", " needle", "needle ", " needle "}) {
            text += std::string(static_cast<std::size_t>(pad), 'x') + form + std::string(70, 'x') +
                    "\n";
            whole += std::string_view(form) == " needle " ? 1 : 0;
        }
    }
    for (const kv::Kernel kernel : {kv::Kernel::Sse2, kv::bestKernel()}) {
        EngineRig rig(true, {.bufferSize = 64, .kernel = kernel});
        rig.list.append("File=" + rig.file("f.txt", text));
        for (const bool regex : {false, true}) {
            const MatchOptions words{.wholeWords = true, .regex = regex};
            SCOPED_TRACE(regex ? "regex" : "string");
            EXPECT_EQ(count(rig, "needle", words), whole);
            // A refine reads the same texts in pieces of its own.
            count(rig, "needle", {});
            rig.engine.Start_ContSearch("needle", words);
            EXPECT_EQ(rig.engine.hitCount(), whole);
            rig.engine.Previous_Results();
            rig.engine.Start_ContSearch("needle", words, true);
            EXPECT_EQ(rig.engine.hitCount(), 4 * 160 - whole);
        }
    }
}

TEST(MatchOptions, AnchorsInLongLinesHoldOnlyAtTheLinesOwnEnds) {
    // "abcabc..." lines far longer than the buffer, shifted by 0, 1 and 2
    // bytes: a piece starts and ends at every phase of "abc", and there
    // the line neither begins nor ends.
    std::string text;
    for (const char* head : {"", "q", "qq"}) {
        text.append(head);
        for (int i = 0; i < 20000; ++i) {
            text.append("abc");
        }
        text.append("\n");
    }
    const struct {
        const char* pattern;
        std::uint64_t lines;
    } cases[] = {{"^ab", 1},   {"^bc", 0}, {"^ca", 0},  {"(?m)^ca", 0}, {"\\Abc", 0},
                 {"^q+a", 2},  {"bc$", 3}, {"ab$", 0},  {"ca$", 0},     {"(?m)ab$", 0},
                 {"ab\\z", 0}, {"^$", 0},  {"c\\b", 3}, {"\\bb", 0}};
    for (const std::size_t buffer : {std::size_t{64}, std::size_t{1000}, std::size_t{256 * 1024}}) {
        EngineRig rig(true, {.bufferSize = buffer});
        rig.list.append("File=" + rig.file("f.txt", text));
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.pattern) + " buffer " + std::to_string(buffer));
            EXPECT_EQ(count(rig, c.pattern, {.regex = true}), c.lines);
            // A refine reads the texts in pieces of its own.
            count(rig, "abc", {});
            rig.engine.Start_ContSearch(c.pattern, {.regex = true});
            EXPECT_EQ(rig.engine.hitCount(), c.lines);
            rig.engine.Previous_Results();
            rig.engine.Start_ContSearch(c.pattern, {.regex = true}, true);
            EXPECT_EQ(rig.engine.hitCount(), 3 - c.lines);
        }
    }
}

TEST(MatchOptions, TheHighlightOfAPartOfALongLineSeesNoAnchorAtItsEdges) {
    // The view marks a long line a part at a time; a part inside the line
    // must not take its first or last byte for the line's.
    using Spans = std::vector<std::pair<std::size_t, std::size_t>>;
    const std::string part = "xxab xx";
    const struct {
        const char* pattern;
        kv::LineEdges edges;
        Spans spans;
    } cases[] = {
        {"^x+", {}, {{0, 2}}},
        {"^x+", {.start = false, .end = true}, {}},
        {"x+$", {}, {{5, 2}}},
        {"x+$", {.start = true, .end = false}, {}},
        {"x+$|^x+", {.start = false, .end = false}, {}},
        {"\\bx+", {.start = false, .end = false}, {{5, 2}}},
        {"a.", {.start = false, .end = false}, {{2, 2}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + (c.edges.start ? " start" : "") +
                     (c.edges.end ? " end" : ""));
        const kv::LineMatcher m(c.pattern, {.regex = true}, kv::bestKernel());
        EXPECT_EQ(m.spans(part, c.edges), c.spans);
    }
}

TEST(MatchOptions, APathologicalPatternOnALongLineEnds) {
    // Backtracking would take longer than the universe's age; RE2 is linear.
    EngineRig rig;
    rig.list.append("File=" + rig.file("f.txt", std::string(100000, 'a') + "\n"));
    EXPECT_EQ(count(rig, "(a*)*b", {.regex = true}), 0U);
    EXPECT_EQ(count(rig, "(a|aa)*$", {.regex = true}), 1U);
    EXPECT_EQ(count(rig, "(x+x+)+y", {.regex = true}), 0U);
}

}  // namespace

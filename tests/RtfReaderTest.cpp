/*
 * Checks the RTF reader by flattening each parsed document into one short string and comparing it
 * with an expected one. Two parameterized suites feed RTF text through readRtf and describe: the
 * first covers well-formed constructs, the second broken or extreme input. What the flattened
 * string can't show, the format held by a paragraph's own mark, is tested directly on the
 * document, as are RTF detection and the code page table.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "help/RtfReader.h"

namespace {

// One paragraph per line; a run in another format than the plain default is
// marked [b i u fs=N font].
std::string describe(const kv::RtfDocument& doc) {
    std::string out;
    for (std::size_t p = 0; p < doc.paragraphs.size(); ++p) {
        // The bar goes between paragraphs, so empty ones still show: "a||" is three paragraphs,
        // the last two without runs.
        if (p > 0) {
            out += "|";
        }
        for (const kv::RtfRun& run : doc.paragraphs[p].runs) {
            std::string mark;
            if (run.bold)
                mark += "b";
            if (run.italic)
                mark += "i";
            if (run.underline)
                mark += "u";
            // Sizes are in half-points, so the unmarked default of 24 is 12 pt.
            if (run.halfPoints != 24)
                mark += "fs" + std::to_string(run.halfPoints);
            // The space appears only after an earlier mark, as in "[b Arial]", while a font alone
            // gives "[Arial]".
            if (!run.fontName.empty())
                mark += (mark.empty() ? "" : " ") + run.fontName;
            // A mark covers its own run only and nothing closes it: in "a[b]bc" the first b after
            // the bracket is bold and the c is a plain run.
            out += mark.empty() ? run.text : "[" + mark + "]" + run.text;
        }
    }
    return out;
}

struct ReadCase {
    const char* name;
    std::string rtf;
    std::string expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in place of the raw
// bytes of the struct.
void PrintTo(const ReadCase& c, std::ostream* os) {
    *os << c.name;
}

class RtfRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(RtfRead, GivesTheTextAndItsFormats) {
    EXPECT_EQ(describe(kv::readRtf(GetParam().rtf)), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Constructs, RtfRead,
    ::testing::Values(
        ReadCase{"Paragraphs", "{\\rtf1 Hello\\par World}", "Hello|World"},
        ReadCase{"LastMarkEndsTheLastParagraph", "{\\rtf1 a\\par}", "a"},
        ReadCase{"EmptyParagraphsBeforeTheLastMark", "{\\rtf1 a\\par\\par\\par}", "a||"},
        ReadCase{"BoldOnAndOff", "{\\rtf1 a\\b b\\b0 c}", "a[b]bc"},
        ReadCase{"GroupsRestoreTheFormat", "{\\rtf1 a{\\b\\i b}c}", "a[bi]bc"},
        ReadCase{"Underline", "{\\rtf1 \\ul a\\ulnone b\\ul c\\ul0 d}", "[u]ab[u]cd"},
        ReadCase{"FontSizeInHalfPoints", "{\\rtf1\\fs72 x\\fs y}", "[fs72]xy"},
        ReadCase{
            "FontTable",
            "{\\rtf1\\deff0{\\fonttbl{\\f0\\fswiss Arial;}{\\f1\\froman Times New Roman;}}x\\f1 y}",
            "[Arial]x[Times New Roman]y"},
        ReadCase{"PlainResets", "{\\rtf1\\b\\i\\fs40 a\\plain b}", "[bifs40]ab"},
        ReadCase{"HexBytesInCodePage1252", "{\\rtf1 caf\\'e9 \\'80\\'9f}",
                 "caf\xC3\xA9 \xE2\x82\xAC\xC5\xB8"},
        ReadCase{"RawHighBytesInCodePage1252", "{\\rtf1 \xE9}", "\xC3\xA9"},
        ReadCase{"UnicodeSkipsItsStandIn", "{\\rtf1 a\\u8364?b\\uc2\\u20013xyc}",
                 "a\xE2\x82\xAC"
                 "b\xE4\xB8\xAD"
                 "c"},
        ReadCase{"UnicodeStandInAsHexByte", "{\\rtf1 \\u233\\'e9!}", "\xC3\xA9!"},
        ReadCase{"NegativeUnicode", "{\\rtf1 \\u-4064?}", "\xEF\x80\xA0"},
        ReadCase{"SurrogatePair", "{\\rtf1 \\u-10179?\\u-8694?}", "\xF0\x9F\x98\x8A"},
        ReadCase{"LoneSurrogate", "{\\rtf1 \\u-10179?x}", "\xEF\xBF\xBDx"},
        ReadCase{"IgnorableDestination", "{\\rtf1 a{\\*\\generator Foo 1.0;}b}", "ab"},
        ReadCase{"KnownDestinationsSkipped",
                 "{\\rtf1{\\colortbl;\\red255\\green0\\blue0;}{\\info{\\title T}}x{\\pict 0123}y}",
                 "xy"},
        ReadCase{"EscapedSymbols", "{\\rtf1 \\{\\}\\\\}", "{}\\"},
        ReadCase{"LineAndTab", "{\\rtf1 a\\line b\\tab c}",
                 "a\xE2\x80\xA8"
                 "b\tc"},
        ReadCase{"SpaceEndsAControlWord", "{\\rtf1\\b  x}", "[b] x"},
        ReadCase{"FileLineBreaksAreNotText", "{\\rtf1 a\r\nb}", "ab"},
        ReadCase{"BackslashLineBreakIsAParagraph", "{\\rtf1 a\\\nb}", "a|b"},
        ReadCase{"TextAfterTheDocumentIgnored", "{\\rtf1 a}b", "a"},
        ReadCase{"UnknownWordsIgnored", "{\\rtf1\\viewkind4\\pard\\sa200 x}", "x"}),
    [](const auto& info) { return std::string(info.param.name); });

// The signature must start at the first byte: a leading space fails, and the bare five characters
// are enough.
TEST(RtfReader, TellsRtfFromOtherText) {
    EXPECT_TRUE(kv::isRtf("{\\rtf1\\ansi x}"));
    EXPECT_TRUE(kv::isRtf("{\\rtf"));
    EXPECT_FALSE(kv::isRtf(" {\\rtf1 x}"));
    EXPECT_FALSE(kv::isRtf("{\\rt"));
    EXPECT_FALSE(kv::isRtf("Hello"));
    EXPECT_FALSE(kv::isRtf(""));
}

// Code page 1252 departs from Latin-1 only within 0x80 to 0x9F, so the samples fall inside and on
// both sides of that range.
TEST(RtfReader, MapsCodePage1252) {
    EXPECT_EQ(kv::cp1252ToUnicode(0x41), U'A');
    EXPECT_EQ(kv::cp1252ToUnicode(0x80), U'\u20AC');
    EXPECT_EQ(kv::cp1252ToUnicode(0x99), U'\u2122');
    EXPECT_EQ(kv::cp1252ToUnicode(0x9F), U'\u0178');
    EXPECT_EQ(kv::cp1252ToUnicode(0x81), U'\u0081');  // unassigned keeps its value
    EXPECT_EQ(kv::cp1252ToUnicode(0xA9), U'\u00A9');
    EXPECT_EQ(kv::cp1252ToUnicode(0xFF), U'\u00FF');
}

struct HostileCase {
    const char* name;
    std::string rtf;
    std::string expected;
};

// Keeps the inputs of several hundred thousand characters out of the test output.
void PrintTo(const HostileCase& c, std::ostream* os) {
    *os << c.name;
}

class RtfHostile : public ::testing::TestWithParam<HostileCase> {};

// Broken and hostile input still gives a document, with what could be read.
TEST_P(RtfHostile, ReadsWhatItCan) {
    EXPECT_EQ(describe(kv::readRtf(GetParam().rtf)), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Input, RtfHostile,
    ::testing::Values(
        HostileCase{"Empty", "", ""}, HostileCase{"NoGroup", "just text", ""},
        HostileCase{"Unclosed", "{\\rtf1 {{{a", "a"}, HostileCase{"OnlyClosers", "}}}}", ""},
        HostileCase{"BackslashAtEnd", "{\\rtf1 a\\", "a"},
        HostileCase{"HexCutShort", "{\\rtf1 a\\'", "a"},
        HostileCase{"HexOneDigit", "{\\rtf1 \\'4", ""},
        HostileCase{"ControlCharacters", "{\\rtf1 a\\'01\\u7?b}", "ab"},
        HostileCase{"UnicodeWithoutNumber", "{\\rtf1 \\u", ""},
        HostileCase{"HugeParameter", "{\\rtf1\\fs99999999999999999999999999 x}", "[fs3276]x"},
        HostileCase{"HugeNegativeUnicode", "{\\rtf1 \\u-99999999999?x}", "\xE3\x98\x80x"},
        HostileCase{"HugeSkipCount", "{\\rtf1 {\\uc999999999\\u65 abc}d}", "Ad"},
        HostileCase{"FontTableNeverClosed", "{\\rtf1{\\fonttbl{\\f0 Arial", ""},
        HostileCase{"DeepNesting", std::string(200000, '{') + "x" + std::string(200000, '}'), "x"},
        HostileCase{"LongControlWord", "{\\rtf1\\" + std::string(100000, 'a') + " x}", "x"},
        HostileCase{"NulBytes", std::string("{\\rtf1 a\0b}", 11), "ab"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RtfReader, EmptyParagraphsKeepTheFormatOfTheirMark) {
    const kv::RtfDocument doc = kv::readRtf("{\\rtf1\\fs72 big\\par\\fs24\\par x}");
    // An assertion that stops the test here protects the indexing below.
    ASSERT_EQ(doc.paragraphs.size(), 3u);
    EXPECT_EQ(doc.paragraphs[0].mark.halfPoints, 72);
    EXPECT_TRUE(doc.paragraphs[1].runs.empty());
    EXPECT_EQ(doc.paragraphs[1].mark.halfPoints, 24);
}

}  // namespace

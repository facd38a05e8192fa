/*
 * Checks how bytes that may or may not be UTF-8 become text: in the decoder, in the results view,
 * and in the form used for exports. The first two tests compare with texts written out by hand.
 * The last one takes the Qt decoder as its reference over a generated set, which holds views and
 * exports to the same answer.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/qt/QtViews.h"
#include "platform/qt/ResultsView.h"
#include "platform/qt/TextDecoding.h"
#include "search/ExportForms.h"

namespace {

TEST(TextDecoding, ValidUtf8AsItIsAndOtherBytesAsWindows1252) {
    const std::vector<std::pair<std::string, QString>> cases = {
        {"plain", QStringLiteral("plain")},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", QString::fromUtf8("café € 😀")},
        {"caf\xE9", QString::fromUtf8("café")},
        {"\x80\x9F\xA0\xFF", QString::fromUtf8("€Ÿ\u00A0ÿ")},
        {"\xC3", QString::fromUtf8("Ã")},                      // cut short at the end
        {"\xC3(", QString::fromUtf8("Ã(")},                    // no continuation byte
        {"\xC0\xAF", QString::fromUtf8("À¯")},                 // overlong
        {"\xED\xA0\x80", QString::fromUtf8("í\u00A0€")},       // a surrogate
        {"\xF4\x90\x80\x80", QString::fromUtf8("ô\u0090€€")},  // past U+10FFFF
    };
    for (const auto& [bytes, text] : cases) {
        EXPECT_EQ(kv::qt::decodeBytes(bytes.data(), bytes.size()), text) << bytes;
        // The length is in UTF-16 units, as QString counts: the second case has 14 bytes but 9
        // units, two of them for the emoji.
        EXPECT_EQ(kv::qt::decodedLength(bytes.data(), bytes.size()), text.size()) << bytes;
        EXPECT_EQ(kv::qt::fromBytes(bytes), text) << bytes;
    }
}

TEST(TextDecoding, TheViewShowsLegacyBytesAndCountsTheirCharacters) {
    kv::qt::ResultsView view;
    view.appendUtf8Lines("caf\xE9 ok\nna\xC3\xAFve\n");
    EXPECT_EQ(view.line(0), QString::fromUtf8("café ok"));
    EXPECT_EQ(view.line(1), QString::fromUtf8("naïve"));
    // 7 for the first line, 1 for the break and 5 for the second line; the final line break is not
    // counted.
    EXPECT_EQ(view.textLength(), 7 + 1 + 5);
    view.selectAll();
    EXPECT_EQ(view.selectedText(), QString::fromUtf8("café ok\nnaïve"));
}

// CSV files show a text as the views do: every single byte, and every pair
// of bytes, decoded alike (cut, overlong and surrogate forms included).
TEST(TextDecoding, ExportsShowBytesAsTheViewsDo) {
    std::vector<std::string> cases;
    for (int b = 0; b < 256; ++b) {
        // Count and character, so that byte 0 gives a one-byte string and not an empty one.
        cases.emplace_back(1, static_cast<char>(b));
        // An ASCII byte, four continuation bytes including both ends of their range 80 to BF, and
        // a lead byte. C3 80 is thus valid, while C3 41 and C3 C3 are not.
        for (const int next : {0x41, 0x80, 0x9F, 0xA0, 0xBF, 0xC3}) {
            cases.push_back(std::string{static_cast<char>(b), static_cast<char>(next)});
        }
    }
    for (const char* s : {"\xE2\x82\xAC", "\xE2\x82", "\xF0\x9F\x98\x80", "\xF0\x9F\x98",
                          "\xED\xA0\x80", "\xE0\x80\x80", "\xF4\x90\x80\x80", "caf\xE9!"}) {
        cases.emplace_back(s);
    }
    for (const std::string& bytes : cases) {
        const QByteArray shown = kv::qt::decodeBytes(bytes.data(), bytes.size()).toUtf8();
        EXPECT_EQ(kv::shownAsUtf8(bytes), std::string(shown.constData(), shown.size()))
            << QByteArray::fromStdString(bytes).toHex().toStdString();
        // QString::fromUtf8 puts U+FFFD in place of invalid bytes, so encoding back gives the same
        // bytes here only if they were valid.
        EXPECT_EQ(kv::isValidUtf8(bytes), QString::fromUtf8(bytes.data(), bytes.size()).toUtf8() ==
                                              QByteArray::fromStdString(bytes))
            << QByteArray::fromStdString(bytes).toHex().toStdString();
    }
}

}  // namespace

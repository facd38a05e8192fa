/*
 * Checks that a display font survives its way into the INI file and back. Reading lays the stored
 * keys over a current font: face, size and colour fall back to the current ones where a key is
 * absent or unusable, while the four styles fall back to off. Writing is checked by the order of
 * the keys in the file's text, and then by the same reader.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestFiles.h"
#include "settings/DisplayFontKeys.h"
#include "settings/IniFile.h"

namespace {

kv::DisplayFont font(std::string name, int size, kv::TColor color, bool b, bool i, bool u, bool s) {
    return kv::DisplayFont{std::move(name), size, color, b, i, u, s};
}

TEST(DisplayFontKeys, ReadsTheStoredFontOverTheCurrentOne) {
    const kv::DisplayFont current = font("Current", 12, 0x123456, true, true, false, false);
    struct Case {
        std::string file;
        kv::DisplayFont expected;
    };
    // Section and key names match in either case, and 0x0000FF and $0000FF both give 255. An empty
    // Name and "size=big" keep the current values; bold=2 is on, Italic=yes is off. A face of 40
    // characters is cut to 31.
    const std::vector<Case> cases = {
        // No Font section: the current face, size and colour, no style.
        {"", font("Current", 12, 0x123456, false, false, false, false)},
        {"[Other]\r\nName=Arial\r\n", font("Current", 12, 0x123456, false, false, false, false)},
        {"[Font]\r\ncolor=0x0000FF\r\nsize=14\r\nName=Arial\r\nbold=1\r\nItalic=1\r\n"
         "Underline=1\r\nStrikeOut=1\r\n",
         font("Arial", 14, 255, true, true, true, true)},
        {"[font]\r\nCOLOR=$0000FF\r\nNAME=Mono\r\n",
         font("Mono", 12, 255, false, false, false, false)},
        {"[Font]\r\ncolor=-2147483640\r\nName=\r\nbold=2\r\nItalic=yes\r\nsize=big\r\n",
         font("Current", 12, kv::clWindowText, true, false, false, false)},
        {"[Font]\r\nName=" + std::string(40, 'F') + "\r\nUnderline=0\r\n",
         font(std::string(31, 'F'), 12, 0x123456, false, false, false, false)},
    };
    kvtest::TempDir dir;
    for (const Case& c : cases) {
        const kv::IniFile ini(dir.write("Kalvan.INI", c.file));
        EXPECT_EQ(kv::readDisplayFont(ini, current), c.expected) << c.file;
    }
}

TEST(DisplayFontKeys, WritesTheSevenKeysInOrder) {
    kvtest::TempDir dir;
    kv::IniFile ini(dir.file("Kalvan.INI"));
    kv::writeDisplayFont(ini, font("Courier New", 9, kv::clWindowText, true, false, true, false));
    const std::string text = kvtest::readFile(dir.file("Kalvan.INI"));
    const std::vector<std::string> inOrder = {
        "[Font]", "color=-2147483640", "size=9",      "Name=Courier New",
        "bold=1", "Italic=0",          "Underline=1", "StrikeOut=0"};
    std::size_t at = 0;
    for (const std::string& line : inOrder) {
        const std::size_t found = text.find(line, at);
        ASSERT_NE(found, std::string::npos) << line << " in " << text;
        // The next search starts behind this find, so a key written out of order is not found.
        at = found + line.size();
    }
    // A second IniFile on the same path, so the values come from the file and not from the object
    // that wrote them.
    const kv::IniFile back(dir.file("Kalvan.INI"));
    EXPECT_EQ(kv::readDisplayFont(back, kv::DisplayFont{}),
              font("Courier New", 9, kv::clWindowText, true, false, true, false));
}

}  // namespace

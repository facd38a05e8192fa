/*
 * Pins down which texts count as integers, booleans and floating-point numbers, and how values are
 * turned back into text. Tables pair a text with its expected value, `nullopt` standing for a
 * refused text, and loops run the readers over the rows. The last test takes integer and boolean
 * keys through an INI file on disk and compares its bytes after two writes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "TestFiles.h"
#include "settings/IniFile.h"
#include "settings/ValueForms.h"

namespace {

TEST(ValueForms, Integers) {
    struct Case {
        const char* text;
        std::optional<std::int32_t> value;
    };
    // Hex fills all 32 bits and wraps, so "$FFFFFFFF" is -1, while decimal stops at the signed
    // range and 2147483648 is refused. Leading spaces may precede a decimal or "$", but not "0x".
    const std::vector<Case> cases = {
        {"10", 10},
        {"-2147483640", -2147483640},
        {"+7", 7},
        {"   42", 42},
        {"2147483647", 2147483647},
        {"-2147483648", INT32_MIN},
        {"007", 7},
        {"0x0000FF", 255},
        {"0X1f", 31},
        {"$0000FF", 255},
        {"$ff", 255},
        {"  $10", 16},
        {"$FFFFFFFF", -1},
        {"$80000008", static_cast<std::int32_t>(0x80000008u)},
        {"$000000001", 1},  // leading zeros are not significant
        {"0x1", 1},
        {"2147483648", std::nullopt},
        {"-2147483649", std::nullopt},
        {"$100000000", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"$", std::nullopt},
        {"0x", std::nullopt},  // too short to count as "$"
        {" 0x10", std::nullopt},
        {"-$10", std::nullopt},
        {"10 ", std::nullopt},
        {"1.0", std::nullopt},
        {"12abc", std::nullopt},
        {"$G", std::nullopt},
        {"yes", std::nullopt},
        {"\t5", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kv::integerValue(c.text), c.value) << '"' << c.text << '"';
        // No row holds 99, so getting it proves the default was used.
        EXPECT_EQ(kv::readInteger(c.text, 99), c.value.value_or(99)) << c.text;
    }
    for (std::int32_t v : {0, 10, -1, INT32_MIN, INT32_MAX, -2147483640}) {
        EXPECT_EQ(kv::integerValue(kv::integerText(v)), v);
    }
    EXPECT_EQ(kv::integerText(-2147483640), "-2147483640");
}

TEST(ValueForms, Booleans) {
    struct Case {
        const char* text;
        bool def;
        bool value;
    };
    // A text that reads as an integer is true unless zero; otherwise the default decides, so "yes"
    // follows `def`. The numeric rows use the opposite default, which returning `def` unread would
    // fail.
    const std::vector<Case> cases = {
        {"1", false, true},  {"0", true, false},     {"2", false, true},  {"-1", false, true},
        {"$0", true, false}, {"yes", false, false},  {"yes", true, true}, {"", true, true},
        {"", false, false},  {"true", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kv::readBoolean(c.text, c.def), c.value) << c.text << " " << c.def;
    }
    EXPECT_EQ(kv::booleanText(true), "1");
    EXPECT_EQ(kv::booleanText(false), "0");
}

TEST(ValueForms, NumberText) {
    struct Case {
        const char* text;
        std::optional<double> value;
    };
    // A bare "." or a leading exponent counts as zero, yet "1e" is refused. Underflow gives 0
    // ("1e-400"), overflow nothing ("1e400").
    const std::vector<Case> cases = {
        {"10", 10.0},
        {".5", 0.5},
        {"5.", 5.0},
        {".", 0.0},
        {"E5", 0.0},
        {"e-3", 0.0},
        {"-.", 0.0},
        {"+2.5", 2.5},
        {"  12.25", 12.25},
        {"1e2", 100.0},
        {"1.5E+1", 15.0},
        {"-3", -3.0},
        {"1e-400", 0.0},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"1,5", std::nullopt},
        {"10 ", std::nullopt},
        {"\t10", std::nullopt},
        {"1e", std::nullopt},
        {"1e+", std::nullopt},
        {"1.2.3", std::nullopt},
        {"abc", std::nullopt},
        {"1e400", std::nullopt},
        {"0x10", std::nullopt},
        {"inf", std::nullopt},
        {"nan", std::nullopt},
    };
    for (const Case& c : cases) {
        // Exact comparison works because each expected value is exactly representable in binary.
        EXPECT_EQ(kv::numberTextValue(c.text), c.value) << '"' << c.text << '"';
        EXPECT_EQ(kv::isNumberText(c.text), c.value.has_value()) << c.text;
    }
}

TEST(ValueForms, TypedKeysOfTheSettingsFile) {
    kvtest::TempDir dir;
    // Must be set before `ini` is made, which finds its file through it.
    kvtest::ScopedEnv xdg("XDG_CONFIG_HOME", dir.path());
    kvtest::writeTo(dir.file("Kalvan.INI"),
                    "[Font]\r\ncolor=0x0000FF\r\nsize=$0C\r\nbold=2\r\nItalic=yes\r\n");
    {
        // The block ends `ini` before the file is read back.
        kv::IniFile ini;
        EXPECT_EQ(kv::readIntegerKey(ini, "Font", "color", 0), 255);
        EXPECT_EQ(kv::readIntegerKey(ini, "Font", "size", 10), 12);
        EXPECT_EQ(kv::readIntegerKey(ini, "Font", "missing", 10), 10);
        EXPECT_TRUE(kv::readBooleanKey(ini, "Font", "bold", false));
        EXPECT_FALSE(kv::readBooleanKey(ini, "Font", "Italic", false));
        kv::writeIntegerKey(ini, "Font", "color", -2147483640);
        kv::writeBooleanKey(ini, "Font", "Italic", true);
    }
    // Untouched keys keep their spelling: "$0C" does not become 12, nor "2" become 1.
    EXPECT_EQ(kvtest::readFile(dir.file("Kalvan.INI")),
              "[Font]\r\ncolor=-2147483640\r\nsize=$0C\r\nbold=2\r\nItalic=1\r\n");
}

}  // namespace

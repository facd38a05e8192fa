/*
 * Turns the text of settings values into integers, booleans and doubles and back. The two parsers
 * answer nullopt for text they refuse, and the integer and boolean readers put the caller's
 * default in its place. Booleans take the integer path. The key functions join these conversions
 * to an ISettingsFile: they read a missing key as the empty text, which the integer parser
 * refuses, so absent and malformed values both end in the default.
 */
#include "ValueForms.h"

#include <cerrno>
#include <charconv>
#include <cstdlib>

#include "platform/Text.h"

namespace kv {

namespace {

// A leading tab is not stripped, so both parsers refuse the text at it.
std::string_view skipBlanks(std::string_view s) {
    while (!s.empty() && s.front() == ' ') {
        s.remove_prefix(1);
    }
    return s;
}

}  // namespace

std::optional<std::int32_t> integerValue(std::string_view text) {
    std::string replaced;
    // Tested before blanks are skipped: "0x1F" becomes "$1F" and gives 31, while " 0x1F" is
    // refused at the x. A bare "0x" is left as it is and fails as a decimal.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        replaced = "$" + std::string(text.substr(2));
        // text now views replaced, which is declared outside this block so that it outlives the
        // parse.
        text = replaced;
    }
    text = skipBlanks(text);
    if (text.empty()) {
        return std::nullopt;
    }
    if (text.front() == '$') {
        text.remove_prefix(1);
        if (text.empty()) {
            return std::nullopt;
        }
        std::uint64_t v = 0;
        int significant = 0;
        for (char c : text) {
            int d = hexDigit(c);
            if (d < 0) {
                return std::nullopt;
            }
            // Leading zeros do not count, so "$0000000001" is 1, while a ninth significant digit
            // ends the parse before v can pass 32 bits.
            if (v != 0 || d != 0) {
                if (++significant > 8) {
                    return std::nullopt;
                }
            }
            v = v * 16 + static_cast<std::uint64_t>(d);
        }
        // The top bit becomes the sign: "$FFFFFFFF" gives -1.
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
    }
    bool negative = false;
    if (text.front() == '+' || text.front() == '-') {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) {
        return std::nullopt;
    }
    std::int64_t v = 0;
    for (char c : text) {
        if (!isDigit(c)) {
            return std::nullopt;
        }
        v = v * 10 + (c - '0');
        // Checked after each digit, so v cannot overflow however long the text is. 2147483648
        // passes here because it is valid after a minus; without one the check below refuses it.
        if (v > 2147483648LL) {
            return std::nullopt;
        }
    }
    if (negative) {
        v = -v;
    }
    if (v > 2147483647LL) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(v);
}

std::int32_t readInteger(std::string_view text, std::int32_t def) {
    return integerValue(text).value_or(def);
}

std::string integerText(std::int32_t value) {
    return std::to_string(value);
}

bool readBoolean(std::string_view text, bool def) {
    return readInteger(text, def ? 1 : 0) != 0;
}

std::string booleanText(bool value) {
    return value ? "1" : "0";
}

std::optional<double> numberTextValue(std::string_view text) {
    std::string_view s = skipBlanks(text);
    std::string normal;
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        if (s[i] == '-') {
            normal += '-';
        }
        ++i;
    }
    if (i == s.size()) {
        return std::nullopt;  // empty, blanks only, or a lone sign
    }
    std::size_t start = i;
    while (i < s.size() && isDigit(s[i])) {
        ++i;
    }
    std::string_view whole = s.substr(start, i - start);
    std::string_view fraction;
    if (i < s.size() && s[i] == '.') {
        start = ++i;
        while (i < s.size() && isDigit(s[i])) {
            ++i;
        }
        fraction = s.substr(start, i - start);
    }
    // from_chars takes no leading plus, so the text is rebuilt without it and with digits on both
    // sides of the point: "+.5e3" becomes "0.5e3".
    normal += whole.empty() ? std::string_view("0") : whole;
    normal += '.';
    normal += fraction.empty() ? std::string_view("0") : fraction;
    bool smallExponent = false;
    if (i < s.size() && (s[i] == 'E' || s[i] == 'e')) {
        normal += 'e';
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
            smallExponent = s[i] == '-';
            normal += s[i];
            ++i;
        }
        start = i;
        while (i < s.size() && isDigit(s[i])) {
            ++i;
        }
        if (i == start) {
            return std::nullopt;
        }
        normal += s.substr(start, i - start);
    }
    if (i != s.size()) {
        return std::nullopt;
    }
    double value = 0;
    auto [end, ec] = std::from_chars(normal.data(), normal.data() + normal.size(), value);
    if (ec == std::errc::result_out_of_range) {
        // Too small for a double is 0; too large is no number.
        if (smallExponent) {
            // The sign is kept, so "-1e-999" gives -0.0.
            return normal.front() == '-' ? -0.0 : 0.0;
        }
        return std::nullopt;
    }
    if (ec != std::errc() || end != normal.data() + normal.size()) {
        return std::nullopt;
    }
    return value;
}

std::int32_t readIntegerKey(const ISettingsFile& ini, std::string_view section,
                            std::string_view key, std::int32_t def) {
    return readInteger(ini.readString(section, key, ""), def);
}

bool readBooleanKey(const ISettingsFile& ini, std::string_view section, std::string_view key,
                    bool def) {
    return readBoolean(ini.readString(section, key, ""), def);
}

void writeIntegerKey(ISettingsFile& ini, std::string_view section, std::string_view key,
                     std::int32_t value) {
    ini.writeString(section, key, integerText(value));
}

void writeBooleanKey(ISettingsFile& ini, std::string_view section, std::string_view key,
                     bool value) {
    ini.writeString(section, key, booleanText(value));
}

}  // namespace kv

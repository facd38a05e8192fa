#pragma once
// The text forms of the settings values, and typed reads and writes of one
// key of the settings file built on them.
//
//   integer:     written in decimal; read by integerValue
//   boolean:     written "1" / "0"; read as an integer, any value but 0 true
//   number text: the margins, stored as typed; read by numberTextValue
//
// The readers are pure functions: text in, value (or nothing) out.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "settings/IniFile.h"

namespace kv {

// "0x"/"0X" (when more follows) counts as "$". Then, after leading blanks,
// "$" with hex digits (at most 8 significant, taken as the 32 bits) or an
// optional sign with decimal digits in the signed 32-bit range, and nothing
// after the digits. Anything else, the empty text included, is no integer.
std::optional<std::int32_t> integerValue(std::string_view text);
std::int32_t readInteger(std::string_view text, std::int32_t def);
std::string integerText(std::int32_t value);

// The integer rule with def taken as 1 or 0; any integer but 0 is true.
bool readBoolean(std::string_view text, bool def);
std::string booleanText(bool value);

// Leading blanks (" " only), an optional sign, digits with an optional "."
// and fraction digits, an optional exponent (E or e, optional sign, at least
// one digit), nothing after. Either side of the point may be empty, so "."
// and "E5" are 0. Not numbers: the empty text, blanks only, a lone sign, a
// comma as the point, a trailing blank, and values beyond the range of a
// double (values too small for it are 0). Also decides which typed margins
// are accepted.
std::optional<double> numberTextValue(std::string_view text);
inline bool isNumberText(std::string_view text) {
    return numberTextValue(text).has_value();
}

// One key of the settings file in these forms; the writes throw as
// ISettingsFile::writeString does.
std::int32_t readIntegerKey(const ISettingsFile& ini, std::string_view section,
                            std::string_view key, std::int32_t def);
bool readBooleanKey(const ISettingsFile& ini, std::string_view section, std::string_view key,
                    bool def);
void writeIntegerKey(ISettingsFile& ini, std::string_view section, std::string_view key,
                     std::int32_t value);
void writeBooleanKey(ISettingsFile& ini, std::string_view section, std::string_view key,
                     bool value);

}  // namespace kv

/*
 * Carries the display font between memory and one section of the settings file, with a key for
 * each attribute. Reading lays the stored values over a copy of the caller's font, and writing
 * puts back the same keys, so both functions must spell them alike.
 */
#include "DisplayFontKeys.h"

#include "settings/ValueForms.h"

namespace kv {

namespace {
constexpr std::string_view kFont = "Font";
}  // namespace

DisplayFont readDisplayFont(const ISettingsFile& ini, const DisplayFont& current) {
    DisplayFont font = current;
    font.color = readIntegerKey(ini, kFont, "color", current.color);
    font.size = readIntegerKey(ini, kFont, "size", current.size);
    const std::string name = ini.readString(kFont, "Name", current.name);
    if (!name.empty()) {
        // substr clamps the count, so a shorter name passes whole and a longer one is cut to
        // kMaxFaceName.
        font.name = name.substr(0, kMaxFaceName);
    }
    font.bold = readBooleanKey(ini, kFont, "bold", false);
    font.italic = readBooleanKey(ini, kFont, "Italic", false);
    font.underline = readBooleanKey(ini, kFont, "Underline", false);
    font.strikeOut = readBooleanKey(ini, kFont, "StrikeOut", false);
    return font;
}

void writeDisplayFont(ISettingsFile& ini, const DisplayFont& font) {
    writeIntegerKey(ini, kFont, "color", font.color);
    writeIntegerKey(ini, kFont, "size", font.size);
    ini.writeString(kFont, "Name", font.name);
    writeBooleanKey(ini, kFont, "bold", font.bold);
    writeBooleanKey(ini, kFont, "Italic", font.italic);
    writeBooleanKey(ini, kFont, "Underline", font.underline);
    writeBooleanKey(ini, kFont, "StrikeOut", font.strikeOut);
}

}  // namespace kv

/*
 * Reads the search keys through the settings interface, taking each fallback from a
 * default-constructed SearchFileSettings, so the defaults are kept only there.
 */
#include "SearchFileKeys.h"

#include "settings/ValueForms.h"

namespace kv {

SearchFileSettings readSearchFileSettings(const ISettingsFile& ini) {
    const SearchFileSettings defaults;
    SearchFileSettings s;
    s.decompress = readBooleanKey(ini, kSearchSection, "Decompress", defaults.decompress);
    s.legacyEncoding = ini.readString(kSearchSection, "LegacyEncoding", defaults.legacyEncoding);
    return s;
}

}  // namespace kv

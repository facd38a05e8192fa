/*
 * Fills a SearchFileSettings from whichever settings file it is given, falling back key by key, so
 * one bad value leaves the others as read.
 */
#include "SearchFileKeys.h"

#include <charconv>
#include <string>
#include <system_error>

#include "settings/ValueForms.h"

namespace kv {

SearchFileSettings readSearchFileSettings(const ISettingsFile& ini) {
    const SearchFileSettings defaults;
    SearchFileSettings s;
    s.decompress = readBooleanKey(ini, kSearchSection, "Decompress", defaults.decompress);
    s.legacyEncoding = ini.readString(kSearchSection, "LegacyEncoding", defaults.legacyEncoding);
    // A value that is no number, or a negative one, keeps the default.
    const std::string threads = ini.readString(kSearchSection, "Threads", "");
    unsigned value = 0;
    const char* end = threads.data() + threads.size();
    // The end check refuses text after the digits: "8x" keeps 0, and so does 1025, which is over
    // the limit.
    if (const auto [at, ec] = std::from_chars(threads.data(), end, value);
        ec == std::errc() && at == end && !threads.empty() && value <= 1024) {
        s.threads = value;
    }
    return s;
}

}  // namespace kv

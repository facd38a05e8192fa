// The INI reader and writer on any text: a key written reads back, and a
// key of another section is left as it was.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "settings/IniFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string before;
    const bool had = kv::iniLookup(text, "File", "LastOpen0", before);
    const std::string after = kv::iniWithValue(text, "Font", "Name", "Arial");
    std::string value;
    if (!kv::iniLookup(after, "Font", "Name", value) || value != "Arial") {
        std::abort();
    }
    std::string still;
    if (had && (!kv::iniLookup(after, "File", "LastOpen0", still) || still != before)) {
        std::abort();
    }
    return 0;
}

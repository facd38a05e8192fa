// The list document reader on any bytes: entries never hold CR, LF or NUL,
// and what is saved reads back the same.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "lists/SearchList.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto entries = kv::parseListDocument(bytes);
    std::string saved;
    for (const std::string& e : entries) {
        if (e.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
            std::abort();
        }
        kv::EntryFilePath(e);
        saved += e + "\r\n";
    }
    if (kv::parseListDocument(saved) != entries) {
        std::abort();
    }
    return 0;
}

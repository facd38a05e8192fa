// The reading rule on any bytes: lines never hold a line end or 0x1A, and
// together with their line ends they account for the bytes before the end.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "search/TextFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string path = "/tmp/kv-fuzz-text-" + std::to_string(::getpid());
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        return 0;
    }
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    // The first byte picks a small buffer so lines run over its edges.
    const std::size_t buffer = size > 0 ? 1 + data[0] % 16 : 1;
    kv::TextReader reader(buffer);
    if (!reader.open(path)) {
        std::abort();
    }
    std::size_t bytes = 0;
    while (!reader.atEnd()) {
        const std::string_view line = reader.readLine();
        if (line.find_first_of(std::string_view("\r\n\x1A", 3)) != std::string_view::npos) {
            std::abort();
        }
        bytes += line.size();
        if (bytes > size) {
            std::abort();
        }
    }
    return 0;
}

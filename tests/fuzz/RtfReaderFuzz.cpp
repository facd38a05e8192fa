// libFuzzer target for the RTF reader: any input must give a document, in
// bounded time and memory, with valid UTF-8 text no longer than the input
// allows.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "help/RtfReader.h"

namespace {

bool validUtf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        const std::size_t n = c < 0x80         ? 1
                              : (c >> 5) == 6  ? 2
                              : (c >> 4) == 14 ? 3
                              : (c >> 3) == 30 ? 4
                                               : 0;
        if (n == 0 || i + n > s.size()) {
            return false;
        }
        for (std::size_t k = 1; k < n; ++k) {
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) {
                return false;
            }
        }
        i += n;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    (void)kv::isRtf(input);
    const kv::RtfDocument doc = kv::readRtf(input);
    std::size_t total = 0;
    for (const kv::RtfParagraph& p : doc.paragraphs) {
        for (const kv::RtfRun& run : p.runs) {
            if (!validUtf8(run.text) || run.halfPoints < 1 || run.halfPoints > 3276) {
                std::abort();
            }
            total += run.text.size();
        }
    }
    // Each input byte gives at most one character of at most four bytes.
    if (total > 4 * size || doc.paragraphs.size() > size + 1) {
        std::abort();
    }
    return 0;
}

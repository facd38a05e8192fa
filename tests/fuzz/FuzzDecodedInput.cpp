// Any bytes through the decoding in front of the reading rule: UTF-16 with a
// BOM and the five compressed formats. The blocks never hold a 0x1A; UTF-16
// always decodes to valid UTF-8, whatever its units; a damaged stream ends
// quietly with a reason; memory stays bounded.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/TempFiles.h"
#include "search/DecodedInput.h"
#include "search/ExportForms.h"
#include "search/TextFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string path =
        kv::systemTempDir() + "kv-fuzz-decoded-" + std::to_string(::getpid());
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        return 0;
    }
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    // The last byte picks a small buffer, so that lines and characters run
    // over its edges.
    const std::size_t buffer = size > 0 ? 1 + data[size - 1] % 32 : 1;
    kv::LineBlocks blocks(kv::bestKernel(), buffer, 0);
    blocks.setDecoding({});
    if (!blocks.open(path)) {
        std::abort();
    }
    const kv::DecodedInput* decoded = blocks.decoded();
    const bool utf16Only = decoded != nullptr && decoded->utf16() && !decoded->decompressed();
    std::string text;  // of UTF-16, all of it, to check it whole
    std::size_t total = 0;
    for (auto b = blocks.next(); !b.bytes.empty(); b = blocks.next()) {
        if (b.bytes.find('\x1A') != std::string_view::npos) {
            std::abort();
        }
        total += b.bytes.size();
        if (utf16Only) {
            text.append(b.bytes);
        }
        // A small input may decompress to much: enough is seen by then.
        if (total > (64u << 20)) {
            break;
        }
    }
    // Pieces of one line overlap by the bytes kept, none here.
    if (utf16Only && !kv::isValidUtf8(text)) {
        std::abort();
    }
    if (decoded != nullptr && !decoded->damage().empty() && !decoded->decompressed() &&
        !kv::hasCompressedExtension(path) &&
        !kv::hasCompressedMagic({reinterpret_cast<const char*>(data), size})) {
        std::abort();  // damage is only ever a compressed stream's
    }
    blocks.close();
    ::unlink(path.c_str());
    return 0;
}

// The reading rule on any bytes: lines never hold a line end or 0x1A, and
// together with their line ends they account for the bytes before the end.
// The program's own result files are read by the same rule without the
// 0x1A: their lines may hold one.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/TempFiles.h"
#include "search/TextFile.h"

namespace {

// The input's file goes when the input is done (a crash keeps it, beside its
// artifact).
class RemovedAfter {
  public:
    explicit RemovedAfter(const std::string& path) : path_(path) {}
    ~RemovedAfter() { kv::removeFile(path_); }
    RemovedAfter(const RemovedAfter&) = delete;
    RemovedAfter& operator=(const RemovedAfter&) = delete;

  private:
    const std::string& path_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string path =
        kv::systemTempDir() + "kv-fuzz-text-" + std::to_string(::getpid());
    const RemovedAfter removed(path);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        return 0;
    }
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    // The first byte picks a small buffer so lines run over its edges.
    const std::size_t buffer = size > 0 ? 1 + data[0] % 16 : 1;
    // Its high bit, the rule of the program's own files.
    const bool store = size > 0 && (data[0] & 0x80) != 0;
    kv::TextReader reader(kv::bestKernel(), buffer);
    if (store) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0 || !reader.openStore(fd, path)) {
            std::abort();
        }
        ::close(fd);
    } else if (!reader.open(path)) {
        std::abort();
    }
    const std::string_view banned("\r\n\x1A", store ? 2 : 3);
    std::size_t bytes = 0;
    while (!reader.atEnd()) {
        const std::string_view line = reader.readLine();
        if (line.find_first_of(banned) != std::string_view::npos) {
            std::abort();
        }
        bytes += line.size();
        if (bytes > size) {
            std::abort();
        }
    }
    // The block reader, a few bytes kept from each piece of a long line: the
    // blocks give back the bytes before the 0x1A, each once, in bounded room.
    const std::size_t keep = size > 1 ? data[1] % 5 : 0;
    kv::LineBlocks blocks(kv::bestKernel(), buffer, keep);
    if (!blocks.open(path)) {
        std::abort();
    }
    const std::string_view all(reinterpret_cast<const char*>(data), size);
    const std::string_view text = all.substr(0, all.find('\x1A'));
    std::size_t got = 0;
    for (auto b = blocks.next(); !b.bytes.empty(); b = blocks.next()) {
        if (b.offset > got || b.offset + b.bytes.size() <= got ||
            b.bytes.size() > keep + 1 + std::max(buffer, keep) ||
            text.substr(b.offset, b.bytes.size()) != b.bytes ||
            (b.open && b.bytes.find_first_of("\r\n") != std::string_view::npos)) {
            std::abort();
        }
        got = b.offset + b.bytes.size();
    }
    if (got != text.size()) {
        std::abort();
    }
    return 0;
}

#include "ResultLines.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace kv {

namespace {

// Blocks this large are always mapped on their own by malloc.
constexpr std::int64_t kHugeBlock = 64 << 20;
constexpr std::uintptr_t kHugePage = 2 << 20;

}  // namespace

GrowingBytes::~GrowingBytes() {
    std::free(data_);
}

void GrowingBytes::reserve(std::int64_t more) {
    if (size_ + more > capacity_) {
        // Half as much again: spare room stays under half the text.
        const std::int64_t wanted = std::max(size_ + more, capacity_ + capacity_ / 2 + 4096);
        auto* grown = static_cast<char*>(std::realloc(data_, static_cast<std::size_t>(wanted)));
        if (grown == nullptr) {
            throw std::bad_alloc();
        }
        data_ = grown;
        capacity_ = wanted;
        if (more >= kHugeBlock) {
            // The kernel then fills a new block with huge pages: a line of
            // a hundred megabytes is copied in half the time. Only for such
            // a line: a buffer grown by many small lines gains little and
            // peaks higher (the window with a million records: 235 MB
            // against 194 MB).
            const auto start = reinterpret_cast<std::uintptr_t>(data_);
            const auto end = start + static_cast<std::uintptr_t>(capacity_);
            char* first = data_ + (kHugePage - start % kHugePage) % kHugePage;
            char* last = data_ + capacity_ - static_cast<std::int64_t>(end % kHugePage);
            ::madvise(first, static_cast<std::size_t>(last - first), MADV_HUGEPAGE);
        }
    }
}

void GrowingBytes::append(const char* bytes, std::int64_t count) {
    reserve(count);
    std::memcpy(data_ + size_, bytes, static_cast<std::size_t>(count));
    size_ += count;
}

void GrowingBytes::release() {
    std::free(data_);
    data_ = nullptr;
    size_ = capacity_ = 0;
}

void ResultLines::append(std::string_view lines) {
    if (lines.empty()) {
        return;
    }
    const std::int64_t base = bytes_.size();
    // Room for a line end too, so that a huge line is not followed by a
    // growth of half its size for the one byte.
    bytes_.reserve(static_cast<std::int64_t>(lines.size()) + 1);
    bytes_.append(lines.data(), static_cast<std::int64_t>(lines.size()));
    if (lines.back() != '\n') {
        bytes_.append("\n", 1);
    }
    const char* data = bytes_.data();
    const std::int64_t end = bytes_.size();
    for (std::int64_t p = base; p < end;) {
        const auto* nl = static_cast<const char*>(std::memchr(data + p, '\n', end - p));
        p = nl - data + 1;
        start_.push_back(p);
    }
}

void ResultLines::clear() {
    // Freed, not kept: clear() on the offsets would keep their capacity.
    bytes_.release();
    start_.clear();
    start_.push_back(0);
    ++generation_;
}

std::size_t ResultLines::memoryBytes() const {
    return static_cast<std::size_t>(bytes_.capacity()) + start_.memoryBytes();
}

}  // namespace kv

#pragma once
// The lines of a set of results, held once: every line followed by "\n" in
// one buffer, with the offset where each starts. The window's two views show
// the same lines (the file info view all of them, the text view every second
// one), so both read one of these rather than each holding a copy.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/OffsetList.h"

namespace kv {

// Bytes that grow at the end by realloc: large blocks are moved by the
// kernel's page tables, not copied (a growing array copies them, several
// times slower for a million lines).
class GrowingBytes {
  public:
    GrowingBytes() = default;
    GrowingBytes(const GrowingBytes&) = delete;
    GrowingBytes& operator=(const GrowingBytes&) = delete;
    ~GrowingBytes();
    // Room for more bytes, growing as append does.
    void reserve(std::int64_t more);
    void append(const char* bytes, std::int64_t count);
    void release();
    const char* data() const { return data_; }
    std::int64_t size() const { return size_; }
    std::int64_t capacity() const { return capacity_; }

  private:
    char* data_ = nullptr;
    std::int64_t size_ = 0;
    std::int64_t capacity_ = 0;
};

class ResultLines {
  public:
    ResultLines() { start_.push_back(0); }
    // UTF-8 lines, each ended by "\n"; a last line without one is a line too.
    void append(std::string_view lines);
    // Frees the memory; what was read of the old lines is stale, as the
    // generation tells.
    void clear();

    std::int64_t count() const { return start_.size() - 1; }
    // Where a line starts in data(), and where its "\n" is.
    std::int64_t start(std::int64_t line) const { return start_[line]; }
    std::int64_t end(std::int64_t line) const { return start(line + 1) - 1; }
    std::string_view line(std::int64_t line) const {
        return {data() + start(line), static_cast<std::size_t>(end(line) - start(line))};
    }
    const char* data() const { return bytes_.data(); }
    std::int64_t size() const { return bytes_.size(); }
    // Counts the clears: a reader that kept line numbers knows they are gone.
    std::uint64_t generation() const { return generation_; }
    // Heap bytes held (buffer and offsets, with spare capacity).
    std::size_t memoryBytes() const;

  private:
    GrowingBytes bytes_;
    OffsetList start_;  // line i is bytes [start i, start i+1 - 1)
    std::uint64_t generation_ = 0;
};

}  // namespace kv

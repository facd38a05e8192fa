#pragma once
// A growing list of non-decreasing offsets in half the memory of 64-bit
// ones: each is kept as 32 bits from the base of its block. A million result
// lines need a few million of them.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kv {

class OffsetList {
  public:
    // Not less than the last one.
    void push_back(std::int64_t offset);
    std::int64_t operator[](std::int64_t index) const;
    std::int64_t back() const { return blocks_.back().base + rel_.back(); }
    std::int64_t size() const { return static_cast<std::int64_t>(rel_.size()); }
    bool empty() const { return rel_.empty(); }
    // The index of the first offset greater than value; size() when none is.
    std::int64_t upperBound(std::int64_t value) const;
    // Frees the memory.
    void clear();
    // Heap bytes held, spare capacity included.
    std::size_t memoryBytes() const;

  private:
    // Short enough that finding an index in a block is quick, long enough
    // that the blocks cost little.
    static constexpr std::int64_t kBlock = 4096;
    // A block holds the offsets from index first on, until the next block.
    struct Block {
        std::int64_t first;
        std::int64_t base;
    };
    std::int64_t blockEnd(std::size_t block) const;
    std::vector<Block> blocks_;
    std::vector<std::uint32_t> rel_;
};

inline std::int64_t OffsetList::operator[](std::int64_t index) const {
    // Blocks hold kBlock offsets but for those a large step cut short: the
    // block of index is at index / kBlock or after it.
    auto guess = std::min(blocks_.size() - 1, static_cast<std::size_t>(index / kBlock));
    while (blocks_[guess].first > index) {
        --guess;
    }
    if (guess + 1 < blocks_.size() && blocks_[guess + 1].first <= index) {
        auto it =
            std::upper_bound(blocks_.begin() + static_cast<std::ptrdiff_t>(guess), blocks_.end(),
                             index, [](std::int64_t i, const Block& b) { return i < b.first; });
        guess = static_cast<std::size_t>(it - blocks_.begin()) - 1;
    }
    return blocks_[guess].base + rel_[static_cast<std::size_t>(index)];
}

}  // namespace kv

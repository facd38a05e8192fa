/*
 * Splits non-decreasing offsets into blocks, each based on its first offset. Bases therefore never
 * decrease, and upperBound relies on that to pick one block before it searches the distances in
 * rel_.
 */
#include "OffsetList.h"

#include <limits>

namespace kv {

void OffsetList::push_back(std::int64_t offset) {
    const std::int64_t index = size();
    // A large step ends a block early: with base 0, offset 5000000000 becomes a new base at
    // distance 0.
    if (blocks_.empty() || index - blocks_.back().first >= kBlock ||
        offset - blocks_.back().base > std::numeric_limits<std::uint32_t>::max()) {
        blocks_.push_back(Block{index, offset});
    }
    rel_.push_back(static_cast<std::uint32_t>(offset - blocks_.back().base));
}

std::int64_t OffsetList::blockEnd(std::size_t block) const {
    return block + 1 < blocks_.size() ? blocks_[block + 1].first : size();
}

std::int64_t OffsetList::upperBound(std::int64_t value) const {
    auto it = std::upper_bound(blocks_.begin(), blocks_.end(), value,
                               [](std::int64_t v, const Block& b) { return v < b.base; });
    if (it == blocks_.begin()) {
        return 0;
    }
    const auto block = static_cast<std::size_t>(it - blocks_.begin()) - 1;
    const Block& b = blocks_[block];
    const auto from = rel_.begin() + static_cast<std::ptrdiff_t>(b.first);
    const auto to = rel_.begin() + static_cast<std::ptrdiff_t>(blockEnd(block));
    // value - base may not fit 32 bits past the block's last offset.
    const std::int64_t rel = value - b.base;
    // Distances 0, 5, 9 and rel 12 give the block's end; below the last distance, rel fits the
    // 32-bit cast.
    if (rel >= static_cast<std::int64_t>(*(to - 1))) {
        return blockEnd(block);
    }
    return std::upper_bound(from, to, static_cast<std::uint32_t>(rel)) - rel_.begin();
}

void OffsetList::clear() {
    // Swapping with an empty vector gives up the capacity, which vector's clear() would keep.
    std::vector<Block>().swap(blocks_);
    std::vector<std::uint32_t>().swap(rel_);
}

std::size_t OffsetList::memoryBytes() const {
    return blocks_.capacity() * sizeof(Block) + rel_.capacity() * sizeof(std::uint32_t);
}

}  // namespace kv

// The compact offsets of the results' lines give back what a plain list of
// 64-bit offsets would, across blocks and steps too large for 32 bits.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/OffsetList.h"

namespace {

// Each value is stored before the step is added, so a huge step first shows at index hugeEvery:
// offsets(9000, 11, 1500) has 16489 at index 1499 and 16489 + 5 * 2^30 at index 1500. A hugeEvery
// of 0 turns huge steps off; it is tested first, which keeps the remainder from dividing by zero.
std::vector<std::int64_t> offsets(std::int64_t count, std::int64_t step, std::int64_t hugeEvery) {
    std::vector<std::int64_t> out;
    std::int64_t at = 0;
    for (std::int64_t i = 0; i < count; ++i) {
        out.push_back(at);
        at += (hugeEvery > 0 && i % hugeEvery == hugeEvery - 1) ? (std::int64_t{5} << 30) : step;
    }
    return out;
}

TEST(OffsetList, GivesBackEveryOffsetAndFindsTheFirstGreater) {
    struct Case {
        const char* what;
        std::vector<std::int64_t> values;
    };
    const std::vector<Case> cases{
        {"one", {0}},
        {"a few blocks of short lines", offsets(10000, 7, 0)},
        {"equal neighbours", {0, 0, 3, 3, 3, 9}},
        {"a step past 32 bits now and then", offsets(9000, 11, 1500)},
        {"every step past 32 bits", offsets(20, 1, 1)},
    };
    for (const Case& c : cases) {
        kv::OffsetList list;
        for (const std::int64_t v : c.values) {
            list.push_back(v);
        }
        ASSERT_EQ(list.size(), static_cast<std::int64_t>(c.values.size())) << c.what;
        EXPECT_EQ(list.back(), c.values.back()) << c.what;
        for (std::size_t i = 0; i < c.values.size(); ++i) {
            ASSERT_EQ(list[static_cast<std::int64_t>(i)], c.values[i]) << c.what << " at " << i;
        }
        // These lie outside the values: -1 must give index 0, the other two the size of the list,
        // as 2^40 is above the last value of every case.
        std::vector<std::int64_t> probes{-1, c.values.back() + 1, std::int64_t{1} << 40};
        for (std::size_t i = 0; i < c.values.size(); i += 97) {
            probes.push_back(c.values[i]);
            probes.push_back(c.values[i] + 1);
            probes.push_back(c.values[i] - 1);
        }
        for (const std::int64_t v : probes) {
            // The answer is the index past the last equal value: for 0 in {0, 0, 3, 3, 3, 9} it is
            // 2, not 1.
            const auto want =
                std::upper_bound(c.values.begin(), c.values.end(), v) - c.values.begin();
            EXPECT_EQ(list.upperBound(v), want) << c.what << " value " << v;
        }
    }
}

TEST(OffsetList, ClearingFreesTheMemory) {
    kv::OffsetList list;
    for (std::int64_t v = 0; v < 100000; ++v) {
        list.push_back(v);
    }
    EXPECT_GE(list.memoryBytes(), 100000 * sizeof(std::uint32_t));
    list.clear();
    EXPECT_TRUE(list.empty());
    // Exactly zero, so clearing has to give the storage back and not just reset the size.
    EXPECT_EQ(list.memoryBytes(), 0U);
    list.push_back(5);
    EXPECT_EQ(list[0], 5);
}

}  // namespace

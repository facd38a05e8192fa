#pragma once
// Tests that run once for every kernel there is: where the processor lacks
// one, its run is skipped and says why, so a missing kernel shows in the
// results instead of passing unseen.

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "search/Kernel.h"

namespace kv {

// A kernel in a test's name and messages.
inline void PrintTo(Kernel kernel, std::ostream* out) {
    *out << kernelName(kernel);
}

}  // namespace kv

namespace kvtest {

class EveryKernel : public ::testing::TestWithParam<kv::Kernel> {
  protected:
    void SetUp() override {
        if (!kv::runs(GetParam())) {
            GTEST_SKIP() << "this processor cannot run the " << kv::kernelName(GetParam())
                         << " kernel";
        }
    }
    kv::Kernel kernel() const { return GetParam(); }
};

inline std::string kernelTestName(const ::testing::TestParamInfo<kv::Kernel>& info) {
    return kv::kernelName(info.param);
}

}  // namespace kvtest

// Runs the suite's TEST_Ps once per kernel.
#define KV_FOR_EVERY_KERNEL(suite)                                                   \
    INSTANTIATE_TEST_SUITE_P(Kernels, suite, ::testing::ValuesIn(kv::everyKernel()), \
                             kvtest::kernelTestName)

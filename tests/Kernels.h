#pragma once
// Tests that run once for every kernel of the build: where the processor
// lacks one, its run is skipped and says what the processor lacks, so a
// kernel not exercised shows in the results instead of passing unseen.
//
//   class LineEndCounter : public kvtest::EveryKernel {};
//   TEST_P(LineEndCounter, ...) { ... kernel() ... }
//   KV_FOR_EVERY_KERNEL(LineEndCounter);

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

// What the processor must have for the kernel.
inline const char* kernelNeeds(kv::Kernel kernel) {
    switch (kernel) {
        case kv::Kernel::Scalar:
            return "nothing";
        case kv::Kernel::Sse2:
            return "SSE2";
        case kv::Kernel::Avx2:
            return "AVX2";
        case kv::Kernel::Avx512:
            return "AVX-512 BW";
    }
    return "?";
}

// Asked of the processor itself, not of the program's own choice (kv::runs),
// so that a fault in that choice cannot hide a kernel from its tests.
inline bool processorRuns(kv::Kernel kernel) {
    if (kernel == kv::Kernel::Scalar) {
        return true;
    }
#if defined(__x86_64__)
    if (kernel == kv::Kernel::Avx2) {
        return __builtin_cpu_supports("avx2") != 0;
    }
    if (kernel == kv::Kernel::Avx512) {
        return __builtin_cpu_supports("avx512bw") != 0;
    }
    return kernel == kv::Kernel::Sse2;  // every x86-64 processor
#else
    return false;
#endif
}

class EveryKernel : public ::testing::TestWithParam<kv::Kernel> {
  protected:
    void SetUp() override {
        if (!processorRuns(kernel())) {
            GTEST_SKIP() << "the " << kv::kernelName(kernel())
                         << " kernel is not exercised: this processor has no "
                         << kernelNeeds(kernel());
        }
    }
    kv::Kernel kernel() const { return GetParam(); }
};

inline std::string kernelTestName(const ::testing::TestParamInfo<kv::Kernel>& info) {
    return kv::kernelName(info.param);
}

}  // namespace kvtest

// Runs the suite's TEST_Ps once per kernel of the build.
#define KV_FOR_EVERY_KERNEL(suite)                                                   \
    INSTANTIATE_TEST_SUITE_P(Kernels, suite, ::testing::ValuesIn(kv::everyKernel()), \
                             kvtest::kernelTestName)

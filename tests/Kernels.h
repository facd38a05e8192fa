#pragma once
// The vector kernels as cases of a value-parameterized test: every kernel is
// a case on every machine, and the case of a kernel the processor cannot run
// is skipped with the reason, so that a run shows what was not exercised.
//
//   class LineEndCounter : public kvtest::KernelTest {};
//   TEST_P(LineEndCounter, ...) { ... kernel() ... }
//   INSTANTIATE_TEST_SUITE_P(AllKernels, LineEndCounter, kvtest::allKernels(),
//                            kvtest::kernelCaseName);

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "search/Kernel.h"

namespace kv {

// Failures name the kernel.
inline void PrintTo(Kernel k, std::ostream* os) {
    *os << (k == Kernel::Avx512 ? "avx512" : k == Kernel::Avx2 ? "avx2" : "sse2");
}

}  // namespace kv

namespace kvtest {

inline const char* kernelName(kv::Kernel k) {
    return k == kv::Kernel::Avx512 ? "avx512" : k == kv::Kernel::Avx2 ? "avx2" : "sse2";
}

// What the processor must have for the kernel, asked of the processor itself
// rather than of the program's own choice.
inline const char* kernelNeeds(kv::Kernel k) {
    return k == kv::Kernel::Avx512 ? "AVX-512 BW" : k == kv::Kernel::Avx2 ? "AVX2" : "SSE2";
}

inline bool processorRuns(kv::Kernel k) {
    switch (k) {
        case kv::Kernel::Avx512:
            return __builtin_cpu_supports("avx512bw") != 0;
        case kv::Kernel::Avx2:
            return __builtin_cpu_supports("avx2") != 0;
        case kv::Kernel::Sse2:
            return true;  // every x86-64 processor
    }
    return false;
}

inline auto allKernels() {
    return testing::Values(kv::Kernel::Sse2, kv::Kernel::Avx2, kv::Kernel::Avx512);
}

inline std::string kernelCaseName(const testing::TestParamInfo<kv::Kernel>& info) {
    return kernelName(info.param);
}

class KernelTest : public testing::TestWithParam<kv::Kernel> {
  protected:
    void SetUp() override {
        if (!processorRuns(kernel())) {
            GTEST_SKIP() << "the " << kernelName(kernel())
                         << " kernel is not exercised: this processor has no "
                         << kernelNeeds(kernel());
        }
    }
    kv::Kernel kernel() const { return GetParam(); }
};

}  // namespace kvtest

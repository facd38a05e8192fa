#pragma once
// The vector width of the inner loops. The widest the processor has is the
// default; the narrower ones stay selectable so that all are tested.

#include <vector>

namespace kv {

// Avx512: the byte instructions of AVX-512 (BW).
enum class Kernel { Sse2, Avx2, Avx512 };

// The widest the processor has. Asked once.
Kernel bestKernel();

// Every kernel the processor can run, narrowest first.
std::vector<Kernel> supportedKernels();

}  // namespace kv

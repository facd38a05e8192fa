#pragma once
// The vector width of the inner loops. The widest the processor has is the
// engine's default; every function that reads or matches takes the kernel
// from its caller, so that tests reach each one.

#include <vector>

namespace kv {

// Scalar: the portable loops, the one kernel of a build without the vector
// code (KV_VECTOR_KERNELS off, or a processor other than x86-64).
// Avx512: the byte instructions of AVX-512 (BW).
enum class Kernel { Scalar, Sse2, Avx2, Avx512 };

// The widest the processor has. Asked once.
Kernel bestKernel();

// Every kernel the processor can run, narrowest first.
std::vector<Kernel> supportedKernels();

// Every kernel of this build, narrowest first, whether this processor runs it or not.
std::vector<Kernel> everyKernel();

bool runs(Kernel kernel);

// "scalar", "sse2", "avx2", "avx512".
const char* kernelName(Kernel kernel);

}  // namespace kv

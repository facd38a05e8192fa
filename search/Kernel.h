#pragma once
// The vector width of the inner loops. The widest the processor has is the
// engine's default; every function that reads or matches takes the kernel
// from its caller, so that tests reach each one.

#include <vector>

namespace kv {

// Avx512: the byte instructions of AVX-512 (BW).
enum class Kernel { Sse2, Avx2, Avx512 };

// The widest the processor has. Asked once.
Kernel bestKernel();

// Every kernel the processor can run, narrowest first.
std::vector<Kernel> supportedKernels();

// Every kernel there is, narrowest first, whether this processor runs it or not.
std::vector<Kernel> everyKernel();

bool runs(Kernel kernel);

// "sse2", "avx2", "avx512".
const char* kernelName(Kernel kernel);

}  // namespace kv

#pragma once
// The vector width of the inner loops. The widest the processor has is the
// default; the narrower one stays selectable so that both are tested.

namespace kv {

enum class Kernel { Sse2, Avx2 };

// Avx2 where the processor has it, else Sse2. Asked once.
Kernel bestKernel();

}  // namespace kv

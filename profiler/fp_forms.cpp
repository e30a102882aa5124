// The loop form of the float and double kernels, where a processor has more
// than one: chosen once at start-up from what the processor reports, not
// from the build's -march, so one program runs the best form on every
// processor of its architecture.
//
// x86-64: the VEX three-operand form where the processor has AVX and the
// operating system saves its registers (the compilers' check asks both),
// the SSE form on every other.
#include "opcost.h"

#include "../common/loops.h"

#ifdef ARCH_FP_FORMS

bool cpu_has_avx()
{
    __builtin_cpu_init();  // may run before the compiler's own constructors
    return __builtin_cpu_supports("avx");
}

static const bool AVX = cpu_has_avx();

// One dispatcher per kernel with forms (FP_ROW in operations.h).
#define OPCOST_DISPATCH(label, kernel, check)         \
    double kernel(std::uint64_t n)                    \
    {                                                 \
        return AVX ? avx::kernel(n) : sse::kernel(n); \
    }
FP_FORM_OPERATIONS(OPCOST_DISPATCH)
#undef OPCOST_DISPATCH

#endif

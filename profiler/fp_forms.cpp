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

double op_flt_inc(std::uint64_t n) { return AVX ? avx::op_flt_inc(n) : sse::op_flt_inc(n); }
double op_flt_add(std::uint64_t n) { return AVX ? avx::op_flt_add(n) : sse::op_flt_add(n); }
double op_flt_mul(std::uint64_t n) { return AVX ? avx::op_flt_mul(n) : sse::op_flt_mul(n); }
double op_dbl_inc(std::uint64_t n) { return AVX ? avx::op_dbl_inc(n) : sse::op_dbl_inc(n); }
double op_dbl_add(std::uint64_t n) { return AVX ? avx::op_dbl_add(n) : sse::op_dbl_add(n); }
double op_dbl_mul(std::uint64_t n) { return AVX ? avx::op_dbl_mul(n) : sse::op_dbl_mul(n); }

#endif

// The float and double latency and throughput kernels once more, in the
// VEX three-operand encoding (common/arch/x86_64.h), as avx::lat_flt_add
// and the rest. Where the loops have one form only, this file adds nothing.
#define OPCOST_AVX_FORM 1
#include "../common/loops.h"

#ifdef ARCH_FP_FORMS
#include "kernels_shapes.cpp"
#endif

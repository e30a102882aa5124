// The float and double kernels once more, in the VEX three-operand
// encoding, as avx::op_flt_add and the rest (common/arch/x86_64.h). Where
// the loops have one form only (ARCH_FP_FORMS undefined), this file adds
// nothing.
#define OPCOST_AVX_FORM 1
#include "../common/loops.h"

#ifdef ARCH_FP_FORMS
#include "kernels_float.cpp"
#endif

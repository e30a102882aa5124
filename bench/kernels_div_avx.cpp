// The float and double division kernels once more, in the VEX
// three-operand encoding, as avx::op_flt_div and avx::op_dbl_div
// (common/arch/x86_64.h). Where the loops have one form only, this file
// adds nothing.
#define OPCOST_AVX_FORM 1
#include "../common/loops.h"

#ifdef ARCH_FP_FORMS
#include "kernels_div.cpp"
#endif

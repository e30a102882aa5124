// The float and double kernels once more, in the VEX three-operand
// encoding, as avx::op_flt_add and the rest (common/arch/x86_64.h). Other
// processors have one form, and this file adds nothing.
#if defined(__x86_64__) && !defined(OPCOST_PORTABLE)
#define OPCOST_AVX_FORM 1
#include "kernels_float.cpp"
#endif

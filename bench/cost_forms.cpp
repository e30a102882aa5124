// The division kernels' float and double forms where a processor has more
// than one (profiler/fp_forms.cpp chooses the same way), and the end
// values every cost kernel leaves.
#include "costs.h"

#include "../common/loops.h"

CostEnd cost_end;

#ifdef ARCH_FP_FORMS

static const bool AVX = cpu_has_avx();

#define COST_DISPATCH(label, kernel, block, unit, rows, check) FP_FORM_DISPATCH(label, kernel, check)
FP_FORM_COSTS(COST_DISPATCH)
#undef COST_DISPATCH

#endif

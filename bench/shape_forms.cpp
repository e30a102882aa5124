// The latency and throughput kernels' float and double forms where a
// processor has more than one: each runs the form the processor has, as
// the division kernels do (cost_forms.cpp).
#include "shapes.h"

#include "../common/loops.h"

#ifdef ARCH_FP_FORMS

static const bool AVX = cpu_has_avx();

#define SHAPE_DISPATCH(label, of, latency, throughput, check) \
    FP_FORM_DISPATCH(label, latency, check)                     \
    FP_FORM_DISPATCH(label, throughput, check)
FP_FORM_SHAPES(SHAPE_DISPATCH)
#undef SHAPE_DISPATCH

#endif

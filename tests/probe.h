// What the last kernel call left behind, as the tests' build of the kernels
// (OPCOST_PROBE, profiler/guard.h) hands it over after the second clock
// reading: the eight working variables as they stood when the loop ended
// (before the guard folded them into a), the guard's fold, the loop counter,
// and op_sprintf's eight buffers.
#pragma once

#include <cstdint>

struct KernelEnd {
    double v[8];
    double fold;
    std::uint64_t i;
};
extern KernelEnd kernel_end;
extern char sprintf_end[8][32];

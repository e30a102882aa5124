// Processors without an assembly form: only the barrier constraints. The
// timed loops are the portable ones.
#pragma once

#define BARRIER_INT "+r"
#if defined(__riscv) || defined(__loongarch__) || defined(__s390x__) || \
    defined(__mips__)
#define BARRIER_FP "+f"  // the floating-point registers
#elif defined(__powerpc__)
#define BARRIER_FP "+d"
#else
// A general register: float and double may pass through an integer register
// on the way, a copy in each direction that the figures then include.
#define BARRIER_FP "+r"
#endif

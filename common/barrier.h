// Optimiser barriers: what the C++ timed loops use to tell the compiler what
// it may not know (the math and sprintf kernels, matsweep's sweeps and its
// series of them, the portable form of the arithmetic loops); the assembly
// loops of arch/ say it through their operands, and the kernels'
// noinline through their declarations.
//
// Each barrier is an empty asm statement: it emits no instruction, so it costs
// nothing at run time, but the compiler must assume that it reads and rewrites
// its operand. Three rules keep it honest:
//
//  - One register alternative only (BARRIER_INT for integers and pointers,
//    BARRIER_FP for float and double, set per processor in arch/). With a
//    two-alternative constraint such as "+m,r" the compiler may pick the
//    memory form, and g++ 12 then drops the stores to a double& altogether:
//    the measured work vanishes. A register operand also adds no load or
//    store to the loop.
//  - volatile, so a barrier inside a loop runs once per iteration and is never
//    hoisted, merged with its neighbours or deleted.
//  - No "memory" clobber: a barrier fences one value, not all of memory, so
//    the compiler keeps every other variable in its register.
//
// keep(x)   x is unknown from here on: not a constant, not equal to any other
//           variable, not the value it was before. Placed after a statement,
//           it forces that statement's result to be computed where it stands,
//           as its own instruction, instead of being folded into the next one
//           or, since the value now counts as used, dropped or sunk below the
//           loop. Every C++ timed loop fences its own results this way: none
//           relies on a reader in another file, which link-time optimisation
//           would see through.
// fresh(x)  an unknown copy of x, x itself untouched. An argument passed
//           through fresh() differs in every iteration as far as the compiler
//           can tell, so a call on it cannot be hoisted out of its loop; a
//           constant passed through it cannot be folded, so exp(fresh(1.0))
//           is a call made at run time.
//
// Where the compiler cannot be steered, the timed loops are written in
// assembly: loops.h picks them for the processor.
#pragma once

// The kernels' float and double values are fixed bit for bit: no build may
// reassociate, reciprocate or assume finite values.
#if defined(__FAST_MATH__) || defined(__ASSOCIATIVE_MATH__) || \
    defined(__RECIPROCAL_MATH__) || __FINITE_MATH_ONLY__
#error "built with -ffast-math or one of its parts: the figures would be wrong"
#endif

// The register class of each barrier's operand: integers and pointers in a
// general register; float and double in the processor's own floating-point
// registers, so that fencing a value moves it nowhere.
#define BARRIER_INT "+r"
#if defined(__x86_64__)
#define BARRIER_FP "+x"  // SSE registers
#elif defined(__aarch64__)
#define BARRIER_FP "+w"  // SIMD and floating-point registers
#elif defined(__riscv) || defined(__loongarch__) || defined(__s390x__) || \
    defined(__mips__)
#define BARRIER_FP "+f"  // the floating-point registers
#elif defined(__powerpc__)
#define BARRIER_FP "+d"
#else
// A general register: float and double may pass through an integer register
// on the way, a copy in each direction that the figures then include.
#define BARRIER_FP "+r"
#endif

// always_inline: a barrier that became a call would put a call, and the
// loads and stores around it, into the loop it guards.
template <class T>
[[gnu::always_inline]] inline void keep1(T &x)
{
    asm volatile("" : BARRIER_INT(x));
}

template <>
[[gnu::always_inline]] inline void keep1<float>(float &x)
{
    asm volatile("" : BARRIER_FP(x));
}

template <>
[[gnu::always_inline]] inline void keep1<double>(double &x)
{
    asm volatile("" : BARRIER_FP(x));
}

template <class... T>
[[gnu::always_inline]] inline void keep(T &...x)
{
    (keep1(x), ...);
}

template <class T>
[[gnu::always_inline]] inline T fresh(T x)
{
    keep1(x);
    return x;
}

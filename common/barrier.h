// Optimiser barriers: the only place where the benchmarks tell the compiler
// what it may not know. The timed loops written in C++ (the math and sprintf
// kernels, matsweep's series of sweeps) use these and nothing else.
//
// Each barrier is an empty asm statement: it emits no instruction, so it costs
// nothing at run time, but the compiler must assume that it reads and rewrites
// its operand. Three rules keep it honest:
//
//  - One register alternative only ("+r" for integers and pointers, "+x" for
//    float and double). With a two-alternative constraint such as "+m,r" the
//    compiler may pick the memory form, and g++ 12 then drops the stores to a
//    double& altogether: the measured work vanishes. A register operand also
//    adds no load or store to the loop.
//  - volatile, so a barrier inside a loop runs once per iteration and is never
//    hoisted, merged with its neighbours or deleted.
//  - No "memory" clobber: a barrier fences one value, not all of memory, so
//    the compiler keeps every other variable in its register.
//
// keep(x)   x is unknown from here on: not a constant, not equal to any other
//           variable, not the value it was before. Placed after a statement,
//           it forces that statement's result to be computed where it stands,
//           as its own instruction, instead of being folded into the next one.
// fresh(x)  an unknown copy of x, x itself untouched. An argument passed
//           through fresh() differs in every iteration as far as the compiler
//           can tell, so a call on it cannot be hoisted out of its loop, and x
//           needs no store back after the barrier.
//
// Where the compiler cannot be steered, the timed loop is written in
// assembly instead; see ASM_LOOP_BEGIN below.
#pragma once

#if !defined(__x86_64__)
#error "the barriers and the timed loops are written for x86-64"
#endif

template <class T>
inline void keep1(T &x)
{
    asm volatile("" : "+r"(x));
}

template <>
inline void keep1<float>(float &x)
{
    asm volatile("" : "+x"(x));
}

template <>
inline void keep1<double>(double &x)
{
    asm volatile("" : "+x"(x));
}

template <class... T>
inline void keep(T &...x)
{
    (keep1(x), ...);
}

template <class T>
inline T fresh(T x)
{
    keep1(x);
    return x;
}

// The counting loop of a kernel written in assembly:
//   i = 0 (the caller's); while (i != n) { body; i = i + 1; }
// with operands [i] "+r" and [n] "r". The body goes between the two macros.
//
// g++ and clang, left to themselves, surround register arithmetic like
// a = b + b with copies between registers, pick rbp or r13 as the base of a
// lea (which then needs a displacement byte and takes 2 cycles instead of 1
// on AMD Zen 3) and place loops wherever the function lands. The assembly
// names its registers, and .p2align 6 starts the loop on a 64-byte line:
// a short loop that straddles two lines runs about a third slower.
#define ASM_LOOP_BEGIN   \
    "cmp %[n], %[i]\n\t" \
    "je 2f\n\t"          \
    ".p2align 6\n"       \
    "1:\n\t"
#define ASM_LOOP_END     \
    "add $1, %[i]\n\t"   \
    "cmp %[n], %[i]\n\t" \
    "jne 1b\n"           \
    "2:\n\t"

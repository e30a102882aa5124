// AArch64: the timed loops in assembly.
//
// Written by hand for the same reasons as on x86-64, and one more: g++
// turns a = b + b into a shift (lsl #1), which is not the addition the
// label names. Each statement below is the one instruction it stands for,
// on registers the compiler picks and the operands name; no register is
// named in the text. The compiler picks only what the platform leaves to
// the program (never x18 where it is the platform register, as on Apple
// systems and Windows), saves the callee-saved ones it uses, and whatever it
// picks is safe inside a block that makes no call and no branch out of it,
// so linker veneers (x16, x17) never run in between. .p2align 6 starts
// every loop on a 64-byte line; the loops touch no memory.
#pragma once

#include "assembly.h"

// The loop macros are laid out as the instructions they stand for, one
// per line: clang-format leaves them alone.
// clang-format off

// The counting loop: i = 0 (the caller's); while (i != n) { body; i = i + 1; }
#define ASM_LOOP_BEGIN         \
    "cmp %x[i], %x[n]\n\t"     \
    "b.eq 2f\n\t"              \
    ".p2align 6\n"             \
    "1:\n\t"
#define ASM_LOOP_END           \
    "add %x[i], %x[i], #1\n\t" \
    "cmp %x[i], %x[n]\n\t"     \
    "b.ne 1b\n"                \
    "2:\n\t"

#define EMPTY_LOOP() \
    asm volatile(ASM_LOOP_BEGIN ASM_LOOP_END : [i] "+r"(i) : [n] "r"(n) : "cc")

// int: x++; x = y + y; x = y * y, all three-operand, 32-bit (w) registers.
#define INT_INC(x) "add %w[" #x "], %w[" #x "], #1\n\t"
#define INT_ADD(x, y) "add %w[" #x "], %w[" #y "], %w[" #y "]\n\t"
#define INT_MUL(x, y) "mul %w[" #x "], %w[" #y "], %w[" #y "]\n\t"
#define INT_LOOP(...)                                                        \
    asm volatile(ASM_LOOP_BEGIN __VA_ARGS__ ASM_LOOP_END                     \
                 : [a] "+r"(a), [b] "+r"(b), [c] "+r"(c), [d] "+r"(d),       \
                   [e] "+r"(e), [f] "+r"(f), [g] "+r"(g), [h] "+r"(h),       \
                   [i] "+r"(i)                                               \
                 : [n] "r"(n)                                                \
                 : "cc")

// float (s registers) and double (d registers): three-operand scalar
// arithmetic, rounded to its type; x = x + 1 adds the register `one`.
// a..h in the processor's floating-point registers, and the counter
#define FP_VARS                                                              \
    [a] "+w"(a), [b] "+w"(b), [c] "+w"(c), [d] "+w"(d),                      \
    [e] "+w"(e), [f] "+w"(f), [g] "+w"(g), [h] "+w"(h), [i] "+r"(i)
#define FP_LOOP(konst, ...)                                                  \
    asm volatile(ASM_LOOP_BEGIN __VA_ARGS__ ASM_LOOP_END                     \
                 : FP_VARS                                                   \
                 : [n] "r"(n), [konst] "w"(konst)                            \
                 : "cc")
#define FLT_INC(x) "fadd %s[" #x "], %s[" #x "], %s[one]\n\t"
#define FLT_ADD(x, y, z) "fadd %s[" #x "], %s[" #y "], %s[" #z "]\n\t"
#define FLT_MUL(x, y, z) "fmul %s[" #x "], %s[" #y "], %s[" #z "]\n\t"
#define DBL_INC(x) "fadd %d[" #x "], %d[" #x "], %d[one]\n\t"
#define DBL_ADD(x, y, z) "fadd %d[" #x "], %d[" #y "], %d[" #z "]\n\t"
#define DBL_MUL(x, y, z) "fmul %d[" #x "], %d[" #y "], %d[" #z "]\n\t"
// clang-format on

// opbench's costs beyond the operation list: division, a branch on data and
// a chain of loads.
// clang-format off

// int and i64 division, x = k / y and x = k % y: sdiv, and for the
// remainder msub after it, x = k - (k / y) * y, as AArch64 has no remainder
// instruction.
#define DIV_LOOP(dividend, other, ...)                                       \
    asm volatile(ASM_LOOP_BEGIN __VA_ARGS__ ASM_LOOP_END                     \
                 : [a] "+r"(a), [b] "+r"(b), [c] "+r"(c), [d] "+r"(d),       \
                   [e] "+r"(e), [f] "+r"(f), [g] "+r"(g), [h] "+r"(h),       \
                   [i] "+r"(i)                                               \
                 : [n] "r"(n), [k] "r"(dividend), [j] "r"(other)              \
                 : "cc")
#define INT_DIV(x, k, y) "sdiv %w[" #x "], %w[" #k "], %w[" #y "]\n\t"
#define INT_REM(x, k, y) \
    "sdiv %w[" #x "], %w[" #k "], %w[" #y "]\n\t msub %w[" #x "], %w[" #x "], %w[" #y "], %w[" #k "]\n\t"
#define I64_DIV(x, k, y) "sdiv %x[" #x "], %x[" #k "], %x[" #y "]\n\t"
#define I64_REM(x, k, y) \
    "sdiv %x[" #x "], %x[" #k "], %x[" #y "]\n\t msub %x[" #x "], %x[" #x "], %x[" #y "], %x[" #k "]\n\t"
#define FLT_DIV(x, y, z) "fdiv %s[" #x "], %s[" #y "], %s[" #z "]\n\t"
#define DBL_DIV(x, y, z) "fdiv %d[" #x "], %d[" #y "], %d[" #z "]\n\t"

// The throughput kernels' loops (bench/kernels_shapes.cpp): INT_LOOP and
// FP_LOOP with constants beside a..h that no statement writes, so that each
// of the eight statements reads only those and none waits for another's
// result: INT_ADD(a, k) is a = k + k.
// (DIV_LOOP's frame: a..h and the counter, k and j two registers more)
#define INT_LOOP_K(konst, ...) DIV_LOOP(konst, konst, __VA_ARGS__)
#define FP_LOOP2(konst, other, ...)                                          \
    asm volatile(ASM_LOOP_BEGIN __VA_ARGS__ ASM_LOOP_END                     \
                 : FP_VARS                                                   \
                 : [n] "r"(n), [konst] "w"(konst), [other] "w"(other)        \
                 : "cc")

// x = sqrt(y), the square root as the one instruction that opcost21's
// sqrt becomes, for opbench's latency and throughput kernels.
#define DBL_SQRT(x, y) "fsqrt %d[" #x "], %d[" #y "]\n\t"

// A branch on data: the next byte of the sequence into w, then eight steps,
// one per bit, each a tbz over an add to taken: one conditional branch on
// the data per step, which no compiler can turn into a csel.
#define BRANCH_LOOP(...)                                                     \
    asm volatile(ASM_LOOP_BEGIN                                              \
                 "ldrb %w[w], [%x[seq], %x[j]]\n\t"                          \
                 "add %x[j], %x[j], #1\n\t"                                  \
                 "and %x[j], %x[j], %x[mask]\n\t"                            \
                 __VA_ARGS__ ASM_LOOP_END                                    \
                 BRANCH_OPERANDS)
#define BRANCH_STEP(bit) \
    "tbz %w[w], #" #bit ", 1" #bit "f\n\t add %x[taken], %x[taken], #1\n1" #bit ":\n\t"

// The same branches with each step's byte loaded again just before its
// tbz: after a mispredicted branch the pipeline restarts at the next
// step's load. The index steps once per iteration, after the eight loads.
#define BRANCH_LOADED_LOOP(...)                                              \
    asm volatile(ASM_LOOP_BEGIN                                              \
                 __VA_ARGS__                                                 \
                 "add %x[j], %x[j], #1\n\t"                                  \
                 "and %x[j], %x[j], %x[mask]\n\t" ASM_LOOP_END               \
                 BRANCH_OPERANDS)
#define BRANCH_LOADED_STEP(bit) "ldrb %w[w], [%x[seq], %x[j]]\n\t" BRANCH_STEP(bit)

// A chain of loads: p = *p, the address of each load the value of the one
// before.
#define CHASE_LOOP(...)                                                      \
    asm volatile(ASM_LOOP_BEGIN __VA_ARGS__ ASM_LOOP_END                     \
                 : [p] "+r"(p), [i] "+r"(i)                                  \
                 : [n] "r"(n)                                                \
                 : "cc", "memory")
#define CHASE_STEP() "ldr %x[p], [%x[p]]\n\t"
// clang-format on

// opbench's atomic rows (bench/kernels_atomic.cpp): eight read-modify-writes
// of one 64-bit word per iteration, the word at p, each waiting for the one
// before it: r into the word and the word's old value into r (a Fibonacci
// pair, wrapping). With the Armv8.1 atomics (LSE) one ldaddal; without, the
// exclusive pair, retried until its store holds: ldaxr, the add, stlxr, and
// cbnz back on a store that failed. Both are sequentially consistent, as
// std::atomic's default. The plain form is the same data flow in a load, an
// add and a store. Local labels 3 and 4: 1 and 2 are the loop's.
// clang-format off
#define ATOMIC_LOOP(...)                                                     \
    asm volatile(ASM_LOOP_BEGIN __VA_ARGS__ ASM_LOOP_END                     \
                 : [r] "+r"(r), [t] "=&r"(t), [u] "=&r"(u), [s] "=&r"(s),    \
                   [i] "+r"(i)                                               \
                 : [n] "r"(n), [p] "r"(p)                                    \
                 : "cc", "memory")
#define PLAIN_ADD() \
    "ldr %x[t], [%x[p]]\n\t add %x[u], %x[t], %x[r]\n\t str %x[u], [%x[p]]\n\t mov %x[r], %x[t]\n\t"
// A compare-and-swap that succeeds: the word holds e; w = e + 1 is stored
// and is the next one's e.
#define CAS_LOOP(...)                                                        \
    asm volatile(ASM_LOOP_BEGIN __VA_ARGS__ ASM_LOOP_END                     \
                 : [e] "+r"(e), [w] "=&r"(w), [t] "=&r"(t), [s] "=&r"(s),    \
                   [i] "+r"(i)                                               \
                 : [n] "r"(n), [p] "r"(p)                                    \
                 : "cc", "memory")
#if defined(__ARM_FEATURE_ATOMICS)
#define ATOMIC_ADD() "ldaddal %x[r], %x[r], [%x[p]]\n\t"
#define CAS_STEP() \
    "add %x[w], %x[e], #1\n\t casal %x[e], %x[w], [%x[p]]\n\t mov %x[e], %x[w]\n\t"
#else
#define ATOMIC_ADD()                                                         \
    "3: ldaxr %x[t], [%x[p]]\n\t add %x[u], %x[t], %x[r]\n\t"                \
    "stlxr %w[s], %x[u], [%x[p]]\n\t cbnz %w[s], 3b\n\t mov %x[r], %x[t]\n\t"
#define CAS_STEP()                                                           \
    "add %x[w], %x[e], #1\n"                                                 \
    "3:\n\t ldaxr %x[t], [%x[p]]\n\t cmp %x[t], %x[e]\n\t b.ne 4f\n\t"        \
    "stlxr %w[s], %x[w], [%x[p]]\n\t cbnz %w[s], 3b\n"                       \
    "4:\n\t mov %x[e], %x[w]\n\t"
#endif
// clang-format on

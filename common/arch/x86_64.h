// x86-64: the timed loops in assembly.
//
// The loops are written by hand because g++ and clang, left to themselves,
// surround register arithmetic like a = b + b with copies between registers,
// pick rbp or r13 as the base of a lea (which then needs a displacement byte,
// and on some processors a cycle more) and place loops wherever the
// function lands. Each statement below is the instruction it stands for,
// with a register copy before it where the instruction has no
// three-operand form (imul, and the SSE form of the float loops),
// .p2align 6 starts every loop on a 64-byte line (a short loop that
// straddles two lines can run slower), and the loops touch no memory.
// MEASUREMENTS.md gives the reasons for these choices.
#pragma once

#include "assembly.h"

// The loop macros are laid out as the instructions they stand for, one
// per line: clang-format leaves them alone.
// clang-format off

// The counting loop: i = 0 (the caller's); while (i != n) { body; i = i + 1; }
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

#define EMPTY_LOOP() \
    asm volatile(ASM_LOOP_BEGIN ASM_LOOP_END : [i] "+r"(i) : [n] "r"(n) : "cc")

// int: a..h live in fixed registers for the whole loop, none of them rbp or
// r13, so every lea is the short form, with no displacement. The registers,
// by variable:
#define R32_a "%%eax"
#define R32_b "%%ebx"
#define R32_c "%%ecx"
#define R32_d "%%edx"
#define R32_e "%%esi"
#define R32_f "%%edi"
#define R32_g "%%r8d"
#define R32_h "%%r9d"
#define R64_a "%%rax"
#define R64_b "%%rbx"
#define R64_c "%%rcx"
#define R64_d "%%rdx"
#define R64_e "%%rsi"
#define R64_f "%%rdi"
#define R64_g "%%r8"
#define R64_h "%%r9"

// x++; x = y + y (lea, the one three-operand add); x = y * y (imul has no
// three-register form: a copy, renamed away at no cost, and the multiply).
#define INT_INC(x) "inc " R32_##x "\n\t"
#define INT_ADD(x, y) "lea (" R64_##y "," R64_##y "), " R32_##x "\n\t"
#define INT_MUL(x, y) \
    "mov " R32_##y ", " R32_##x "\n\t imul " R32_##y ", " R32_##x "\n\t"

// The variables come into their registers before the loop and go back
// after it: the compiler cannot keep them in these registers across the
// clock() calls, which may overwrite all but rbx.
#define INT_VARS_IN                                                          \
    "mov %[a], " R32_a "\n\t mov %[b], " R32_b "\n\t"                          \
    "mov %[c], " R32_c "\n\t mov %[d], " R32_d "\n\t"                          \
    "mov %[e], " R32_e "\n\t mov %[f], " R32_f "\n\t"                          \
    "mov %[g], " R32_g "\n\t mov %[h], " R32_h "\n\t"
#define INT_VARS_OUT                                                         \
    "mov " R32_a ", %[a]\n\t mov " R32_b ", %[b]\n\t"                          \
    "mov " R32_c ", %[c]\n\t mov " R32_d ", %[d]\n\t"                          \
    "mov " R32_e ", %[e]\n\t mov " R32_f ", %[f]\n\t"                          \
    "mov " R32_g ", %[g]\n\t mov " R32_h ", %[h]\n\t"
#define INT_VARS                                                             \
    [a] "+m"(a), [b] "+m"(b), [c] "+m"(c), [d] "+m"(d),                      \
    [e] "+m"(e), [f] "+m"(f), [g] "+m"(g), [h] "+m"(h), [i] "+r"(i)
#define INT_LOOP(...)                                                        \
    asm volatile(INT_VARS_IN ASM_LOOP_BEGIN __VA_ARGS__ ASM_LOOP_END         \
                 INT_VARS_OUT                                                \
                 : INT_VARS                                                  \
                 : [n] "r"(n)                                                \
                 : "rax", "rbx", "rcx", "rdx", "rsi", "rdi", "r8", "r9", "cc")

// float and double: a..h and the constant operand in SSE registers that
// the compiler picks, named by their variables. Each statement in one of two
// encodings, and kernels_float.cpp is compiled once for each
// (kernels_float_avx.cpp), its kernels in namespace sse or avx; the
// processor's own report picks one at start-up (fp_forms.cpp):
//   sse  two-operand scalar SSE: the result overwrites the first operand,
//        so x = y + z is a copy of y into x and the add; x = x + 1 is the
//        add alone. Every x86-64 processor runs it.
//   avx  VEX three-operand scalar: x = y + z is one instruction, no copy.
//        The copy is not free everywhere: the SSE form's add loops can run
//        slower than these.
// Both round to their type and touch only the low lane of each register.
#define ARCH_FP_FORMS 1
// a..h in the processor's floating-point registers, and the counter
#define FP_VARS                                                              \
    [a] "+x"(a), [b] "+x"(b), [c] "+x"(c), [d] "+x"(d),                      \
    [e] "+x"(e), [f] "+x"(f), [g] "+x"(g), [h] "+x"(h), [i] "+r"(i)
#define FP_LOOP(konst, ...)                                                  \
    asm volatile(ASM_LOOP_BEGIN __VA_ARGS__ ASM_LOOP_END                     \
                 : FP_VARS                                                   \
                 : [n] "r"(n), [konst] "x"(konst)                            \
                 : "cc")
#ifdef OPCOST_AVX_FORM
#define FP_FORM avx
#define FLT_INC(x) "vaddss %[one], %[" #x "], %[" #x "]\n\t"
#define FLT_ADD(x, y, z) "vaddss %[" #z "], %[" #y "], %[" #x "]\n\t"
#define FLT_MUL(x, y, z) "vmulss %[" #z "], %[" #y "], %[" #x "]\n\t"
#define DBL_INC(x) "vaddsd %[one], %[" #x "], %[" #x "]\n\t"
#define DBL_ADD(x, y, z) "vaddsd %[" #z "], %[" #y "], %[" #x "]\n\t"
#define DBL_MUL(x, y, z) "vmulsd %[" #z "], %[" #y "], %[" #x "]\n\t"
#else
#define FP_FORM sse
#define FLT_INC(x) "addss %[one], %[" #x "]\n\t"
#define FLT_ADD(x, y, z) \
    "movaps %[" #y "], %[" #x "]\n\t addss %[" #z "], %[" #x "]\n\t"
#define FLT_MUL(x, y, z) \
    "movaps %[" #y "], %[" #x "]\n\t mulss %[" #z "], %[" #x "]\n\t"
#define DBL_INC(x) "addsd %[one], %[" #x "]\n\t"
#define DBL_ADD(x, y, z) \
    "movapd %[" #y "], %[" #x "]\n\t addsd %[" #z "], %[" #x "]\n\t"
#define DBL_MUL(x, y, z) \
    "movapd %[" #y "], %[" #x "]\n\t mulsd %[" #z "], %[" #x "]\n\t"
#endif
// clang-format on

// opbench's costs beyond the operation list: division, a branch on data and
// a chain of loads.
// clang-format off

// int and i64 division: idiv divides rdx:rax (edx:eax for int) by its
// operand, the quotient to rax and the remainder to rdx, so every statement
// is the dividend into rax, its sign into rdx (cltd, cqto), the idiv and
// the result out. rax and rdx are clobbered and none of a..h, k or j is
// given them: the four chains go through the same two registers by name and
// through different ones after renaming, and wait on nothing but their own
// divisor.
#define DIV_LOOP(dividend, other, ...)                                       \
    asm volatile(ASM_LOOP_BEGIN __VA_ARGS__ ASM_LOOP_END                     \
                 : [a] "+r"(a), [b] "+r"(b), [c] "+r"(c), [d] "+r"(d),       \
                   [e] "+r"(e), [f] "+r"(f), [g] "+r"(g), [h] "+r"(h),       \
                   [i] "+r"(i)                                               \
                 : [n] "r"(n), [k] "r"(dividend), [j] "r"(other)              \
                 : "rax", "rdx", "cc")
// x = k / y; x = k % y, in int and in i64
#define INT_DIV(x, k, y) \
    "mov %[" #k "], %%eax\n\t cltd\n\t idivl %[" #y "]\n\t mov %%eax, %[" #x "]\n\t"
#define INT_REM(x, k, y) \
    "mov %[" #k "], %%eax\n\t cltd\n\t idivl %[" #y "]\n\t mov %%edx, %[" #x "]\n\t"
#define I64_DIV(x, k, y) \
    "mov %[" #k "], %%rax\n\t cqto\n\t idivq %[" #y "]\n\t mov %%rax, %[" #x "]\n\t"
#define I64_REM(x, k, y) \
    "mov %[" #k "], %%rax\n\t cqto\n\t idivq %[" #y "]\n\t mov %%rdx, %[" #x "]\n\t"

// float and double division, x = y / z, in the two encodings of the other
// float and double loops (FP_LOOP).
#ifdef OPCOST_AVX_FORM
#define FLT_DIV(x, y, z) "vdivss %[" #z "], %[" #y "], %[" #x "]\n\t"
#define DBL_DIV(x, y, z) "vdivsd %[" #z "], %[" #y "], %[" #x "]\n\t"
#else
#define FLT_DIV(x, y, z) \
    "movaps %[" #y "], %[" #x "]\n\t divss %[" #z "], %[" #x "]\n\t"
#define DBL_DIV(x, y, z) \
    "movapd %[" #y "], %[" #x "]\n\t divsd %[" #z "], %[" #x "]\n\t"
#endif

// The throughput kernels' loops (bench/kernels_shapes.cpp): INT_LOOP and
// FP_LOOP with constants beside a..h that no statement writes, so that each
// of the eight statements reads only those and none waits for another's
// result. The int constant k lives in r10 (R32_k), loaded before the loop
// as a..h are: INT_ADD(a, k) is a = k + k.
#define R32_k "%%r10d"
#define R64_k "%%r10"
#define INT_LOOP_K(konst, ...)                                               \
    asm volatile("mov %[k], " R32_k "\n\t" INT_VARS_IN                        \
                 ASM_LOOP_BEGIN __VA_ARGS__ ASM_LOOP_END INT_VARS_OUT         \
                 : INT_VARS                                                  \
                 : [n] "r"(n), [k] "m"(konst)                                \
                 : "rax", "rbx", "rcx", "rdx", "rsi", "rdi", "r8", "r9",     \
                   "r10", "cc")
#define FP_LOOP2(konst, other, ...)                                          \
    asm volatile(ASM_LOOP_BEGIN __VA_ARGS__ ASM_LOOP_END                     \
                 : FP_VARS                                                   \
                 : [n] "r"(n), [konst] "x"(konst), [other] "x"(other)        \
                 : "cc")

// x = sqrt(y), the square root as the one instruction that opcost21's
// sqrt becomes (profiler/kernels_math.cpp), for opbench's latency and
// throughput kernels. The SSE form writes only the low lane and keeps the
// rest of x, so it would wait for x's last value: a copy of y into x
// first, as FLT_ADD's, makes x new; the VEX form takes the other lanes
// from y.
#ifdef OPCOST_AVX_FORM
#define DBL_SQRT(x, y) "vsqrtsd %[" #y "], %[" #y "], %[" #x "]\n\t"
#else
#define DBL_SQRT(x, y) "movapd %[" #y "], %[" #x "]\n\t sqrtsd %[" #x "], %[" #x "]\n\t"
#endif

// A branch on data: each iteration loads the next byte of the sequence
// into w (j steps through it, wrapping at mask) and takes eight steps, one
// per bit, each a test and a jz over an add to taken. The jz is the one
// conditional branch on the data per step: written here, no compiler can
// turn it into a cmov or a setcc, which would leave nothing to predict.
#define BRANCH_LOOP(...)                                                     \
    asm volatile(ASM_LOOP_BEGIN                                              \
                 "movzbl (%[seq],%[j]), %[w]\n\t"                            \
                 "add $1, %[j]\n\t"                                          \
                 "and %[mask], %[j]\n\t"                                     \
                 __VA_ARGS__ ASM_LOOP_END                                    \
                 BRANCH_OPERANDS)
#define BRANCH_STEP(bit) \
    "test $1 << " #bit ", %[w]\n\t jz 1" #bit "f\n\t add $1, %[taken]\n1" #bit ":\n\t"

// The same branches with each step's byte loaded again just before its
// test: after a mispredicted branch the pipeline restarts at the next
// step's load, so its branch waits for the load before it can resolve. The
// index steps once per iteration, after the eight loads that read at it.
#define BRANCH_LOADED_LOOP(...)                                              \
    asm volatile(ASM_LOOP_BEGIN                                              \
                 __VA_ARGS__                                                 \
                 "add $1, %[j]\n\t"                                          \
                 "and %[mask], %[j]\n\t" ASM_LOOP_END                        \
                 BRANCH_OPERANDS)
#define BRANCH_LOADED_STEP(bit) "movzbl (%[seq],%[j]), %[w]\n\t" BRANCH_STEP(bit)

// A chain of loads: p = *p, the address of each load the value of the one
// before. The nodes are the caller's memory, which the asm reads.
#define CHASE_LOOP(...)                                                      \
    asm volatile(ASM_LOOP_BEGIN __VA_ARGS__ ASM_LOOP_END                     \
                 : [p] "+r"(p), [i] "+r"(i)                                  \
                 : [n] "r"(n)                                                \
                 : "cc", "memory")
#define CHASE_STEP() "mov (%[p]), %[p]\n\t"
// clang-format on

// opbench's atomic rows (bench/kernels_atomic.cpp): eight read-modify-writes
// of one 64-bit word per iteration, the word at p, each waiting for the one
// before it. The atomic add is lock xadd: r goes into the word and the
// word's old value into r, so each add's operand is the result of the one
// before (r and the word step as a Fibonacci pair, wrapping). The plain add
// is the same data flow as plain code has it: a load, an add and a store
// (t and u; s is AArch64's exclusive store's status).
// clang-format off
#define ATOMIC_LOOP(...)                                                     \
    asm volatile(ASM_LOOP_BEGIN __VA_ARGS__ ASM_LOOP_END                     \
                 : [r] "+r"(r), [t] "=&r"(t), [u] "=&r"(u), [i] "+r"(i)      \
                 : [n] "r"(n), [p] "r"(p)                                    \
                 : "cc", "memory")
#define ATOMIC_ADD() "lock xadd %[r], (%[p])\n\t"
#define PLAIN_ADD() \
    "mov (%[p]), %[t]\n\t lea (%[t],%[r]), %[u]\n\t mov %[u], (%[p])\n\t mov %[t], %[r]\n\t"
// A compare-and-swap that succeeds: the word holds e, cmpxchg (which
// compares with rax) stores w = e + 1 in it, and w is the next one's e.
#define CAS_LOOP(...)                                                        \
    asm volatile(ASM_LOOP_BEGIN __VA_ARGS__ ASM_LOOP_END                     \
                 : [e] "+a"(e), [w] "=&r"(w), [i] "+r"(i)                    \
                 : [n] "r"(n), [p] "r"(p)                                    \
                 : "cc", "memory")
#define CAS_STEP() \
    "lea 1(%[e]), %[w]\n\t lock cmpxchg %[w], (%[p])\n\t mov %[w], %[e]\n\t"
// clang-format on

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
#define FP_LOOP(konst, ...)                                                  \
    asm volatile(ASM_LOOP_BEGIN __VA_ARGS__ ASM_LOOP_END                     \
                 : [a] "+w"(a), [b] "+w"(b), [c] "+w"(c), [d] "+w"(d),       \
                   [e] "+w"(e), [f] "+w"(f), [g] "+w"(g), [h] "+w"(h),       \
                   [i] "+r"(i)                                               \
                 : [n] "r"(n), [konst] "w"(konst)                            \
                 : "cc")
#define FLT_INC(x) "fadd %s[" #x "], %s[" #x "], %s[one]\n\t"
#define FLT_ADD(x, y, z) "fadd %s[" #x "], %s[" #y "], %s[" #z "]\n\t"
#define FLT_MUL(x, y, z) "fmul %s[" #x "], %s[" #y "], %s[" #z "]\n\t"
#define DBL_INC(x) "fadd %d[" #x "], %d[" #x "], %d[one]\n\t"
#define DBL_ADD(x, y, z) "fadd %d[" #x "], %d[" #y "], %d[" #z "]\n\t"
#define DBL_MUL(x, y, z) "fmul %d[" #x "], %d[" #y "], %d[" #z "]\n\t"
// clang-format on

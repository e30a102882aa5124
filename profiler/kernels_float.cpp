// The float and double arithmetic kernels, their loops in assembly.
//
// Every statement is one scalar SSE instruction of the element type (addss,
// mulss for float; addsd, mulsd for double), so each result is rounded to
// that type before the next statement reads it, and nothing is fused or
// spread over vector lanes. SSE arithmetic overwrites its first operand:
// a = b + b is a copy of b into a and an add, the copy renamed away at no
// cost on current cores. k is an operand of its own, in xmm8, and the
// constant 1 of the increments too: b = a + k stays an addition of k, not a
// subtraction of E, and b = a * k a multiplication, not a division.
//
// a..h live in xmm0..xmm7 for the whole loop.
#include "opcost.h"

#include "../common/barrier.h"

#include <cmath>
#include <ctime>

#define FLT_REGS_IN \
    "movss %[a], %%xmm0\n\t" \
    "movss %[b], %%xmm1\n\t" \
    "movss %[c], %%xmm2\n\t" \
    "movss %[d], %%xmm3\n\t" \
    "movss %[e], %%xmm4\n\t" \
    "movss %[f], %%xmm5\n\t" \
    "movss %[g], %%xmm6\n\t" \
    "movss %[h], %%xmm7\n\t" \
    "movss %[k], %%xmm8\n\t"
#define FLT_REGS_OUT \
    "movss %%xmm0, %[a]\n\t" \
    "movss %%xmm1, %[b]\n\t" \
    "movss %%xmm2, %[c]\n\t" \
    "movss %%xmm3, %[d]\n\t" \
    "movss %%xmm4, %[e]\n\t" \
    "movss %%xmm5, %[f]\n\t" \
    "movss %%xmm6, %[g]\n\t" \
    "movss %%xmm7, %[h]\n\t"
#define DBL_REGS_IN \
    "movsd %[a], %%xmm0\n\t" \
    "movsd %[b], %%xmm1\n\t" \
    "movsd %[c], %%xmm2\n\t" \
    "movsd %[d], %%xmm3\n\t" \
    "movsd %[e], %%xmm4\n\t" \
    "movsd %[f], %%xmm5\n\t" \
    "movsd %[g], %%xmm6\n\t" \
    "movsd %[h], %%xmm7\n\t" \
    "movsd %[k], %%xmm8\n\t"
#define DBL_REGS_OUT \
    "movsd %%xmm0, %[a]\n\t" \
    "movsd %%xmm1, %[b]\n\t" \
    "movsd %%xmm2, %[c]\n\t" \
    "movsd %%xmm3, %[d]\n\t" \
    "movsd %%xmm4, %[e]\n\t" \
    "movsd %%xmm5, %[f]\n\t" \
    "movsd %%xmm6, %[g]\n\t" \
    "movsd %%xmm7, %[h]\n\t"
#define FP_OPERANDS                                                    \
    [a] "+m"(a), [b] "+m"(b), [c] "+m"(c), [d] "+m"(d), [e] "+m"(e),  \
        [f] "+m"(f), [g] "+m"(g), [h] "+m"(h), [i] "+r"(i)
#define FP_CLOBBERS                                                      \
    "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", \
        "cc"

double op_flt_inc(std::uint32_t n)
{
    float a, b, c, d, e, f, g, h;
    a = b = c = d = e = f = g = h = 4.0 * std::atan(1.0);  // pi
    const float one = 1;
    double t0 = clock();
    std::uint32_t i = 0;
    asm volatile(FLT_REGS_IN
                 ASM_LOOP_BEGIN
                 "addss %%xmm8, %%xmm0\n\t"  // a = a + 1
                 "addss %%xmm8, %%xmm1\n\t"  // b = b + 1
                 "addss %%xmm8, %%xmm2\n\t"  // c = c + 1
                 "addss %%xmm8, %%xmm3\n\t"  // d = d + 1
                 "addss %%xmm8, %%xmm4\n\t"  // e = e + 1
                 "addss %%xmm8, %%xmm5\n\t"  // f = f + 1
                 "addss %%xmm8, %%xmm6\n\t"  // g = g + 1
                 "addss %%xmm8, %%xmm7\n\t"  // h = h + 1
                 ASM_LOOP_END
                 FLT_REGS_OUT
                 : FP_OPERANDS
                 : [n] "r"(n), [k] "m"(one)
                 : FP_CLOBBERS);
    double seconds = (clock() - t0) / CLOCKS_PER_SEC;
    return guard(seconds, i, a, b, c, d, e, f, g, h);
}

double op_flt_add(std::uint32_t n)
{
    float a, b, c, d, e, f, g, h;
    a = b = c = d = e = f = g = h = std::exp(1.0);
    float k = -std::exp(1.0);
    double t0 = clock();
    std::uint32_t i = 0;
    asm volatile(FLT_REGS_IN
                 ASM_LOOP_BEGIN
                 "movaps %%xmm1, %%xmm0\n\t addss %%xmm1, %%xmm0\n\t"  // a = b + b
                 "movaps %%xmm3, %%xmm2\n\t addss %%xmm3, %%xmm2\n\t"  // c = d + d
                 "movaps %%xmm5, %%xmm4\n\t addss %%xmm5, %%xmm4\n\t"  // e = f + f
                 "movaps %%xmm7, %%xmm6\n\t addss %%xmm7, %%xmm6\n\t"  // g = h + h
                 "movaps %%xmm0, %%xmm1\n\t addss %%xmm8, %%xmm1\n\t"  // b = a + k
                 "movaps %%xmm2, %%xmm3\n\t addss %%xmm8, %%xmm3\n\t"  // d = c + k
                 "movaps %%xmm4, %%xmm5\n\t addss %%xmm8, %%xmm5\n\t"  // f = e + k
                 "movaps %%xmm6, %%xmm7\n\t addss %%xmm8, %%xmm7\n\t"  // h = g + k
                 ASM_LOOP_END
                 FLT_REGS_OUT
                 : FP_OPERANDS
                 : [n] "r"(n), [k] "m"(k)
                 : FP_CLOBBERS);
    double seconds = (clock() - t0) / CLOCKS_PER_SEC;
    return guard(seconds, i, a, b, c, d, e, f, g, h);
}

double op_flt_mul(std::uint32_t n)
{
    float a, b, c, d, e, f, g, h;
    a = b = c = d = e = f = g = h = std::exp(1.0);
    float k = std::exp(-1.0);
    double t0 = clock();
    std::uint32_t i = 0;
    asm volatile(FLT_REGS_IN
                 ASM_LOOP_BEGIN
                 "movaps %%xmm1, %%xmm0\n\t mulss %%xmm1, %%xmm0\n\t"  // a = b * b
                 "movaps %%xmm3, %%xmm2\n\t mulss %%xmm3, %%xmm2\n\t"  // c = d * d
                 "movaps %%xmm5, %%xmm4\n\t mulss %%xmm5, %%xmm4\n\t"  // e = f * f
                 "movaps %%xmm7, %%xmm6\n\t mulss %%xmm7, %%xmm6\n\t"  // g = h * h
                 "movaps %%xmm0, %%xmm1\n\t mulss %%xmm8, %%xmm1\n\t"  // b = a * k
                 "movaps %%xmm2, %%xmm3\n\t mulss %%xmm8, %%xmm3\n\t"  // d = c * k
                 "movaps %%xmm4, %%xmm5\n\t mulss %%xmm8, %%xmm5\n\t"  // f = e * k
                 "movaps %%xmm6, %%xmm7\n\t mulss %%xmm8, %%xmm7\n\t"  // h = g * k
                 ASM_LOOP_END
                 FLT_REGS_OUT
                 : FP_OPERANDS
                 : [n] "r"(n), [k] "m"(k)
                 : FP_CLOBBERS);
    double seconds = (clock() - t0) / CLOCKS_PER_SEC;
    return guard(seconds, i, a, b, c, d, e, f, g, h);
}

double op_dbl_inc(std::uint32_t n)
{
    double a, b, c, d, e, f, g, h;
    a = b = c = d = e = f = g = h = std::exp(1.0);
    const double one = 1;
    double t0 = clock();
    std::uint32_t i = 0;
    asm volatile(DBL_REGS_IN
                 ASM_LOOP_BEGIN
                 "addsd %%xmm8, %%xmm0\n\t"  // a = a + 1
                 "addsd %%xmm8, %%xmm1\n\t"  // b = b + 1
                 "addsd %%xmm8, %%xmm2\n\t"  // c = c + 1
                 "addsd %%xmm8, %%xmm3\n\t"  // d = d + 1
                 "addsd %%xmm8, %%xmm4\n\t"  // e = e + 1
                 "addsd %%xmm8, %%xmm5\n\t"  // f = f + 1
                 "addsd %%xmm8, %%xmm6\n\t"  // g = g + 1
                 "addsd %%xmm8, %%xmm7\n\t"  // h = h + 1
                 ASM_LOOP_END
                 DBL_REGS_OUT
                 : FP_OPERANDS
                 : [n] "r"(n), [k] "m"(one)
                 : FP_CLOBBERS);
    double seconds = (clock() - t0) / CLOCKS_PER_SEC;
    return guard(seconds, i, a, b, c, d, e, f, g, h);
}

double op_dbl_add(std::uint32_t n)
{
    double a, b, c, d, e, f, g, h;
    a = b = c = d = e = f = g = h = std::exp(1.0);
    double k = -std::exp(1.0);
    double t0 = clock();
    std::uint32_t i = 0;
    asm volatile(DBL_REGS_IN
                 ASM_LOOP_BEGIN
                 "movapd %%xmm1, %%xmm0\n\t addsd %%xmm1, %%xmm0\n\t"  // a = b + b
                 "movapd %%xmm3, %%xmm2\n\t addsd %%xmm3, %%xmm2\n\t"  // c = d + d
                 "movapd %%xmm5, %%xmm4\n\t addsd %%xmm5, %%xmm4\n\t"  // e = f + f
                 "movapd %%xmm7, %%xmm6\n\t addsd %%xmm7, %%xmm6\n\t"  // g = h + h
                 "movapd %%xmm0, %%xmm1\n\t addsd %%xmm8, %%xmm1\n\t"  // b = a + k
                 "movapd %%xmm2, %%xmm3\n\t addsd %%xmm8, %%xmm3\n\t"  // d = c + k
                 "movapd %%xmm4, %%xmm5\n\t addsd %%xmm8, %%xmm5\n\t"  // f = e + k
                 "movapd %%xmm6, %%xmm7\n\t addsd %%xmm8, %%xmm7\n\t"  // h = g + k
                 ASM_LOOP_END
                 DBL_REGS_OUT
                 : FP_OPERANDS
                 : [n] "r"(n), [k] "m"(k)
                 : FP_CLOBBERS);
    double seconds = (clock() - t0) / CLOCKS_PER_SEC;
    return guard(seconds, i, a, b, c, d, e, f, g, h);
}

double op_dbl_mul(std::uint32_t n)
{
    double a, b, c, d, e, f, g, h;
    a = b = c = d = e = f = g = h = std::exp(1.0);
    double k = std::exp(-1.0);
    double t0 = clock();
    std::uint32_t i = 0;
    asm volatile(DBL_REGS_IN
                 ASM_LOOP_BEGIN
                 "movapd %%xmm1, %%xmm0\n\t mulsd %%xmm1, %%xmm0\n\t"  // a = b * b
                 "movapd %%xmm3, %%xmm2\n\t mulsd %%xmm3, %%xmm2\n\t"  // c = d * d
                 "movapd %%xmm5, %%xmm4\n\t mulsd %%xmm5, %%xmm4\n\t"  // e = f * f
                 "movapd %%xmm7, %%xmm6\n\t mulsd %%xmm7, %%xmm6\n\t"  // g = h * h
                 "movapd %%xmm0, %%xmm1\n\t mulsd %%xmm8, %%xmm1\n\t"  // b = a * k
                 "movapd %%xmm2, %%xmm3\n\t mulsd %%xmm8, %%xmm3\n\t"  // d = c * k
                 "movapd %%xmm4, %%xmm5\n\t mulsd %%xmm8, %%xmm5\n\t"  // f = e * k
                 "movapd %%xmm6, %%xmm7\n\t mulsd %%xmm8, %%xmm7\n\t"  // h = g * k
                 ASM_LOOP_END
                 DBL_REGS_OUT
                 : FP_OPERANDS
                 : [n] "r"(n), [k] "m"(k)
                 : FP_CLOBBERS);
    double seconds = (clock() - t0) / CLOCKS_PER_SEC;
    return guard(seconds, i, a, b, c, d, e, f, g, h);
}

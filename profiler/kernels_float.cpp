// The float and double arithmetic kernels.
//
// Every statement is one scalar operation of the element type, so each
// result is rounded to that type before the next statement reads it, and
// nothing is fused or spread over vector lanes. k is an operand of its own,
// and the constant 1 of the increments too (`one`): b = a + k stays an
// addition of k, not a subtraction of E, and b = a * k a multiplication,
// not a division.
//
// On x86-64 this file is compiled twice, once per instruction encoding of
// the loops (common/arch/x86_64.h): its kernels are then sse::op_flt_add and
// avx::op_flt_add, and fp_forms.cpp runs the one the processor has.
//
// The start values are computed at run time: exp(fresh(1.0)) is a call of
// exp, where exp(1.0) would be folded into a constant at build time. keep()
// then makes the set-up finish before the first clock reading: without it
// the conversions to float and the negation of k slip in after it.
#include "opcost.h"

#include "guard.h"
#include "../common/loops.h"

#include <cmath>
#include <ctime>

// Each kernel is laid out as its row of the operation table reads, one
// statement of the loop per operation: clang-format leaves it alone.
// clang-format off

#ifdef FP_FORM
namespace FP_FORM {
#endif

double op_flt_inc(std::uint64_t n)
{
    float a, b, c, d, e, f, g, h;
    a = b = c = d = e = f = g = h = 4.0 * std::atan(fresh(1.0));  // pi
    float one = 1;
    keep(a, b, c, d, e, f, g, h, one);
    double t0 = clock();
    std::uint64_t i = 0;
    FP_LOOP(one,
            FLT_INC(a)  // a = a + 1
            FLT_INC(b)  // b = b + 1
            FLT_INC(c)  // c = c + 1
            FLT_INC(d)  // d = d + 1
            FLT_INC(e)  // e = e + 1
            FLT_INC(f)  // f = f + 1
            FLT_INC(g)  // g = g + 1
            FLT_INC(h));  // h = h + 1
    double seconds = (clock() - t0) / CLOCKS_PER_SEC;
    return guard(seconds, i, a, b, c, d, e, f, g, h);
}

double op_flt_add(std::uint64_t n)
{
    float a, b, c, d, e, f, g, h;
    a = b = c = d = e = f = g = h = std::exp(fresh(1.0));
    float k = -std::exp(fresh(1.0));
    keep(a, b, c, d, e, f, g, h, k);
    double t0 = clock();
    std::uint64_t i = 0;
    FP_LOOP(k,
            FLT_ADD(a, b, b)  // a = b + b
            FLT_ADD(c, d, d)  // c = d + d
            FLT_ADD(e, f, f)  // e = f + f
            FLT_ADD(g, h, h)  // g = h + h
            FLT_ADD(b, a, k)  // b = a + k
            FLT_ADD(d, c, k)  // d = c + k
            FLT_ADD(f, e, k)  // f = e + k
            FLT_ADD(h, g, k));  // h = g + k
    double seconds = (clock() - t0) / CLOCKS_PER_SEC;
    return guard(seconds, i, a, b, c, d, e, f, g, h);
}

double op_flt_mul(std::uint64_t n)
{
    float a, b, c, d, e, f, g, h;
    a = b = c = d = e = f = g = h = std::exp(fresh(1.0));
    float k = std::exp(fresh(-1.0));
    keep(a, b, c, d, e, f, g, h, k);
    double t0 = clock();
    std::uint64_t i = 0;
    FP_LOOP(k,
            FLT_MUL(a, b, b)  // a = b * b
            FLT_MUL(c, d, d)  // c = d * d
            FLT_MUL(e, f, f)  // e = f * f
            FLT_MUL(g, h, h)  // g = h * h
            FLT_MUL(b, a, k)  // b = a * k
            FLT_MUL(d, c, k)  // d = c * k
            FLT_MUL(f, e, k)  // f = e * k
            FLT_MUL(h, g, k));  // h = g * k
    double seconds = (clock() - t0) / CLOCKS_PER_SEC;
    return guard(seconds, i, a, b, c, d, e, f, g, h);
}

double op_dbl_inc(std::uint64_t n)
{
    double a, b, c, d, e, f, g, h;
    a = b = c = d = e = f = g = h = std::exp(fresh(1.0));
    double one = 1;
    keep(a, b, c, d, e, f, g, h, one);
    double t0 = clock();
    std::uint64_t i = 0;
    FP_LOOP(one,
            DBL_INC(a)  // a = a + 1
            DBL_INC(b)  // b = b + 1
            DBL_INC(c)  // c = c + 1
            DBL_INC(d)  // d = d + 1
            DBL_INC(e)  // e = e + 1
            DBL_INC(f)  // f = f + 1
            DBL_INC(g)  // g = g + 1
            DBL_INC(h));  // h = h + 1
    double seconds = (clock() - t0) / CLOCKS_PER_SEC;
    return guard(seconds, i, a, b, c, d, e, f, g, h);
}

double op_dbl_add(std::uint64_t n)
{
    double a, b, c, d, e, f, g, h;
    a = b = c = d = e = f = g = h = std::exp(fresh(1.0));
    double k = -std::exp(fresh(1.0));
    keep(a, b, c, d, e, f, g, h, k);
    double t0 = clock();
    std::uint64_t i = 0;
    FP_LOOP(k,
            DBL_ADD(a, b, b)  // a = b + b
            DBL_ADD(c, d, d)  // c = d + d
            DBL_ADD(e, f, f)  // e = f + f
            DBL_ADD(g, h, h)  // g = h + h
            DBL_ADD(b, a, k)  // b = a + k
            DBL_ADD(d, c, k)  // d = c + k
            DBL_ADD(f, e, k)  // f = e + k
            DBL_ADD(h, g, k));  // h = g + k
    double seconds = (clock() - t0) / CLOCKS_PER_SEC;
    return guard(seconds, i, a, b, c, d, e, f, g, h);
}

double op_dbl_mul(std::uint64_t n)
{
    double a, b, c, d, e, f, g, h;
    a = b = c = d = e = f = g = h = std::exp(fresh(1.0));
    double k = std::exp(fresh(-1.0));
    keep(a, b, c, d, e, f, g, h, k);
    double t0 = clock();
    std::uint64_t i = 0;
    FP_LOOP(k,
            DBL_MUL(a, b, b)  // a = b * b
            DBL_MUL(c, d, d)  // c = d * d
            DBL_MUL(e, f, f)  // e = f * f
            DBL_MUL(g, h, h)  // g = h * h
            DBL_MUL(b, a, k)  // b = a * k
            DBL_MUL(d, c, k)  // d = c * k
            DBL_MUL(f, e, k)  // f = e * k
            DBL_MUL(h, g, k));  // h = g * k
    double seconds = (clock() - t0) / CLOCKS_PER_SEC;
    return guard(seconds, i, a, b, c, d, e, f, g, h);
}

#ifdef FP_FORM
}  // namespace FP_FORM
#endif
// clang-format on

// The division and remainder kernels: four chains of two dependent
// divisions, as the profiler's multiplication kernels are, each division's
// divisor the result of the one before it in its chain (costs.h gives the
// operands and why).
//
// On x86-64 this file is compiled twice, once per encoding of the float and
// double loops (common/arch/x86_64.h), as profiler/kernels_float.cpp is:
// sse::op_flt_div and avx::op_flt_div; costs.cpp runs the one the
// processor has.
#include "costs.h"

#include "../common/loops.h"

#include <cmath>
#include <ctime>

// Each kernel is laid out as its row of the table reads, one statement of
// the loop per operation: clang-format leaves it alone.
// clang-format off

#ifdef FP_FORM
namespace FP_FORM {
#endif

double op_flt_div(std::uint64_t n)
{
    float a, b, c, d, e, f, g, h;
    float k = std::exp(fresh(1.0));
    a = b = c = d = e = f = g = h = 4.0 * std::atan(fresh(1.0));  // pi
    keep(a, b, c, d, e, f, g, h, k);
    double t0 = clock();
    std::uint64_t i = 0;
    FP_LOOP(k,
            FLT_DIV(a, k, b)  // a = k / b
            FLT_DIV(c, k, d)  // c = k / d
            FLT_DIV(e, k, f)  // e = k / f
            FLT_DIV(g, k, h)  // g = k / h
            FLT_DIV(b, k, a)  // b = k / a
            FLT_DIV(d, k, c)  // d = k / c
            FLT_DIV(f, k, e)  // f = k / e
            FLT_DIV(h, k, g));  // h = k / g
    double seconds = (clock() - t0) / CLOCKS_PER_SEC;
    cost_leave(i, a, b, c, d, e, f, g, h);
    return seconds;
}

double op_dbl_div(std::uint64_t n)
{
    double a, b, c, d, e, f, g, h;
    double k = std::exp(fresh(1.0));
    a = b = c = d = e = f = g = h = 4.0 * std::atan(fresh(1.0));  // pi
    keep(a, b, c, d, e, f, g, h, k);
    double t0 = clock();
    std::uint64_t i = 0;
    FP_LOOP(k,
            DBL_DIV(a, k, b)  // a = k / b
            DBL_DIV(c, k, d)  // c = k / d
            DBL_DIV(e, k, f)  // e = k / f
            DBL_DIV(g, k, h)  // g = k / h
            DBL_DIV(b, k, a)  // b = k / a
            DBL_DIV(d, k, c)  // d = k / c
            DBL_DIV(f, k, e)  // f = k / e
            DBL_DIV(h, k, g));  // h = k / g
    double seconds = (clock() - t0) / CLOCKS_PER_SEC;
    cost_leave(i, a, b, c, d, e, f, g, h);
    return seconds;
}

#ifdef FP_FORM
}  // namespace FP_FORM
#endif

// The integer kernels have one form: built once, in the SSE pass.
#ifndef OPCOST_AVX_FORM

double op_int_div(std::uint64_t n)
{
    std::int32_t a, b, c, d, e, f, g, h;
    std::int32_t k = fresh(INT_DIVIDEND);
    a = b = c = d = e = f = g = h = fresh(INT_DIVISOR);
    keep(a, b, c, d, e, f, g, h);
    double t0 = clock();
    std::uint64_t i = 0;
    DIV_LOOP(k, k,
             INT_DIV(a, k, b)   // a = k / b
             INT_DIV(c, k, d)   // c = k / d
             INT_DIV(e, k, f)   // e = k / f
             INT_DIV(g, k, h)   // g = k / h
             INT_DIV(b, k, a)   // b = k / a
             INT_DIV(d, k, c)   // d = k / c
             INT_DIV(f, k, e)   // f = k / e
             INT_DIV(h, k, g)); // h = k / g
    double seconds = (clock() - t0) / CLOCKS_PER_SEC;
    cost_leave(i, a, b, c, d, e, f, g, h);
    return seconds;
}

double op_int_rem(std::uint64_t n)
{
    std::int32_t a, b, c, d, e, f, g, h;
    std::int32_t k = fresh(INT_REM_K), j = fresh(INT_REM_J);
    a = b = c = d = e = f = g = h = fresh(INT_DIVISOR);
    keep(a, b, c, d, e, f, g, h);
    double t0 = clock();
    std::uint64_t i = 0;
    DIV_LOOP(k, j,
             INT_REM(a, k, b)   // a = k % b
             INT_REM(c, k, d)   // c = k % d
             INT_REM(e, k, f)   // e = k % f
             INT_REM(g, k, h)   // g = k % h
             INT_DIV(b, j, a)   // b = j / a
             INT_DIV(d, j, c)   // d = j / c
             INT_DIV(f, j, e)   // f = j / e
             INT_DIV(h, j, g)); // h = j / g
    double seconds = (clock() - t0) / CLOCKS_PER_SEC;
    cost_leave(i, a, b, c, d, e, f, g, h);
    return seconds;
}

double op_i64_div(std::uint64_t n)
{
    std::int64_t a, b, c, d, e, f, g, h;
    std::int64_t k = fresh(I64_DIVIDEND);
    a = b = c = d = e = f = g = h = fresh(I64_DIVISOR);
    keep(a, b, c, d, e, f, g, h);
    double t0 = clock();
    std::uint64_t i = 0;
    DIV_LOOP(k, k,
             I64_DIV(a, k, b)   // a = k / b
             I64_DIV(c, k, d)   // c = k / d
             I64_DIV(e, k, f)   // e = k / f
             I64_DIV(g, k, h)   // g = k / h
             I64_DIV(b, k, a)   // b = k / a
             I64_DIV(d, k, c)   // d = k / c
             I64_DIV(f, k, e)   // f = k / e
             I64_DIV(h, k, g)); // h = k / g
    double seconds = (clock() - t0) / CLOCKS_PER_SEC;
    cost_leave(i, a, b, c, d, e, f, g, h);
    return seconds;
}

double op_i64_rem(std::uint64_t n)
{
    std::int64_t a, b, c, d, e, f, g, h;
    std::int64_t k = fresh(I64_REM_K), j = fresh(I64_REM_J);
    a = b = c = d = e = f = g = h = fresh(I64_DIVISOR);
    keep(a, b, c, d, e, f, g, h);
    double t0 = clock();
    std::uint64_t i = 0;
    DIV_LOOP(k, j,
             I64_REM(a, k, b)   // a = k % b
             I64_REM(c, k, d)   // c = k % d
             I64_REM(e, k, f)   // e = k % f
             I64_REM(g, k, h)   // g = k % h
             I64_DIV(b, j, a)   // b = j / a
             I64_DIV(d, j, c)   // d = j / c
             I64_DIV(f, j, e)   // f = j / e
             I64_DIV(h, j, g)); // h = j / g
    double seconds = (clock() - t0) / CLOCKS_PER_SEC;
    cost_leave(i, a, b, c, d, e, f, g, h);
    return seconds;
}

#endif
// clang-format on

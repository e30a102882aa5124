// The latency and throughput kernels (shapes.h): for each operation one
// dependent chain of eight and eight independent operations per iteration,
// from the statement macros of its row. Each leaves its end values in
// cost_end, as the division kernels do.
//
// On x86-64 this file is compiled twice, once per encoding of the float and
// double loops (common/arch/x86_64.h), as kernels_div.cpp is.
#include "shapes.h"

#include "costs.h"

#include "../common/loops.h"

#include <cmath>
#include <ctime>

// The end values, for the tests; outside the timed region.
template <class T>
static void leave(std::uint64_t i, T a, T b, T c, T d, T e, T f, T g, T h)
{
    const double v[8] = {double(a), double(b), double(c), double(d),
                         double(e), double(f), double(g), double(h)};
    for (int k = 0; k < 8; k++)
        cost_end.v[k] = v[k];
    cost_end.i = i;
}

// Each kernel is laid out as its loop reads, one statement per line:
// clang-format leaves it alone.
// clang-format off

#ifdef FP_FORM
namespace FP_FORM {
#endif

double lat_flt_add(std::uint64_t n)
{
    float a, b, c, d, e, f, g, h;
    a = b = c = d = e = f = g = h = std::exp(fresh(1.0));
    float k = -std::exp(fresh(1.0));
    keep(a, b, c, d, e, f, g, h, k);
    double t0 = clock();
    std::uint64_t i = 0;
    FP_LOOP(k,
            FLT_ADD(a, b, b)  // a = b + b
            FLT_ADD(b, a, k)  // b = a + k
            FLT_ADD(a, b, b)  // a = b + b
            FLT_ADD(b, a, k)  // b = a + k
            FLT_ADD(a, b, b)  // a = b + b
            FLT_ADD(b, a, k)  // b = a + k
            FLT_ADD(a, b, b)  // a = b + b
            FLT_ADD(b, a, k));  // b = a + k
    double seconds = (clock() - t0) / CLOCKS_PER_SEC;
    leave(i, a, b, c, d, e, f, g, h);
    return seconds;
}

double lat_flt_mul(std::uint64_t n)
{
    float a, b, c, d, e, f, g, h;
    a = b = c = d = e = f = g = h = std::exp(fresh(1.0));
    float k = std::exp(fresh(-1.0));
    keep(a, b, c, d, e, f, g, h, k);
    double t0 = clock();
    std::uint64_t i = 0;
    FP_LOOP(k,
            FLT_MUL(a, b, b)  // a = b * b
            FLT_MUL(b, a, k)  // b = a * k
            FLT_MUL(a, b, b)  // a = b * b
            FLT_MUL(b, a, k)  // b = a * k
            FLT_MUL(a, b, b)  // a = b * b
            FLT_MUL(b, a, k)  // b = a * k
            FLT_MUL(a, b, b)  // a = b * b
            FLT_MUL(b, a, k));  // b = a * k
    double seconds = (clock() - t0) / CLOCKS_PER_SEC;
    leave(i, a, b, c, d, e, f, g, h);
    return seconds;
}

double tput_flt_add(std::uint64_t n)
{
    float a, b, c, d, e, f, g, h;
    float k = std::exp(fresh(1.0)), j = 4.0 * std::atan(fresh(1.0));  // e, pi
    a = b = c = d = e = f = g = h = 0;
    keep(a, b, c, d, e, f, g, h, k, j);
    double t0 = clock();
    std::uint64_t i = 0;
    FP_LOOP2(k, j,
            FLT_ADD(a, k, j)  // a = k + j
            FLT_ADD(b, k, j)  // b = k + j
            FLT_ADD(c, k, j)  // c = k + j
            FLT_ADD(d, k, j)  // d = k + j
            FLT_ADD(e, k, j)  // e = k + j
            FLT_ADD(f, k, j)  // f = k + j
            FLT_ADD(g, k, j)  // g = k + j
            FLT_ADD(h, k, j)  // h = k + j
            FLT_ADD(a, k, j)  // a = k + j
            FLT_ADD(b, k, j)  // b = k + j
            FLT_ADD(c, k, j)  // c = k + j
            FLT_ADD(d, k, j)  // d = k + j
            FLT_ADD(e, k, j)  // e = k + j
            FLT_ADD(f, k, j)  // f = k + j
            FLT_ADD(g, k, j)  // g = k + j
            FLT_ADD(h, k, j)  // h = k + j
            FLT_ADD(a, k, j)  // a = k + j
            FLT_ADD(b, k, j)  // b = k + j
            FLT_ADD(c, k, j)  // c = k + j
            FLT_ADD(d, k, j)  // d = k + j
            FLT_ADD(e, k, j)  // e = k + j
            FLT_ADD(f, k, j)  // f = k + j
            FLT_ADD(g, k, j)  // g = k + j
            FLT_ADD(h, k, j));  // h = k + j
    double seconds = (clock() - t0) / CLOCKS_PER_SEC;
    leave(i, a, b, c, d, e, f, g, h);
    return seconds;
}

double tput_flt_mul(std::uint64_t n)
{
    float a, b, c, d, e, f, g, h;
    float k = std::exp(fresh(1.0)), j = 4.0 * std::atan(fresh(1.0));  // e, pi
    a = b = c = d = e = f = g = h = 0;
    keep(a, b, c, d, e, f, g, h, k, j);
    double t0 = clock();
    std::uint64_t i = 0;
    FP_LOOP2(k, j,
            FLT_MUL(a, k, j)  // a = k * j
            FLT_MUL(b, k, j)  // b = k * j
            FLT_MUL(c, k, j)  // c = k * j
            FLT_MUL(d, k, j)  // d = k * j
            FLT_MUL(e, k, j)  // e = k * j
            FLT_MUL(f, k, j)  // f = k * j
            FLT_MUL(g, k, j)  // g = k * j
            FLT_MUL(h, k, j)  // h = k * j
            FLT_MUL(a, k, j)  // a = k * j
            FLT_MUL(b, k, j)  // b = k * j
            FLT_MUL(c, k, j)  // c = k * j
            FLT_MUL(d, k, j)  // d = k * j
            FLT_MUL(e, k, j)  // e = k * j
            FLT_MUL(f, k, j)  // f = k * j
            FLT_MUL(g, k, j)  // g = k * j
            FLT_MUL(h, k, j)  // h = k * j
            FLT_MUL(a, k, j)  // a = k * j
            FLT_MUL(b, k, j)  // b = k * j
            FLT_MUL(c, k, j)  // c = k * j
            FLT_MUL(d, k, j)  // d = k * j
            FLT_MUL(e, k, j)  // e = k * j
            FLT_MUL(f, k, j)  // f = k * j
            FLT_MUL(g, k, j)  // g = k * j
            FLT_MUL(h, k, j));  // h = k * j
    double seconds = (clock() - t0) / CLOCKS_PER_SEC;
    leave(i, a, b, c, d, e, f, g, h);
    return seconds;
}

double lat_dbl_add(std::uint64_t n)
{
    double a, b, c, d, e, f, g, h;
    a = b = c = d = e = f = g = h = std::exp(fresh(1.0));
    double k = -std::exp(fresh(1.0));
    keep(a, b, c, d, e, f, g, h, k);
    double t0 = clock();
    std::uint64_t i = 0;
    FP_LOOP(k,
            DBL_ADD(a, b, b)  // a = b + b
            DBL_ADD(b, a, k)  // b = a + k
            DBL_ADD(a, b, b)  // a = b + b
            DBL_ADD(b, a, k)  // b = a + k
            DBL_ADD(a, b, b)  // a = b + b
            DBL_ADD(b, a, k)  // b = a + k
            DBL_ADD(a, b, b)  // a = b + b
            DBL_ADD(b, a, k));  // b = a + k
    double seconds = (clock() - t0) / CLOCKS_PER_SEC;
    leave(i, a, b, c, d, e, f, g, h);
    return seconds;
}

double lat_dbl_mul(std::uint64_t n)
{
    double a, b, c, d, e, f, g, h;
    a = b = c = d = e = f = g = h = std::exp(fresh(1.0));
    double k = std::exp(fresh(-1.0));
    keep(a, b, c, d, e, f, g, h, k);
    double t0 = clock();
    std::uint64_t i = 0;
    FP_LOOP(k,
            DBL_MUL(a, b, b)  // a = b * b
            DBL_MUL(b, a, k)  // b = a * k
            DBL_MUL(a, b, b)  // a = b * b
            DBL_MUL(b, a, k)  // b = a * k
            DBL_MUL(a, b, b)  // a = b * b
            DBL_MUL(b, a, k)  // b = a * k
            DBL_MUL(a, b, b)  // a = b * b
            DBL_MUL(b, a, k));  // b = a * k
    double seconds = (clock() - t0) / CLOCKS_PER_SEC;
    leave(i, a, b, c, d, e, f, g, h);
    return seconds;
}

double tput_dbl_add(std::uint64_t n)
{
    double a, b, c, d, e, f, g, h;
    double k = std::exp(fresh(1.0)), j = 4.0 * std::atan(fresh(1.0));  // e, pi
    a = b = c = d = e = f = g = h = 0;
    keep(a, b, c, d, e, f, g, h, k, j);
    double t0 = clock();
    std::uint64_t i = 0;
    FP_LOOP2(k, j,
            DBL_ADD(a, k, j)  // a = k + j
            DBL_ADD(b, k, j)  // b = k + j
            DBL_ADD(c, k, j)  // c = k + j
            DBL_ADD(d, k, j)  // d = k + j
            DBL_ADD(e, k, j)  // e = k + j
            DBL_ADD(f, k, j)  // f = k + j
            DBL_ADD(g, k, j)  // g = k + j
            DBL_ADD(h, k, j)  // h = k + j
            DBL_ADD(a, k, j)  // a = k + j
            DBL_ADD(b, k, j)  // b = k + j
            DBL_ADD(c, k, j)  // c = k + j
            DBL_ADD(d, k, j)  // d = k + j
            DBL_ADD(e, k, j)  // e = k + j
            DBL_ADD(f, k, j)  // f = k + j
            DBL_ADD(g, k, j)  // g = k + j
            DBL_ADD(h, k, j)  // h = k + j
            DBL_ADD(a, k, j)  // a = k + j
            DBL_ADD(b, k, j)  // b = k + j
            DBL_ADD(c, k, j)  // c = k + j
            DBL_ADD(d, k, j)  // d = k + j
            DBL_ADD(e, k, j)  // e = k + j
            DBL_ADD(f, k, j)  // f = k + j
            DBL_ADD(g, k, j)  // g = k + j
            DBL_ADD(h, k, j));  // h = k + j
    double seconds = (clock() - t0) / CLOCKS_PER_SEC;
    leave(i, a, b, c, d, e, f, g, h);
    return seconds;
}

double tput_dbl_mul(std::uint64_t n)
{
    double a, b, c, d, e, f, g, h;
    double k = std::exp(fresh(1.0)), j = 4.0 * std::atan(fresh(1.0));  // e, pi
    a = b = c = d = e = f = g = h = 0;
    keep(a, b, c, d, e, f, g, h, k, j);
    double t0 = clock();
    std::uint64_t i = 0;
    FP_LOOP2(k, j,
            DBL_MUL(a, k, j)  // a = k * j
            DBL_MUL(b, k, j)  // b = k * j
            DBL_MUL(c, k, j)  // c = k * j
            DBL_MUL(d, k, j)  // d = k * j
            DBL_MUL(e, k, j)  // e = k * j
            DBL_MUL(f, k, j)  // f = k * j
            DBL_MUL(g, k, j)  // g = k * j
            DBL_MUL(h, k, j)  // h = k * j
            DBL_MUL(a, k, j)  // a = k * j
            DBL_MUL(b, k, j)  // b = k * j
            DBL_MUL(c, k, j)  // c = k * j
            DBL_MUL(d, k, j)  // d = k * j
            DBL_MUL(e, k, j)  // e = k * j
            DBL_MUL(f, k, j)  // f = k * j
            DBL_MUL(g, k, j)  // g = k * j
            DBL_MUL(h, k, j)  // h = k * j
            DBL_MUL(a, k, j)  // a = k * j
            DBL_MUL(b, k, j)  // b = k * j
            DBL_MUL(c, k, j)  // c = k * j
            DBL_MUL(d, k, j)  // d = k * j
            DBL_MUL(e, k, j)  // e = k * j
            DBL_MUL(f, k, j)  // f = k * j
            DBL_MUL(g, k, j)  // g = k * j
            DBL_MUL(h, k, j));  // h = k * j
    double seconds = (clock() - t0) / CLOCKS_PER_SEC;
    leave(i, a, b, c, d, e, f, g, h);
    return seconds;
}

double lat_dbl_sqrt(std::uint64_t n)
{
    double a, b, c, d, e, f, g, h;
    double k = std::atan(fresh(1.0)) * 40;  // 10 pi, the row's argument
    a = b = c = d = e = f = g = h = k;
    keep(a, b, c, d, e, f, g, h, k);
    double t0 = clock();
    std::uint64_t i = 0;
    FP_LOOP(k,
            DBL_SQRT(a, b)  // a = sqrt(b)
            DBL_SQRT(b, a)  // b = sqrt(a)
            DBL_SQRT(a, b)  // a = sqrt(b)
            DBL_SQRT(b, a)  // b = sqrt(a)
            DBL_SQRT(a, b)  // a = sqrt(b)
            DBL_SQRT(b, a)  // b = sqrt(a)
            DBL_SQRT(a, b)  // a = sqrt(b)
            DBL_SQRT(b, a));  // b = sqrt(a)
    double seconds = (clock() - t0) / CLOCKS_PER_SEC;
    leave(i, a, b, c, d, e, f, g, h);
    return seconds;
}

double tput_dbl_sqrt(std::uint64_t n)
{
    double a, b, c, d, e, f, g, h;
    double k = std::atan(fresh(1.0)) * 40, j = k;  // 10 pi, the row's argument
    a = b = c = d = e = f = g = h = 0;
    keep(a, b, c, d, e, f, g, h, k, j);
    double t0 = clock();
    std::uint64_t i = 0;
    FP_LOOP2(k, j,
            DBL_SQRT(a, k)  // a = sqrt(k)
            DBL_SQRT(b, k)  // b = sqrt(k)
            DBL_SQRT(c, k)  // c = sqrt(k)
            DBL_SQRT(d, k)  // d = sqrt(k)
            DBL_SQRT(e, k)  // e = sqrt(k)
            DBL_SQRT(f, k)  // f = sqrt(k)
            DBL_SQRT(g, k)  // g = sqrt(k)
            DBL_SQRT(h, k)  // h = sqrt(k)
            DBL_SQRT(a, k)  // a = sqrt(k)
            DBL_SQRT(b, k)  // b = sqrt(k)
            DBL_SQRT(c, k)  // c = sqrt(k)
            DBL_SQRT(d, k)  // d = sqrt(k)
            DBL_SQRT(e, k)  // e = sqrt(k)
            DBL_SQRT(f, k)  // f = sqrt(k)
            DBL_SQRT(g, k)  // g = sqrt(k)
            DBL_SQRT(h, k)  // h = sqrt(k)
            DBL_SQRT(a, k)  // a = sqrt(k)
            DBL_SQRT(b, k)  // b = sqrt(k)
            DBL_SQRT(c, k)  // c = sqrt(k)
            DBL_SQRT(d, k)  // d = sqrt(k)
            DBL_SQRT(e, k)  // e = sqrt(k)
            DBL_SQRT(f, k)  // f = sqrt(k)
            DBL_SQRT(g, k)  // g = sqrt(k)
            DBL_SQRT(h, k));  // h = sqrt(k)
    double seconds = (clock() - t0) / CLOCKS_PER_SEC;
    leave(i, a, b, c, d, e, f, g, h);
    return seconds;
}

double lat_flt_div(std::uint64_t n)
{
    float a, b, c, d, e, f, g, h;
    float k = std::exp(fresh(1.0));
    a = b = c = d = e = f = g = h = 4.0 * std::atan(fresh(1.0));  // pi
    keep(a, b, c, d, e, f, g, h, k);
    double t0 = clock();
    std::uint64_t i = 0;
    FP_LOOP(k,
            FLT_DIV(a, k, b)  // a = k / b
            FLT_DIV(b, k, a)  // b = k / a
            FLT_DIV(a, k, b)  // a = k / b
            FLT_DIV(b, k, a)  // b = k / a
            FLT_DIV(a, k, b)  // a = k / b
            FLT_DIV(b, k, a)  // b = k / a
            FLT_DIV(a, k, b)  // a = k / b
            FLT_DIV(b, k, a));  // b = k / a
    double seconds = (clock() - t0) / CLOCKS_PER_SEC;
    leave(i, a, b, c, d, e, f, g, h);
    return seconds;
}

double tput_flt_div(std::uint64_t n)
{
    float a, b, c, d, e, f, g, h;
    float k = std::exp(fresh(1.0)), j = 4.0 * std::atan(fresh(1.0));  // e, pi
    a = b = c = d = e = f = g = h = 0;
    keep(a, b, c, d, e, f, g, h, k, j);
    double t0 = clock();
    std::uint64_t i = 0;
    FP_LOOP2(k, j,
            FLT_DIV(a, k, j)  // a = k / j
            FLT_DIV(b, k, j)  // b = k / j
            FLT_DIV(c, k, j)  // c = k / j
            FLT_DIV(d, k, j)  // d = k / j
            FLT_DIV(e, k, j)  // e = k / j
            FLT_DIV(f, k, j)  // f = k / j
            FLT_DIV(g, k, j)  // g = k / j
            FLT_DIV(h, k, j)  // h = k / j
            FLT_DIV(a, k, j)  // a = k / j
            FLT_DIV(b, k, j)  // b = k / j
            FLT_DIV(c, k, j)  // c = k / j
            FLT_DIV(d, k, j)  // d = k / j
            FLT_DIV(e, k, j)  // e = k / j
            FLT_DIV(f, k, j)  // f = k / j
            FLT_DIV(g, k, j)  // g = k / j
            FLT_DIV(h, k, j)  // h = k / j
            FLT_DIV(a, k, j)  // a = k / j
            FLT_DIV(b, k, j)  // b = k / j
            FLT_DIV(c, k, j)  // c = k / j
            FLT_DIV(d, k, j)  // d = k / j
            FLT_DIV(e, k, j)  // e = k / j
            FLT_DIV(f, k, j)  // f = k / j
            FLT_DIV(g, k, j)  // g = k / j
            FLT_DIV(h, k, j));  // h = k / j
    double seconds = (clock() - t0) / CLOCKS_PER_SEC;
    leave(i, a, b, c, d, e, f, g, h);
    return seconds;
}

double lat_dbl_div(std::uint64_t n)
{
    double a, b, c, d, e, f, g, h;
    double k = std::exp(fresh(1.0));
    a = b = c = d = e = f = g = h = 4.0 * std::atan(fresh(1.0));  // pi
    keep(a, b, c, d, e, f, g, h, k);
    double t0 = clock();
    std::uint64_t i = 0;
    FP_LOOP(k,
            DBL_DIV(a, k, b)  // a = k / b
            DBL_DIV(b, k, a)  // b = k / a
            DBL_DIV(a, k, b)  // a = k / b
            DBL_DIV(b, k, a)  // b = k / a
            DBL_DIV(a, k, b)  // a = k / b
            DBL_DIV(b, k, a)  // b = k / a
            DBL_DIV(a, k, b)  // a = k / b
            DBL_DIV(b, k, a));  // b = k / a
    double seconds = (clock() - t0) / CLOCKS_PER_SEC;
    leave(i, a, b, c, d, e, f, g, h);
    return seconds;
}

double tput_dbl_div(std::uint64_t n)
{
    double a, b, c, d, e, f, g, h;
    double k = std::exp(fresh(1.0)), j = 4.0 * std::atan(fresh(1.0));  // e, pi
    a = b = c = d = e = f = g = h = 0;
    keep(a, b, c, d, e, f, g, h, k, j);
    double t0 = clock();
    std::uint64_t i = 0;
    FP_LOOP2(k, j,
            DBL_DIV(a, k, j)  // a = k / j
            DBL_DIV(b, k, j)  // b = k / j
            DBL_DIV(c, k, j)  // c = k / j
            DBL_DIV(d, k, j)  // d = k / j
            DBL_DIV(e, k, j)  // e = k / j
            DBL_DIV(f, k, j)  // f = k / j
            DBL_DIV(g, k, j)  // g = k / j
            DBL_DIV(h, k, j)  // h = k / j
            DBL_DIV(a, k, j)  // a = k / j
            DBL_DIV(b, k, j)  // b = k / j
            DBL_DIV(c, k, j)  // c = k / j
            DBL_DIV(d, k, j)  // d = k / j
            DBL_DIV(e, k, j)  // e = k / j
            DBL_DIV(f, k, j)  // f = k / j
            DBL_DIV(g, k, j)  // g = k / j
            DBL_DIV(h, k, j)  // h = k / j
            DBL_DIV(a, k, j)  // a = k / j
            DBL_DIV(b, k, j)  // b = k / j
            DBL_DIV(c, k, j)  // c = k / j
            DBL_DIV(d, k, j)  // d = k / j
            DBL_DIV(e, k, j)  // e = k / j
            DBL_DIV(f, k, j)  // f = k / j
            DBL_DIV(g, k, j)  // g = k / j
            DBL_DIV(h, k, j));  // h = k / j
    double seconds = (clock() - t0) / CLOCKS_PER_SEC;
    leave(i, a, b, c, d, e, f, g, h);
    return seconds;
}

#ifdef FP_FORM
}  // namespace FP_FORM
#endif

// The integer kernels have one form: built once, in the SSE pass.
#ifndef OPCOST_AVX_FORM

double lat_int_add(std::uint64_t n)
{
    std::uint32_t a, b, c, d, e, f, g, h;
    a = b = c = d = e = f = g = h = 1;
    double t0 = clock();
    std::uint64_t i = 0;
    INT_LOOP(
             INT_ADD(a, b)  // a = b + b
             INT_ADD(b, a)  // b = a + a
             INT_ADD(a, b)  // a = b + b
             INT_ADD(b, a)  // b = a + a
             INT_ADD(a, b)  // a = b + b
             INT_ADD(b, a)  // b = a + a
             INT_ADD(a, b)  // a = b + b
             INT_ADD(b, a));  // b = a + a
    double seconds = (clock() - t0) / CLOCKS_PER_SEC;
    leave(i, a, b, c, d, e, f, g, h);
    return seconds;
}

double lat_int_mul(std::uint64_t n)
{
    std::uint32_t a, b, c, d, e, f, g, h;
    a = b = c = d = e = f = g = h = 19;
    double t0 = clock();
    std::uint64_t i = 0;
    INT_LOOP(
             INT_MUL(a, b)  // a = b * b
             INT_MUL(b, a)  // b = a * a
             INT_MUL(a, b)  // a = b * b
             INT_MUL(b, a)  // b = a * a
             INT_MUL(a, b)  // a = b * b
             INT_MUL(b, a)  // b = a * a
             INT_MUL(a, b)  // a = b * b
             INT_MUL(b, a));  // b = a * a
    double seconds = (clock() - t0) / CLOCKS_PER_SEC;
    leave(i, a, b, c, d, e, f, g, h);
    return seconds;
}

double tput_int_add(std::uint64_t n)
{
    std::uint32_t a, b, c, d, e, f, g, h;
    std::uint32_t k = SHAPE_INT_K;
    a = b = c = d = e = f = g = h = 0;
    double t0 = clock();
    std::uint64_t i = 0;
    INT_LOOP_K(k,
               INT_ADD(a, k)  // a = k + k
               INT_ADD(b, k)  // b = k + k
               INT_ADD(c, k)  // c = k + k
               INT_ADD(d, k)  // d = k + k
               INT_ADD(e, k)  // e = k + k
               INT_ADD(f, k)  // f = k + k
               INT_ADD(g, k)  // g = k + k
               INT_ADD(h, k)  // h = k + k
               INT_ADD(a, k)  // a = k + k
               INT_ADD(b, k)  // b = k + k
               INT_ADD(c, k)  // c = k + k
               INT_ADD(d, k)  // d = k + k
               INT_ADD(e, k)  // e = k + k
               INT_ADD(f, k)  // f = k + k
               INT_ADD(g, k)  // g = k + k
               INT_ADD(h, k)  // h = k + k
               INT_ADD(a, k)  // a = k + k
               INT_ADD(b, k)  // b = k + k
               INT_ADD(c, k)  // c = k + k
               INT_ADD(d, k)  // d = k + k
               INT_ADD(e, k)  // e = k + k
               INT_ADD(f, k)  // f = k + k
               INT_ADD(g, k)  // g = k + k
               INT_ADD(h, k));  // h = k + k
    double seconds = (clock() - t0) / CLOCKS_PER_SEC;
    leave(i, a, b, c, d, e, f, g, h);
    return seconds;
}

double tput_int_mul(std::uint64_t n)
{
    std::uint32_t a, b, c, d, e, f, g, h;
    std::uint32_t k = SHAPE_INT_K;
    a = b = c = d = e = f = g = h = 0;
    double t0 = clock();
    std::uint64_t i = 0;
    INT_LOOP_K(k,
               INT_MUL(a, k)  // a = k * k
               INT_MUL(b, k)  // b = k * k
               INT_MUL(c, k)  // c = k * k
               INT_MUL(d, k)  // d = k * k
               INT_MUL(e, k)  // e = k * k
               INT_MUL(f, k)  // f = k * k
               INT_MUL(g, k)  // g = k * k
               INT_MUL(h, k)  // h = k * k
               INT_MUL(a, k)  // a = k * k
               INT_MUL(b, k)  // b = k * k
               INT_MUL(c, k)  // c = k * k
               INT_MUL(d, k)  // d = k * k
               INT_MUL(e, k)  // e = k * k
               INT_MUL(f, k)  // f = k * k
               INT_MUL(g, k)  // g = k * k
               INT_MUL(h, k)  // h = k * k
               INT_MUL(a, k)  // a = k * k
               INT_MUL(b, k)  // b = k * k
               INT_MUL(c, k)  // c = k * k
               INT_MUL(d, k)  // d = k * k
               INT_MUL(e, k)  // e = k * k
               INT_MUL(f, k)  // f = k * k
               INT_MUL(g, k)  // g = k * k
               INT_MUL(h, k));  // h = k * k
    double seconds = (clock() - t0) / CLOCKS_PER_SEC;
    leave(i, a, b, c, d, e, f, g, h);
    return seconds;
}

double lat_int_div(std::uint64_t n)
{
    std::int32_t a, b, c, d, e, f, g, h;
    std::int32_t k = fresh(INT_DIVIDEND);
    a = b = c = d = e = f = g = h = fresh(INT_DIVISOR);
    keep(a, b, c, d, e, f, g, h);
    double t0 = clock();
    std::uint64_t i = 0;
    DIV_LOOP(k, k,
             INT_DIV(a, k, b)  // a = k / b
             INT_DIV(b, k, a)  // b = k / a
             INT_DIV(a, k, b)  // a = k / b
             INT_DIV(b, k, a)  // b = k / a
             INT_DIV(a, k, b)  // a = k / b
             INT_DIV(b, k, a)  // b = k / a
             INT_DIV(a, k, b)  // a = k / b
             INT_DIV(b, k, a));  // b = k / a
    double seconds = (clock() - t0) / CLOCKS_PER_SEC;
    leave(i, a, b, c, d, e, f, g, h);
    return seconds;
}

double lat_int_rem(std::uint64_t n)
{
    std::int32_t a, b, c, d, e, f, g, h;
    std::int32_t k = fresh(INT_REM_K), j = fresh(INT_REM_J);
    a = b = c = d = e = f = g = h = fresh(INT_DIVISOR);
    keep(a, b, c, d, e, f, g, h);
    double t0 = clock();
    std::uint64_t i = 0;
    DIV_LOOP(k, j,
             INT_REM(a, k, b)  // a = k % b
             INT_DIV(b, j, a)  // b = j / a
             INT_REM(a, k, b)  // a = k % b
             INT_DIV(b, j, a)  // b = j / a
             INT_REM(a, k, b)  // a = k % b
             INT_DIV(b, j, a)  // b = j / a
             INT_REM(a, k, b)  // a = k % b
             INT_DIV(b, j, a));  // b = j / a
    double seconds = (clock() - t0) / CLOCKS_PER_SEC;
    leave(i, a, b, c, d, e, f, g, h);
    return seconds;
}

double tput_int_div(std::uint64_t n)
{
    std::int32_t a, b, c, d, e, f, g, h;
    std::int32_t k = fresh(INT_DIVIDEND), j = fresh(INT_DIVISOR);
    a = b = c = d = e = f = g = h = 0;
    keep(a, b, c, d, e, f, g, h);
    double t0 = clock();
    std::uint64_t i = 0;
    DIV_LOOP_K(k, j,
               INT_DIV(a, k, j)  // a = k / j
               INT_DIV(b, k, j)  // b = k / j
               INT_DIV(c, k, j)  // c = k / j
               INT_DIV(d, k, j)  // d = k / j
               INT_DIV(e, k, j)  // e = k / j
               INT_DIV(f, k, j)  // f = k / j
               INT_DIV(g, k, j)  // g = k / j
               INT_DIV(h, k, j)  // h = k / j
               INT_DIV(a, k, j)  // a = k / j
               INT_DIV(b, k, j)  // b = k / j
               INT_DIV(c, k, j)  // c = k / j
               INT_DIV(d, k, j)  // d = k / j
               INT_DIV(e, k, j)  // e = k / j
               INT_DIV(f, k, j)  // f = k / j
               INT_DIV(g, k, j)  // g = k / j
               INT_DIV(h, k, j)  // h = k / j
               INT_DIV(a, k, j)  // a = k / j
               INT_DIV(b, k, j)  // b = k / j
               INT_DIV(c, k, j)  // c = k / j
               INT_DIV(d, k, j)  // d = k / j
               INT_DIV(e, k, j)  // e = k / j
               INT_DIV(f, k, j)  // f = k / j
               INT_DIV(g, k, j)  // g = k / j
               INT_DIV(h, k, j));  // h = k / j
    double seconds = (clock() - t0) / CLOCKS_PER_SEC;
    leave(i, a, b, c, d, e, f, g, h);
    return seconds;
}

double tput_int_rem(std::uint64_t n)
{
    std::int32_t a, b, c, d, e, f, g, h;
    std::int32_t k = fresh(INT_REM_K), j = fresh(INT_DIVISOR);
    a = b = c = d = e = f = g = h = 0;
    keep(a, b, c, d, e, f, g, h);
    double t0 = clock();
    std::uint64_t i = 0;
    DIV_LOOP_K(k, j,
               INT_REM(a, k, j)  // a = k % j
               INT_REM(b, k, j)  // b = k % j
               INT_REM(c, k, j)  // c = k % j
               INT_REM(d, k, j)  // d = k % j
               INT_REM(e, k, j)  // e = k % j
               INT_REM(f, k, j)  // f = k % j
               INT_REM(g, k, j)  // g = k % j
               INT_REM(h, k, j)  // h = k % j
               INT_REM(a, k, j)  // a = k % j
               INT_REM(b, k, j)  // b = k % j
               INT_REM(c, k, j)  // c = k % j
               INT_REM(d, k, j)  // d = k % j
               INT_REM(e, k, j)  // e = k % j
               INT_REM(f, k, j)  // f = k % j
               INT_REM(g, k, j)  // g = k % j
               INT_REM(h, k, j)  // h = k % j
               INT_REM(a, k, j)  // a = k % j
               INT_REM(b, k, j)  // b = k % j
               INT_REM(c, k, j)  // c = k % j
               INT_REM(d, k, j)  // d = k % j
               INT_REM(e, k, j)  // e = k % j
               INT_REM(f, k, j)  // f = k % j
               INT_REM(g, k, j)  // g = k % j
               INT_REM(h, k, j));  // h = k % j
    double seconds = (clock() - t0) / CLOCKS_PER_SEC;
    leave(i, a, b, c, d, e, f, g, h);
    return seconds;
}

double lat_i64_div(std::uint64_t n)
{
    std::int64_t a, b, c, d, e, f, g, h;
    std::int64_t k = fresh(I64_DIVIDEND);
    a = b = c = d = e = f = g = h = fresh(I64_DIVISOR);
    keep(a, b, c, d, e, f, g, h);
    double t0 = clock();
    std::uint64_t i = 0;
    DIV_LOOP(k, k,
             I64_DIV(a, k, b)  // a = k / b
             I64_DIV(b, k, a)  // b = k / a
             I64_DIV(a, k, b)  // a = k / b
             I64_DIV(b, k, a)  // b = k / a
             I64_DIV(a, k, b)  // a = k / b
             I64_DIV(b, k, a)  // b = k / a
             I64_DIV(a, k, b)  // a = k / b
             I64_DIV(b, k, a));  // b = k / a
    double seconds = (clock() - t0) / CLOCKS_PER_SEC;
    leave(i, a, b, c, d, e, f, g, h);
    return seconds;
}

double lat_i64_rem(std::uint64_t n)
{
    std::int64_t a, b, c, d, e, f, g, h;
    std::int64_t k = fresh(I64_REM_K), j = fresh(I64_REM_J);
    a = b = c = d = e = f = g = h = fresh(I64_DIVISOR);
    keep(a, b, c, d, e, f, g, h);
    double t0 = clock();
    std::uint64_t i = 0;
    DIV_LOOP(k, j,
             I64_REM(a, k, b)  // a = k % b
             I64_DIV(b, j, a)  // b = j / a
             I64_REM(a, k, b)  // a = k % b
             I64_DIV(b, j, a)  // b = j / a
             I64_REM(a, k, b)  // a = k % b
             I64_DIV(b, j, a)  // b = j / a
             I64_REM(a, k, b)  // a = k % b
             I64_DIV(b, j, a));  // b = j / a
    double seconds = (clock() - t0) / CLOCKS_PER_SEC;
    leave(i, a, b, c, d, e, f, g, h);
    return seconds;
}

double tput_i64_div(std::uint64_t n)
{
    std::int64_t a, b, c, d, e, f, g, h;
    std::int64_t k = fresh(I64_DIVIDEND), j = fresh(I64_DIVISOR);
    a = b = c = d = e = f = g = h = 0;
    keep(a, b, c, d, e, f, g, h);
    double t0 = clock();
    std::uint64_t i = 0;
    DIV_LOOP_K(k, j,
               I64_DIV(a, k, j)  // a = k / j
               I64_DIV(b, k, j)  // b = k / j
               I64_DIV(c, k, j)  // c = k / j
               I64_DIV(d, k, j)  // d = k / j
               I64_DIV(e, k, j)  // e = k / j
               I64_DIV(f, k, j)  // f = k / j
               I64_DIV(g, k, j)  // g = k / j
               I64_DIV(h, k, j)  // h = k / j
               I64_DIV(a, k, j)  // a = k / j
               I64_DIV(b, k, j)  // b = k / j
               I64_DIV(c, k, j)  // c = k / j
               I64_DIV(d, k, j)  // d = k / j
               I64_DIV(e, k, j)  // e = k / j
               I64_DIV(f, k, j)  // f = k / j
               I64_DIV(g, k, j)  // g = k / j
               I64_DIV(h, k, j)  // h = k / j
               I64_DIV(a, k, j)  // a = k / j
               I64_DIV(b, k, j)  // b = k / j
               I64_DIV(c, k, j)  // c = k / j
               I64_DIV(d, k, j)  // d = k / j
               I64_DIV(e, k, j)  // e = k / j
               I64_DIV(f, k, j)  // f = k / j
               I64_DIV(g, k, j)  // g = k / j
               I64_DIV(h, k, j));  // h = k / j
    double seconds = (clock() - t0) / CLOCKS_PER_SEC;
    leave(i, a, b, c, d, e, f, g, h);
    return seconds;
}

double tput_i64_rem(std::uint64_t n)
{
    std::int64_t a, b, c, d, e, f, g, h;
    std::int64_t k = fresh(I64_REM_K), j = fresh(I64_DIVISOR);
    a = b = c = d = e = f = g = h = 0;
    keep(a, b, c, d, e, f, g, h);
    double t0 = clock();
    std::uint64_t i = 0;
    DIV_LOOP_K(k, j,
               I64_REM(a, k, j)  // a = k % j
               I64_REM(b, k, j)  // b = k % j
               I64_REM(c, k, j)  // c = k % j
               I64_REM(d, k, j)  // d = k % j
               I64_REM(e, k, j)  // e = k % j
               I64_REM(f, k, j)  // f = k % j
               I64_REM(g, k, j)  // g = k % j
               I64_REM(h, k, j)  // h = k % j
               I64_REM(a, k, j)  // a = k % j
               I64_REM(b, k, j)  // b = k % j
               I64_REM(c, k, j)  // c = k % j
               I64_REM(d, k, j)  // d = k % j
               I64_REM(e, k, j)  // e = k % j
               I64_REM(f, k, j)  // f = k % j
               I64_REM(g, k, j)  // g = k % j
               I64_REM(h, k, j)  // h = k % j
               I64_REM(a, k, j)  // a = k % j
               I64_REM(b, k, j)  // b = k % j
               I64_REM(c, k, j)  // c = k % j
               I64_REM(d, k, j)  // d = k % j
               I64_REM(e, k, j)  // e = k % j
               I64_REM(f, k, j)  // f = k % j
               I64_REM(g, k, j)  // g = k % j
               I64_REM(h, k, j));  // h = k % j
    double seconds = (clock() - t0) / CLOCKS_PER_SEC;
    leave(i, a, b, c, d, e, f, g, h);
    return seconds;
}

#endif
// clang-format on

// The kernel contract, the empty loop and the int kernels.
//
// Every kernel has the same shape:
//   set-up       working variables a..h (and k) get their start values
//   t0 = clock   as a double
//   loop         i = 0; while i != n: eight operations, i++
//   seconds      (clock() - t0) / CLOCKS_PER_SEC
//   guard        a = |a + b + ... + h|; if a < 0, seconds += (i == 0)
//                so the returned value depends on every result and on i
//
// The loops of this file and of kernels_float.cpp are written statement by
// statement: INT_ADD(a, b) is a = b + b, FLT_ADD(b, a, k) is b = a + k. Each
// becomes one instruction of an assembly loop from common/arch/ for this
// processor, or a fenced C++ statement in the portable form.
//
// int is 32-bit two's complement and wraps modulo 2^32. The int kernels hold
// their values in std::uint32_t, where the wrap is defined C++, and read the
// two's-complement value through as_int() only where the sign matters.
#include "opcost.h"

#include "../common/barrier.h"

#include <cmath>
#include <cstring>  // memcpy
#include <ctime>

KernelEnd kernel_end;

static std::int32_t as_int(std::uint32_t x)
{
    return static_cast<std::int32_t>(x);
}

static void record_end(std::uint64_t i, double a, double b, double c, double d,
                       double e, double f, double g, double h)
{
    const double v[8] = {a, b, c, d, e, f, g, h};
    std::memcpy(kernel_end.v, v, sizeof v);
    kernel_end.i = i;
}

double guard(double seconds, std::uint64_t i, std::uint32_t a, std::uint32_t b,
             std::uint32_t c, std::uint32_t d, std::uint32_t e,
             std::uint32_t f, std::uint32_t g, std::uint32_t h)
{
    record_end(i, as_int(a), as_int(b), as_int(c), as_int(d), as_int(e),
               as_int(f), as_int(g), as_int(h));
    a = a + b + c + d + e + f + g + h;
    if (as_int(a) < 0)
        a = 0u - a;  // two's complement: -2^31 stays -2^31
    kernel_end.fold = as_int(a);
    if (as_int(a) < 0)
        seconds = seconds + (i == 0);
    return seconds;
}

double guard(double seconds, std::uint64_t i, float a, float b, float c,
             float d, float e, float f, float g, float h)
{
    record_end(i, a, b, c, d, e, f, g, h);
    a = std::fabs(a + b + c + d + e + f + g + h);
    kernel_end.fold = a;
    if (a < 0)
        seconds = seconds + (i == 0);
    return seconds;
}

double guard(double seconds, std::uint64_t i, double a, double b, double c,
             double d, double e, double f, double g, double h)
{
    record_end(i, a, b, c, d, e, f, g, h);
    a = std::fabs(a + b + c + d + e + f + g + h);
    kernel_end.fold = a;
    if (a < 0)
        seconds = seconds + (i == 0);
    return seconds;
}

double op_nop(std::uint64_t n)
{
    double t0 = clock();
    std::uint64_t i = 0;
    EMPTY_LOOP();
    double seconds = (clock() - t0) / CLOCKS_PER_SEC;
    kernel_end.i = i;
    return seconds + (i == 0);
}

double op_int_inc(std::uint64_t n)
{
    std::uint32_t a, b, c, d, e, f, g, h;
    a = b = c = d = e = f = g = h = 0x80000000u;  // -2^31
    double t0 = clock();
    std::uint64_t i = 0;
    INT_LOOP(INT_INC(a)      // a++
             INT_INC(b)      // b++
             INT_INC(c)      // c++
             INT_INC(d)      // d++
             INT_INC(e)      // e++
             INT_INC(f)      // f++
             INT_INC(g)      // g++
             INT_INC(h));    // h++
    double seconds = (clock() - t0) / CLOCKS_PER_SEC;
    return guard(seconds, i, a, b, c, d, e, f, g, h);
}

double op_int_add(std::uint64_t n)
{
    std::uint32_t a, b, c, d, e, f, g, h;
    a = b = c = d = e = f = g = h = 1;
    double t0 = clock();
    std::uint64_t i = 0;
    INT_LOOP(INT_ADD(a, b)   // a = b + b
             INT_ADD(c, d)   // c = d + d
             INT_ADD(e, f)   // e = f + f
             INT_ADD(g, h)   // g = h + h
             INT_ADD(b, a)   // b = a + a
             INT_ADD(d, c)   // d = c + c
             INT_ADD(f, e)   // f = e + e
             INT_ADD(h, g)); // h = g + g
    double seconds = (clock() - t0) / CLOCKS_PER_SEC;
    return guard(seconds, i, a, b, c, d, e, f, g, h);
}

double op_int_mul(std::uint64_t n)
{
    std::uint32_t a, b, c, d, e, f, g, h;
    a = b = c = d = e = f = g = h = 19;
    double t0 = clock();
    std::uint64_t i = 0;
    INT_LOOP(INT_MUL(a, b)   // a = b * b
             INT_MUL(c, d)   // c = d * d
             INT_MUL(e, f)   // e = f * f
             INT_MUL(g, h)   // g = h * h
             INT_MUL(b, a)   // b = a * a
             INT_MUL(d, c)   // d = c * c
             INT_MUL(f, e)   // f = e * e
             INT_MUL(h, g)); // h = g * g
    double seconds = (clock() - t0) / CLOCKS_PER_SEC;
    return guard(seconds, i, a, b, c, d, e, f, g, h);
}

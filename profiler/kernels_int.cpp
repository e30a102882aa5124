// The empty loop and the int kernels. int is 32-bit two's complement and
// wraps modulo 2^32: the kernels hold their values in std::uint32_t, where
// the wrap is defined C++ (guard.h).
#include "opcost.h"

#include "guard.h"
#include "../common/loops.h"

#include <ctime>

// Each kernel is laid out as its row of the operation table reads, one
// statement of the loop per operation: clang-format leaves it alone.
// clang-format off

double op_nop(std::uint64_t n)
{
    double t0 = clock();
    std::uint64_t i = 0;
    EMPTY_LOOP();
    double seconds = (clock() - t0) / CLOCKS_PER_SEC;
#ifdef OPCOST_PROBE
    probe_end(i, nullptr, 0);
#endif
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
// clang-format on

// The guard that ends every kernel but op_nop and op_sprintf, once for the
// three working types. In the tests' build (OPCOST_PROBE) it folds the end
// values,
//
//   a = |a + b + c + d + e + f + g + h|, summed left to right in the
//   kernel's type; if a < 0, the seconds gain (i == 0)
//
// so that the returned value depends on every result and on the counter,
// and hands them to the tests. For int the sum wraps and the absolute
// value of -2^31 is -2^31, so the test holds exactly when the sum is
// -2^31; for float and double it never holds. Since the loop ends with
// i = n >= 2, nothing is ever added.
//
// In the programs it returns the seconds and reads nothing else: keep()
// after every operation already makes each one count where it stands, and
// a use of the results after the loop only makes them live across the
// calls that follow them in the math kernels, where the compiler then
// saves and reloads them in every iteration (opcost2, whose fabs is a
// library call under -fno-builtin that the compiler cannot see through,
// stored seven results and read them back per pass of its sqrt loop).
#pragma once

#include <cmath>
#include <cstdint>

// The int kernels hold their values in std::uint32_t, where the wrap modulo
// 2^32 is defined C++, and read the two's-complement value only where the
// sign matters.
inline std::int32_t as_int(std::uint32_t x)
{
    return static_cast<std::int32_t>(x);
}

// The absolute value in each type: two's complement for int, where -2^31
// stays -2^31; fabs for float and double.
inline std::uint32_t magnitude(std::uint32_t x)
{
    return as_int(x) < 0 ? 0u - x : x;
}
inline float magnitude(float x)
{
    return std::fabs(x);
}
inline double magnitude(double x)
{
    return std::fabs(x);
}

inline bool below_zero(std::uint32_t x)
{
    return as_int(x) < 0;
}
inline bool below_zero(float x)
{
    return x < 0;
}
inline bool below_zero(double x)
{
    return x < 0;
}

// The tests' build (OPCOST_PROBE) compiles the kernels once more with the
// guard handing the tests what the loop left: the counter, the eight
// working variables (int ones as their two's-complement values) and the
// fold. The programs are built without it, and their kernels do nothing
// for the tests.
#ifdef OPCOST_PROBE
inline double shown(std::uint32_t x)
{
    return as_int(x);
}
inline double shown(double x)
{
    return x;
}
void probe_end(std::uint64_t i, const double *v, double fold);
void probe_sprintf(std::uint64_t i, const char *const s[8], int sum);
#endif

template <class T>
double guard(double seconds, std::uint64_t i, T a, T b, T c, T d, T e, T f, T g,
             T h)
{
#ifdef OPCOST_PROBE
    const double v[8] = {shown(a), shown(b), shown(c), shown(d),
                         shown(e), shown(f), shown(g), shown(h)};
    a = magnitude(a + b + c + d + e + f + g + h);
    probe_end(i, v, shown(a));
    if (below_zero(a))
        seconds = seconds + (i == 0);
#else
    (void)i, (void)a, (void)b, (void)c, (void)d, (void)e, (void)f, (void)g,
        (void)h;
#endif
    return seconds;
}

// The latency and throughput kernels (shapes.h): for each operation one
// dependent chain of eight and 24 independent operations per iteration,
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

// One chain: the row's two statements four times over, each reading the
// one before it.
#define CHAIN(first, second) first second first second first second first second
// The eight statements three times over.
#define THRICE(...) __VA_ARGS__ __VA_ARGS__ __VA_ARGS__
// The timed loop, between the two clock readings, and the end values.
#define TIMED(...)                                          \
    double t0 = clock();                                    \
    std::uint64_t i = 0;                                    \
    __VA_ARGS__;                                            \
    double seconds = (clock() - t0) / CLOCKS_PER_SEC;       \
    cost_leave(i, a, b, c, d, e, f, g, h);                  \
    return seconds

// A kernel: its variables, its set-up (the start values, hidden from the
// compiler) and its timed loop.
#define SHAPE_KERNEL(name, type, set_up, ...) \
    double name(std::uint64_t n)              \
    {                                         \
        type a, b, c, d, e, f, g, h;          \
        set_up;                               \
        TIMED(__VA_ARGS__);                   \
    }
// The eight statements x = k op j, for THRICE, each after its operands
// (the rest of the arguments) are hidden where a compiler sees them.
#define EIGHT(op, ...)                                                                     \
    KEEP_OPERANDS(__VA_ARGS__) op(a, k, j) KEEP_OPERANDS(__VA_ARGS__) op(b, k, j)          \
    KEEP_OPERANDS(__VA_ARGS__) op(c, k, j) KEEP_OPERANDS(__VA_ARGS__) op(d, k, j)          \
    KEEP_OPERANDS(__VA_ARGS__) op(e, k, j) KEEP_OPERANDS(__VA_ARGS__) op(f, k, j)          \
    KEEP_OPERANDS(__VA_ARGS__) op(g, k, j) KEEP_OPERANDS(__VA_ARGS__) op(h, k, j)

// Each family of kernels is laid out as its loops read: clang-format
// leaves them alone.
// clang-format off


#ifdef FP_FORM
namespace FP_FORM {
#endif

// float and double (T flt or dbl, P its statements' prefix): the start
// values from exp and atan, as the rows'. The chains a = b + b; b = a + k
// with k = -e and a = b * b; b = a * k with k = 1/e, a = k / b; b = k / a
// with k = e, b = pi; the independent a = k op j with k = e, j = pi.
#define FP_SHAPE_KERNELS(T, P, type)                                                                        \
    SHAPE_KERNEL(lat_##T##_add, type,                                                                       \
                 a = b = c = d = e = f = g = h = std::exp(fresh(1.0)); type k = -std::exp(fresh(1.0));      \
                 keep(a, b, c, d, e, f, g, h, k),                                                           \
                 FP_LOOP(k, CHAIN(P##_ADD(a, b, b), P##_ADD(b, a, k))))                                     \
    SHAPE_KERNEL(lat_##T##_mul, type,                                                                       \
                 a = b = c = d = e = f = g = h = std::exp(fresh(1.0)); type k = std::exp(fresh(-1.0));      \
                 keep(a, b, c, d, e, f, g, h, k),                                                           \
                 FP_LOOP(k, CHAIN(P##_MUL(a, b, b), P##_MUL(b, a, k))))                                     \
    SHAPE_KERNEL(lat_##T##_div, type,                                                                       \
                 type k = std::exp(fresh(1.0)); a = b = c = d = e = f = g = h = 4.0 * std::atan(fresh(1.0)); \
                 keep(a, b, c, d, e, f, g, h, k),                                                           \
                 FP_LOOP(k, CHAIN(P##_DIV(a, k, b), P##_DIV(b, k, a))))                                     \
    FP_THROUGHPUT(tput_##T##_add, type, P##_ADD)                                                            \
    FP_THROUGHPUT(tput_##T##_mul, type, P##_MUL)                                                            \
    FP_THROUGHPUT(tput_##T##_div, type, P##_DIV)
#define FP_THROUGHPUT(name, type, op)                                                                       \
    SHAPE_KERNEL(name, type,                                                                                \
                 type k = std::exp(fresh(1.0)); type j = 4.0 * std::atan(fresh(1.0));                       \
                 a = b = c = d = e = f = g = h = 0; keep(a, b, c, d, e, f, g, h, k, j),                     \
                 FP_LOOP2(k, j, THRICE(EIGHT(op, k, j))))

FP_SHAPE_KERNELS(flt, FLT, float)
FP_SHAPE_KERNELS(dbl, DBL, double)

// The square root of 10 pi, the row's argument: the chain a = sqrt(b);
// b = sqrt(a), whose values reach 1 within 60 roots and stay there, and
// the independent a = sqrt(k).
#define DBL_SQRT_OF_K(x, k, j) DBL_SQRT(x, k)
SHAPE_KERNEL(lat_dbl_sqrt, double,
             double k = std::atan(fresh(1.0)) * 40; a = b = c = d = e = f = g = h = k;
             keep(a, b, c, d, e, f, g, h, k),
             FP_LOOP(k, CHAIN(DBL_SQRT(a, b), DBL_SQRT(b, a))))
SHAPE_KERNEL(tput_dbl_sqrt, double,
             double k = std::atan(fresh(1.0)) * 40; double j = k;
             a = b = c = d = e = f = g = h = 0; keep(a, b, c, d, e, f, g, h, k, j),
             FP_LOOP2(k, j, THRICE(EIGHT(DBL_SQRT_OF_K, k))))

#ifdef FP_FORM
}  // namespace FP_FORM
#endif

// The integer kernels have one form: built once, in the SSE pass.
#ifndef OPCOST_AVX_FORM

// int add and multiply: the chains a = b + b; b = a + a from 1 and
// a = b * b; b = a * a from 19, the independent a = k + k and a = k * k.
#define INT_ADD_OF_K(x, k, j) INT_ADD(x, k)
#define INT_MUL_OF_K(x, k, j) INT_MUL(x, k)
SHAPE_KERNEL(lat_int_add, std::uint32_t, a = b = c = d = e = f = g = h = 1,
             INT_LOOP(CHAIN(INT_ADD(a, b), INT_ADD(b, a))))
SHAPE_KERNEL(lat_int_mul, std::uint32_t, a = b = c = d = e = f = g = h = 19,
             INT_LOOP(CHAIN(INT_MUL(a, b), INT_MUL(b, a))))
SHAPE_KERNEL(tput_int_add, std::uint32_t, std::uint32_t k = SHAPE_INT_K; a = b = c = d = e = f = g = h = 0,
             INT_LOOP_K(k, THRICE(EIGHT(INT_ADD_OF_K, k))))
SHAPE_KERNEL(tput_int_mul, std::uint32_t, std::uint32_t k = SHAPE_INT_K; a = b = c = d = e = f = g = h = 0,
             INT_LOOP_K(k, THRICE(EIGHT(INT_MUL_OF_K, k))))

// int and i64 division (T int or i64, P its statements' prefix) at the
// rows' operands: the chains a = k / b; b = k / a and a = k % b; b = j / a,
// the independent a = k / j and a = k % j with j the rows' divisor.
#define DIVISION_KERNELS(T, P, type)                                                                        \
    SHAPE_KERNEL(lat_##T##_div, type,                                                                       \
                 type k = fresh(P##_DIVIDEND); a = b = c = d = e = f = g = h = fresh(P##_DIVISOR);          \
                 keep(a, b, c, d, e, f, g, h),                                                              \
                 DIV_LOOP(k, k, CHAIN(P##_DIV(a, k, b), P##_DIV(b, k, a))))                                 \
    SHAPE_KERNEL(lat_##T##_rem, type,                                                                       \
                 type k = fresh(P##_REM_K); type j = fresh(P##_REM_J);                                      \
                 a = b = c = d = e = f = g = h = fresh(P##_DIVISOR); keep(a, b, c, d, e, f, g, h),          \
                 DIV_LOOP(k, j, CHAIN(P##_REM(a, k, b), P##_DIV(b, j, a))))                                 \
    DIVISION_THROUGHPUT(tput_##T##_div, type, P##_DIVIDEND, P##_DIVISOR, P##_DIV)                           \
    DIVISION_THROUGHPUT(tput_##T##_rem, type, P##_REM_K, P##_DIVISOR, P##_REM)
#define DIVISION_THROUGHPUT(name, type, dividend, divisor, op)                                              \
    SHAPE_KERNEL(name, type,                                                                                \
                 type k = fresh(dividend); type j = fresh(divisor);                                         \
                 a = b = c = d = e = f = g = h = 0; keep(a, b, c, d, e, f, g, h),                           \
                 DIV_LOOP_K(k, j, THRICE(EIGHT(op, k, j))))

DIVISION_KERNELS(int, INT, std::int32_t)
DIVISION_KERNELS(i64, I64, std::int64_t)

#endif
// clang-format on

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

static void record_end(std::uint32_t i, double a, double b, double c, double d,
                       double e, double f, double g, double h)
{
    const double v[8] = {a, b, c, d, e, f, g, h};
    std::memcpy(kernel_end.v, v, sizeof v);
    kernel_end.i = i;
}

double guard(double seconds, std::uint32_t i, std::uint32_t a, std::uint32_t b,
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

double guard(double seconds, std::uint32_t i, float a, float b, float c,
             float d, float e, float f, float g, float h)
{
    record_end(i, a, b, c, d, e, f, g, h);
    a = std::fabs(a + b + c + d + e + f + g + h);
    kernel_end.fold = a;
    if (a < 0)
        seconds = seconds + (i == 0);
    return seconds;
}

double guard(double seconds, std::uint32_t i, double a, double b, double c,
             double d, double e, double f, double g, double h)
{
    record_end(i, a, b, c, d, e, f, g, h);
    a = std::fabs(a + b + c + d + e + f + g + h);
    kernel_end.fold = a;
    if (a < 0)
        seconds = seconds + (i == 0);
    return seconds;
}

// a..h live in eax, ebx, ecx, edx, esi, edi, r8d, r9d for the whole loop;
// none of them is rbp or r13, so every lea is the short 1-cycle form.
#define INT_REGS_IN                   \
    "mov %[a], %%eax\n\t"             \
    "mov %[b], %%ebx\n\t"             \
    "mov %[c], %%ecx\n\t"             \
    "mov %[d], %%edx\n\t"             \
    "mov %[e], %%esi\n\t"             \
    "mov %[f], %%edi\n\t"             \
    "mov %[g], %%r8d\n\t"             \
    "mov %[h], %%r9d\n\t"
#define INT_REGS_OUT                  \
    "mov %%eax, %[a]\n\t"             \
    "mov %%ebx, %[b]\n\t"             \
    "mov %%ecx, %[c]\n\t"             \
    "mov %%edx, %[d]\n\t"             \
    "mov %%esi, %[e]\n\t"             \
    "mov %%edi, %[f]\n\t"             \
    "mov %%r8d, %[g]\n\t"             \
    "mov %%r9d, %[h]\n\t"
#define INT_OPERANDS                                                   \
    [a] "+m"(a), [b] "+m"(b), [c] "+m"(c), [d] "+m"(d), [e] "+m"(e),  \
        [f] "+m"(f), [g] "+m"(g), [h] "+m"(h), [i] "+r"(i)
#define INT_CLOBBERS \
    "rax", "rbx", "rcx", "rdx", "rsi", "rdi", "r8", "r9", "cc"

double op_nop(std::uint32_t n)
{
    double t0 = clock();
    std::uint32_t i = 0;
    asm volatile(ASM_LOOP_BEGIN ASM_LOOP_END
                 : [i] "+r"(i)
                 : [n] "r"(n)
                 : "cc");
    double seconds = (clock() - t0) / CLOCKS_PER_SEC;
    kernel_end.i = i;
    return seconds + (i == 0);
}

double op_int_inc(std::uint32_t n)
{
    std::uint32_t a, b, c, d, e, f, g, h;
    a = b = c = d = e = f = g = h = 0x80000000u;  // -2^31
    double t0 = clock();
    std::uint32_t i = 0;
    asm volatile(INT_REGS_IN
                 ASM_LOOP_BEGIN
                 "inc %%eax\n\t"  // a++
                 "inc %%ebx\n\t"  // b++
                 "inc %%ecx\n\t"  // c++
                 "inc %%edx\n\t"  // d++
                 "inc %%esi\n\t"  // e++
                 "inc %%edi\n\t"  // f++
                 "inc %%r8d\n\t"  // g++
                 "inc %%r9d\n\t"  // h++
                 ASM_LOOP_END
                 INT_REGS_OUT
                 : INT_OPERANDS
                 : [n] "r"(n)
                 : INT_CLOBBERS);
    double seconds = (clock() - t0) / CLOCKS_PER_SEC;
    return guard(seconds, i, a, b, c, d, e, f, g, h);
}

double op_int_add(std::uint32_t n)
{
    std::uint32_t a, b, c, d, e, f, g, h;
    a = b = c = d = e = f = g = h = 1;
    double t0 = clock();
    std::uint32_t i = 0;
    asm volatile(INT_REGS_IN
                 ASM_LOOP_BEGIN
                 "lea (%%rbx,%%rbx), %%eax\n\t"  // a = b + b
                 "lea (%%rdx,%%rdx), %%ecx\n\t"  // c = d + d
                 "lea (%%rdi,%%rdi), %%esi\n\t"  // e = f + f
                 "lea (%%r9,%%r9), %%r8d\n\t"    // g = h + h
                 "lea (%%rax,%%rax), %%ebx\n\t"  // b = a + a
                 "lea (%%rcx,%%rcx), %%edx\n\t"  // d = c + c
                 "lea (%%rsi,%%rsi), %%edi\n\t"  // f = e + e
                 "lea (%%r8,%%r8), %%r9d\n\t"    // h = g + g
                 ASM_LOOP_END
                 INT_REGS_OUT
                 : INT_OPERANDS
                 : [n] "r"(n)
                 : INT_CLOBBERS);
    double seconds = (clock() - t0) / CLOCKS_PER_SEC;
    return guard(seconds, i, a, b, c, d, e, f, g, h);
}

// imul has no three-register form: a = b * b is a copy and a multiply. The
// copy costs no execution unit on current cores (it is renamed away).
double op_int_mul(std::uint32_t n)
{
    std::uint32_t a, b, c, d, e, f, g, h;
    a = b = c = d = e = f = g = h = 19;
    double t0 = clock();
    std::uint32_t i = 0;
    asm volatile(INT_REGS_IN
                 ASM_LOOP_BEGIN
                 "mov %%ebx, %%eax\n\t imul %%ebx, %%eax\n\t"  // a = b * b
                 "mov %%edx, %%ecx\n\t imul %%edx, %%ecx\n\t"  // c = d * d
                 "mov %%edi, %%esi\n\t imul %%edi, %%esi\n\t"  // e = f * f
                 "mov %%r9d, %%r8d\n\t imul %%r9d, %%r8d\n\t"  // g = h * h
                 "mov %%eax, %%ebx\n\t imul %%eax, %%ebx\n\t"  // b = a * a
                 "mov %%ecx, %%edx\n\t imul %%ecx, %%edx\n\t"  // d = c * c
                 "mov %%esi, %%edi\n\t imul %%esi, %%edi\n\t"  // f = e * e
                 "mov %%r8d, %%r9d\n\t imul %%r8d, %%r9d\n\t"  // h = g * g
                 ASM_LOOP_END
                 INT_REGS_OUT
                 : INT_OPERANDS
                 : [n] "r"(n)
                 : INT_CLOBBERS);
    double seconds = (clock() - t0) / CLOCKS_PER_SEC;
    return guard(seconds, i, a, b, c, d, e, f, g, h);
}

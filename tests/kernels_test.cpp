// The kernels' end values, read from kernel_end after a call: the working
// variables as the loop left them and the guard's fold.
#include "../profiler/opcost.h"
#include "probe.h"
#include "../common/loops.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

static const double E = std::exp(1.0);
static const double PI = 4.0 * std::atan(1.0);
static const double TEN_PI = std::atan(1.0) * 40;

// The float and double kernels in every form this processor can run: the
// one chosen at start-up and, where the loops have more than one form
// (ARCH_FP_FORMS: x86-64's SSE and, where the processor has AVX, AVX), each
// form by name. Every form ends with the same values. Each form's kernels
// are listed in the order of the operation list's FP_ROW rows.
#define OPCOST_CHOSEN(label, kernel, check) kernel,
static const KernelFn CHOSEN[] = {FP_FORM_OPERATIONS(OPCOST_CHOSEN)};
#undef OPCOST_CHOSEN
static const int N_FP = sizeof CHOSEN / sizeof CHOSEN[0];
#ifdef ARCH_FP_FORMS
#define OPCOST_SSE(label, kernel, check) sse::kernel,
#define OPCOST_AVX(label, kernel, check) avx::kernel,
static const KernelFn SSE_FORM[] = {FP_FORM_OPERATIONS(OPCOST_SSE)};
static const KernelFn AVX_FORM[] = {FP_FORM_OPERATIONS(OPCOST_AVX)};
#undef OPCOST_SSE
#undef OPCOST_AVX
#endif

struct FpForm {
    const char *name;
    const KernelFn *kernels;  // N_FP of them
};

static std::vector<FpForm> fp_forms()
{
    std::vector<FpForm> r = {{"chosen", CHOSEN}};
#ifdef ARCH_FP_FORMS
    r.push_back({"sse", SSE_FORM});
    if (cpu_has_avx())
        r.push_back({"avx", AVX_FORM});
    else
        std::printf("no AVX on this processor: the avx:: forms are not run\n");
#endif
    return r;
}

#ifdef ARCH_FP_FORMS
static std::uint64_t xcr0_given;
static int xcr0_reads;
static std::uint64_t fake_xcr0()
{
    xcr0_reads++;
    return xcr0_given;
}
#endif

// The choice of form for processors this one need not be: AVX only where
// CPUID has both the AVX bit (28) and the system's XSAVE bit (27), and XCR0
// both the SSE and the AVX state; XCR0 is not read without bit 27 (XGETBV
// would be an invalid instruction).
TEST(FpForms, AvxOnlyWhereTheProcessorAndItsSystemRunIt)
{
#ifndef ARCH_FP_FORMS
    GTEST_SKIP() << "the float and double kernels have one form on this processor: no choice "
                    "between SSE and AVX to make";
#else
    const std::uint32_t AVX = 1u << 28, OSXSAVE = 1u << 27;
    struct Case {
        const char *what;
        std::uint32_t ecx;
        std::uint64_t xcr0;
        bool avx;
        int reads;
    };
    const Case cases[] = {
        {"AVX, saved by the system", AVX | OSXSAVE | 0x1, 0x7, true, 1},
        {"AVX-512 system state too", 0xfffa3203 | AVX | OSXSAVE, 0xe7, true, 1},
        {"no AVX", 0xfffa3203 & ~AVX, 0x7, false, -1},
        {"AVX, XSAVE off in the system", AVX, 0x7, false, 0},
        {"AVX, the upper halves not saved", AVX | OSXSAVE, 0x3, false, 1},
        {"AVX, SSE state not saved", AVX | OSXSAVE, 0x5, false, 1},
        {"nothing", 0, 0, false, 0},
    };
    for (const Case &c : cases) {
        xcr0_given = c.xcr0;
        xcr0_reads = 0;
        EXPECT_EQ(avx_usable(c.ecx, fake_xcr0), c.avx) << c.what;
        if (c.reads >= 0) {
            EXPECT_EQ(xcr0_reads, c.reads) << c.what;
        }
    }
#endif
}

// The kernel of a form that stands for `chosen`, one of the chosen forms.
static KernelFn in_form(const FpForm &form, KernelFn chosen)
{
    for (int k = 0; k < N_FP; k++)
        if (CHOSEN[k] == chosen)
            return form.kernels[k];
    ADD_FAILURE() << "not a kernel with forms";
    return chosen;
}

// Every kernel: op_nop, every row of the operation list, and each float
// and double form by name.
static std::vector<KernelFn> all_kernels()
{
    std::vector<KernelFn> r = {op_nop};
    for (int k = 0; k < N_OPS; k++)
        r.push_back(OPS[k].kernel);
    for (const FpForm &f : fp_forms())
        r.insert(r.end(), f.kernels, f.kernels + N_FP);
    return r;
}

// The guard adds (i == 0) only when it fires; for every count time_func
// passes (i = n >= 2) the kernel returns the plain clock difference. The
// same small counts under valgrind show that no kernel reads a value it
// never set, n = 0 included.
TEST(Kernels, RunExactlyNIterationsAndReturnTheirSeconds)
{
    for (KernelFn k : all_kernels()) {
        for (std::uint64_t n : {0u, 2u, 16u}) {
            double t = k(n);
            EXPECT_EQ(kernel_end.i, n);
            double extra = (k == op_nop && n == 0) ? 1.0 : 0.0;
            EXPECT_GE(t, extra);
            EXPECT_LT(t, extra + 0.5);
        }
    }
}

TEST(Kernels, ZeroIterations)
{
    EXPECT_GE(op_nop(0), 1.0);  // no test: seconds + (i == 0)
    EXPECT_LT(op_nop(0), 1.5);
    struct Case {
        KernelFn k;
        double fold;
    };
    const Case cases[] = {
        {op_int_inc, 0.0},  // 8 * -2^31 wraps to 0
        {op_int_add, 8.0},   {op_int_mul, 152.0}, {op_flt_inc, std::fabs(8 * static_cast<float>(PI))},
        {op_dbl_inc, 8 * E}, {op_dbl_sqrt, 0.0},  // results start at 0: nothing unset is read
        {op_dbl_cos, 24.0},  {op_sprintf, 0.0},   // the eight zeroed last bytes
    };
    for (const Case &c : cases) {
        double t = c.k(0);
        EXPECT_EQ(kernel_end.i, 0u);
        EXPECT_NEAR(kernel_end.fold, c.fold, 1e-5);
        EXPECT_LT(t, 0.5);  // the guard did not fire
    }
}

static void expect_pairs(double first, double second)
{
    const double *v = kernel_end.v;
    for (int p = 0; p < 8; p += 2) {
        EXPECT_EQ(v[p], first) << "variable "
                               << "aceg"[p / 2];
        EXPECT_EQ(v[p + 1], second) << "variable "
                                    << "bdfh"[p / 2];
    }
}

static void expect_all(double value)
{
    for (int k = 0; k < 8; k++)
        EXPECT_EQ(kernel_end.v[k], value) << "variable "
                                          << "abcdefgh"[k];
}


static void expect_all_near(double value)
{
    for (int k = 0; k < 8; k++)
        EXPECT_DOUBLE_EQ(kernel_end.v[k], value) << "variable "
                                                 << "abcdefgh"[k];
}

// a = f(b), b = f(a + a), both from start, for n = 1, 2, 3.
static void expect_chain(KernelFn k, double (*f)(double), double start)
{
    double a = start, b = start;
    for (std::uint64_t n = 1; n <= 3; n++) {
        a = f(b);
        b = f(a + a);
        k(n);
        expect_pairs(a, b);
    }
}

// What each row's loop leaves behind, keyed by its kernel. Every row of the
// operation list must have its case here: a row without one is a failing
// test (EndValues below), not a skipped one. A kernel with loop forms
// (FP_ROW) is checked in each form this processor runs, so its case takes
// the kernel to call.
struct EndCase {
    KernelFn kernel;
    void (*check)(KernelFn k);
};

static const EndCase END_CASES[] = {
    // start -2^31: n increments wrap nothing until 2^31 of them
    {op_int_inc, [](KernelFn k) {
         k(16);
         expect_all(-2147483648.0 + 16);
     }},
    // a doubles from 1: 2^31 after 16 iterations, 0 after 17
    {op_int_add, [](KernelFn k) {
         const double MIN_INT = -2147483648.0;
         k(1);
         expect_pairs(2, 4);
         k(16);
         expect_pairs(MIN_INT, 0);
         k(17);
         expect_all(0);
         EXPECT_EQ(kernel_end.fold, 0);
     }},
    // 19 squared and squared again, wrapping modulo 2^32, down to 1
    {op_int_mul, [](KernelFn k) {
         k(1);
         expect_pairs(361, 130321);  // 19^2, 19^4
         k(2);
         expect_pairs(static_cast<std::int32_t>(130321u * 130321u),
                      static_cast<std::int32_t>(130321u * 130321u * 130321u * 130321u));
         k(16);
         expect_all(1);
         EXPECT_EQ(kernel_end.fold, 8);
     }},
    // pi reaches 2^24 after 2^24 - 3 steps, then stays: float's rounding
    {op_flt_inc, [](KernelFn k) {
         k(1u << 24);
         expect_all(16777216.0);
         EXPECT_EQ(kernel_end.fold, 134217728.0);  // 2^27
     }},
    // the add and mul kernels hold their equilibrium bit for bit
    {op_flt_add, [](KernelFn k) {
         const float e = std::exp(1.0);
         const float two_e = e + e;
         for (std::uint64_t n : {1u, 2u, 1000u}) {
             k(n);
             expect_pairs(two_e, e);
             float fold = two_e + e + two_e + e + two_e + e + two_e + e;
             EXPECT_EQ(kernel_end.fold, fold);
         }
     }},
    {op_flt_mul, [](KernelFn k) {
         const float e = std::exp(1.0);
         for (std::uint64_t n : {1u, 2u, 1000u}) {
             k(n);
             expect_pairs(e * e, e);
         }
     }},
    {op_dbl_inc, [](KernelFn k) {
         double x = E;
         for (int step = 0; step < 100000; step++)
             x = x + 1;
         k(100000);
         expect_all(x);
     }},
    {op_dbl_add, [](KernelFn k) {
         for (std::uint64_t n : {1u, 2u, 1000u}) {
             k(n);
             expect_pairs(E + E, E);
             EXPECT_NEAR(kernel_end.fold, 12 * E, 1e-12);
         }
     }},
    {op_dbl_mul, [](KernelFn k) {
         for (std::uint64_t n : {1u, 2u, 1000u}) {
             k(n);
             expect_pairs(7.3890560989306495, E);
             EXPECT_NEAR(kernel_end.fold, 4 * (E * E + E), 1e-12);
         }
     }},
    // independent calls on one argument all give the same result
    {op_dbl_sqrt, [](KernelFn k) {
         k(2);
         expect_all_near(std::sqrt(TEN_PI));
         k(3);
         EXPECT_NEAR(kernel_end.v[0], 5.604991, 1e-6);
     }},
    {op_dbl_log, [](KernelFn k) {
         k(2);
         expect_all_near(std::log(TEN_PI));
     }},
    {op_dbl_exp, [](KernelFn k) {
         k(2);
         expect_all_near(std::exp(std::log(TEN_PI)));
     }},
    // chains follow their own results: a = f(b), b = f(a + a)
    {op_dbl_sin, [](KernelFn k) {
         expect_chain(k, [](double x) { return std::sin(x); }, E);
         k(1);
         EXPECT_NEAR(kernel_end.v[0], 0.410781, 1e-6);
         EXPECT_NEAR(kernel_end.v[1], 0.732211, 1e-6);
     }},
    {op_dbl_cos, [](KernelFn k) {
         expect_chain(k, [](double x) { return std::cos(x); }, 3.0);
         k(1);
         EXPECT_NEAR(kernel_end.v[0], -0.989992, 1e-6);
         EXPECT_NEAR(kernel_end.v[1], -0.397865, 1e-6);
     }},
    // eight buffers hold the last text, their last bytes never written
    {op_sprintf, [](KernelFn k) {
         k(2);
         for (int s = 0; s < 8; s++) {
             EXPECT_STREQ(sprintf_end[s], "x=31.4159, i=1\n");
             EXPECT_EQ(sprintf_end[s][31], 0);
         }
         EXPECT_EQ(kernel_end.fold, 0);
     }},
};

static const EndCase *end_case(KernelFn kernel)
{
    for (const EndCase &c : END_CASES)
        if (c.kernel == kernel)
            return &c;
    return nullptr;
}

// One case per row of the operation list, named after its kernel.
class EndValues : public testing::TestWithParam<int> {};

TEST_P(EndValues, OfTheRow)
{
    const Op &row = OPS[GetParam()];
    const EndCase *c = end_case(row.kernel);
    ASSERT_NE(c, nullptr) << "no end-value case for the row \"" << row.label << "\" (" << row.name
                          << "): add one to END_CASES";
    bool has_forms = false;
    for (int k = 0; k < N_FP; k++)
        has_forms = has_forms || CHOSEN[k] == row.kernel;
    if (!has_forms) {
        c->check(row.kernel);
        return;
    }
    for (const FpForm &form : fp_forms()) {
        SCOPED_TRACE(form.name);
        c->check(in_form(form, row.kernel));
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, EndValues, testing::Range(0, N_OPS),
                         [](const testing::TestParamInfo<int> &info) { return std::string(OPS[info.param].name); });

// 2^28 increments leave each variable at -2^31 + 2^28; the eight add up to
// -2^31 modulo 2^32, whose two's-complement absolute value is itself: the
// guard's test holds, yet adds nothing because i is not 0. The kernel's
// seconds are measured on the same processor-time clock as the whole call,
// so they cannot exceed it, however slow the machine; with the guard's 1
// added they would by a second.
TEST(IntKernels, GuardFiresOnMinusTwoToThe31WithoutChangingTheSeconds)
{
    std::clock_t c0 = std::clock();
    double t = op_int_inc(1u << 28);
    double whole = double(std::clock() - c0) / CLOCKS_PER_SEC;
    expect_all(-2147483648.0 + 268435456.0);
    EXPECT_EQ(kernel_end.fold, -2147483648.0);
    EXPECT_LE(t, whole + 0.01);
}

TEST(IntKernels, TwoToThe31IncrementsEndAtZero)
{
    op_int_inc(0x80000000u);
    EXPECT_EQ(kernel_end.i, 0x80000000u);
    expect_all(0);
    EXPECT_EQ(kernel_end.fold, 0);
}

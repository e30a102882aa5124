// The kernels' end values, read from kernel_end after a call: the working
// variables as the loop left them and the guard's fold.
#include "../profiler/opcost.h"
#include "probe.h"
#include "../common/loops.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>
#include <ctime>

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

TEST(IntKernels, WrapModuloTwoToThe32)
{
    const double MIN_INT = -2147483648.0;
    op_int_add(1);
    expect_pairs(2, 4);
    op_int_add(16);
    expect_pairs(MIN_INT, 0);
    op_int_add(17);
    expect_all(0);
    EXPECT_EQ(kernel_end.fold, 0);

    op_int_mul(1);
    expect_pairs(361, 130321);  // 19^2, 19^4
    op_int_mul(2);
    expect_pairs(static_cast<std::int32_t>(130321u * 130321u),
                 static_cast<std::int32_t>(130321u * 130321u * 130321u * 130321u));
    op_int_mul(16);
    expect_all(1);
    EXPECT_EQ(kernel_end.fold, 8);
}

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

TEST(FloatKernels, AddAndMulHoldTheirEquilibriumBitForBit)
{
    const float e = std::exp(1.0);
    const float two_e = e + e;
    const float e_sq = e * e;
    for (const FpForm &form : fp_forms()) {
        SCOPED_TRACE(form.name);
        for (std::uint64_t n : {1u, 2u, 1000u}) {
            in_form(form, op_flt_add)(n);
            expect_pairs(two_e, e);
            float fold = two_e + e + two_e + e + two_e + e + two_e + e;
            EXPECT_EQ(kernel_end.fold, fold);
            in_form(form, op_flt_mul)(n);
            expect_pairs(e_sq, e);
            in_form(form, op_dbl_add)(n);
            expect_pairs(E + E, E);
            EXPECT_NEAR(kernel_end.fold, 12 * E, 1e-12);
            in_form(form, op_dbl_mul)(n);
            expect_pairs(7.3890560989306495, E);
            EXPECT_NEAR(kernel_end.fold, 4 * (E * E + E), 1e-12);
        }
    }
}

TEST(FloatKernels, IncrementsRoundAsTheirType)
{
    double x = E;
    for (int k = 0; k < 100000; k++)
        x = x + 1;
    for (const FpForm &form : fp_forms()) {
        SCOPED_TRACE(form.name);
        in_form(form, op_flt_inc)(1u << 24);  // pi reaches 2^24 after 2^24 - 3 steps, then stays
        expect_all(16777216.0);
        EXPECT_EQ(kernel_end.fold, 134217728.0);  // 2^27
        in_form(form, op_dbl_inc)(100000);
        expect_all(x);
    }
}

TEST(MathKernels, IndependentCallsAllGiveTheSameResult)
{
    struct Case {
        KernelFn k;
        double value;
    };
    const Case cases[] = {
        {op_dbl_sqrt, std::sqrt(TEN_PI)},
        {op_dbl_log, std::log(TEN_PI)},
        {op_dbl_exp, std::exp(std::log(TEN_PI))},
    };
    for (const Case &c : cases) {
        c.k(2);
        for (int v = 0; v < 8; v++)
            EXPECT_DOUBLE_EQ(kernel_end.v[v], c.value);
    }
    op_dbl_sqrt(3);
    EXPECT_NEAR(kernel_end.v[0], 5.604991, 1e-6);
}

TEST(MathKernels, ChainsFollowTheirOwnResults)
{
    struct Case {
        KernelFn k;
        double (*f)(double);
        double start;
    };
    const Case cases[] = {
        {op_dbl_sin, [](double x) { return std::sin(x); }, E},
        {op_dbl_cos, [](double x) { return std::cos(x); }, 3.0},
    };
    for (const Case &c : cases) {
        double a = c.start, b = c.start;
        for (std::uint64_t n = 1; n <= 3; n++) {
            a = c.f(b);
            b = c.f(a + a);
            c.k(n);
            expect_pairs(a, b);
        }
    }
    op_dbl_sin(1);
    EXPECT_NEAR(kernel_end.v[0], 0.410781, 1e-6);
    EXPECT_NEAR(kernel_end.v[1], 0.732211, 1e-6);
    op_dbl_cos(1);
    EXPECT_NEAR(kernel_end.v[0], -0.989992, 1e-6);
    EXPECT_NEAR(kernel_end.v[1], -0.397865, 1e-6);
}

TEST(SprintfKernel, EightBuffersHoldTheLastText)
{
    op_sprintf(2);
    for (int s = 0; s < 8; s++) {
        EXPECT_STREQ(sprintf_end[s], "x=31.4159, i=1\n");
        EXPECT_EQ(sprintf_end[s][31], 0);
    }
    EXPECT_EQ(kernel_end.fold, 0);
}

// The profiler's run with fake kernels, and the operation list it runs.
#include "../profiler/opcost.h"
#include "child.h"

#include <gtest/gtest.h>

#include <cstdio>

// Fake kernel K prints its call and returns the next of its scripted
// seconds (1.0 once the script is used up). Kernel 0 stands in for op_nop:
// its first measurement needs n = 4, its second is accepted at n = 2 and
// takes longer, so the two calibration figures differ.
static const double SCRIPT[4][3] = {
    {0.25, 0.5, 0.75},
    {1.0},
    {2.0},
    {3.0},
};
static int calls[4];

template <int K>
static double fake(std::uint64_t n)
{
    std::printf("kernel %d, n = %llu\n", K, static_cast<unsigned long long>(n));
    return calls[K] < 3 ? SCRIPT[K][calls[K]++] : 1.0;
}

static const Op FAKE_OPS[] = {
    {"first", fake<1>},
    {"second", fake<2>},
    {"third", fake<3>},
};

// Every figure is t / n * 1.25e8: the first calibration 0.5 s / 4, the
// second 0.75 s / 2, the operations 1, 2 and 3 s / 2. In opcost2 each later
// figure has the first calibration's 1.5625e7 taken off; in opcost21 nothing.
static const char CALIBRATED[] =
    "Opcost, v 2.0\n"
    "Nanoseconds per elementary operation, eight per loop iteration\n"
    "\n"
    "kernel 0, n = 2\n"
    "kernel 0, n = 4\n"
    "nop (uncomp)    1.5625e+07 nanoseconds\n"
    "All times that follow are compensated for 'nop'\n"
    "kernel 0, n = 2\n"
    "nop             3.125e+07 nanoseconds\n"
    "kernel 1, n = 2\n"
    "first           4.6875e+07 nanoseconds\n"
    "kernel 2, n = 2\n"
    "second          1.09375e+08 nanoseconds\n"
    "kernel 3, n = 2\n"
    "third           1.71875e+08 nanoseconds\n"
    "returned 0\n";

static const char PLAIN[] =
    "Opcost, v 2.1\n"
    "Nanoseconds per elementary operation, eight per loop iteration\n"
    "\n"
    "kernel 1, n = 2\n"
    "first           6.25e+07 nanoseconds\n"
    "kernel 2, n = 2\n"
    "second          1.25e+08 nanoseconds\n"
    "kernel 3, n = 2\n"
    "third           1.875e+08 nanoseconds\n"
    "returned 0\n";

TEST(RunProfiler, EachLabelWithItsKernelAndTheFirstCalibrationSubtracted)
{
    ChildResult r = run_child([] {
        nop_ns = 0.0;  // as at program start
        int status = run_profiler(fake<0>, FAKE_OPS, 3);
        std::printf("returned %d\n", status);
    });
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, OPCOST_VERSION == 20 ? CALIBRATED : PLAIN);
    EXPECT_EQ(r.err, "");
}

// The labels of the report and the kernels behind them; the kernel tests
// call the kernels by these names.
TEST(Operations, EachLabelRunsItsOwnKernel)
{
    const Op want[] = {
        {"int++", op_int_inc},          {"int=int+int", op_int_add},
        {"int=int*int", op_int_mul},    {"flt++", op_flt_inc},
        {"flt=flt+flt", op_flt_add},    {"flt=flt*flt", op_flt_mul},
        {"dbl++", op_dbl_inc},          {"dbl=dbl+dbl", op_dbl_add},
        {"dbl=dbl*dbl", op_dbl_mul},    {"dbl=sqrt(dbl)", op_dbl_sqrt},
        {"dbl=log(dbl)", op_dbl_log},   {"dbl=exp(dbl)", op_dbl_exp},
        {"dbl=sin(dbl)", op_dbl_sin},   {"dbl=cos(dbl)", op_dbl_cos},
        {"sprintf", op_sprintf},
    };
    ASSERT_EQ(N_OPS, 15);
    for (int r = 0; r < N_OPS; r++) {
        EXPECT_STREQ(OPS[r].label, want[r].label) << "row " << r + 1;
        EXPECT_EQ(OPS[r].kernel, want[r].kernel) << want[r].label;
    }
}

// The profiler's run with fake kernels, and the operation list it runs.
#include "../profiler/opcost.h"
#include "../common/count_search.h"
#include "child.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <cstring>
#include <string>

// Fake kernel K prints its call and returns the next of its scripted
// seconds (1.0 once the script is used up). Each accepted run, n = 4, comes
// after a run of n = 2 that predicts it, and a run of n = 4 confirms it.
// Kernel 0 stands in for op_nop: its first accepted run has a jump of 0.2 s
// in it (0.7 s, within 1.5 times its prediction), which the confirmation
// shows and a third run replaces, so the compensation is the true 0.5 s;
// its second measurement takes longer than its first, so the two
// calibration figures differ.
static const double SCRIPT[4][7] = {
    {0.25, 0.7, 0.5, 0.5, 0.375, 0.75, 0.75},
    {0.3, 0.6, 0.6},
    {0.4, 0.8, 0.8},
    {0.45, 0.9, 0.9},
};
static int calls[4];

template <int K>
static double fake(std::uint64_t n)
{
    std::printf("kernel %d, n = %llu\n", K, static_cast<unsigned long long>(n));
    double t = calls[K] < 7 ? SCRIPT[K][calls[K]] : 0.0;
    calls[K]++;
    return t > 0 ? t : 1.0;
}

// The clock that judges each run: every reading 100 s after the last, so
// that every scripted run fits between the two around it.
static std::clock_t roomy_clock()
{
    static long now = 0;
    now += 100L * CLOCKS_PER_SEC;
    return static_cast<std::clock_t>(now);
}

static const Op FAKE_OPS[] = {
    {"first", fake<1>, "fake<1>"},
    {"second", fake<2>, "fake<2>"},
    {"third", fake<3>, "fake<3>"},
};

// Every figure is t / n * 1.25e8: the first calibration 0.5 s / 4, the
// second 0.75 s / 4, the operations 0.6, 0.8 and 0.9 s / 4. In opcost2 each
// later figure has the first calibration's 1.5625e7 taken off; in opcost21
// nothing.
static const char CALIBRATED[] =
    "Opcost, v 2.0\n"
    "Nanoseconds per elementary operation, eight per loop iteration\n"
    "\n"
    "kernel 0, n = 2\n"
    "kernel 0, n = 4\n"
    "kernel 0, n = 4\n"
    "kernel 0, n = 4\n"
    "nop (uncomp)    1.5625e+07 nanoseconds\n"
    "All times that follow are compensated for 'nop'\n"
    "kernel 0, n = 2\n"
    "kernel 0, n = 4\n"
    "kernel 0, n = 4\n"
    "nop             7.8125e+06 nanoseconds\n"
    "kernel 1, n = 2\n"
    "kernel 1, n = 4\n"
    "kernel 1, n = 4\n"
    "first           3.125e+06 nanoseconds\n"
    "kernel 2, n = 2\n"
    "kernel 2, n = 4\n"
    "kernel 2, n = 4\n"
    "second          9.375e+06 nanoseconds\n"
    "kernel 3, n = 2\n"
    "kernel 3, n = 4\n"
    "kernel 3, n = 4\n"
    "third           1.25e+07 nanoseconds\n"
    "returned 0\n";

static const char PLAIN[] =
    "Opcost, v 2.1\n"
    "Nanoseconds per elementary operation, eight per loop iteration\n"
    "\n"
    "kernel 1, n = 2\n"
    "kernel 1, n = 4\n"
    "kernel 1, n = 4\n"
    "first           1.875e+07 nanoseconds\n"
    "kernel 2, n = 2\n"
    "kernel 2, n = 4\n"
    "kernel 2, n = 4\n"
    "second           2.5e+07 nanoseconds\n"
    "kernel 3, n = 2\n"
    "kernel 3, n = 4\n"
    "kernel 3, n = 4\n"
    "third           2.8125e+07 nanoseconds\n"
    "returned 0\n";

TEST(RunProfiler, EachLabelWithItsKernelAndTheFirstCalibrationSubtracted)
{
    ChildResult r = run_child([] {
        nop_ns = 0.0;  // as at program start
        run_clock = roomy_clock;  // and a millisecond tick, on any machine
        set_clock_tick(0.001);
        int status = run_profiler(fake<0>, FAKE_OPS, 3);
        std::printf("returned %d\n", status);
    });
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, OPCOST_VERSION == 20 ? CALIBRATED : PLAIN);
    EXPECT_EQ(r.err, "");
}

// Each label runs the kernel its operation names: "T++" op_T_inc,
// "T=T+T" op_T_add (likewise - sub, * mul, / div), "dbl=f(dbl)" op_dbl_f,
// "sprintf" op_sprintf. The labels are distinct and fit the report's field; int runs
// first, then float, then double, whose library calls start with sqrt, and
// sprintf last.
static std::string kernel_for(const std::string &label)
{
    if (label == "sprintf")
        return "op_sprintf";
    std::string t = label.substr(0, 3);
    if (label == t + "++")
        return "op_" + t + "_inc";
    const char *const arithmetic[][2] = {{"+", "add"}, {"-", "sub"}, {"*", "mul"}, {"/", "div"}};
    for (const auto &a : arithmetic)
        if (label == t + "=" + t + a[0] + t)
            return "op_" + t + "_" + a[1];
    std::size_t open = label.find('(');
    if (t == "dbl" && label.compare(0, 4, "dbl=") == 0 && open != std::string::npos &&
        label.compare(open, std::string::npos, "(dbl)") == 0)
        return "op_dbl_" + label.substr(4, open - 4);
    return "?";
}

TEST(Operations, EachLabelRunsTheKernelItNames)
{
    std::string order;
    const char *first_call = nullptr;
    for (int r = 0; r < N_OPS; r++) {
        const Op &op = OPS[r];
        EXPECT_EQ(kernel_for(op.label), op.name) << "row " << r + 1;
        EXPECT_LE(std::strlen(op.label), 13u) << op.label;
        for (int q = 0; q < r; q++) {
            EXPECT_STRNE(OPS[q].label, op.label);
            EXPECT_NE(OPS[q].kernel, op.kernel) << op.label;
        }
        if (!first_call && std::strchr(op.label, '('))
            first_call = op.label;
        std::string t = std::string(op.label).substr(0, 3);
        if (order.empty() || order.compare(order.size() - 3, 3, t) != 0)
            order += t;
    }
    EXPECT_EQ(order, "intfltdblspr");           // int, float, double, then sprintf
    EXPECT_STREQ(first_call, "dbl=sqrt(dbl)");  // first of the library calls
}

// time_func driven by fake kernels that return chosen seconds.
#include "../profiler/opcost.h"
#include "child.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

static std::vector<std::uint32_t> calls;
static std::vector<double> script;  // seconds for the 1st, 2nd, ... call

static double scripted(std::uint32_t n)
{
    double t = calls.size() < script.size() ? script[calls.size()] : 0.0;
    calls.push_back(n);
    return t;
}

static void print_calls()
{
    std::printf("calls");
    for (std::uint32_t n : calls)
        std::printf(" %u", n);
    std::printf("\n");
}

static ChildResult time_scripted(std::vector<double> seconds, double nop)
{
    return run_child([&] {
        calls.clear();
        script = seconds;
        nop_ns = nop;
        double ns = time_func(scripted, "op");
        print_calls();
        std::printf("returned %.17g\n", ns);
    });
}

TEST(TimeFunc, StopsAtTheFirstRunOfHalfASecond)
{
    struct Case {
        std::vector<double> seconds;
        const char *calls;
    };
    const Case cases[] = {
        {{0.5}, "calls 2"},
        {{2.0}, "calls 2"},
        {{0.499, 0.5}, "calls 2 4"},
        {{0.1, 0.2, 0.499, 0.75}, "calls 2 4 8 16"},
    };
    for (const Case &c : cases) {
        ChildResult r = time_scripted(c.seconds, 0.0);
        ASSERT_EQ(r.status, 0);
        std::vector<std::string> lines = split_lines(r.out);
        ASSERT_EQ(lines.size(), 3u) << r.out;
        EXPECT_EQ(lines[1], c.calls);
    }
}

TEST(TimeFunc, FigureIsSecondsPerOperationLessNopNs)
{
    struct Case {
        std::vector<double> seconds;
        double nop;
        double expected;
        const char *line;
    };
    const Case cases[] = {
        // 0.5 s / 2 iterations / 8 operations
        {{0.5}, 0.0, 0.5 / 2 * 1.25e8, "op              3.125e+07 nanoseconds"},
        {{0.5}, 1e7, 0.5 / 2 * 1.25e8 - 1e7,
         "op              2.125e+07 nanoseconds"},
        {{0.0, 0.6}, 75000000.0, 0.6 / 4 * 1.25e8 - 75000000.0,
         "op              -5.625e+07 nanoseconds"},
    };
    for (const Case &c : cases) {
        ChildResult r = time_scripted(c.seconds, c.nop);
        ASSERT_EQ(r.status, 0);
        std::vector<std::string> lines = split_lines(r.out);
        ASSERT_EQ(lines.size(), 3u) << r.out;
        EXPECT_EQ(lines[0], c.line);
        char want[64];
        std::snprintf(want, sizeof want, "returned %.17g", c.expected);
        EXPECT_EQ(lines[2], want);
    }
}

TEST(TimeFunc, CountOfTwoToThe31IsPositive)
{
    std::vector<double> seconds(31, 0.0);
    seconds[30] = 1.0;  // the 31st call, n = 2^31
    ChildResult r = time_scripted(seconds, 0.0);
    ASSERT_EQ(r.status, 0);
    std::vector<std::string> lines = split_lines(r.out);
    ASSERT_EQ(lines.size(), 3u);
    char want[64];
    std::snprintf(want, sizeof want, "returned %.17g",
                  1.0 / 2147483648.0 * 1.25e8);
    EXPECT_EQ(lines[2], want);
    EXPECT_EQ(lines[0], "op              0.0582077 nanoseconds");
}

TEST(TimeFunc, GivesUpAfterThirtyOneShortRuns)
{
    ChildResult r = run_child([] {
        calls.clear();
        script.clear();
        std::atexit(print_calls);
        time_func(scripted, "op");
        std::printf("returned\n");
    });
    EXPECT_EQ(r.status, 1);
    std::string want = "time_func: n too large\ncalls";
    for (int k = 1; k <= 31; k++) {
        want += ' ';
        want += std::to_string(1ull << k);
    }
    EXPECT_EQ(r.out, want + "\n");
    EXPECT_EQ(r.err, "");
}

TEST(PrintResult, LabelFieldAndFigureField)
{
    struct Case {
        const char *label;
        double ns;
        const char *line;
    };
    const Case cases[] = {
        {"dbl=sqrt(dbl)", 2.5, "dbl=sqrt(dbl)        2.5 nanoseconds\n"},
        {"int++", 0.0877, "int++             0.0877 nanoseconds\n"},
        {"nop", -0.00123, "nop             -0.00123 nanoseconds\n"},
        {"sprintf", 227.56, "sprintf           227.56 nanoseconds\n"},
        {"a 16-char label!", 1, "a 16-char label!        1 nanoseconds\n"},
    };
    for (const Case &c : cases) {
        ChildResult r = run_child([&] { print_result(c.label, c.ns); });
        EXPECT_EQ(r.out, c.line);
    }
}

// The built programs run whole; every line of their reports is checked.
#include "child.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

static const char *const OP_LABELS[] = {
    "int++",        "int=int+int",   "int=int*int",  "flt++",
    "flt=flt+flt",  "flt=flt*flt",   "dbl++",        "dbl=dbl+dbl",
    "dbl=dbl*dbl",  "dbl=sqrt(dbl)", "dbl=log(dbl)", "dbl=exp(dbl)",
    "dbl=sin(dbl)", "dbl=cos(dbl)",  "sprintf",
};

static const char NOTICE[] =
    "Nanoseconds per elementary operation, eight per loop iteration";

// "%-15s %8g nanoseconds": the label padded to 15, a blank, the figure
// right-justified in at least 8 characters. Returns the figure.
static double result_figure(const std::string &line, const std::string &label)
{
    std::string field = label + std::string(15 - label.size(), ' ') + ' ';
    const std::string tail = " nanoseconds";
    EXPECT_EQ(line.compare(0, field.size(), field), 0) << line;
    EXPECT_GT(line.size(), field.size() + tail.size());
    EXPECT_EQ(line.compare(line.size() - tail.size(), tail.size(), tail), 0)
        << line;
    std::string fig = line.substr(field.size(),
                                  line.size() - field.size() - tail.size());
    EXPECT_GE(fig.size(), 8u) << line;
    if (fig.size() > 8) {
        EXPECT_NE(fig[0], ' ') << line;
    }
    const char *start = fig.c_str();
    char *end = nullptr;
    double v = std::strtod(start, &end);
    EXPECT_EQ(*end, '\0') << "not a plain %g figure: " << line;
    EXPECT_TRUE(std::isfinite(v)) << line;
    return v;
}

static void check_profiler(const ChildResult &r, bool calibrated)
{
    ASSERT_EQ(r.status, 0) << r.out;
    ASSERT_FALSE(r.out.empty());
    EXPECT_EQ(r.out.back(), '\n');
    std::vector<std::string> lines = split_lines(r.out);
    ASSERT_EQ(lines.size(), calibrated ? 21u : 18u) << r.out;
    EXPECT_EQ(lines[0], calibrated ? "Opcost, v 2.0" : "Opcost, v 2.1");
    EXPECT_EQ(lines[1], NOTICE);
    EXPECT_EQ(lines[2], "");
    size_t at = 3;
    if (calibrated) {
        EXPECT_GT(result_figure(lines[3], "nop (uncomp)"), 0.0);
        EXPECT_EQ(lines[4], "All times that follow are compensated for 'nop'");
        result_figure(lines[5], "nop");  // may be 0 or negative
        at = 6;
    }
    for (const char *label : OP_LABELS) {
        double ns = result_figure(lines[at++], label);
        if (!calibrated) {
            EXPECT_GT(ns, 0.0) << label;
        }
    }
    if (!calibrated) {
        EXPECT_EQ(r.out.find("nop"), std::string::npos);
    }
}

TEST(Opcost2, FullReport)
{
    check_profiler(run_program(OPCOST2_EXE, {OPCOST2_EXE}), true);
}

TEST(Opcost2, FullReportWithArguments)
{
    check_profiler(run_program(OPCOST2_EXE, {OPCOST2_EXE, "-h", "--version",
                                             "", "x y", "\xff\xfe"}),
                   true);
}

TEST(Opcost21, FullReport)
{
    check_profiler(run_program(OPCOST21_EXE, {OPCOST21_EXE}), false);
}

TEST(Opcost21, FullReportWithArguments)
{
    check_profiler(run_program(OPCOST21_EXE, {OPCOST21_EXE, "1", "2", "3"}),
                   false);
}

// "label%g rest": the figure between a fixed label and a fixed tail.
static double figure_between(const std::string &line, const std::string &label,
                             const std::string &tail)
{
    EXPECT_EQ(line.compare(0, label.size(), label), 0) << line;
    EXPECT_GE(line.size(), label.size() + tail.size() + 1) << line;
    if (line.size() < label.size() + tail.size() + 1)
        return NAN;
    EXPECT_EQ(line.compare(line.size() - tail.size(), tail.size(), tail), 0)
        << line;
    std::string fig =
        line.substr(label.size(), line.size() - label.size() - tail.size());
    char *end = nullptr;
    double v = std::strtod(fig.c_str(), &end);
    EXPECT_TRUE(*end == '\0' && fig[0] != ' ') << "not a plain %g: " << line;
    return v;
}

// %g keeps six significant digits: a figure computed from printed ones
// agrees to about 1e-5.
static void expect_close(double printed, double derived)
{
    EXPECT_NEAR(printed, derived, 2e-5 * std::fabs(derived));
}

static void check_matsweep(const ChildResult &r)
{
    ASSERT_EQ(r.status, 0) << r.out;
    std::vector<std::string> lines = split_lines(r.out);
    ASSERT_EQ(lines.size(), 8u) << r.out;
    EXPECT_EQ(lines[0], "Summing a 1024x1024 matrix by row and by column");
    double niter = figure_between(lines[1], "# iterations: ", "");
    double t_r = figure_between(lines[2], "t_r:      ", " seconds");
    double t_c = figure_between(lines[3], "t_c:      ", " seconds");
    double c_r = figure_between(lines[4], "t_c/t_r:  ", "");
    double r_c = figure_between(lines[5], "t_r/t_c:  ", "");
    double ns_r = figure_between(lines[6], "t_r: ", " nanoseconds per element");
    double ns_c = figure_between(lines[7], "t_c: ", " nanoseconds per element");

    // a power of two from 2 to 2^30, whose row series took about a second
    EXPECT_GE(niter, 2);
    EXPECT_LE(niter, 1 << 30);
    EXPECT_EQ(std::exp2(std::round(std::log2(niter))), niter);
    EXPECT_GT(t_r, 0.5);
    EXPECT_GT(t_c, 0.0);
    expect_close(c_r, t_c / t_r);
    expect_close(r_c, t_r / t_c);
    expect_close(ns_r, t_r * 1e9 / niter / 1048576);
    expect_close(ns_c, t_c * 1e9 / niter / 1048576);
}

TEST(Matsweep, FullReport)
{
    check_matsweep(run_program(MATSWEEP_EXE, {MATSWEEP_EXE}));
}

TEST(Matsweep, FullReportWithArguments)
{
    check_matsweep(run_program(MATSWEEP_EXE, {MATSWEEP_EXE, "--rows", "7"}));
}

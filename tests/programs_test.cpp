// The built programs run whole; every line of their reports is checked.
#include "child.h"
#include "../profiler/operations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include <unistd.h>  // getpid, environ

// The report's labels, from the operation list the programs are built from.
#define OPCOST_LABEL(label, kernel, check) label,
static const char *const OP_LABELS[] = {OPERATIONS(OPCOST_LABEL)};
#undef OPCOST_LABEL
static const std::size_t N_LABELS = sizeof OP_LABELS / sizeof OP_LABELS[0];

static const char NOTICE[] = "Nanoseconds per elementary operation, eight per loop iteration";

// "%-15s %8g nanoseconds": the label padded to 15, a blank, the figure as
// %8g prints it. Returns the figure.
static double result_figure(const std::string &line, const std::string &label)
{
    std::string field = label + std::string(15 - label.size(), ' ') + ' ';
    double v = line_figure(line, field, " nanoseconds", 8);
    EXPECT_TRUE(std::isfinite(v)) << "not \"" << field << "%8g nanoseconds\": " << line;
    return v;
}

// The programs write text, and on Windows standard output is a text stream
// like any other: every line ends in "\r\n", the platform's line end, and
// no "\r" stands anywhere else. The checks read the lines without it.
static ChildResult as_text(ChildResult r)
{
#ifdef _WIN32
    std::string lf;
    for (std::size_t k = 0; k < r.out.size(); k++) {
        bool crlf = r.out[k] == '\r' && k + 1 < r.out.size() && r.out[k + 1] == '\n';
        if (crlf)
            continue;
        if (r.out[k] == '\r' || (r.out[k] == '\n' && (k == 0 || r.out[k - 1] != '\r'))) {
            ADD_FAILURE() << "not a \\r\\n line end at byte " << k << " of:\n" << r.out;
            return r;
        }
        lf += r.out[k];
    }
    r.out = lf;
#endif
    return r;
}

static void check_profiler(const ChildResult &run, bool calibrated)
{
    ChildResult r = as_text(run);
    EXPECT_EQ(r.err, "");
    ASSERT_EQ(r.status, 0) << r.out;
    ASSERT_FALSE(r.out.empty());
    EXPECT_EQ(r.out.back(), '\n');
    std::vector<std::string> lines = split_lines(r.out);
    // the banner's three lines, the calibration's three, a line per row
    ASSERT_EQ(lines.size(), 3 + (calibrated ? 3 : 0) + N_LABELS) << r.out;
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

// A hostile start changes nothing: no environment but a comma-decimal
// locale and a huge PATH, no standard input, a working directory nobody can
// write to, arguments of every kind.
#ifndef _WIN32
static Launch hostile()
{
    Launch how;
    how.own_env = true;
    how.env = {"LC_ALL=de_DE.UTF-8", "LANG=de_DE.UTF-8", "PATH=" + std::string(100000, '/')};
    how.close_stdin = true;
    how.cwd = "/proc";
    return how;
}

static const std::vector<std::string> odd_args(const char *program)
{
    return {program, "-h", "--version", "", "x y", "\xff\xfe", std::string(50000, 'a')};
}
#else
// Windows: the locale a program would take with setlocale(LC_ALL, "") is the
// user's, from the regional settings, not from the environment (under wine
// it is the Unix locale wine was started in: the build runs this test with
// LC_ALL=de_DE.UTF-8, tests/CMakeLists.txt); the locale variables are set in
// Windows' names all the same. A variable holds at most 32,767 characters,
// a whole command line too; the system directory is writable only by
// administrators (under wine, by whoever owns the prefix).
static std::string system_dir()
{
    const char *root = std::getenv("SystemRoot");
    return std::string(root ? root : "C:\\Windows") + "\\System32";
}

static Launch hostile()
{
    static const std::string cwd = system_dir();
    Launch how;
    how.own_env = true;
    how.env = {"LC_ALL=German_Germany.1252", "LANG=de-DE", "PATH=" + std::string(32000, '\\')};
    how.close_stdin = true;
    how.cwd = cwd.c_str();
    return how;
}

static const std::vector<std::string> odd_args(const char *program)
{
    return {program, "-h", "--version", "", "x y", "\xff\xfe", std::string(30000, 'a')};
}
#endif

// The hostile start tests the decimal point only where the machine has a
// locale that writes it as a comma. Returns why not, or "" if it has one.
#ifdef _WIN32
// On Windows, where the user's locale is what a program would adopt.
static std::string no_comma_decimal_locale()
{
    const char *user = std::setlocale(LC_ALL, "");
    std::string name = user ? user : "none";
    char buf[16];
    std::snprintf(buf, sizeof buf, "%g", 0.5);
    std::setlocale(LC_ALL, "C");
    if (std::string(buf) == "0,5")
        return "";
    return "the user's locale here (" + name + ") writes 0.5 as " + buf +
           " (under wine, start the test with LC_ALL=de_DE.UTF-8 and that locale installed)";
}
#else
static std::string no_comma_decimal_locale()
{
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8"))
        return "no de_DE.UTF-8 locale here (localedef -i de_DE -f UTF-8 de_DE.UTF-8 makes one)";
    char buf[16];
    std::snprintf(buf, sizeof buf, "%g", 0.5);
    std::setlocale(LC_ALL, "C");
    if (std::string(buf) == "0,5")
        return "";
    return std::string("de_DE.UTF-8 writes 0.5 as ") + buf;
}
#endif

// A processor many times as fast as this one, as the programs see it:
// clock() slowed (slow_clock.cpp) until the first row is out, so far that
// the first row's loop (the empty one in opcost2, int++ in opcost21) needs a
// count past 2^32 for its half second, and fast after it, so that the rest
// of the run costs a fraction of a plain one. Every row must still come out.
// A program linked statically cannot have clock() replaced, and is skipped.
// So are the programs of a build whose clock() cannot be replaced at all:
// the cases are compiled in every build, and say why they do not run.
#ifndef SLOW_CLOCK_LIB
#define SLOW_CLOCK_LIB ""
#define JUMP_CLOCK_LIB ""
#endif

// Why no clock() can be put in front of the programs' here, or nullptr
// where one can.
static const char *no_clock_replacement()
{
#if defined(_WIN32)
    return "a Windows program's clock() is the C runtime DLL's, which nothing can put a slowed one "
           "in front of as LD_PRELOAD does on Linux; the counts past 2^32 and the jumps are tested "
           "with scripted kernels in the harness tests";
#elif defined(PROGRAM_RUNNER)
    return "the programs run under an emulator (qemu-user), whose own loader would take a library "
           "put before the C library; the counts past 2^32 and the jumps are tested with scripted "
           "kernels in the harness tests";
#else
    return SLOW_CLOCK_LIB[0] ? nullptr : "this build has no library to put before the C library's clock()";
#endif
}

static bool has_dynamic_loader(const char *path)
{
    std::FILE *f = std::fopen(path, "rb");
    if (!f)
        return false;
    unsigned char h[64];
    bool found = false;
    if (std::fread(h, 1, sizeof h, f) == sizeof h && h[4] == 2) {  // 64-bit ELF
        std::uint64_t phoff;
        std::uint16_t phentsize, phnum;
        std::memcpy(&phoff, h + 0x20, 8);
        std::memcpy(&phentsize, h + 0x36, 2);
        std::memcpy(&phnum, h + 0x38, 2);
        for (unsigned k = 0; k < phnum && !found; k++) {
            std::uint32_t type = 0;
            if (std::fseek(f, static_cast<long>(phoff + k * phentsize), SEEK_SET) != 0 ||
                std::fread(&type, 4, 1, f) != 1)
                break;
            found = type == 3;  // PT_INTERP
        }
    }
    std::fclose(f);
    return found;
}

// The inherited environment, with lib put before the C library.
static Launch with_preload(const char *lib)
{
    Launch how;
    how.own_env = true;
    for (char **e = environ; *e; e++)
        how.env.push_back(*e);
    how.env.push_back(std::string("LD_PRELOAD=") + lib);
    return how;
}

static std::string profiler_name(const testing::TestParamInfo<const char *> &info)
{
    return info.index == 0 ? "opcost2" : "opcost21";
}

// The figure of the first row of a report: the line after the banner.
static double first_figure(const ChildResult &run)
{
    std::vector<std::string> lines = split_lines(as_text(run).out);
    return lines.size() > 3 && lines[3].size() > 16 ? std::strtod(lines[3].c_str() + 15, nullptr) : NAN;
}

// A run of n iterations is taken only if it lasts half a second, so a figure
// below this one (ns per operation, eight per iteration) was made with a
// count past 2^32.
static const double PAST_TWO_TO_THE_32 = 0.5 * 1.25e8 / 4294967296.0;

class FastProcessor : public testing::TestWithParam<const char *> {};

TEST_P(FastProcessor, FullReport)
{
    const char *exe = GetParam();
    if (const char *why = no_clock_replacement())
        GTEST_SKIP() << why;
    if (!has_dynamic_loader(exe))
        GTEST_SKIP() << exe << " is linked statically: its clock() cannot be replaced";
    bool calibrated = exe == std::string(OPCOST2_EXE);
    // The first row's cost on this machine, quickly: its line under a clock
    // eight times as fast, then the reader goes away.
    Launch probe = with_preload(SLOW_CLOCK_LIB);
    probe.env.push_back("OPCOST_CLOCK_RATE=8");
    probe.read_lines = 4;
    double real_ns = first_figure(run_program(exe, {exe}, probe)) / 8;
    ASSERT_GT(real_ns, 0.0) << "no first row";
    // Slowed so that the figure is two thirds of the bound, then, should
    // this run's loop be faster than the probe's, once more by as much.
    std::string seen = testing::TempDir() + "clock_seen." + std::to_string(getpid()) + (calibrated ? ".2" : ".21");
    double slower = 1.5 * real_ns / PAST_TWO_TO_THE_32;
    ChildResult run;
    for (int attempt = 0; attempt < 2; attempt++) {
        std::remove(seen.c_str());
        Launch how = with_preload(SLOW_CLOCK_LIB);
        how.env.push_back("OPCOST_CLOCK_SEEN=" + seen);
        how.env.push_back("OPCOST_CLOCK_RATE=" + std::to_string(1 / std::max(slower, 1.0)));
        how.env.push_back("OPCOST_CLOCK_RATE_AFTER=4:8");
        run = run_program(exe, {exe}, how);
        double figure = first_figure(run);
        std::printf("clock slowed %.3g-fold for the first row: %g ns\n", slower, figure);
        if (!(figure >= PAST_TWO_TO_THE_32))
            break;
        slower *= 1.5 * figure / PAST_TWO_TO_THE_32;
    }
    check_profiler(run, calibrated);
    EXPECT_LT(first_figure(run), PAST_TWO_TO_THE_32) << "the first row's count did not pass 2^32\n" << run.out;
    EXPECT_EQ(std::remove(seen.c_str()), 0) << "the programs' clock() was not the slowed one";
}

INSTANTIATE_TEST_SUITE_P(Opcost, FastProcessor, testing::Values(OPCOST2_EXE, OPCOST21_EXE),
                         profiler_name);

// Each row's time per operation as measured, before any compensation: the
// figure, plus opcost2's first calibration for the rows after it.
static std::vector<double> measured_figures(const ChildResult &run, bool calibrated)
{
    std::vector<std::string> lines = split_lines(as_text(run).out);
    std::vector<double> figures;
    double nop = 0;
    for (const std::string &line : lines) {
        if (line.size() < 16 || line.find(" nanoseconds") == std::string::npos)
            continue;
        double ns = std::strtod(line.c_str() + 15, nullptr);
        if (calibrated && figures.empty())
            nop = ns;
        else
            ns += nop;
        figures.push_back(ns);
    }
    return figures;
}

// A virtual machine's clock that jumps 0.6 s at three moments of the run
// (jump_clock.cpp, in front of the clock at four times its rate), each
// inside a short run of a search: the run each jump lands in is run
// again, and no row comes out as the jump (which made figures ten
// million times too large). Each row stays within a factor of three of an
// undisturbed run of the same program, and the three jumps were made.
class DisturbedClock : public testing::TestWithParam<const char *> {};

TEST_P(DisturbedClock, NoRowIsTheJump)
{
    const char *exe = GetParam();
    if (const char *why = no_clock_replacement())
        GTEST_SKIP() << why;
    if (!has_dynamic_loader(exe))
        GTEST_SKIP() << exe << " is linked statically: its clock() cannot be replaced";
    bool calibrated = exe == std::string(OPCOST2_EXE);
    // Both runs see a processor four times as slow, which costs them a
    // quarter of a plain run; the jumps come in the program's seconds.
    Launch slow = with_preload(SLOW_CLOCK_LIB);
    slow.env.push_back("OPCOST_CLOCK_RATE=4");
    ChildResult plain = run_program(exe, {exe}, slow);
    check_profiler(plain, calibrated);
    Launch how = with_preload((std::string(JUMP_CLOCK_LIB) + ":" + SLOW_CLOCK_LIB).c_str());
    how.env.push_back("OPCOST_CLOCK_RATE=4");
    how.env.push_back("OPCOST_CLOCK_JUMPS=0.02,4.3,9.7");
    how.env.push_back("OPCOST_CLOCK_JUMP_SHORT=1");
    std::string log = testing::TempDir() + "jumps." + std::to_string(getpid()) + (calibrated ? ".2" : ".21");
    std::remove(log.c_str());
    how.env.push_back("OPCOST_CLOCK_JUMP_LOG=" + log);
    ChildResult jumped = run_program(exe, {exe}, how);
    check_profiler(jumped, calibrated);
    std::ifstream told(log);
    int made = 0;
    for (std::string line; std::getline(told, line);)
        made++;
    EXPECT_EQ(made, 3) << "jumps made";
    std::remove(log.c_str());
    std::vector<double> want = measured_figures(plain, calibrated), got = measured_figures(jumped, calibrated);
    ASSERT_EQ(got.size(), want.size());
    for (size_t k = 0; k < want.size(); k++) {
        EXPECT_LT(got[k], 3 * want[k]) << "row " << k << "\n" << jumped.out;
        EXPECT_GT(got[k], want[k] / 3) << "row " << k << "\n" << jumped.out;
    }
}

INSTANTIATE_TEST_SUITE_P(Opcost, DisturbedClock, testing::Values(OPCOST2_EXE, OPCOST21_EXE),
                         profiler_name);
static void check_matsweep(const ChildResult &run);

// A clock that cannot be read: clock() always -1 (jump_clock.cpp). Every
// run measured 0 and the count doubled for ever; now each program ends
// after its banner, at once, with one line on standard error and status 71.
static const char CLOCK_FAILED[] = "clock() gave no valid time in 10 runs in a row: it returned -1 or went back\n";

TEST(AllPrograms, AClockThatAlwaysFailsEndsTheRun)
{
    if (const char *why = no_clock_replacement())
        GTEST_SKIP() << why;
    for (const char *exe : {OPCOST2_EXE, OPCOST21_EXE, MATSWEEP_EXE}) {
        SCOPED_TRACE(exe);
        if (!has_dynamic_loader(exe))
            GTEST_SKIP() << exe << " is linked statically: its clock() cannot be replaced";
        Launch how = with_preload(JUMP_CLOCK_LIB);
        how.env.push_back("OPCOST_CLOCK_FAILS=always");
        ChildResult r = run_program(exe, {exe}, how);
        EXPECT_EQ(r.status, 71);
        EXPECT_EQ(r.err, CLOCK_FAILED);
        std::vector<std::string> lines = split_lines(r.out);
        ASSERT_FALSE(lines.empty()) << r.out;
        EXPECT_EQ(lines.size(), exe == std::string(MATSWEEP_EXE) ? 1u : 3u) << r.out;
    }
}

// Readings that cannot be: clock() fails (-1) at two moments and steps back
// 2 s at six, in the program's seconds (the clock at eight times its rate,
// so that a run costs an eighth). matsweep printed "t_r: -2.08409 seconds"
// where a step fell in its row series; now each run with such a reading is
// run again, and every report is whole and positive.
TEST(AllPrograms, AReadingThatCannotBeIsNoFigure)
{
    if (const char *why = no_clock_replacement())
        GTEST_SKIP() << why;
    for (const char *exe : {OPCOST2_EXE, OPCOST21_EXE, MATSWEEP_EXE}) {
        SCOPED_TRACE(exe);
        if (!has_dynamic_loader(exe))
            GTEST_SKIP() << exe << " is linked statically: its clock() cannot be replaced";
        Launch how = with_preload((std::string(JUMP_CLOCK_LIB) + ":" + SLOW_CLOCK_LIB).c_str());
        how.env.push_back("OPCOST_CLOCK_RATE=8");
        how.env.push_back("OPCOST_CLOCK_FAILS=1.1,5.7");
        how.env.push_back("OPCOST_CLOCK_JUMPS=0.7,2.3,3.1,3.9,4.7,8.5");
        how.env.push_back("OPCOST_CLOCK_JUMP_SECONDS=-2");
        ChildResult r = run_program(exe, {exe}, how);
        if (exe == std::string(MATSWEEP_EXE)) {
            check_matsweep(r);
            continue;
        }
        bool calibrated = exe == std::string(OPCOST2_EXE);
        check_profiler(r, calibrated);
        if (calibrated) {
            for (double ns : measured_figures(r, calibrated)) {
                EXPECT_GT(ns, 0.0) << r.out;
            }
        }
    }
}

// "label%d": the count after a fixed label.
static long count_after(const std::string &line, const std::string &label)
{
    std::string text = line.compare(0, label.size(), label) == 0 ? line.substr(label.size()) : "";
    long v = std::strtol(text.c_str(), nullptr, 10);
    EXPECT_EQ(text, std::to_string(v)) << "not \"" << label << "%d\": " << line;
    return v;
}

// %g keeps six significant digits: a figure computed from printed ones
// agrees to about 1e-5.
static void expect_close(double printed, double derived)
{
    EXPECT_NEAR(printed, derived, 2e-5 * std::fabs(derived));
}

static void check_matsweep(const ChildResult &run)
{
    ChildResult r = as_text(run);
    EXPECT_EQ(r.err, "");
    ASSERT_EQ(r.status, 0) << r.out;
    std::vector<std::string> lines = split_lines(r.out);
    ASSERT_EQ(lines.size(), 8u) << r.out;
    EXPECT_EQ(lines[0], "Summing a 1024x1024 matrix by row and by column");
    long niter = count_after(lines[1], "# iterations: ");
    auto [t_r, t_c, c_r, r_c, ns_r, ns_c] = sweep_report(&lines[2]);
    const double figures[] = {t_r, t_c, c_r, r_c, ns_r, ns_c};
    for (int k = 0; k < 6; k++)  // each figure exactly as %g prints it
        EXPECT_FALSE(std::isnan(figures[k])) << lines[2 + k];

    // a power of two from 2 to 2^30, whose row series took about a second
    EXPECT_GE(niter, 2);
    EXPECT_LE(niter, 1 << 30);
    EXPECT_EQ(niter & (niter - 1), 0) << niter;
    EXPECT_GT(t_r, 0.5);
    EXPECT_GT(t_c, 0.0);
    expect_close(c_r, t_c / t_r);
    expect_close(r_c, t_r / t_c);
    expect_close(ns_r, t_r * 1e9 / niter / 1048576);
    expect_close(ns_c, t_c * 1e9 / niter / 1048576);

    // the 8 MiB matrix is the only large object (under an emulator the
    // figure is the emulator's, not the program's)
#if defined(_WIN32)
    if (under_wine())  // which gives every process a peak working set of 0
        std::printf("matsweep's peak memory not checked: wine does not report it\n");
    else
        EXPECT_LT(r.max_rss_kib, 12 * 1024);
#elif !defined(PROGRAM_RUNNER)
    EXPECT_LT(r.max_rss_kib, 12 * 1024);
#endif
}

static void check_opcost2(const ChildResult &r)
{
    check_profiler(r, true);
}

static void check_opcost21(const ChildResult &r)
{
    check_profiler(r, false);
}

// Each program run to its end, in a plain start and in a hostile one, and
// its whole report checked. The plain start is the program's own run, on
// the real clock.
namespace {

struct Program {
    const char *name;
    const char *exe;
    void (*check)(const ChildResult &r);
};

const Program PROGRAMS[] = {
    {"opcost2", OPCOST2_EXE, check_opcost2},
    {"opcost21", OPCOST21_EXE, check_opcost21},
    {"matsweep", MATSWEEP_EXE, check_matsweep},
};

void PrintTo(const Program &p, std::ostream *os)
{
    *os << p.name;
}

class WholeRun : public testing::TestWithParam<std::tuple<Program, bool>> {};

}  // namespace

TEST_P(WholeRun, FullReport)
{
    const Program &p = std::get<0>(GetParam());
    if (!std::get<1>(GetParam())) {
        p.check(run_program(p.exe, {p.exe}));
        return;
    }
    std::string why = no_comma_decimal_locale();
    if (!why.empty())
        GTEST_SKIP() << why << ": a hostile start would not test the decimal point";
    Launch how = hostile();
    // What a hostile start tests is the start, not the timing: where the
    // clock can be replaced, it runs eight times fast, and the run costs an
    // eighth of the plain one.
    if (!no_clock_replacement()) {
        how.env.push_back(std::string("LD_PRELOAD=") + SLOW_CLOCK_LIB);
        how.env.push_back("OPCOST_CLOCK_RATE=8");
    }
    p.check(run_program(p.exe, odd_args(p.exe), how));
}

INSTANTIATE_TEST_SUITE_P(Programs, WholeRun, testing::Combine(testing::ValuesIn(PROGRAMS), testing::Bool()),
                         [](const testing::TestParamInfo<std::tuple<Program, bool>> &info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "_in_a_hostile_start" : "");
                         });

// Standard output that cannot be written ends every program at its first
// line with status 74, and a reader that goes away ends it by SIGPIPE at
// its next line (on Windows, which has no SIGPIPE, by status 74 there), not
// after the rest of the run. Either way the programs say nothing on
// standard error.
TEST(AllPrograms, FailToWriteIsNoSuccess)
{
    for (const char *exe : {OPCOST2_EXE, OPCOST21_EXE, MATSWEEP_EXE, OPBENCH_EXE}) {
        SCOPED_TRACE(exe);
        Launch full;
#ifdef _WIN32
        // No /dev/full: a handle that may only read (of the program file
        // itself), and every write fails.
        full.stdout_file = exe;
        full.stdout_read_only = true;
#else
        full.stdout_file = "/dev/full";
#endif
        ChildResult r = run_program(exe, {exe}, full);
        EXPECT_EQ(r.status, 74);
        EXPECT_EQ(r.err, "");

        Launch closed;
        closed.close_stdout = true;
        r = run_program(exe, {exe}, closed);
        EXPECT_EQ(r.status, 74);
        EXPECT_EQ(r.err, "");
    }
}

// A case per program and per way of ending: each waits for its program's
// first figure.
class ReaderGone : public testing::TestWithParam<std::tuple<const char *, bool>> {};

TEST_P(ReaderGone, EndsTheRun)
{
    const char *exe = std::get<0>(GetParam());
    Launch head;
    head.read_lines = 3;
    head.ignore_sigpipe = std::get<1>(GetParam());  // then the write fails with EPIPE
#ifdef _WIN32
    if (head.ignore_sigpipe)
        GTEST_SKIP() << "Windows has no SIGPIPE to ignore: the plain case is the same run";
#endif
    ChildResult r = run_program(exe, {exe}, head);
#ifdef _WIN32
    // No SIGPIPE: the write into the broken pipe fails, status 74.
    EXPECT_EQ(r.status, 74);
#else
    EXPECT_EQ(r.status, head.ignore_sigpipe ? 74 : 128 + SIGPIPE);
#endif
    EXPECT_EQ(split_lines(r.out).size(), 3u);
    EXPECT_EQ(r.err, "");
}

static const char *const READER_GONE_NAMES[] = {"opcost2", "opcost21", "opbench"};

INSTANTIATE_TEST_SUITE_P(
    AllPrograms, ReaderGone, testing::Combine(testing::Values(OPCOST2_EXE, OPCOST21_EXE, OPBENCH_EXE), testing::Bool()),
    [](const testing::TestParamInfo<std::tuple<const char *, bool>> &info) {
        return std::string(READER_GONE_NAMES[info.index / 2]) + (std::get<1>(info.param) ? "_SIGPIPE_ignored" : "");
    });

// time_func driven by fake kernels that return chosen seconds.
#include "../profiler/opcost.h"
#include "../common/count_search.h"
#include "child.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

static std::vector<std::uint64_t> calls;
static std::vector<double> script;  // seconds for the 1st, 2nd, ... call

// The clock that judges each run (run_clock), scripted: every reading 100 s
// after the one before, so that any scripted run (under 100 s) fits between
// the two readings around it, except the readings that odd_readings names (counted
// from 0 since the clock was set), which fail (-1) or step back 200 s
// (at = -1: every reading fails, or is behind the one before).
// On a clock_t of 32 bits and milliseconds (Windows') that leaves room for
// 21,000 readings.
enum Odd { FAILS, STEPS_BACK };
struct OddReading {
    int at;  // -1: every reading
    Odd what;
};
static std::vector<OddReading> odd_readings;
static long clock_now;
static int clock_reads;
static std::clock_t scripted_clock()
{
    int k = clock_reads++;
    clock_now += 100L * CLOCKS_PER_SEC;
    for (const OddReading &o : odd_readings) {
        if (o.what == FAILS && (o.at == k || o.at < 0))
            return static_cast<std::clock_t>(-1);
        if (o.what == STEPS_BACK && o.at == k)
            return static_cast<std::clock_t>(clock_now - 300L * CLOCKS_PER_SEC);
        if (o.what == STEPS_BACK && o.at < 0)  // every reading behind the one before
            return static_cast<std::clock_t>(2000000000L - clock_now);
    }
    return static_cast<std::clock_t>(clock_now);
}
// The scripted clock, with the tick of a clock that counts milliseconds
// (Windows'), whatever this machine's is and however busy it is: the
// rules' slack (two ticks) and what is measured well (a hundred) are the
// same in every run of the tests.
static void script_clock(std::vector<OddReading> odd = {})
{
    odd_readings = odd;
    clock_now = 0;
    clock_reads = 0;
    run_clock = scripted_clock;
    set_clock_tick(0.001);
}

static double scripted(std::uint64_t n)
{
    double t = calls.size() < script.size() ? script[calls.size()] : 0.0;
    calls.push_back(n);
    return t;
}

static void print_calls()
{
    std::printf("calls");
    for (std::uint64_t n : calls)
        std::printf(" %llu", static_cast<unsigned long long>(n));
    std::printf("\n");
}

static ChildResult time_scripted(std::vector<double> seconds, double nop)
{
    return run_child([&] {
        calls.clear();
        script = seconds;
        nop_ns = nop;
        script_clock();
        double ns = time_func(scripted, "op");
        print_calls();
        std::printf("returned %.17g\n", ns);
    });
}

// Scripted runs: where the search stops, the figure it prints and returns.
// Every run shorter than half a second is thrown away whole; the accepted
// one gives t / n * 1.25e8 - nop_ns, with n = 2^63 still positive. A run
// that reaches half a second but lasts more than 1.5 times what the runs
// before it predict (twice the last, four times the one before; nothing
// before the first) is run again, up to three times, and the shortest
// decides. One still disturbed, or under 1 / 1.5 of its prediction (the
// runs before were disturbed), is not taken: the search doubles on. The
// count taken is run once more to confirm it, and again while its shortest
// run agrees with none of the others.
TEST(TimeFunc, StopsAtTheFirstTrueRunOfHalfASecondAndPrintsItsFigure)
{
    struct Case {
        std::vector<double> seconds;
        double nop;
        std::vector<int> counts;  // log2 of n, call by call
        const char *line;
        double returned;
    };
    std::vector<double> last_of_63(64, 0.0);
    last_of_63[61] = 0.4;
    last_of_63[62] = 0.8;
    last_of_63[63] = 0.8;
    std::vector<int> all_63;
    for (int k = 1; k <= 63; k++)
        all_63.push_back(k);
    all_63.push_back(63);
    const Case cases[] = {
        // the undisturbed search: each accepted run about twice the last,
        // and its confirmation
        {{0.1, 0.2, 0.499, 0.75, 0.75}, 0.0, {1, 2, 3, 4, 4}, "op              5.85938e+06 nanoseconds", 0.75 / 16 * 1.25e8},
        {{0.1, 0.2, 0.3, 0.7, 0.7}, 0.0, {1, 2, 3, 4, 4}, "op              5.46875e+06 nanoseconds", 0.7 / 16 * 1.25e8},
        {{0.25, 0.5, 0.5}, 1e7, {1, 2, 2}, "op              5.625e+06 nanoseconds", 0.5 / 4 * 1.25e8 - 1e7},
        {{0.3, 0.6, 0.6}, 75000000.0, {1, 2, 2}, "op              -5.625e+07 nanoseconds", 0.6 / 4 * 1.25e8 - 75000000.0},
        {last_of_63, 0.0, all_63, "op              1.0842e-11 nanoseconds", 0.8 / 9223372036854775808.0 * 1.25e8},
        // a first run has no predecessor: a slow kernel's is run four
        // times, and the next count, which it predicts, is taken
        {{0.5, 0.5, 0.5, 0.5, 1.0, 1.0}, 0.0, {1, 1, 1, 1, 2, 2}, "op              3.125e+07 nanoseconds", 1.0 / 4 * 1.25e8},
        {{2.0, 2.1, 2.0, 2.2, 4.0, 4.0}, 0.0, {1, 1, 1, 1, 2, 2}, "op              1.25e+08 nanoseconds", 4.0 / 4 * 1.25e8},
        // a disturbed first run, then the true ones
        {{0.6, 0.001, 0.002, 0.004, 0.008, 0.016, 0.032, 0.064, 0.128, 0.256, 0.512, 0.512},
         0.0, {1, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 10}, "op                 62500 nanoseconds", 0.512 / 1024 * 1.25e8},
        // a disturbed middle run that would have ended the search
        {{0.001, 0.002, 0.6, 0.004, 0.008, 0.016, 0.032, 0.064, 0.128, 0.256, 0.512, 0.512},
         0.0, {1, 2, 3, 3, 4, 5, 6, 7, 8, 9, 10, 10}, "op                 62500 nanoseconds", 0.512 / 1024 * 1.25e8},
        // the run that would be taken, disturbed: run again at its count,
        // and the disturbed run confirms nothing
        {{0.1, 0.2, 0.4, 1.4, 0.8, 0.8}, 0.0, {1, 2, 3, 4, 4, 4}, "op              6.25e+06 nanoseconds", 0.8 / 16 * 1.25e8},
        // disturbed twice, then true
        {{0.2, 0.4, 1.5, 1.9, 0.8, 0.8}, 0.0, {1, 2, 3, 3, 3, 3}, "op              1.25e+07 nanoseconds", 0.8 / 8 * 1.25e8},
        // a run far shorter than predicted: the last was disturbed
        {{0.0, 0.45, 0.5, 1.0, 1.0}, 0.0, {1, 2, 3, 4, 4}, "op              7.8125e+06 nanoseconds", 1.0 / 16 * 1.25e8},
        // a jump of 0.2 s inside the run that would be taken (0.5 s true),
        // within 1.5 times its prediction: the confirmation disagrees, a
        // third run agrees with it, and the figure is the true run's
        {{0.0625, 0.125, 0.25, 0.7, 0.5, 0.5}, 0.0, {1, 2, 3, 4, 4, 4}, "op              3.90625e+06 nanoseconds", 0.5 / 16 * 1.25e8},
        // the jump in the confirmation instead
        {{0.0625, 0.125, 0.25, 0.5, 0.7, 0.5}, 0.0, {1, 2, 3, 4, 4, 4}, "op              3.90625e+06 nanoseconds", 0.5 / 16 * 1.25e8},
        // within the clock's noise (5%): confirmed at once, the shorter taken
        {{0.0625, 0.125, 0.25, 0.52, 0.5}, 0.0, {1, 2, 3, 4, 4}, "op              3.90625e+06 nanoseconds", 0.5 / 16 * 1.25e8},
        // runs that never agree: three confirmations, no more, the shortest
        {{0.0625, 0.125, 0.25, 0.7, 0.5, 0.9, 1.1, 0.5}, 0.0, {1, 2, 3, 4, 4, 4, 4}, "op              3.90625e+06 nanoseconds", 0.5 / 16 * 1.25e8},
        // the run that reached half a second was the disturbed one (0.4 s
        // true): the confirmation falls short, and the search doubles on
        {{0.1, 0.2, 0.6, 0.4, 0.4, 0.8, 0.8}, 0.0, {1, 2, 3, 3, 3, 4, 4}, "op              6.25e+06 nanoseconds", 0.8 / 16 * 1.25e8},
    };
    for (const Case &c : cases) {
        ChildResult r = time_scripted(c.seconds, c.nop);
        SCOPED_TRACE(c.line);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        std::vector<std::string> lines = split_lines(r.out);
        ASSERT_EQ(lines.size(), 3u) << r.out;
        EXPECT_EQ(lines[0], c.line);
        std::string want_calls = "calls";
        for (int k : c.counts)
            want_calls += " " + std::to_string(1ull << k);
        EXPECT_EQ(lines[1], want_calls);
        char want[64];
        std::snprintf(want, sizeof want, "returned %.17g", c.returned);
        EXPECT_EQ(lines[2], want);
    }
}

// The run two counts back predicts four times itself where it lasted a
// hundred ticks of the clock or more (a coarser clock cannot tell; the
// scripted clock ticks every millisecond): a short
// run disturbed (0.25 s true, 0.49 seen) does not excuse the next, 1.46 s
// within 1.5 x 2 x 0.49 but not 1.5 x 4 x 0.125; after a count disturbed
// at every attempt, the next count is taken as that run predicts.
// The search for a count alone (opbench's, whose rows are timed again and
// judged run by run) takes the same count, redoes a disturbed run alike, and
// makes no confirmation run; the figure's search confirms it.
TEST(SearchCount, ForACountTakesTheSameCountWithoutAConfirmation)
{
    struct Case {
        std::vector<double> seconds;
        std::vector<std::uint64_t> count_calls, figure_calls;  // n, call by call
        double t;
    };
    const Case cases[] = {
        {{0.1, 0.2, 0.499, 0.75, 0.75}, {2, 4, 8, 16}, {2, 4, 8, 16, 16}, 0.75},
        {{0.1, 0.2, 0.3, 2.0, 0.7, 0.7}, {2, 4, 8, 16, 16}, {2, 4, 8, 16, 16, 16}, 0.7},  // a jump redone
    };
    for (const Case &c : cases) {
        for (bool figure : {false, true}) {
            SCOPED_TRACE(figure ? "A_FIGURE" : "A_COUNT");
            calls.clear();
            script = c.seconds;
            script_clock();
            CountFound found =
                search_count(scripted, MIN_SECONDS, figure ? A_FIGURE : A_COUNT, MAX_KERNEL_COUNT, TIME_FUNC_TOO_LARGE);
            run_clock = std::clock;
            set_clock_tick(0);
            EXPECT_EQ(found.count, 16u);
            EXPECT_EQ(calls, figure ? c.figure_calls : c.count_calls);
            EXPECT_DOUBLE_EQ(found.seconds, c.t);
        }
    }
}

TEST(TimeFunc, TheRunTwoCountsBackPredictsToo)
{
    script_clock();
    ASSERT_GE(0.125, WELL_MEASURED_TICKS * clock_tick());
    struct Case {
        std::vector<double> seconds;
        const char *out;
    };
    const Case cases[] = {
        {{0.03125, 0.0625, 0.125, 0.49, 1.46, 0.5, 0.5},
         "op              1.95312e+06 nanoseconds\ncalls 2 4 8 16 32 32 32\nreturned 1953125\n"},
        {{0.2, 0.4, 1.5, 1.9, 1.3, 1.4, 1.6, 1.6},
         "op              1.25e+07 nanoseconds\ncalls 2 4 8 8 8 8 16 16\nreturned 12500000\n"},
        // a run far shorter than the last predicts, but as the one before
        // predicts: the last was the disturbed one, and this one is taken
        {{0.125, 0.45, 0.5, 0.5}, "op              7.8125e+06 nanoseconds\ncalls 2 4 8 8\nreturned 7812500\n"},
    };
    for (const Case &c : cases) {
        ChildResult r = time_scripted(c.seconds, 0.0);
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(r.out, c.out);
    }
}

// A clock that jumps J seconds in every run, on a loop of one nanosecond
// per iteration: no run is ever true, but the search goes on until a true
// run lasts about J, so the run taken is at most twice the true one (and
// six ticks of the clock: the slack of its rule), and it gets there in a
// bounded number of calls.
static double jump;
static double jumps_every_run(std::uint64_t n)
{
    calls.push_back(n);
    return jump + n * 1e-9;
}

TEST(TimeFunc, AJumpInEveryRunCostsAtMostTwiceTheRun)
{
    script_clock();
    for (double j : {0.6, 0.1, 2.0}) {
        ChildResult r = run_child([&] {
            calls.clear();
            jump = j;
            nop_ns = 0.0;
            script_clock();
            double ns = time_func(jumps_every_run, "op");
            std::printf("%zu calls, the last %llu\nreturned %.17g\n", calls.size(),
                        static_cast<unsigned long long>(calls.back()), ns);
        });
        SCOPED_TRACE(j);
        ASSERT_EQ(r.status, 0) << r.out;
        std::vector<std::string> lines = split_lines(r.out);
        ASSERT_EQ(lines.size(), 3u) << r.out;
        char *end;
        EXPECT_LE(std::strtol(lines[1].c_str(), &end, 10), 63 * MAX_RUNS_AT_A_COUNT);
        double n = std::strtod(end + std::strlen(" calls, the last "), nullptr);
        double taken = std::strtod(lines[2].c_str() + 9, nullptr) * n / 1.25e8, truth = n * 1e-9;
        EXPECT_GE(taken, truth);
        EXPECT_LE(taken, 2 * truth + 6 * clock_tick());
    }
}

// A processor that runs the loop at one iteration per cycle of its clock:
// a run of n iterations takes n / hz seconds. Every such processor, however
// slow or fast, gets its figure: the first count that lasts half a second,
// confirmed by one more run, and one cycle per iteration in nanoseconds per
// operation.
static double hz;
static double one_per_cycle(std::uint64_t n)
{
    calls.push_back(n);
    return n / hz;
}

TEST(TimeFunc, AnyClockRateFindsItsCount)
{
    struct Case {
        double hz;
        unsigned long long count;  // the first power of two >= hz / 2
        const char *line;
    };
    const Case cases[] = {
        {1e6, 1ull << 19, "op                   125 nanoseconds"},
        {1e9, 1ull << 29, "op                 0.125 nanoseconds"},
        {3e9, 1ull << 31, "op              0.0416667 nanoseconds"},
        {4.5e9, 1ull << 32, "op              0.0277778 nanoseconds"},
        {6e9, 1ull << 32, "op              0.0208333 nanoseconds"},
        {2e10, 1ull << 34, "op               0.00625 nanoseconds"},
    };
    for (const Case &c : cases) {
        ChildResult r = run_child([&] {
            calls.clear();
            hz = c.hz;
            nop_ns = 0.0;
            script_clock();
            double ns = time_func(one_per_cycle, "op");
            std::printf("%zu calls, the last %llu\n", calls.size(), static_cast<unsigned long long>(calls.back()));
            std::printf("returned %.17g\n", ns);
        });
        SCOPED_TRACE(c.hz);
        ASSERT_EQ(r.status, 0) << r.out;
        std::vector<std::string> lines = split_lines(r.out);
        ASSERT_EQ(lines.size(), 3u) << r.out;
        EXPECT_EQ(lines[0], c.line);
        int doublings = 0;
        while ((2ull << doublings) < c.count)
            doublings++;
        EXPECT_EQ(lines[1], std::to_string(doublings + 2) + " calls, the last " + std::to_string(c.count));
        double ns = std::strtod(lines[2].c_str() + 9, nullptr);
        EXPECT_DOUBLE_EQ(ns, 1.25e8 / c.hz);
    }
}

// A loop that takes no time, as one the compiler emptied would, is
// reported after the 63rd run rather than printed as a figure.
TEST(TimeFunc, GivesUpAfterSixtyThreeShortRuns)
{
    ChildResult r = run_child([] {
        calls.clear();
        script.clear();
        script_clock();
        std::atexit(print_calls);
        time_func(scripted, "op");
        std::printf("returned\n");
    });
    EXPECT_EQ(r.status, 1);
    std::string want = "time_func: n too large\ncalls";
    for (int k = 1; k <= 63; k++) {
        want += ' ';
        want += std::to_string(1ull << k);
    }
    EXPECT_EQ(r.out, want + "\n");
    EXPECT_EQ(r.err, "");
}

// A reading that cannot be a time: the clock around the kernel call
// failing (-1) or stepping back between its two readings, or the kernel's
// own seconds below zero (its second reading -1 or behind its first) or
// longer than the readings around it (its first reading -1: its seconds
// are then the whole time since the process started). The run is made
// again, and the search goes on as if the reading had never been: the
// undisturbed search of 0.25, 0.5 and its confirmation.
TEST(TimeFunc, ARunWhoseReadingCannotBeIsRunAgain)
{
    struct Case {
        const char *what;
        std::vector<double> seconds;
        std::vector<OddReading> odd;  // readings 0 and 1 are around the first run
        const char *calls;
    };
    const Case cases[] = {
        {"the reading before a run fails", {0.25, 0.25, 0.5, 0.5}, {{2, FAILS}}, "calls 2 4 4 4"},
        {"the reading after a run fails", {0.25, 0.25, 0.5, 0.5}, {{1, FAILS}}, "calls 2 2 4 4"},
        {"the clock steps back inside a run", {0.25, 0.5, 0.5, 0.5}, {{5, STEPS_BACK}}, "calls 2 4 4 4"},
        {"the kernel's seconds are negative", {-0.75, 0.25, 0.5, 0.5}, {}, "calls 2 2 4 4"},
        {"the kernel's seconds outlast the readings", {0.25, 250.0, 0.5, 0.5}, {}, "calls 2 4 4 4"},
        {"a NaN", {0.25, NAN, 0.5, 0.5}, {}, "calls 2 4 4 4"},
        {"nine failures in a row", {0.25, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5}, {{2, FAILS}, {4, FAILS}, {6, FAILS}, {8, FAILS}, {10, FAILS},
                                                      {12, FAILS}, {14, FAILS}, {16, FAILS}, {18, FAILS}},
         "calls 2 4 4 4 4 4 4 4 4 4 4 4"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ChildResult r = run_child([&] {
            calls.clear();
            script = c.seconds;
            nop_ns = 0.0;
            script_clock(c.odd);
            double ns = time_func(scripted, "op");
            print_calls();
            std::printf("returned %.17g\n", ns);
        });
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(r.out, "op              1.5625e+07 nanoseconds\n" + std::string(c.calls) + "\nreturned 15625000\n");
        EXPECT_EQ(r.err, "");
    }
}

// Standard error as text, without the "\r" of Windows' line ends.
static std::string text_of(std::string s)
{
    s.erase(std::remove(s.begin(), s.end(), '\r'), s.end());
    return s;
}

// A clock that keeps failing, or a kernel whose seconds never can be:
// MAX_CLOCK_FAILURES runs of the first count, then one line on standard
// error and EXIT_CLOCK_FAILED, no figure and no hang (every run measured 0
// until the count passed 2^63, and the clock's -1 is no time at all).
TEST(TimeFunc, AClockThatKeepsFailingEndsTheProgram)
{
    struct Case {
        const char *what;
        double seconds;
        Odd odd;
    };
    const Case cases[] = {
        {"always -1", 0.0, FAILS},
        {"always stepping back", 0.0, STEPS_BACK},
        {"seconds always negative", -0.001, FAILS},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ChildResult r = run_child([&] {
            calls.clear();
            script.assign(100, c.seconds);
            nop_ns = 0.0;
            if (c.seconds < 0)
                script_clock();
            else
                script_clock({{-1, c.odd}});
            std::atexit(print_calls);
            time_func(scripted, "op");
            std::printf("returned\n");
        });
        EXPECT_EQ(r.status, EXIT_CLOCK_FAILED);
        EXPECT_EQ(r.out, "calls 2 2 2 2 2 2 2 2 2 2\n");
        EXPECT_EQ(text_of(r.err), "clock() gave no valid time in 10 runs in a row: it returned -1 or went back\n");
    }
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

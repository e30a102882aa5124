// The generator, the fill, the traversal kernels and the driver's pieces.
#include "../matsweep/matsweep.h"
#include "../common/count_search.h"
#include "child.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <vector>

static constexpr int ELEMS = MAT_N * MAT_N;

// The generator's state after `steps` further draws from `state`, with its
// constants written out here: a wrong constant in the header fails.
static std::int32_t advance(std::int32_t state, long steps)
{
    for (long s = 0; s < steps; s++)
        state = (state * 8121 + 28411) % 134456;
    return state;
}

TEST(Generator, FirstValueAndFullPeriod)
{
    rng_state = RNG_SEED;
    double first = next_uniform();
    EXPECT_EQ(first, ((12345 * 8121 + 28411) % 134456) / 134456.0);
    EXPECT_NEAR(first, 0.836, 0.001);

    std::vector<bool> seen(RNG_MOD, false);
    seen[rng_state] = true;
    for (int k = 1; k < RNG_MOD; k++) {
        double v = next_uniform();
        ASSERT_GE(v, 0.0);
        ASSERT_LT(v, 1.0);
        ASSERT_FALSE(seen[rng_state]) << "state repeats after " << k;
        seen[rng_state] = true;
    }
    EXPECT_EQ(rng_state, RNG_SEED);  // 134456 draws: every residue, then back
}

TEST(Generator, EachFillContinuesTheSequence)
{
    rng_state = RNG_SEED;
    fill_matrix(mat);
    rng_state = RNG_SEED;
    for (int k : {0, 1, 2, 1023, 1024, ELEMS - 1}) {
        std::int32_t want = advance(RNG_SEED, k + 1);
        EXPECT_EQ(mat[k], static_cast<double>(want) / RNG_MOD) << k;
    }
    std::int32_t after_one = advance(RNG_SEED, ELEMS);
    rng_state = RNG_SEED;
    fill_matrix(mat);
    EXPECT_EQ(rng_state, after_one);
    fill_matrix(mat);  // the second fill starts where the first stopped
    EXPECT_EQ(mat[0], static_cast<double>(advance(after_one, 1)) / RNG_MOD);
    EXPECT_EQ(rng_state, advance(after_one, ELEMS));
}

// A test-owned matrix of whole numbers, whose sums are exact in any order.
static double block[ELEMS];

static void number_block()
{
    for (int k = 0; k < ELEMS; k++)
        block[k] = k;
}

TEST(Kernels, SumTheBlockTheyAreGiven)
{
    number_block();
    const double n = MAT_N;
    struct Case {
        SweepFn k;
        int rows, cols;
        double sum;
    };
    const Case cases[] = {
        {sum_by_row, 1, MAT_N, n * (n - 1) / 2},                // row 0
        {sum_by_col, MAT_N, 1, n * n * (n - 1) / 2},            // column 0
        {sum_by_row, 2, 3, 0 + 1 + 2 + n + (n + 1) + (n + 2)},  // 2 x 3
        {sum_by_col, 2, 3, 0 + 1 + 2 + n + (n + 1) + (n + 2)},
        {sum_by_row, MAT_N, MAT_N, n * n * (n * n - 1) / 2},
        {sum_by_col, MAT_N, MAT_N, n * n * (n * n - 1) / 2},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.k(block, c.rows, c.cols), c.sum) << c.rows << " x " << c.cols;
}

// A block whose sum depends on the order of the additions, every other
// element NaN, so that a read outside the block shows. With B = 2^53,
// B + 1 is halfway between two doubles and rounds to B, while 1 + 1 + B is
// exact. Summed left to right, each sum rounded to a double:
//
//   row 0:   1   B   1       by row:    0 + 1 + B + 1 + 1 - B + 1 = 1
//   row 1:   1  -B   1       by column: 0 + 1 + 1 + B - B + 1 + 1 = 4
static void order_block()
{
    const double B = 9007199254740992.0;
    const double rows[2][3] = {{1, B, 1}, {1, -B, 1}};
    std::fill(block, block + ELEMS, NAN);
    for (int i = 0; i < 2; i++)
        for (int j = 0; j < 3; j++)
            block[i * MAT_N + j] = rows[i][j];
}

TEST(Kernels, AddInTheOrderOfTheirWalk)
{
    order_block();
    EXPECT_EQ(sum_by_row(block, 2, 3), 1.0);
    EXPECT_EQ(sum_by_col(block, 2, 3), 4.0);
}

TEST(Kernels, EmptyBlockReadsNothing)
{
    // A null matrix: any read would crash.
    EXPECT_EQ(sum_by_row(nullptr, 0, MAT_N), 0.0);
    EXPECT_EQ(sum_by_col(nullptr, MAT_N, 0), 0.0);
    EXPECT_EQ(sum_by_row(nullptr, -1, MAT_N), 0.0);
    EXPECT_EQ(sum_by_col(nullptr, MAT_N, -5), 0.0);
}

TEST(Kernels, BothOrdersAgreeOnAFilledMatrix)
{
    fill_matrix(mat);
    double r = sum_by_row(mat, MAT_N, MAT_N);
    double c = sum_by_col(mat, MAT_N, MAT_N);
    EXPECT_NEAR(r, c, 1e-9 * r);  // the same elements, rounded in another order
    EXPECT_NEAR(r, 524288.0, 3000.0);
}

static int calls;
static double counted_zero(const double *, int, int)
{
    calls++;
    return 0.0;
}

TEST(TimeSweep, CallsTheKernelNTimesOnAFreshFill)
{
    std::int32_t before = rng_state;
    calls = 0;
    EXPECT_LT(time_sweep(counted_zero, 0), 0.1);  // no call, still a fill
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(rng_state, advance(before, ELEMS));

    zero_sums = 0;
    time_sweep(counted_zero, 300);
    EXPECT_EQ(calls, 300);
    EXPECT_EQ(zero_sums, 300);
    time_sweep(sum_by_row, 3);  // a filled matrix never sums to 0
    EXPECT_EQ(zero_sums, 300);
}

// The fill lies outside the timed interval: over twenty empty series, the
// kernel's seconds are a small part of the whole calls', each of which fills
// the matrix (milliseconds of CPU time). Summed, so that a clock of
// millisecond ticks sees both.
TEST(TimeSweep, FillLiesOutsideTheTimedInterval)
{
    double timed = 0, whole = 0;
    for (int k = 0; k < 20; k++) {
        std::clock_t c0 = std::clock();
        timed += time_sweep(counted_zero, 0);
        whole += static_cast<double>(std::clock() - c0) / CLOCKS_PER_SEC;
    }
    ASSERT_GT(whole, 0.0);
    EXPECT_LT(timed, whole / 4);
}

TEST(GetNiter, TargetNotPositiveReturnsZeroAndTimesNothing)
{
    for (double target : {0.0, -1.0, std::nan("")}) {
        std::int32_t before = rng_state;
        calls = 0;
        EXPECT_EQ(get_niter(counted_zero, target), 0);
        EXPECT_EQ(rng_state, before);
        EXPECT_EQ(calls, 0);
    }
}

// Burns seconds of the clock's time.
static void burn(double seconds)
{
    std::clock_t end = std::clock() + static_cast<std::clock_t>(seconds * CLOCKS_PER_SEC);
    while (std::clock() < end) {
    }
}

// A scripted series: every call takes per_call seconds (nothing up to the
// free_calls-th), and the chosen calls take jump_seconds more (1.51 s), as
// if the core had been taken away from it for that long; 0 among them stands for the first
// call of every series. The search sees no real clock, so its counts are
// the same on any machine, loaded or idle, whatever clock() counts; the
// times are long against any clock's tick (at most 15.6 ms), whose slack
// the rule allows.
static std::uint64_t series_calls;
static std::vector<std::uint64_t> jumps;
static double per_call;
static std::uint64_t free_calls;
static double jump_seconds = 1.51;
static double scripted_series(std::uint64_t n)
{
    std::uint64_t first = series_calls + 1, last = series_calls + n;
    series_calls = last;
    std::uint64_t paid = last <= free_calls ? 0 : last - std::max(first, free_calls + 1) + 1;
    double t = per_call * static_cast<double>(paid);
    for (std::uint64_t j : jumps)
        if (j == 0 || (j >= first && j <= last))
            t += jump_seconds;
    return t;
}

// The clock that judges each series (run_clock): every reading 100 s after
// the one before, so that any scripted series (under 100 s) fits between
// the readings around it.
static std::clock_t roomy_clock()
{
    static long now = 0;
    now += 100L * CLOCKS_PER_SEC;
    return static_cast<std::clock_t>(now);
}

// A scripted clock judges the series, with the tick of a clock that counts
// milliseconds (Windows'), whatever this machine's is and however busy it
// is: the rules' slack (two ticks) and what is measured well (a hundred)
// are the same in every run of the tests.
static void script_clock(std::clock_t (*clock)())
{
    run_clock = clock;
    set_clock_tick(0.001);
}

// matsweep's search over a series, as run_series makes it.
static CountFound niter_search(double (*series)(std::uint64_t n), double target)
{
    return search_count(series, target, A_FIGURE, MAX_NITER, GET_NITER_TOO_LARGE);
}

struct Search {
    std::uint64_t count;
    std::uint64_t calls;
    double seconds;  // the series that stands for the count
};
static Search scripted_search(double call_seconds, std::uint64_t free, std::vector<std::uint64_t> at,
                              double target)
{
    per_call = call_seconds;
    free_calls = free;
    jumps = at;
    series_calls = 0;
    script_clock(roomy_clock);
    CountFound found = niter_search(scripted_series, target);
    return {found.count, series_calls, found.seconds};
}

// A series that jumps from nothing to the target is a disturbance: it is
// timed again three times, and since it stays that long, the search doubles
// on to the series it predicts. The count taken is timed once more, to
// confirm it.
TEST(GetNiter, ReturnsTheFirstCountThatReachesTheTargetAsPredicted)
{
    struct Case {
        double per_call;
        std::uint64_t free_calls;
        double target;
        std::uint64_t count;
        std::uint64_t calls;  // the calls of 2, 4, ... it makes
    };
    const Case cases[] = {
        {0.05, 0, 0.05, 4, 2 * 4 + 4 * 2},            // 0.1 s at once, then 0.2
        {0.01, 6, 0.05, 16, 2 + 4 + 8 * 4 + 16 * 2},  // 0, 0, 80 ms, then 160
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.per_call);
        Search s = scripted_search(c.per_call, c.free_calls, {}, c.target);
        EXPECT_EQ(s.count, c.count);
        EXPECT_EQ(s.calls, c.calls);
    }
}

// Calls of 10 ms and a target of 1 s: the search ends at 128 calls, and
// times them once more to confirm them. A jump in one series, the first, a
// middle one or the one that would be taken, makes it time that series
// again and end at the same count; so does a jump of 0.5 s in the series
// that would be taken (1.78 s, under 1.5 times its prediction): the
// confirmation disagrees, a third series agrees with it, and the true
// 1.28 s is kept. A jump in every series makes it go on until a series
// lasts about as long as the jump, so that the series taken is at most
// twice its true time.
TEST(GetNiter, ADisturbedSeriesIsTimedAgain)
{
    Search plain = scripted_search(0.01, 0, {}, 1.0);
    ASSERT_EQ(plain.count, 128u);
    const std::uint64_t undisturbed = 2 * 128 - 2 + 128;  // 2 + 4 + ... + 128, and 128 again
    ASSERT_EQ(plain.calls, undisturbed);
    EXPECT_DOUBLE_EQ(plain.seconds, 1.28);
    struct Case {
        const char *what;
        std::uint64_t jump;
        double seconds;
        std::uint64_t calls;
    };
    const Case cases[] = {
        {"the first series", 1, 1.51, undisturbed + 2},
        {"a middle series", 2 + 4 + 8 + 1, 1.51, undisturbed + 16},
        {"the series that would be taken", 128, 1.51, undisturbed + 128},
        {"the series that would be taken, within 1.5 times", 128, 0.5, undisturbed + 128},
        {"the confirmation", 2 * 128, 0.5, undisturbed + 128},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        jump_seconds = c.seconds;
        Search s = scripted_search(0.01, 0, {c.jump}, 1.0);
        EXPECT_EQ(s.count, 128u);
        EXPECT_EQ(s.calls, c.calls);
        EXPECT_DOUBLE_EQ(s.seconds, 1.28);
    }
    jump_seconds = 1.51;
    Search jumped = scripted_search(0.01, 0, {0}, 1.0);
    EXPECT_GE(jumped.count * 0.01, 1.51 / 2);
    EXPECT_LE(jumped.seconds, 2 * jumped.count * 0.01);
    EXPECT_LE(jumped.calls, std::uint64_t(MAX_RUNS_AT_A_COUNT) * 2 * 1024);
}

// A series scripted count by count: the seconds of the first, second, ...
// series of each count (the last repeated), and the counts asked for.
static std::map<std::uint64_t, std::vector<double>> by_count;
static std::map<std::uint64_t, std::size_t> timed_at;
static std::string counts_asked;
static double listed_series(std::uint64_t n)
{
    counts_asked += " " + std::to_string(n);
    const std::vector<double> &runs = by_count[n];
    std::size_t k = timed_at[n]++;
    return runs.empty() ? 0.0 : runs[std::min(k, runs.size() - 1)];
}

// What a count leaves to the next: its shortest series predicts the next
// count's, whichever of its series that was; a count disturbed at every
// attempt is not taken, and the shortest attempt stands for it. Here the
// count of 8 is disturbed four times (30, 26, 28, 27.2 s against 1.5 x 16):
// its 26 s predict 52 s for 16, so 84 s is disturbed too and timed again
// (18 s, short of the target of 20); had its first or its longest attempt
// (30 s) predicted 60 s, 84 s would have been taken and needed a third
// series to be found out. Times long against any clock's tick, and short
// against the scripted clock's 100 s between readings.
TEST(GetNiter, TheShortestSeriesOfACountPredictsTheNext)
{
    by_count = {{2, {4}}, {4, {16}}, {8, {30, 26, 28, 27.2}}, {16, {84, 18, 18.4}}, {32, {36}}, {64, {72}}};
    timed_at.clear();
    counts_asked.clear();
    script_clock(roomy_clock);
    CountFound found = niter_search(listed_series, 20);
    EXPECT_EQ(found.count, 32u);
    EXPECT_EQ(counts_asked, " 2 4 8 8 8 8 16 16 32 32");
    EXPECT_EQ(found.seconds, 36);
}

// A series that never lasts: the counts it was asked for, as the give-up
// prints them.
static std::vector<std::uint64_t> series_counts;
static double instant_series(std::uint64_t n)
{
    series_counts.push_back(n);
    return 0.0;
}

static void print_series_counts()
{
    std::printf("counts");
    for (std::uint64_t n : series_counts)
        std::printf(" %llu", static_cast<unsigned long long>(n));
    std::printf("\n");
}

// Row series of 2, 4, ..., 2^30 calls, no more, then the message after the
// banner and status 1: no column series, no report.
TEST(GetNiter, GivesUpPastTwoToThe30)
{
    ChildResult r = run_child([] {
        series_counts.clear();
        std::atexit(print_series_counts);
        run_series(instant_series, instant_series);
    });
    std::string want = "Summing a 1024x1024 matrix by row and by column\nget_niter: n too large\ncounts";
    for (int k = 1; k <= 30; k++)
        want += " " + std::to_string(1ull << k);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, want + "\n");
    EXPECT_EQ(r.err, "");
}

TEST(ExitStatus, IsZeroSumsSaturatedAt255)
{
    const int cases[][2] = {{0, 0}, {1, 1}, {254, 254}, {255, 255}, {256, 255}, {300, 255}, {512, 255}};
    for (const auto &c : cases) {
        zero_sums = c[0];
        EXPECT_EQ(exit_status(), c[1]) << c[0];
    }
    zero_sums = 0;
}

// Fake sweeps for the whole run, on the real clock. Each prints its call:
// the kernel, the matrix and size it was given, and the generator state,
// which tells the fills apart. A row call burns 0.26 s of the clock, a
// column call 0.05 s; the row calls of the search (2, 4 and its
// confirmation of 4, where the machine does not stretch them) sum to 0.0.
// How many series the search and the confirmations make depends on the
// machine; what is checked holds on any: every series on a fresh fill of
// mat, whole sweeps of 1024 x 1024, the row series before the column
// series, the count of the report that of the last row series and twice
// that of each column series, and the zero sums counted.
static void print_call(const char *kernel, const double *m, int rows, int cols)
{
    std::printf("%s %s %dx%d state %d\n", kernel, m == mat ? "mat" : "other", rows, cols, rng_state);
}

static int row_calls;
static double fake_row(const double *m, int rows, int cols)
{
    print_call("row", m, rows, cols);
    burn(0.26);
    return ++row_calls % 2 ? 0.0 : 1.0;
}

static double fake_col(const double *m, int rows, int cols)
{
    print_call("col", m, rows, cols);
    burn(0.05);
    return 1.0;
}

TEST(RunMatsweep, SearchesOnRowsThenTimesBothWithItsCountOnFreshFills)
{
    ChildResult r = run_child([] {
        rng_state = RNG_SEED;  // as at program start
        zero_sums = 0;
        row_calls = 0;
        int status = run_matsweep(fake_row, fake_col);
        std::printf("returned %d\n", status);
    });
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    std::vector<std::string> lines = split_lines(r.out);
    ASSERT_GE(lines.size(), 9u) << r.out;
    EXPECT_EQ(lines[0], "Summing a 1024x1024 matrix by row and by column");
    // The series: runs of calls of one kernel on one fill, each fill the
    // generator's next.
    struct Series {
        std::string kernel;
        int calls;
    };
    std::vector<Series> series;
    std::int32_t state = RNG_SEED;
    int row_total = 0;
    std::size_t k = 1;
    for (; k < lines.size() && (lines[k].compare(0, 4, "row ") == 0 || lines[k].compare(0, 4, "col ") == 0); k++) {
        std::string kernel = lines[k].substr(0, 3);
        std::string fill = lines[k].substr(4);
        if (series.empty() || fill != "mat 1024x1024 state " + std::to_string(state) || series.back().kernel != kernel) {
            state = advance(state, ELEMS);
            ASSERT_EQ(fill, "mat 1024x1024 state " + std::to_string(state)) << "call " << k;
            series.push_back({kernel, 0});
        }
        series.back().calls++;
        row_total += kernel == "row";
    }
    ASSERT_LE(k + 8, lines.size()) << r.out;
    long niter = std::strtol(lines[k].c_str() + std::strlen("# iterations: "), nullptr, 10);
    EXPECT_EQ(lines[k], "# iterations: " + std::to_string(niter));
    std::size_t first_col = 0;
    while (first_col < series.size() && series[first_col].kernel == "row")
        first_col++;
    ASSERT_GE(first_col, 3u);  // the search's 2 and 4 at least, and the row series
    EXPECT_EQ(series[0].calls, 2);
    EXPECT_EQ(series[first_col - 1].calls, niter);
    ASSERT_GE(series.size() - first_col, 2u);
    for (std::size_t c = first_col; c < series.size(); c++) {
        EXPECT_EQ(series[c].kernel, "col") << "series " << c;
        EXPECT_EQ(series[c].calls * 2, niter) << "series " << c;
    }
    EXPECT_LE(series.size() - first_col, 2u + MAX_CONFIRMS);
    const std::string *report = &lines[k + 1];
    auto [t_r, t_c, c_r, r_c, ns_r, ns_c] = sweep_report(report);
    EXPECT_EQ(report[6], "returned " + std::to_string((row_total + 1) / 2));
    EXPECT_GE(t_r, 0.26 * niter);
    EXPECT_GE(t_c, 0.05 * niter);
    EXPECT_NEAR(c_r, t_c / t_r, 2e-5 * (t_c / t_r));
    EXPECT_NEAR(r_c, t_r / t_c, 2e-5 * (t_r / t_c));
    EXPECT_NEAR(ns_r, t_r * 1e9 / niter / ELEMS, 2e-5 * (t_r * 1e9 / niter / ELEMS));
    EXPECT_NEAR(ns_c, t_c * 1e9 / niter / ELEMS, 2e-5 * (t_c * 1e9 / niter / ELEMS));
}

// The whole run on scripted series: a row call takes 10 ms and a column call
// 70 ms, and the series listed take more (numbered from 1 in each order; 0:
// every series of that order). The search ends at 128 calls (1.28 s) and
// confirms it; the row series of 128 agrees with it; the two column halves
// of 64 (4.48 s each) agree with each other. A series that disagrees is
// timed again, at most MAX_CONFIRMS more times, and the shortest kept.
struct Jump {
    int series;
    double seconds;
};
static std::vector<Jump> row_jumps, col_jumps;
static int row_series_made, col_series_made;
static std::string made;
static double jumped(int k, const std::vector<Jump> &jumps)
{
    double extra = 0;
    for (const Jump &j : jumps)
        if (j.series == k || j.series == 0)
            extra += j.seconds;
    return extra;
}
static double scripted_rows(std::uint64_t n)
{
    made += " r" + std::to_string(n);
    return 0.01 * static_cast<double>(n) + jumped(++row_series_made, row_jumps);
}
static double scripted_cols(std::uint64_t n)
{
    made += " c" + std::to_string(n);
    return 0.07 * static_cast<double>(n) + jumped(++col_series_made, col_jumps);
}

TEST(RunMatsweep, ADisturbedSeriesIsTimedAgain)
{
    const std::string search = " r2 r4 r8 r16 r32 r64 r128 r128";
    struct Case {
        const char *what;
        std::vector<Jump> rows, cols;
        std::string series;
        double t_r, t_c;
    };
    const Case cases[] = {
        {"a steady clock", {}, {}, search + " r128 c64 c64", 1.28, 8.96},
        {"0.4 s in the row series", {{9, 0.4}}, {}, search + " r128 r128 c64 c64", 1.28, 8.96},
        {"1.5 s in the first column half", {}, {{1, 1.5}}, search + " r128 c64 c64 c64", 1.28, 8.96},
        {"1.5 s in the second column half", {}, {{2, 1.5}}, search + " r128 c64 c64 c64", 1.28, 8.96},
        {"a row series that never agrees", {{9, 0.4}, {10, 0.8}, {11, 1.2}, {12, 1.6}}, {},
         search + " r128 r128 r128 r128 c64 c64", 1.68, 8.96},
        {"column halves that never agree", {}, {{1, 1}, {2, 3}, {3, 5}, {4, 7}, {5, 9}},
         search + " r128 c64 c64 c64 c64 c64", 1.28, 5.48 + 7.48},
        // the same jump in every column series: nothing to tell it by
        {"0.5 s in every column series", {}, {{0, 0.5}}, search + " r128 c64 c64", 1.28, 9.96},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ChildResult r = run_child([&] {
            row_jumps = c.rows;
            col_jumps = c.cols;
            row_series_made = col_series_made = 0;
            made.clear();
            script_clock(roomy_clock);
            zero_sums = 0;
            int status = run_series(scripted_rows, scripted_cols);
            std::printf("series%s\nreturned %d\n", made.c_str(), status);
        });
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        std::vector<std::string> lines = split_lines(r.out);
        ASSERT_EQ(lines.size(), 10u) << r.out;
        EXPECT_EQ(lines[1], "# iterations: 128");
        auto [t_r, t_c, c_r, r_c, ns_r, ns_c] = sweep_report(&lines[2]);
        EXPECT_DOUBLE_EQ(t_r, c.t_r);
        EXPECT_DOUBLE_EQ(t_c, c.t_c);
        EXPECT_EQ(lines[8], "series" + c.series);
        EXPECT_EQ(lines[9], "returned 0");
    }
}

// Standard error as text, without the "\r" of Windows' line ends.
static std::string text_of(std::string s)
{
    s.erase(std::remove(s.begin(), s.end(), '\r'), s.end());
    return s;
}

// A clock that fails or steps back around a series: the series is timed
// again; one that keeps failing ends the run with one line on standard
// error and EXIT_CLOCK_FAILED after the banner, no report and no hang.
static int reads;
static std::clock_t failing_clock()
{
    static long now = 0;
    now += 100L * CLOCKS_PER_SEC;
    ++reads;
    return reads == 2 || reads == 8 ? static_cast<std::clock_t>(-1) : static_cast<std::clock_t>(now);
}
static std::clock_t dead_clock()
{
    return static_cast<std::clock_t>(-1);
}

TEST(RunMatsweep, ASeriesWhoseReadingCannotBeIsTimedAgain)
{
    ChildResult r = run_child([] {
        row_jumps.clear();
        col_jumps.clear();
        row_series_made = col_series_made = 0;
        made.clear();
        reads = 0;
        script_clock(failing_clock);
        run_series(scripted_rows, scripted_cols);
        std::printf("series%s\n", made.c_str());
    });
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    std::vector<std::string> lines = split_lines(r.out);
    ASSERT_EQ(lines.size(), 9u) << r.out;
    EXPECT_EQ(lines[8], "series r2 r2 r4 r8 r8 r16 r32 r64 r128 r128 r128 c64 c64");
    EXPECT_EQ(lines[2], "t_r:      1.28 seconds");
    EXPECT_EQ(r.err, "");

    r = run_child([] {
        made.clear();
        script_clock(dead_clock);
        run_series(scripted_rows, scripted_cols);
        std::printf("returned\n");
    });
    EXPECT_EQ(r.status, EXIT_CLOCK_FAILED);
    EXPECT_EQ(r.out, "Summing a 1024x1024 matrix by row and by column\n");
    EXPECT_EQ(text_of(r.err), "clock() gave no valid time in 10 runs in a row: it returned -1 or went back\n");
}

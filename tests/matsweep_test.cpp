// The generator, the fill, the traversal kernels and the driver's pieces.
#include "../matsweep/matsweep.h"
#include "child.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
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
// free_calls-th), and the chosen calls take 1.51 s more, as if the core had
// been taken away from it for that long; 0 among them stands for the first
// call of every series. The search sees no real clock, so its counts are
// the same on any machine, loaded or idle, whatever clock() counts; the
// times are long against any clock's tick (at most 15.6 ms), whose slack
// the rule allows.
static std::uint64_t series_calls;
static std::vector<std::uint64_t> jumps;
static double per_call;
static std::uint64_t free_calls;
static double scripted_series(std::uint64_t n)
{
    std::uint64_t first = series_calls + 1, last = series_calls + n;
    series_calls = last;
    std::uint64_t paid = last <= free_calls ? 0 : last - std::max(first, free_calls + 1) + 1;
    double t = per_call * static_cast<double>(paid);
    for (std::uint64_t j : jumps)
        if (j == 0 || (j >= first && j <= last))
            t += 1.51;
    return t;
}

struct Search {
    int count;
    std::uint64_t calls;
};
static Search scripted_search(double call_seconds, std::uint64_t free, std::vector<std::uint64_t> at,
                              double target)
{
    per_call = call_seconds;
    free_calls = free;
    jumps = at;
    series_calls = 0;
    int count = search_niter(scripted_series, target);
    return {count, series_calls};
}

// A series that jumps from nothing to the target is a disturbance: it is
// timed again three times, and since it stays that long, the search doubles
// on to the series it predicts.
TEST(GetNiter, ReturnsTheFirstCountThatReachesTheTargetAsPredicted)
{
    struct Case {
        double per_call;
        std::uint64_t free_calls;
        double target;
        int count;
        std::uint64_t calls;  // the calls of 2, 4, ... it makes
    };
    const Case cases[] = {
        {0.05, 0, 0.05, 4, 2 * 4 + 4},            // 0.1 s at once, then 0.2
        {0.01, 6, 0.05, 16, 2 + 4 + 8 * 4 + 16},  // 0, 0, 80 ms, then 160
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.per_call);
        Search s = scripted_search(c.per_call, c.free_calls, {}, c.target);
        EXPECT_EQ(s.count, c.count);
        EXPECT_EQ(s.calls, c.calls);
    }
}

// Calls of 10 ms and a target of 1 s: the search ends at 128 calls. A jump
// in one series, the first, a middle one or the one that would be taken,
// makes it time that series again and end at the same count. A jump in
// every series makes it go on until a series lasts about as long as the
// jump, so that the series taken is at most twice its true time.
TEST(GetNiter, ADisturbedSeriesIsTimedAgain)
{
    Search plain = scripted_search(0.01, 0, {}, 1.0);
    ASSERT_EQ(plain.count, 128);
    const std::uint64_t undisturbed = 2 * 128 - 2;  // 2 + 4 + ... + 128
    ASSERT_EQ(plain.calls, undisturbed);
    struct Case {
        const char *what;
        std::uint64_t jump;
        std::uint64_t calls;
    };
    const Case cases[] = {
        {"the first series", 1, undisturbed + 2},
        {"a middle series", 2 + 4 + 8 + 1, undisturbed + 16},
        {"the series that would be taken", 128, undisturbed + 128},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Search s = scripted_search(0.01, 0, {c.jump}, 1.0);
        EXPECT_EQ(s.count, 128);
        EXPECT_EQ(s.calls, c.calls);
    }
    Search jumped = scripted_search(0.01, 0, {0}, 1.0);
    EXPECT_GE(jumped.count * 0.01, 1.51 / 2);
    EXPECT_LE(niter_seconds, 2 * jumped.count * 0.01);
    EXPECT_LE(jumped.calls, 4u * 2 * 1024);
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

// Series of 2, 4, ..., 2^30 calls, no more, then the message and status 1.
TEST(GetNiter, GivesUpPastTwoToThe30)
{
    ChildResult r = run_child([] {
        series_counts.clear();
        std::atexit(print_series_counts);
        search_niter(instant_series, 1e6);
    });
    std::string want = "get_niter: n too large\ncounts";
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

// Fake sweeps for the whole run. Each prints its call: the kernel, the
// matrix and size it was given, and the generator state, which tells the
// fills apart. The row kernel's first six calls, the search's series of 2
// and 4, burn 0.26 s of CPU time each, so the series of 2 falls short of a
// second and the series of 4 reaches it; its later calls burn 0.01 s. The
// column kernel burns 0.05 s. The search's calls and the column kernel's
// sum to 0.0: ten zero sums in all.
static int row_calls;

static void print_call(const char *kernel, const double *m, int rows, int cols)
{
    std::printf("%s %s %dx%d state %d\n", kernel, m == mat ? "mat" : "other", rows, cols, rng_state);
}

static double fake_row(const double *m, int rows, int cols)
{
    print_call("row", m, rows, cols);
    bool search = ++row_calls <= 6;
    burn(search ? 0.26 : 0.01);
    return search ? 0.0 : 1.0;
}

static double fake_col(const double *m, int rows, int cols)
{
    print_call("col", m, rows, cols);
    burn(0.05);
    return 0.0;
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

    std::vector<std::string> want = {"Summing a 1024x1024 matrix by row and by column"};
    std::int32_t state = RNG_SEED;
    auto series = [&](const char *kernel, int n) {
        state = advance(state, ELEMS);  // one fill before each series
        for (int k = 0; k < n; k++)
            want.push_back(std::string(kernel) + " mat 1024x1024 state " + std::to_string(state));
    };
    series("row", 2);
    series("row", 4);
    series("row", 4);
    series("col", 2);  // the column series in two halves, each predicting the other
    series("col", 2);
    want.push_back("# iterations: 4");

    std::vector<std::string> lines = split_lines(r.out);
    ASSERT_EQ(lines.size(), want.size() + 7) << r.out;
    for (size_t k = 0; k < want.size(); k++)
        EXPECT_EQ(lines[k], want[k]);
    const std::string *report = &lines[want.size()];
    auto [t_r, t_c, c_r, r_c, ns_r, ns_c] = sweep_report(report);
    EXPECT_EQ(report[6], "returned 10");

    // Four calls of 0.01 s and four of 0.05 s, with nothing else of any
    // weight between the clock readings.
    EXPECT_GE(t_r, 0.04);
    EXPECT_LT(t_r, 0.2);
    EXPECT_GE(t_c, 0.2);
    EXPECT_LT(t_c, 1.0);
    // Six significant digits printed: what is derived from them agrees to
    // about 1e-5.
    EXPECT_NEAR(c_r, t_c / t_r, 2e-5 * (t_c / t_r));
    EXPECT_NEAR(r_c, t_r / t_c, 2e-5 * (t_r / t_c));
    EXPECT_NEAR(ns_r, t_r * 1e9 / 4 / ELEMS, 2e-5 * (t_r * 1e9 / 4 / ELEMS));
    EXPECT_NEAR(ns_c, t_c * 1e9 / 4 / ELEMS, 2e-5 * (t_c * 1e9 / 4 / ELEMS));
}

// The row series and a half of the column series, each disturbed once by
// 0.6 s: both are timed again, and the report holds their true times. The
// search's series predicts the row series, each column half the other.
static int col_calls;
static double disturbed_row(const double *m, int rows, int cols)
{
    (void)m, (void)rows, (void)cols;
    burn(++row_calls == 15 ? 0.74 : 0.13);  // the search is 2, 4, 8: calls 1 to 14
    return 1.0;
}
static double disturbed_col(const double *, int, int)
{
    burn(++col_calls == 1 ? 0.65 : 0.05);
    return 1.0;
}

TEST(RunMatsweep, ADisturbedSeriesIsTimedAgain)
{
    ChildResult r = run_child([] {
        row_calls = col_calls = 0;
        run_matsweep(disturbed_row, disturbed_col);
        std::printf("calls %d %d\n", row_calls, col_calls);
    });
    ASSERT_EQ(r.status, 0) << r.out;
    std::vector<std::string> lines = split_lines(r.out);
    ASSERT_EQ(lines.size(), 9u) << r.out;
    auto [t_r, t_c, c_r, r_c, ns_r, ns_c] = sweep_report(&lines[2]);
    EXPECT_LT(t_r, 1.3);  // eight calls of 0.13 s, not 0.6 s more
    EXPECT_LT(t_c, 0.7);  // eight calls of 0.05 s, not 0.6 s more
    EXPECT_EQ(lines[8], "calls 30 12");  // the search's 14, the row series twice, a column half again
}

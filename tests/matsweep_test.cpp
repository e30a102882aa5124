// The generator, the fill, the traversal kernels and the driver's pieces.
#include "../matsweep/matsweep.h"
#include "child.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

static constexpr int ELEMS = MAT_N * MAT_N;

// The generator's state after `steps` further draws from `state`.
static std::int32_t advance(std::int32_t state, long steps)
{
    for (long s = 0; s < steps; s++)
        state = (state * RNG_MUL + RNG_INC) % RNG_MOD;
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
        {sum_by_row, 1, MAT_N, n * (n - 1) / 2},                      // row 0
        {sum_by_col, MAT_N, 1, n * n * (n - 1) / 2},                  // column 0
        {sum_by_row, 2, 3, 0 + 1 + 2 + n + (n + 1) + (n + 2)},        // 2 x 3
        {sum_by_col, 2, 3, 0 + 1 + 2 + n + (n + 1) + (n + 2)},
        {sum_by_row, MAT_N, MAT_N, n * n * (n * n - 1) / 2},
        {sum_by_col, MAT_N, MAT_N, n * n * (n * n - 1) / 2},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.k(block, c.rows, c.cols), c.sum)
            << c.rows << " x " << c.cols;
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

TEST(GetNiter, ReturnsTheFirstCountThatReachesTheTarget)
{
    calls = 0;
    EXPECT_EQ(get_niter(counted_zero, 1e-12), 2);  // any run of 2 reaches it
    EXPECT_EQ(calls, 2);
}

static double instant(const double *, int, int)
{
    return 1.0;
}

TEST(GetNiter, GivesUpPastTwoToThe30)
{
    ChildResult r = run_child([] { get_niter(instant, 1e6); });
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "get_niter: n too large\n");
}

TEST(ExitStatus, IsZeroSumsSaturatedAt255)
{
    const int cases[][2] = {{0, 0},     {1, 1},     {254, 254}, {255, 255},
                            {256, 255}, {300, 255}, {512, 255}};
    for (const auto &c : cases) {
        zero_sums = c[0];
        EXPECT_EQ(exit_status(), c[1]) << c[0];
    }
    zero_sums = 0;
}

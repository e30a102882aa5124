// opbench's clock estimate, its best-of-runs and its cycle figures, driven
// by stand-ins for the clock chain and the runs.
#include "../bench/opbench.h"

#include <gtest/gtest.h>

#include <vector>

// A processor at `ghz` runs the chain at one add per cycle.
static double ghz;
static double chain_at_ghz(std::uint64_t n, std::uint32_t *end)
{
    *end = 0;
    return n * double(CHAIN_ADDS) / (ghz * 1e9);
}

TEST(CoreGhz, IsAddsPerSecond)
{
    for (double g : {0.001, 1.0, 4.4, 6.0, 20.0}) {
        ghz = g;
        EXPECT_DOUBLE_EQ(core_ghz(chain_at_ghz), g);
    }
}

// The chain really makes its 16 adds per iteration: its end value counts
// them, modulo 2^32.
TEST(ClockChain, AddsSixteenPerIteration)
{
    for (std::uint64_t n : {0ull, 1ull, 1000ull, 1ull << 27}) {
        std::uint32_t end = 1;
        double t = clock_chain(n, &end);
        EXPECT_EQ(end, static_cast<std::uint32_t>(16 * n)) << n;
        EXPECT_GE(t, 0.0);
    }
}

// Runs and clock readings, one pair per repeat.
static std::vector<double> run_seconds, rates;
static int runs, readings;
static double scripted_run(std::uint64_t)
{
    return run_seconds[runs++];
}
static double scripted_ghz()
{
    return rates[readings++];
}

TEST(BestOf, KeepsTheRunOfFewestCyclesAtItsOwnClock)
{
    struct Case {
        std::vector<double> seconds, ghz;
        double ns, cycles;  // per operation, for n = 1000 and 8 operations
    };
    const Case cases[] = {
        // the shortest run, at one clock rate throughout
        {{0.9, 0.5, 0.7, 1.2, 0.6}, {3, 3, 3, 3, 3}, 62500, 187500},
        // first and last runs
        {{0.4, 0.5, 0.7, 1.2, 0.6}, {2, 2, 2, 2, 2}, 50000, 100000},
        {{0.9, 0.5, 0.7, 1.2, 0.3}, {2, 2, 2, 2, 2}, 37500, 75000},
        // a shorter run on a faster clock can be more cycles
        {{0.5, 0.4, 0.5, 0.5, 0.5}, {2, 4, 2, 2, 2}, 62500, 125000},
    };
    for (const Case &c : cases) {
        run_seconds = c.seconds;
        rates = c.ghz;
        runs = readings = 0;
        Figure f = best_of(scripted_run, 1000, 8, scripted_ghz);
        EXPECT_EQ(runs, REPEATS);
        EXPECT_EQ(readings, REPEATS);
        EXPECT_DOUBLE_EQ(f.ns, c.ns);
        EXPECT_DOUBLE_EQ(f.cycles, c.cycles);
    }
}

TEST(ThreeDigits, ShowsThreeSignificantDigitsWithoutExponent)
{
    struct Case {
        double cycles;
        const char *text;
    };
    const Case cases[] = {
        {0.539, "0.539"}, {0.52, "0.520"}, {0.0466, "0.0466"}, {1.0, "1.00"},  {8.55, "8.55"},
        {36.81, "36.8"},  {103.2, "103"},  {1035.4, "1035"},   {0.0, "0.000"},
    };
    for (const Case &c : cases) {
        char buf[32];
        EXPECT_STREQ(three_digits(c.cycles, buf), c.text) << c.cycles;
    }
}

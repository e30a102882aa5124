// opbench's clock estimate, its best-of-runs and its cycle figures, driven
// by stand-ins for the clock chain and the runs.
#include "../bench/opbench.h"
#include "../common/disturbed.h"
#include "child.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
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

// Scripted runs and clock readings: the seconds of each call of run(n) and
// the GHz of each chain reading, in order.
static std::vector<double> run_seconds, rates;
static int runs, readings;
static double scripted_run(std::uint64_t)
{
    return runs < int(run_seconds.size()) ? run_seconds[runs++] : (runs++, run_seconds.back());
}
static double scripted_ghz()
{
    return readings < int(rates.size()) ? rates[readings++] : (readings++, rates.back());
}

TEST(ReadGhz, TakesTheFastestReading)
{
    rates = {4.0, 2.5, 4.2, 1.0};
    readings = 0;
    EXPECT_DOUBLE_EQ(read_ghz(scripted_ghz), 4.2);
    EXPECT_EQ(readings, CLOCK_READINGS);
}

// A row of n = 1000 iterations of 8 operations after a search whose
// accepted run took 0.5 s: 0.5 s is 62500 ns per operation. The clock is
// read CLOCK_READINGS times before the runs and as many after them.
TEST(MeasureRow, BestMedianSpreadMarksAndRedoneRuns)
{
    std::vector<double> steady(CLOCK_READINGS * 2, 3.0);
    std::vector<double> moving(CLOCK_READINGS, 3.0);
    moving.insert(moving.end(), CLOCK_READINGS, 2.7);  // 10% slower after
    struct Case {
        const char *what;
        std::vector<double> seconds, ghz;
        double best_ns, median_ns, cycles_rate;  // cycles = ns * cycles_rate
        double spread;
        unsigned marks;
        int redone;
    };
    const Case cases[] = {
        {"steady", {0.5, 0.502, 0.505, 0.503, 0.5}, steady, 62500, 62750, 3.0, 0.4, 0, 0},
        {"noisy", {0.5, 0.6, 0.55, 0.7, 0.52}, steady, 62500, 68750, 3.0, 10, MARK_SPREAD, 0},
        {"clock change mid-row", {0.5, 0.5, 0.5, 0.55, 0.55}, moving, 62500, 62500, 2.85, 0, MARK_CLOCK, 0},
        // a run of 2 s (a neighbour's burst) is run again and never counted
        {"one disturbed run", {0.5, 2.0, 0.5, 0.5, 0.51, 0.5}, steady, 62500, 62500, 3.0, 0, 0, 1},
        // a run disturbed four times in a row: its shortest attempt stands
        {"a run disturbed at every attempt", {0.5, 2, 2, 2, 2, 0.5, 0.5, 0.5}, steady, 62500, 62500, 3.0, 0, 0,
         MAX_REDOS},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        run_seconds = c.seconds;
        rates = c.ghz;
        runs = readings = 0;
        Row row;
        measure_row(&row, scripted_run, 1000, 0.5, 8, scripted_ghz);
        EXPECT_EQ(runs, RUNS + c.redone);
        EXPECT_EQ(readings, 2 * CLOCK_READINGS);
        EXPECT_EQ(row.runs, RUNS);
        EXPECT_EQ(row.redone, c.redone);
        EXPECT_DOUBLE_EQ(row.best_ns, c.best_ns);
        EXPECT_DOUBLE_EQ(row.median_ns, c.median_ns);
        EXPECT_DOUBLE_EQ(row.best_cycles, c.best_ns * c.cycles_rate);
        EXPECT_DOUBLE_EQ(row.median_cycles, c.median_ns * c.cycles_rate);
        EXPECT_NEAR(row.spread, c.spread, 1e-9);
        EXPECT_EQ(row.marks, c.marks);
    }
}

// Without a search (matsweep's column order) a first run predicts the rest;
// it is not one of them.
TEST(MeasureRow, WithoutASearchAFirstRunPredicts)
{
    run_seconds = {0.8, 0.8, 0.8, 3.0, 0.8, 0.8, 0.8};
    rates = {2.0};
    runs = readings = 0;
    Row row;
    measure_row(&row, scripted_run, 4, 0, 1, scripted_ghz);
    EXPECT_EQ(runs, 1 + RUNS + 1);
    EXPECT_EQ(row.redone, 1);
    EXPECT_DOUBLE_EQ(row.median_ns, 0.8e9 / 4);
}

// A row of figures that all differ: 2.5 and 2.55 ns, 10.75 and 10.965
// cycles, a spread of 2%.
static Row exp_row()
{
    Row row = {};
    name_row(&row, "dbl=exp(dbl)", "op_dbl_exp", "op");
    row.best_ns = 2.5;
    row.median_ns = 2.55;
    row.best_cycles = 10.75;
    row.median_cycles = 10.965;
    row.spread = 2.0;
    return row;
}

TEST(RowLine, FiguresAndMarks)
{
    Row row = exp_row();
    char buf[256];
    EXPECT_STREQ(row_line(row, buf, sizeof buf), "dbl=exp(dbl)        2.5000     2.5500          10.8          11.0    2.0%");
    row.marks = MARK_CLOCK | MARK_SPREAD;
    row.ghz_before = 4.3;
    row.ghz_after = 4.1;
    row.redone = 2;
    EXPECT_STREQ(row_line(row, buf, sizeof buf),
                 "dbl=exp(dbl)        2.5000     2.5500          10.8          11.0    2.0%  ! clock 4.30->4.10 GHz spread, 2 redone");
}

// Under each title of the header stands its figure: the fields are right
// aligned, so a title and its figure end in the same column.
// Each figure ends where its title does, in every block: the units' titles
// ("cycles/branch") are the widest.
TEST(RowLine, EachFigureUnderItsTitle)
{
    // the word of text that ends just before column end, or "" if none does
    auto word_ending_at = [](const std::string &text, std::size_t end) {
        if (end == 0 || end > text.size() || text[end - 1] == ' ' || (end < text.size() && text[end] != ' '))
            return std::string();
        std::size_t space = text.rfind(' ', end - 1);
        std::size_t start = space == std::string::npos ? 0 : space + 1;
        return text.substr(start, end - start);
    };
    for (const char *unit : {"op", "elem", "branch", "miss", "load"}) {
        Row row = exp_row();
        std::snprintf(row.unit, sizeof row.unit, "%s", unit);
        char buf[256];
        std::string line = row_line(row, buf, sizeof buf);
        ChildResult header = run_child([unit] { print_row_header("rows", unit); });
        ASSERT_EQ(header.status, 0);
        std::string titles = header.out.substr(0, header.out.find('\n'));
        std::string ns = std::string("ns/") + unit, cycles = std::string("cycles/") + unit;
        struct Column {
            const char *title;
            const char *figure;
            int nth;  // of the titles that read so
        };
        const Column columns[] = {
            {ns.c_str(), "2.5000", 0}, {"median", "2.5500", 0}, {cycles.c_str(), "10.8", 0},
            {"median", "11.0", 1},     {"spread", "2.0%", 0},
        };
        for (const Column &c : columns) {
            std::size_t at = std::string::npos;
            for (int k = 0; k <= c.nth; k++)
                at = titles.find(std::string(" ") + c.title, at == std::string::npos ? 0 : at + 1);
            ASSERT_NE(at, std::string::npos) << c.title << " in: " << titles;
            std::size_t end = at + 1 + std::strlen(c.title);
            EXPECT_EQ(word_ending_at(line, end), c.figure) << c.title << "\n" << titles << "\n" << line;
        }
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

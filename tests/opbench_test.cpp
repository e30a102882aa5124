// opbench's clock estimate, its best-of-runs and its cycle figures, driven
// by stand-ins for the clock chain and the runs.
#include "../bench/opbench.h"
#include "../bench/rows.h"
#include "../bench/shapes.h"
#include "../bench/threads.h"
#include "../common/count_search.h"
#include "child.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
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

// Scripted runs, clock readings and counters: the seconds of each call of
// run(n), the GHz of each reading of the clock (each CLOCK_READINGS chain
// runs of the same rate), and what the counters moved by around each run.
static std::vector<double> run_seconds, rates;
static int runs, readings;
static double scripted_run(std::uint64_t)
{
    return runs < int(run_seconds.size()) ? run_seconds[runs++] : (runs++, run_seconds.back());
}
static double scripted_ghz()
{
    int r = readings++ / CLOCK_READINGS;
    return r < int(rates.size()) ? rates[r] : rates.back();
}
// Each run's counters move by one delta of the script (the last again
// when it runs out): read before a run and after it, in turn.
struct Delta {
    double wall, cpu;
    long switches;
    double steal;
};
static const Delta QUIET = {0.5, 0.5, 0, 0};
static std::vector<Delta> deltas;
static Counters counters_now;
static int counter_reads;
static void scripted_counters(Counters *c, int on)
{
    if (counter_reads++ % 2) {
        int k = counter_reads / 2 - 1;
        const Delta &d = k < int(deltas.size()) ? deltas[k] : deltas.back();
        counters_now.wall += d.wall;
        counters_now.cpu = d.cpu < 0 ? -1 : counters_now.cpu + d.cpu;
        counters_now.switches = d.switches < 0 ? -1 : counters_now.switches + d.switches;
        counters_now.steal = d.steal < 0 ? -1 : counters_now.steal + d.steal;
    }
    *c = counters_now;
    c->cpu_index = on < 0 ? 3 : on;
}
static void script(std::vector<double> seconds, std::vector<double> ghz, std::vector<Delta> d = {QUIET})
{
    run_seconds = std::move(seconds);
    rates = std::move(ghz);
    deltas = std::move(d);
    runs = readings = counter_reads = 0;
    counters_now = {100, 50, 7, 2, 3};
}

TEST(ReadGhz, TakesTheFastestReading)
{
    // the fastest first, so that neither the last nor the first-but-one
    // passes for it
    std::vector<double> chain = {4.2, 2.5, 4.0, 1.0};
    int k = 0;
    static std::vector<double> *series;
    static int *at;
    series = &chain;
    at = &k;
    EXPECT_DOUBLE_EQ(read_ghz([] { return (*series)[(*at)++]; }), 4.2);
    EXPECT_EQ(k, CLOCK_READINGS);
}

TEST(GhzPossible, WhatAProcessorRunsAt)
{
    for (double g : {0.2, 0.8, 3.5, 5.7, 10.0})
        EXPECT_TRUE(ghz_possible(g)) << g;
    for (double g : {0.0, -1.0, 0.109, 0.19, 10.5, 40.0, std::numeric_limits<double>::infinity(),
                     std::numeric_limits<double>::quiet_NaN()})
        EXPECT_FALSE(ghz_possible(g)) << g;
}

// A row of n = 1000 iterations of 8 operations after a search whose
// accepted run took 0.5 s: 0.5 s is 62500 ns per operation. The clock is
// read before the first run, between every two and after the last; each
// reading filtered by those beside it in time, and the clock of run k the
// mean of the filtered readings before and after it.
TEST(MeasureRow, BestMedianSpreadClockAndRedoneRuns)
{
    const std::vector<double> steady(RUNS + 1, 3.0);
    struct Case {
        const char *what;
        std::vector<double> seconds, ghz;
        double best_ns, median_ns;
        std::vector<double> run_ghz;  // each run's clock
        double spread;
        unsigned marks;
        int redone;
    };
    const Case cases[] = {
        {"steady", {0.5, 0.502, 0.505, 0.503, 0.5}, steady, 62500, 62750, {3, 3, 3, 3, 3}, 0.4, 0, 0},
        {"noisy", {0.5, 0.6, 0.55, 0.7, 0.52}, steady, 62500, 68750, {3, 3, 3, 3, 3}, 10, MARK_SPREAD, 0},
        {"a spread of 4%", {0.5, 0.52, 0.52, 0.52, 0.5}, steady, 62500, 65000, {3, 3, 3, 3, 3}, 4, MARK_SPREAD, 0},
        {"a spread of 2%", {0.5, 0.51, 0.51, 0.51, 0.5}, steady, 62500, 63750, {3, 3, 3, 3, 3}, 2, 0, 0},
        // one reading 5% low, as a chain run a neighbour slowed: nothing
        // marked and no run counted at it
        {"one reading off low", {0.5, 0.5, 0.5, 0.5, 0.5}, {3, 3, 2.85, 3, 3, 3}, 62500, 62500, {3, 3, 3, 3, 3}, 0,
         0, 0},
        {"one reading off high", {0.5, 0.5, 0.5, 0.5, 0.5}, {3, 3, 3, 3, 3, 3.15}, 62500, 62500, {3, 3, 3, 3, 3},
         0, 0, 0},
        {"the first reading off", {0.5, 0.5, 0.5, 0.5, 0.5}, {2.85, 3, 3, 3, 3, 3}, 62500, 62500, {3, 3, 3, 3, 3},
         0, 0, 0},
        // the clock really moves 5% down between the third reading and the
        // fourth: each run at its own clock, and the row marked
        {"a real move of 5%", {0.5, 0.5, 0.5, 0.5, 0.5}, {3, 3, 3, 2.85, 2.85, 2.85}, 62500, 62500,
         {3, 3, 2.925, 2.85, 2.85}, 0, MARK_CLOCK, 0},
        // a run of 2 s (a neighbour's burst) is run again and never counted
        {"one disturbed run", {0.5, 2.0, 0.5, 0.5, 0.51, 0.5}, steady, 62500, 62500, {3, 3, 3, 3, 3}, 0, 0, 1},
        // a run disturbed four times in a row: its shortest attempt stands
        {"a run disturbed at every attempt", {0.5, 2, 2, 2, 2, 0.5, 0.5, 0.5}, steady, 62500, 62500,
         {3, 3, 3, 3, 3}, 0, 0, MAX_REDOS},
        // a failed reading (clock() returned -1 at the end: a run of about
        // -t0) and a clock that stepped back are run again, never taken
        {"a failed run", {0.5, -0.31, 0.5, 0.5, 0.5, 0.5}, steady, 62500, 62500, {3, 3, 3, 3, 3}, 0, 0, 1},
        {"a clock stepped back", {-2.0, -1.5, 0.5, 0.5, 0.5, 0.5, 0.5}, steady, 62500, 62500, {3, 3, 3, 3, 3}, 0,
         0, 2},
        {"a run of no time", {0.5, 0.5, 0.0, 0.5, 0.5, 0.5}, steady, 62500, 62500, {3, 3, 3, 3, 3}, 0, 0, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        script(c.seconds, c.ghz);
        Row row;
        EXPECT_EQ(measure_row(&row, scripted_run, 1000, 0.5, 8, scripted_ghz, scripted_counters), 0);
        EXPECT_EQ(runs, RUNS + c.redone);
        EXPECT_EQ(readings, (RUNS + 1) * CLOCK_READINGS);
        EXPECT_EQ(row.runs, RUNS);
        EXPECT_EQ(row.count, 1000u);
        EXPECT_EQ(row.redone, c.redone);
        EXPECT_DOUBLE_EQ(row.best_ns, c.best_ns);
        EXPECT_DOUBLE_EQ(row.median_ns, c.median_ns);
        std::vector<double> cycles;
        for (int k = 0; k < RUNS; k++) {
            EXPECT_DOUBLE_EQ(row.run_ghz[k], c.run_ghz[k]) << "run " << k;
            EXPECT_GT(row.run_seconds[k], 0.0) << "run " << k;
            cycles.push_back(row.run_seconds[k] * 1e9 / 1000 / 8 * c.run_ghz[k]);
        }
        std::sort(cycles.begin(), cycles.end());
        EXPECT_DOUBLE_EQ(row.best_cycles, cycles[0]);
        EXPECT_DOUBLE_EQ(row.median_cycles, cycles[RUNS / 2]);
        EXPECT_DOUBLE_EQ(row.ghz_before, c.run_ghz[0]);
        EXPECT_DOUBLE_EQ(row.ghz_after, c.run_ghz[RUNS - 1]);
        EXPECT_NEAR(row.spread, c.spread, 1e-9);
        EXPECT_EQ(row.marks, c.marks);
    }
}

// The kept runs in the order they ran, each at its own clock.
TEST(MeasureRow, KeepsEachRunInOrder)
{
    script({0.51, 0.5, 0.53, 0.52, 0.5}, {3, 3, 3, 3.3, 3.3, 3.3});
    Row row;
    ASSERT_EQ(measure_row(&row, scripted_run, 1000, 0.5, 8, scripted_ghz, scripted_counters), 0);
    const double seconds[] = {0.51, 0.5, 0.53, 0.52, 0.5};
    for (int k = 0; k < RUNS; k++)
        EXPECT_DOUBLE_EQ(row.run_seconds[k], seconds[k]) << k;
    EXPECT_DOUBLE_EQ(row.run_ghz[0], 3.0);
    EXPECT_DOUBLE_EQ(row.run_ghz[4], 3.3);
    EXPECT_EQ(row.marks, unsigned(MARK_CLOCK));
}

// Without a search (matsweep's column order) a first run predicts the rest;
// it is not one of them.
TEST(MeasureRow, WithoutASearchAFirstRunPredicts)
{
    script({0.8, 0.8, 0.8, 3.0, 0.8, 0.8, 0.8}, {2.0});
    Row row;
    measure_row(&row, scripted_run, 4, 0, 1, scripted_ghz, scripted_counters);
    EXPECT_EQ(runs, 1 + RUNS + 1);
    EXPECT_EQ(row.redone, 1);
    EXPECT_DOUBLE_EQ(row.median_ns, 0.8e9 / 4);
}

// A reading that cannot be ends the run with one line on standard error and
// a status of its own, and prints no figure: a clock that fails at every
// run, or a core clock no processor runs at.
TEST(MeasureRow, AReadingThatCannotBeIsNoFigure)
{
    struct Case {
        const char *what;
        std::vector<double> seconds, ghz;
        double searched;
        const char *says;
    };
    const Case cases[] = {
        {"clock() fails at every run", {0.5, 0.5, -1e-6}, {3.0}, 0.5, "failed or stepped back in 11 runs in a row"},
        {"the first run fails every time", {-1e-6}, {3.0}, 0, "failed or stepped back"},
        // a jump at every reading: 0.109 GHz, and cycle figures 40x low
        {"a core clock far too slow", {0.5}, {0.109}, 0.5, "the core clock read 0.109 GHz, outside what any "
                                                          "processor runs at (0.2 to 10 GHz)"},
        {"a core clock far too fast", {0.5}, {3, 3, 3, 40}, 0.5, "read 40.000 GHz"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ChildResult r = run_child([&c] {
            script(c.seconds, c.ghz);
            Row row;
            std::exit(measure_row(&row, scripted_run, 1000, c.searched, 8, scripted_ghz, scripted_counters));
        });
        EXPECT_EQ(r.status, EXIT_IMPOSSIBLE_READING);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.rfind("opbench: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
}

// The passes: one run of every row, then the next of every row, with one
// clock reading between every two runs, each the reading after one row's
// run and before the next's. A row whose runs drift from pass to pass shows
// it in its spread.
static std::string order;
static double run_a(std::uint64_t)
{
    order += 'a';
    return 0.5;
}
static double run_b(std::uint64_t)
{
    order += 'b';
    return 0.5 + 0.01 * std::count(order.begin(), order.end(), 'b');  // 2% more each pass
}
TEST(RunPasses, RowsInterleavedAndDriftInTheSpread)
{
    script({}, {3.0});
    order.clear();
    Row a = {}, b = {};
    RowJob jobs[2] = {};
    ASSERT_TRUE(start_row(&jobs[0], &a, run_a, 100, 0.5, 8, scripted_counters));
    ASSERT_TRUE(start_row(&jobs[1], &b, run_b, 100, 0.5, 8, scripted_counters));
    ASSERT_EQ(run_passes(jobs, 2, scripted_ghz, scripted_counters), 0);
    EXPECT_EQ(order, "ababababab");
    EXPECT_EQ(readings, (2 * RUNS + 1) * CLOCK_READINGS);
    EXPECT_DOUBLE_EQ(a.spread, 0.0);
    EXPECT_NEAR(b.spread, (0.53 - 0.51) / 0.51 * 100, 1e-9);
    EXPECT_EQ(b.marks, unsigned(MARK_SPREAD));
}

// A threaded row is judged by its workers' counters, not by the thread
// that waits for them: the passes' counters say its thread sat idle and
// was switched out (a row without counters of its own is marked so), the
// workers' say they ran all the time. Its pinning, set once it is planned,
// outlives the marks its runs make.
static Counters workers_now;
static void workers_counters(Counters *c, int on)
{
    workers_now.wall += 0.25;  // read before and after each run: 0.5 a run
    workers_now.cpu += 0.25;
    *c = workers_now;
    c->cpu_index = on < 0 ? 5 : on;
}
TEST(RunPasses, AThreadedRowIsJudgedByItsWorkersCounters)
{
    script({}, {3.0}, {{1.0, 0.05, 400, 0}});
    order.clear();
    workers_now = {10, 10, 0, -1, 5};
    Row waited = {}, workers = {};
    RowJob jobs[2] = {};
    ASSERT_TRUE(start_row(&jobs[0], &waited, run_a, 100, 0.5, 8, scripted_counters));
    ASSERT_TRUE(start_row(&jobs[1], &workers, run_a, 100, 0.5, 8, scripted_counters));
    jobs[1].counters = workers_counters;
    mark_unpinned(&workers, true);
    ASSERT_EQ(run_passes(jobs, 2, scripted_ghz, scripted_counters), 0);
    EXPECT_EQ(waited.marks, unsigned(MARK_SWITCHES | MARK_WALL));
    EXPECT_EQ(workers.marks, unsigned(MARK_UNPINNED));
    EXPECT_NEAR(workers.cpu_seconds, workers.wall_seconds, 1e-9);
    char buf[256];
    std::string line = row_line(workers, buf, sizeof buf);
    EXPECT_EQ(line.substr(line.find('%') + 1), "  ! unpinned");
    mark_unpinned(&workers, false);
    EXPECT_EQ(workers.marks, 0u);
}

// What the workers of a threaded run counted, as thread_counters reads
// them: the longest thread's CPU time where all work at once, the sum
// where they take turns, their switches
// summed, no steal; a thread whose system does not tell leaves both
// unknown from then on (so that case comes last).
TEST(ThreadCounters, TheWorkersOwnTimes)
{
    struct Case {
        const char *what;
        std::vector<ThreadTimes> times;
        int busy;
        double cpu;     // what the counters' CPU time moved by, -1 unknown
        long switches;  // and their switches
    };
    const Case cases[] = {
        {"two at work all the time", {{0.5, 3}, {0.5, 4}}, 2, 0.5, 7},
        {"two taking turns", {{0.25, 0}, {0.25, 1}}, 1, 0.5, 1},
        // the first to end waits for the last: the run's CPU time is the
        // longest thread's (one that lost its core ends later, in wall time)
        {"four, one that ended first", {{0.5, 0}, {0.5, 0}, {0.5, 0}, {0.1, 9}}, 4, 0.5, 9},
        {"one that does not tell", {{0.5, 0}, {-1, -1}}, 2, -1, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Counters a, b;
        thread_counters(&a, -1);
        add_thread_times(c.times.data(), int(c.times.size()), c.busy);
        thread_counters(&b, -1);
        EXPECT_EQ(b.steal, -1);
        if (c.cpu < 0) {
            EXPECT_EQ(b.cpu, -1);
            EXPECT_EQ(b.switches, -1);
            continue;
        }
        EXPECT_NEAR(b.cpu - a.cpu, c.cpu, 1e-12);
        EXPECT_EQ(b.switches - a.switches, c.switches);
    }
}

// The clock steps up 10% between passes, during row b's third run: each
// run is counted at its own clock, so only b is marked, and the one
// reading off low in the fifth pass moves nothing.
TEST(RunPasses, EachRunAtItsOwnClock)
{
    //       a   b   a   b   a   b   a    b    a    b
    script({}, {3, 3, 3, 3, 3, 3, 3.3, 3.3, 3.3, 2.9, 3.3});
    order.clear();
    Row a = {}, b = {};
    RowJob jobs[2] = {};
    ASSERT_TRUE(start_row(&jobs[0], &a, run_a, 100, 0.5, 8, scripted_counters));
    ASSERT_TRUE(start_row(&jobs[1], &b, run_a, 100, 0.5, 8, scripted_counters));
    ASSERT_EQ(run_passes(jobs, 2, scripted_ghz, scripted_counters), 0);
    const double a_ghz[RUNS] = {3, 3, 3, 3.3, 3.3}, b_ghz[RUNS] = {3, 3, 3.15, 3.3, 3.3};
    for (int k = 0; k < RUNS; k++) {
        EXPECT_DOUBLE_EQ(a.run_ghz[k], a_ghz[k]) << k;
        EXPECT_DOUBLE_EQ(b.run_ghz[k], b_ghz[k]) << k;
    }
    EXPECT_EQ(a.marks, 0u);
    EXPECT_EQ(b.marks, unsigned(MARK_CLOCK));
    EXPECT_DOUBLE_EQ(b.clock_from, 3.0);
    EXPECT_DOUBLE_EQ(b.clock_to, 3.3);
    EXPECT_DOUBLE_EQ(a.best_cycles, 0.5e9 / 100 / 8 * 3);
    EXPECT_DOUBLE_EQ(a.median_cycles, 0.5e9 / 100 / 8 * 3);
}

TEST(FilterReadings, OneOffReadingOutvotedAMoveKept)
{
    struct Case {
        std::vector<double> in, out;
    };
    const Case cases[] = {
        {{3, 3, 2.85, 3, 3}, {3, 3, 3, 3, 3}},
        {{2.85, 3, 3, 3}, {3, 3, 3, 3}},  // three readings: a window of three
        {{3, 3, 3, 3.2}, {3, 3, 3, 3}},
        {{3, 3, 3, 3, 3.3, 3.3, 3.3, 3.3}, {3, 3, 3, 3, 3.3, 3.3, 3.3, 3.3}},
        // two that agree are a burst, outvoted; three are a move
        {{3, 3, 2.9, 2.9, 3, 3, 3}, {3, 3, 3, 3, 3, 3, 3}},
        {{3, 3, 3, 2.9, 2.9, 2.9, 3, 3, 3}, {3, 3, 3, 2.9, 2.9, 2.9, 3, 3, 3}},
        {{3, 3.1}, {3, 3.1}},
        {{3}, {3}},
    };
    for (const Case &c : cases) {
        std::vector<double> out(c.in.size());
        filter_readings(c.in.data(), int(c.in.size()), out.data());
        EXPECT_EQ(out, c.out);
    }
}

// The switches' limit is a rate for each of a row's threads, never below
// two for each: many threads sum their switches, and a pair's runs of
// some 30 ms would be marked by one.
TEST(DisturbanceMarks, SwitchesAThreadAndASecond)
{
    struct Case {
        const char *what;
        int threads;
        double wall;
        long switches;
        bool marked;
    };
    const Case cases[] = {
        {"one thread, at the rate", 1, 1.0, 20, false},
        {"one thread, over it", 1, 1.0, 21, true},
        {"one thread's 50 ms, two switches", 1, 0.05, 2, false},
        {"one thread's 50 ms, three switches", 1, 0.05, 3, true},
        {"fifteen threads, each under it", 15, 1.0, 290, false},
        {"fifteen threads, each over it", 15, 1.0, 310, true},
        {"a pair's 30 ms, two switches each", 2, 0.03, 4, false},
        {"a pair's 30 ms, more", 2, 0.03, 5, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Row row = {};
        row.threads = c.threads;
        row.wall_seconds = row.cpu_seconds = c.wall;
        row.switches = c.switches;
        row.steal_seconds = 0;
        EXPECT_EQ((disturbance_marks(row, RUNS) & MARK_SWITCHES) != 0, c.marked);
    }
}

// What disturbed a row, from the counters around its runs: steal, switches
// and wall against CPU time each mark it with their own words; a few
// switches, or counters the system does not have, mark nothing.
TEST(MeasureRow, MarksWhatDisturbedIt)
{
    struct Case {
        const char *what;
        Delta per_run;
        unsigned marks;
        const char *says;
    };
    const Case cases[] = {
        {"alone on its core", QUIET, 0, ""},
        {"a switch now and then", {0.5, 0.5, 4, 0}, 0, ""},
        {"a tick of steal", {0.5, 0.5, 0, 0.002}, 0, ""},
        {"no counters at all", {0.5, -1, -1, -1}, 0, ""},
        {"a busy loop on its core", {1.0, 0.5, 160, 0}, MARK_SWITCHES | MARK_WALL,
         "  ! switched out 800 times, wall 2.00x CPU"},
        {"the host took it", {0.5, 0.5, 0, 0.05}, MARK_STEAL, "  ! steal 10.0%"},
        {"waits without switches", {0.6, 0.5, 0, -1}, MARK_WALL, "  ! wall 1.20x CPU"},
    };
    // the marks alone, as where clock() is CPU time: no run is redone
    bool was = lost_core_is_disturbed;
    lost_core_is_disturbed = false;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        script({0.5}, {3.0}, {c.per_run});
        Row row;
        name_row(&row, "int++", "op_int_inc", "op");
        ASSERT_EQ(measure_row(&row, scripted_run, 1000, 0.5, 8, scripted_ghz, scripted_counters), 0);
        EXPECT_EQ(row.marks, c.marks);
        EXPECT_NEAR(row.wall_seconds, RUNS * c.per_run.wall, 1e-9);
        char buf[256];
        std::string line = row_line(row, buf, sizeof buf);
        std::string marks = line.substr(line.find('%') + 1);
        EXPECT_EQ(marks, c.says);
    }
    lost_core_is_disturbed = was;
}

// Where clock() counts wall time, a run that lost its core is as long as
// it waited: it is run again, as a disturbed one.
TEST(MeasureRow, ARunThatLostItsCoreIsRunAgainWhereClockIsWall)
{
    bool was = lost_core_is_disturbed;
    lost_core_is_disturbed = true;
    script({0.5}, {3.0}, {QUIET, {1.0, 0.5, 100, 0}, QUIET});
    Row row;
    ASSERT_EQ(measure_row(&row, scripted_run, 1000, 0.5, 8, scripted_ghz, scripted_counters), 0);
    EXPECT_EQ(row.redone, 1);
    EXPECT_EQ(runs, RUNS + 1);
    // without a CPU clock nothing can be told
    script({0.5}, {3.0}, {{1.0, -1, -1, -1}});
    ASSERT_EQ(measure_row(&row, scripted_run, 1000, 0.5, 8, scripted_ghz, scripted_counters), 0);
    EXPECT_EQ(row.redone, 0);
    lost_core_is_disturbed = was;
}

// The steal figure of a /proc/stat: the processor's own line, its eighth
// figure; a system without it tells nothing.
TEST(Steal, FromProcStat)
{
    const char *stat = "cpu  1000 0 200 9000 5 0 7 40 0 0\n"
                       "cpu0 500 0 100 4500 3 0 4 15 0 0\n"
                       "cpu1 500 0 100 4500 2 0 3 25 0 0\n"
                       "cpu10 1 0 1 1 1 0 1 999 0 0\n"
                       "intr 12345 0 0\n";
    EXPECT_DOUBLE_EQ(stat_steal(stat, 0, 100), 0.15);
    EXPECT_DOUBLE_EQ(stat_steal(stat, 1, 100), 0.25);
    EXPECT_DOUBLE_EQ(stat_steal(stat, 10, 100), 9.99);
    EXPECT_DOUBLE_EQ(stat_steal(stat, 1, 1000), 0.025);
    EXPECT_EQ(stat_steal(stat, 2, 100), -1);
    EXPECT_EQ(stat_steal("cpu0 500 0 100 4500 3 0 4\n", 0, 100), -1);  // before steal was counted
    EXPECT_EQ(stat_steal("", 0, 100), -1);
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
    const std::string figures = "dbl=exp(dbl)        2.5000     2.5500          10.8          11.0    2.0%";
    row.runs = RUNS;
    row.clock_from = 4.3;  // the run it moved most in
    row.clock_to = 4.1;
    struct Case {
        unsigned marks;
        int redone;
        const char *after;
    };
    const Case cases[] = {
        {MARK_SPREAD, 0, "  ! spread"},
        {MARK_CLOCK, 0, "  ! clock 4.30->4.10 GHz"},
        {MARK_CLOCK | MARK_SPREAD, 2, "  ! clock 4.30->4.10 GHz, spread, 2 redone"},
        {0, 3, "  3 redone"},
        {MARK_SPREAD, 1, "  ! spread, 1 redone"},
    };
    for (const Case &c : cases) {
        row.marks = c.marks;
        row.redone = c.redone;
        EXPECT_EQ(row_line(row, buf, sizeof buf), figures + c.after);
    }
}

// Under each title of the header stands its figure: the fields are right
// aligned, so a title and its figure end in the same column.
// Each figure ends where its title does, in every block: the units' titles
// ("cycles/branch") are the widest.
// The word of text that ends just before column end, or "" if none does.
static std::string word_ending_at(const std::string &text, std::size_t end)
{
    if (end == 0 || end > text.size() || text[end - 1] == ' ' || (end < text.size() && text[end] != ' '))
        return std::string();
    std::size_t space = text.rfind(' ', end - 1);
    std::size_t start = space == std::string::npos ? 0 : space + 1;
    return text.substr(start, end - start);
}

TEST(RowLine, EachFigureUnderItsTitle)
{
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

// A row with its latency and throughput: each of their figures under its
// title, after the row's own figures and before any mark; the row's marks
// first, then each shape row's, named.
TEST(ShapedRow, ColumnsUnderTheirTitlesBeforeTheMarks)
{
    Row row = exp_row(), latency = exp_row(), throughput = exp_row();
    latency.best_ns = 2.2229;
    latency.best_cycles = 10.0;
    throughput.best_ns = 0.0436;
    throughput.best_cycles = 0.196;
    row.marks = MARK_SPREAD;
    latency.marks = MARK_SPREAD;
    ChildResult out = run_child([&] {
        print_shape_header("division", "op");
        print_shaped_row(row, latency, throughput, "  a note");
    });
    ASSERT_EQ(out.status, 0);
    std::string titles = out.out.substr(0, out.out.find('\n'));
    std::string line = out.out.substr(titles.size() + 1);
    line = line.substr(0, line.find('\n'));
    const std::pair<const char *, const char *> columns[] = {
        {"spread", "2.0%"},
        {"latency ns", "2.2229"},
        {"latency cycles", "10.0"},
        {"throughput ns", "0.0436"},
        {"throughput cycles", "0.196"},
    };
    for (const auto &c : columns) {
        std::size_t at = titles.find(std::string(" ") + c.first);
        ASSERT_NE(at, std::string::npos) << c.first << " in: " << titles;
        EXPECT_EQ(word_ending_at(line, at + 1 + std::strlen(c.first)), c.second) << c.first << "\n"
                                                                                 << titles << "\n"
                                                                                 << line;
    }
    std::size_t figures_end = titles.size();
    EXPECT_EQ(line.substr(figures_end), "  ! spread  latency ! spread  a note") << line;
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

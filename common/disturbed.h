// Telling a disturbed run from a true one.
//
// A disturbance (the core given to another process, the host taking it
// from a virtual machine, an interrupt storm) only ever makes a run longer.
// So a run that lasts far longer than its prediction was disturbed, and its
// count is run again instead of being taken: a run longer than
// DISTURBED_FACTOR times its prediction plus two ticks of the clock is
// disturbed. A repeat of a count predicts the shortest run of it so far.
//
// In a doubling search the next count predicts twice the last run, or four
// times the run before that where that one is smaller and long enough to be
// measured well: a disturbed short run must not excuse a disturbed long one.
// The first run has nothing before it and predicts nothing, so a first run
// that already reaches the target is run again before anything is taken.
// A count is run at most MAX_REDOS more times, so that a machine that
// disturbs every run still finishes: the shortest run stands for the count,
// and if even that one is disturbed the search doubles on instead of
// taking it. So does a search whose run is far shorter than predicted
// (under 1 / DISTURBED_FACTOR of it): the runs before were disturbed.
// With a jump of J seconds in every run, a search therefore goes on until a
// true run lasts about J, and the run taken is at most twice the true one
// and six ticks (the slack of the rule).
#pragma once

#include <cstdint>

constexpr double DISTURBED_FACTOR = 1.5;
constexpr int MAX_REDOS = 3;
constexpr double WELL_MEASURED_TICKS = 100;

// The smallest step of clock() in seconds, read off the clock the first
// time it is asked for (a few reads at most, between measurements, never
// inside one) and kept: 1e-6 or less where clock() counts CPU time in
// microseconds, 0.001 to 0.0156 where it counts milliseconds.
double clock_tick();

// t was disturbed if it is longer than the prediction allows.
bool disturbed(double t, double predicted);

// A doubling search's last two runs, 0 where there were none.
struct SearchRuns {
    double last, before;
};

// One count of a doubling search: run(n), and while the run reaches target
// but is disturbed, up to MAX_REDOS more runs of n. Returns the shortest,
// sets *taken if the search ends with it, and moves *runs on.
double search_count(double (*run)(std::uint64_t n), std::uint64_t n, double target,
                    SearchRuns *runs, bool *taken);

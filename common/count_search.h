// The count search: run(n) with n = 2, 4, 8, ... until one run lasts a
// target, and the rule that judges each run, a disturbed one from a true
// one and a reading that cannot be a time from one that can.
//
// A disturbance (the core given to another process, the host taking it
// from a virtual machine, an interrupt storm) only ever makes a run longer.
// So a run that lasts far longer than its prediction was disturbed, and its
// count is run again instead of being taken: a run longer than
// DISTURBED_FACTOR times its prediction plus two ticks of the clock is
// disturbed. A count's next prediction comes from the shortest of its runs.
//
// In the doubling search the next count predicts twice the last run, or four
// times the run before that where that one is smaller and long enough to be
// measured well: a disturbed short run must not excuse a disturbed long one.
// The first run has nothing before it and predicts nothing, so a first run
// that already reaches the target is run again before anything is taken.
// A count is run at most MAX_REDOS more times, so that a machine that
// disturbs every run still finishes: the shortest run stands for the count,
// and if even that one is disturbed the search doubles on instead of
// taking it. So does a search whose run is far shorter than predicted
// (under 1 / DISTURBED_FACTOR of it): the runs before were disturbed.
//
// A jump under half the prediction passes that rule, so the count a search
// would take is confirmed: it is run again, and again while its shortest
// run agrees with none of its others (they agree within CLOCK_NOISE of the
// shorter and two ticks), at most MAX_CONFIRMS more times. The shortest run
// is the figure; if it falls short of the target after all (the taken run
// was the disturbed one), the search doubles on. One jump therefore never
// reaches a figure: of two runs that agree, at least one was not disturbed,
// and the figure is no longer than it. With a jump of J seconds in every
// run, a search goes on until a true run lasts about J, and the run taken
// is at most twice the true one and six ticks (the slack of the rule).
//
// Every run is judged by two readings of the clock taken just outside it
// (outside the timed code, which reads the clock itself): a reading of -1
// (the time is not available), a second reading before the first, or a
// run's own seconds below zero or longer than the readings around it is not
// a time. Such a run is made again; after MAX_CLOCK_FAILURES in a row the
// program says so in one line on standard error and ends with
// EXIT_CLOCK_FAILED.
#pragma once

#include <cstdint>
#include <ctime>

constexpr double DISTURBED_FACTOR = 1.5;
constexpr int MAX_REDOS = 3;
constexpr double WELL_MEASURED_TICKS = 100;
constexpr double CLOCK_NOISE = 0.05;
constexpr int MAX_CONFIRMS = 3;
constexpr int MAX_CLOCK_FAILURES = 10;
constexpr int EXIT_CLOCK_FAILED = 71;  // sysexits.h's EX_OSERR

// The most runs a search makes at one count: the first, its redos and its
// confirmations.
constexpr int MAX_RUNS_AT_A_COUNT = 1 + MAX_REDOS + MAX_CONFIRMS;

// The smallest step of clock() in seconds, read off the clock the first
// time it is asked for (a few reads at most, between measurements, never
// inside one) and kept: 1e-6 or less where clock() counts CPU time in
// microseconds, 0.001 to 0.0156 where it counts milliseconds.
double clock_tick();
// The tick as a scripted clock has it, instead of the one measured; 0
// measures it again at the next clock_tick().
void set_clock_tick(double seconds);

// t was disturbed if it is longer than the prediction allows.
bool disturbed(double t, double predicted);

// Two runs of one count agree: the longer is within CLOCK_NOISE of the
// shorter, and two ticks.
bool runs_agree(double a, double b);

// The clock that judges each run, read just before and just after it:
// std::clock. Tests put a scripted one here.
extern std::clock_t (*run_clock)();

// A run's seconds t between readings c0 and c1 of run_clock can be a time.
bool valid_run(std::clock_t c0, double t, std::clock_t c1);

// run(n), made again while its reading cannot be a time; after
// MAX_CLOCK_FAILURES such runs in a row, one line on standard error and
// exit(EXIT_CLOCK_FAILED).
double timed_run(double (*run)(std::uint64_t n), std::uint64_t n);

// The runs of one count so far, at[0] to at[count - 1], made with
// timed_run: while the shortest agrees with none of the others, nor with
// reference (0: none; a run outside the count's own, such as the search's
// run that predicts a new series), run(n) again, at most MAX_CONFIRMS more
// times, each added to at. at holds room for count + MAX_CONFIRMS runs.
// Returns the shortest.
double confirmed_run(double (*run)(std::uint64_t n), std::uint64_t n, double *at, int *count, double reference);

// What a search's taken run is for: a figure of its own, which must be
// confirmed, or only a count for runs that are timed again (opbench's rows,
// whose repeats are judged one by one), which need not be.
enum SearchFor { A_FIGURE, A_COUNT };

// What a search found: the count it took and the seconds that stand for
// it, the shortest of its runs (for a figure, once confirmed).
struct CountFound {
    std::uint64_t count;
    double seconds;
};

// The search: run(n) with n = 2, 4, 8, ..., each count judged as above,
// until a run of target seconds or more is taken. Before a doubling that
// would pass max_count it prints too_large on standard output (a whole
// line, the caller's own text) and ends the process with status 1: the
// last count run is the largest power of two not above max_count.
CountFound search_count(double (*run)(std::uint64_t n), double target, SearchFor what, std::uint64_t max_count,
                        const char *too_large);

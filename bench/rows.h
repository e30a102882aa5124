// opbench's rows: a kernel run RUNS times at one count, in passes over all
// rows, with the core clock read between every two runs and the counters of
// what disturbed them around each.
#pragma once

#include "opbench.h"

#include <cstddef>
#include <cstdint>

// What the counters say at one moment, read around each run. Every field
// is -1 where the system does not tell (cpu where the processor is not
// known).
struct Counters {
    double wall;    // a steady clock, seconds
    double cpu;     // this thread's CPU time, seconds
    long switches;  // this thread's involuntary context switches
    double steal;   // the host's steal time on processor `cpu_index`, seconds
    int cpu_index;  // the processor read
};
// A steady clock, in seconds from a moment of its own: the counters' wall.
double steady_seconds();
// The machine's counters, steal from root's /proc/stat ("" the machine's):
// of processor `on`, or of the one this thread is on where `on` is -1.
void read_counters(const char *root, int on, Counters *c);
// The steal seconds of processor cpu from the text of a /proc/stat (its
// "cpuN" line, the eighth figure, in ticks of ticks_per_second), -1 where
// the line or the figure is not there.
double stat_steal(const char *text, int cpu, double ticks_per_second);
// The slack of each counter: what a difference of two readings can be off
// by. STEAL_TICK is one tick of /proc/stat; CPU_TICK that of the thread's
// CPU clock (Windows counts it in scheduler ticks).
constexpr double STEAL_TICK = 0.01;
#if defined(_WIN32)
constexpr double CPU_TICK = 0.015625;
#else
constexpr double CPU_TICK = 1e-6;
#endif
// Where clock() counts wall time (Windows' C runtime), a run that lost its
// core is as long as it waited, and is run again as a disturbed one: wall
// time over CPU time by more than WALL_LIMIT. Elsewhere the row is only
// marked. Tests set it.
extern bool lost_core_is_disturbed;
bool lost_core(double wall, double cpu, int runs);
// The marks of a row's figures and counters, whoever ran it: spread, steal,
// switched out, wall time over CPU time (of its runs, redone ones counted).
unsigned disturbance_marks(const Row &row, int runs);
// The machine's counters (read_counters of "").
void machine_counters(Counters *c, int on);
// A threaded row's counters (its RowJob::counters): the steady clock as
// every row's, and for CPU time and involuntary switches its worker
// threads' own as add_thread_times summed them, not those of the thread
// that waits for them; no steal (the workers' processors are not the one
// read).
void thread_counters(Counters *c, int on);
// Adds what the workers of one run of run_pinned counted (times[0 ..
// count-1], threads.h): busy is the threads at work at once (count where
// each works all the time, 1 where they take turns); the run's CPU time is
// the longest thread's where they all work, their sum where they take
// turns, so that a run whose threads kept their processors took as much
// CPU time as wall time; their switches summed. A thread whose system does not tell
// leaves both unknown (-1) from then on.
struct ThreadTimes;
void add_thread_times(const ThreadTimes *times, int count, int busy);

// A row as its passes take it: what runs it, what each run needs first
// (the chase links its working set; null where nothing), and the clock
// read around each kept run.
struct RowJob {
    Row *row;
    double (*run)(std::uint64_t);
    bool (*prepare)(std::size_t);
    std::size_t prepare_arg;
    // Where not null, the counters read around its runs instead of the
    // run's own (a threaded row's: its threads', atomics.cpp).
    void (*counters)(Counters *, int);
    double ops;                         // operations (or elements) per unit of n
    double shortest;                    // the shortest run so far: it predicts the next
    double before[RUNS], after[RUNS];   // the clock readings around each kept run
    int kept;
};

// A row's job from the search's accepted count n and the seconds of its
// accepted run (searched), which predicts each repeat, or 0 where there was
// no search: then a first run predicts and is not kept. A repeat that lasts
// far longer than the shortest run so far was disturbed (common/count_search.h)
// and is run again, at most MAX_REDOS times; a failed or negative run is
// run again, at most MAX_FAILS times. false when it failed every time.
bool start_row(RowJob *job, Row *row, double (*run)(std::uint64_t), std::uint64_t n, double searched,
               double ops, void (*counters)(Counters *, int));
// The next kept run of the job, with the counters read around it. false
// when every attempt failed.
bool row_run(RowJob *job, void (*counters)(Counters *, int));
// The row's figures and marks from its kept runs and the clock around
// them (before[k] and after[k], filtered): each run counted at its own
// clock, the mean of the two around it. The row is marked when the clock
// moved by more than CLOCK_MOVED during one of its runs.
void finish_row(RowJob *job);
// The clock readings of a run of passes as they were taken, each replaced
// by the median of CLOCK_WINDOW readings about it in time (a window moved
// inside the series at its ends; a narrower one where there are fewer), so
// that one or two readings that are off, or a burst of the clock shorter
// than a few runs, neither mark a row nor bend a figure, and a clock that
// moved for good stays moved. A reading is a chain run of 15 ms; a run
// lasts 0.1 to 1 s, and its clock is what it averaged over that time.
constexpr int CLOCK_WINDOW = 5;
void filter_readings(const double *readings, int n, double *filtered);
// RUNS passes over the jobs, with ghz read between every two runs. 0, or
// EXIT_IMPOSSIBLE_READING having said why on standard error.
int run_passes(RowJob *jobs, int n_jobs, double (*ghz)(), void (*counters)(Counters *, int));
// One row alone: its RUNS runs with the clock read before, between and
// after them. 0 or EXIT_IMPOSSIBLE_READING, as run_passes.
int measure_row(Row *row, double (*run)(std::uint64_t), std::uint64_t n, double searched, double ops,
                double (*ghz)(), void (*counters)(Counters *, int));
// The rows of a run as they are searched, then run in passes: a job per
// measured row, in the table's order. failed is set where a search or a
// first run failed at every attempt.
struct Plan {
    RowJob jobs[MAX_ROWS];
    int n_jobs;
    bool failed;
    const char *block[MAX_ROWS];  // each row of the record's block title
};
// The one way a row of record is made (none, null returned, where --only
// left its block out): named, in its block (the title it prints under),
// its job in plan at the count n that its search accepted
// and the seconds of its accepted run (searched, as start_row), ops
// operations per unit of n; prepare (with arg) is run before each of its
// runs, where not null (the caller runs it before the search).
Row *plan_row(Plan *plan, Record *record, const char *block, const char *label, const char *name, const char *unit,
              double (*run)(std::uint64_t), std::uint64_t n, double searched, double ops,
              bool (*prepare)(std::size_t), std::size_t arg);
// plan_row for a kernel at the count time_func would accept.
Row *plan_kernel(Plan *plan, Record *record, const char *block, const char *label, const char *name, const char *unit,
                 double (*kernel)(std::uint64_t), bool (*prepare)(std::size_t), std::size_t arg);

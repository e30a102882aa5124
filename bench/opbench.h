// opbench's measurements, apart from its main so that tests can drive them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "core_matrix.h"

// The core clock (core_clock.cpp): a chain of 16 dependent one-cycle adds
// per iteration, each waiting for the one before, runs at exactly one add
// per core cycle on any out-of-order core, so adds per second is the
// frequency the kernels run at. Returns the seconds of n iterations; *end
// gets the chain's end value, 16 n modulo 2^32.
// noinline: the check reads its loop in opbench as a function of its own.
[[gnu::noinline]] double clock_chain(std::uint64_t n, std::uint32_t *end);
constexpr int CHAIN_ADDS = 16;

// GHz from a chain run of 2^22 iterations (2^26 adds, about 15 ms), or as
// many more as CHAIN_TICKS ticks of the clock take; 0 if the clock did not
// move. chain is clock_chain, or a test's stand-in.
constexpr double CHAIN_TICKS = 200;
double core_ghz(double (*chain)(std::uint64_t n, std::uint32_t *end));

// One reading of the core clock: the fastest of CLOCK_READINGS chain runs. A
// neighbour's burst makes a chain run longer and its rate lower, never
// higher, so the highest rate is the clock's.
constexpr int CLOCK_READINGS = 3;
double read_ghz(double (*ghz)());

// What any processor runs at: a reading outside it says that the clock
// timing the chain is not this process's time (a jump in every reading, a
// clock that counts something else), and opbench measures nothing with it.
constexpr double GHZ_LOWEST = 0.2, GHZ_HIGHEST = 10;
bool ghz_possible(double ghz);
// The same, and where it is not, having said so on standard error.
bool ghz_possible_or_say(double ghz);

// How opbench ends when a reading cannot be: a core clock outside the
// range above, or a run whose time is failed (clock() returned -1) or
// negative (the clock stepped back) MAX_FAILS times in a row. One line on
// standard error says which.
constexpr int EXIT_IMPOSSIBLE_READING = 3;
constexpr int MAX_FAILS = 10;

// One row of opbench: a kernel run RUNS times (or more, where runs were
// redone) at the count the search accepted. The runs of all rows are
// interleaved: one run of every row, then the next of every row (a pass),
// so that a row's spread holds what moved between its runs. The core clock
// is read between every two runs, and each run counted at its own.
constexpr int RUNS = 5;
// The target of each row's count search: the first power of two whose run
// lasts ROW_SECONDS is the row's count, so that each of its runs lasts a
// quarter to half a second. That is half of time_func's target (the
// profiler's MIN_SECONDS): a run's figure per operation does not depend on
// its length, and one of a quarter of a second is still 250 ticks of a
// clock() that counts milliseconds and sixteen times one chain run of a
// core clock reading (15 ms); what it saves is half of every search and
// of every pass. Windows keeps time_func's half second: its thread CPU
// time ticks every 15.6 ms, and the two ticks a run may lose before it
// counts as having lost its core (lost_core) would be an eighth of a
// quarter second's run.
#if defined(_WIN32)
constexpr double ROW_SECONDS = 0.5;
#else
constexpr double ROW_SECONDS = 0.25;
#endif
// A row is marked when the clock moved by more than CLOCK_MOVED during one
// of its runs (a move between its runs is counted in the runs' cycles, and
// shows in its nanosecond spread), its spread is over SPREAD_LIMIT, or a disturbance was
// measured during its runs: the host's steal time over STEAL_LIMIT of the
// row's wall time, more than SWITCHES_PER_SECOND involuntary context
// switches a second of its runs for each of its threads (and more than
// two for each), or wall time over CPU time by more than WALL_LIMIT.
constexpr double CLOCK_MOVED = 0.02;
constexpr double SPREAD_LIMIT = 3.0;  // percent
constexpr double STEAL_LIMIT = 0.02;
constexpr double SWITCHES_PER_SECOND = 20;
constexpr double WALL_LIMIT = 0.05;
enum RowMark : unsigned {
    MARK_CLOCK = 1,      // "clock moved"
    MARK_SPREAD = 2,     // "spread"
    MARK_STEAL = 4,      // "steal"
    MARK_SWITCHES = 8,   // "switched out"
    MARK_WALL = 16,      // "wall time"
    MARK_UNPINNED = 32,  // "unpinned": a thread of the row could not be pinned
};
// Each mark by the name records, --compare and the run's notes give it
// (rows.cpp), and mark_name(bit) that name, "" for no mark.
struct MarkName {
    unsigned bit;
    const char *name;
};
constexpr int N_MARKS = 6;
extern const MarkName MARK_NAMES[N_MARKS];
const char *mark_name(unsigned bit);

struct Row {
    char label[32];   // "int++", "by row", "dbl=sqrt(dbl) throughput"
    char kernel[24];  // "op_int_inc", "sum_by_row"
    char unit[8];     // "op", "elem", "branch", "miss", "load": what one figure is per
    double best_ns, median_ns;
    double best_cycles, median_cycles;  // each run's ns at its own clock
    int runs;     // runs kept, RUNS
    int redone;   // runs disturbed or failed and run again
    std::uint64_t count;       // n of every run
    double run_seconds[RUNS];  // each kept run, in the order it ran
    double run_ghz[RUNS];      // the core clock each kept run is counted at
    double spread;  // (median - best) / best, in percent
    double ghz_before, ghz_after;  // the clock of the first and the last run
    double clock_from, clock_to;   // the clock before and after the run it moved most in
    // What the row's runs (kept and redone) met, from the counters read
    // around each: -1 where the system does not tell.
    double wall_seconds, cpu_seconds;  // a steady clock's and this thread's CPU time
    long switches;                     // involuntary context switches
    double steal_seconds;              // the host's steal time on the row's processor
    unsigned marks;  // RowMark bits
    // How it ran: on one thread timed by clock() (threads 0 or 1, steady
    // false), or timed by the steady clock (steady), on threads threads
    // where it ran more than one (marked MARK_UNPINNED where they could not
    // all be pinned).
    int threads;
    bool steady;
};
// A row named: its label, its kernel and its unit, each cut to fit.
void name_row(Row *row, const char *label, const char *kernel, const char *unit);
// A threaded row's pinning: MARK_UNPINNED set where its threads were not
// all pinned, cleared where they were.
void mark_unpinned(Row *row, bool unpinned);
// A row that is the difference of two measured rows (the mispredict's, per
// "miss"): it has no runs of its own, and its figures can come out zero or
// negative, its median below its best.
inline bool is_difference(const Row &r)
{
    return std::strcmp(r.unit, "miss") == 0;
}
// The processor's caches, as the system reports them (read_caches,
// costs.h): cpu0's, one entry per level and type.
struct Cache {
    int level;      // 1, 2, 3
    char type[12];  // "data", "instruction", "unified"
    long long bytes;
};
constexpr int MAX_CACHES = 8;
struct Caches {
    Cache cache[MAX_CACHES];
    int n;
    char source[32];  // "sysfs", "CPUID 0x8000001D", "sysctl", "Windows"
};

// What the figures were measured on and with: the header of the table.
struct Context {
    char processor[80];      // "AMD EPYC 9B45", or "unknown"
    int logical_processors;  // the machine's, 0 where unknown
    int allowed_processors;  // those this run may use (its affinity), 0 where unknown
    char allowed[64];        // their numbers, "0-14", "3", "" where unknown
    char compiler[64];       // "g++ 12.2.0", "clang++ 14.0.6"
    char build_type[24];     // "Release"
    char flags[256];         // the flags the timed code was compiled with
    char form[32];           // "AVX (x86-64 assembly)", "AArch64 assembly", "portable C++"
    char os[96];             // "Linux 6.1.0-18-amd64 x86_64"
    char date[32];           // "2026-12-24 18:30 UTC"
    char emulator[128];      // "" on the build's own processor; under an
                             // emulator the host it runs on, "x86_64 (AMD EPYC)"
    double ghz_before, ghz_after;  // the core clock before and after the run
    Caches caches;           // n 0 where the system reports none (or an
                             // older record names none)
};

// A run's rows: 43 of the operation list, matsweep and the cost table, and
// a latency and a throughput row per row of the shape table (shapes.h).
// The cost table's blocks (the chase's working sets, the core groups, the
// atomic, system and bandwidth rows) make well over a hundred; run_costs
// says on standard error where a table outgrows this.
constexpr int MAX_ROWS = 256;
struct Record {
    Context context;
    Row rows[MAX_ROWS];
    int n_rows;
    CoreMatrix cores;  // the core-to-core matrix, n 0 where none was run
};

// The table (rows.cpp): a header per block (after: more columns' titles
// at its end, or ""), one line per row with its marks. row_line writes
// into buf and returns it.
void print_row_header(const char *title, const char *unit, const char *after = "");
const char *row_line(const Row &row, char *buf, int size);
// A row's line with after it (a note, or "") on standard output.
void print_row(const Row &row, const char *after);
// Cycles printed to three significant digits, however small: 0.539, 8.55,
// 103, and 1035 rather than 1.04e+03. Writes into buf (at least 32 bytes).
const char *three_digits(double cycles, char *buf);

// The warnings of what disturbed the run's rows (warnings.cpp), in plain
// words, to f: rows that lost their core (wall time over CPU time,
// involuntary switches) and rows the host took time from (steal). n is the
// count of warnings before (a blank line apart). Returns the count after.
int print_disturbances(std::FILE *f, const Record &record, int n);


// opbench's run: the header, the searches of every row (each profiler
// kernel, op_nop first, the two sweeps, then the division, branch and chase
// rows, costs.h), their runs in passes, the table, and the warnings on
// standard error. Fills *record with everything it printed. Returns 0, or
// EXIT_IMPOSSIBLE_READING.
int run_opbench(Record *record);

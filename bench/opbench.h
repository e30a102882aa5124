// opbench's measurements, apart from its main so that tests can drive them.
#pragma once

#include <cstdint>

// The core clock: a chain of 16 dependent one-cycle adds per iteration,
// each waiting for the one before, runs at exactly one add per core cycle on
// any out-of-order core, so adds per second is the frequency the kernels run
// at. Returns the seconds of n iterations; *end gets the chain's end value,
// 16 n modulo 2^32.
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

// One row of opbench: a kernel run RUNS times (or more, where runs were
// redone) at the count the search accepted, with the core clock read before
// and after.
constexpr int RUNS = 5;
// A row is marked when the clock moved by more than CLOCK_MOVED between its
// two readings, or its spread is over SPREAD_LIMIT.
constexpr double CLOCK_MOVED = 0.02;
constexpr double SPREAD_LIMIT = 3.0;  // percent
enum RowMark : unsigned {
    MARK_CLOCK = 1,   // "clock moved"
    MARK_SPREAD = 2,  // "spread"
};

struct Row {
    char label[24];   // "int++", "by row"
    char kernel[24];  // "op_int_inc", "sum_by_row"
    char unit[8];     // "op" or "elem": what one figure is per
    double best_ns, median_ns;
    double best_cycles, median_cycles;  // ns at the row's clock
    int runs;     // runs kept, RUNS
    int redone;   // runs disturbed and run again
    std::uint64_t count;       // n of every run
    double run_seconds[RUNS];  // each kept run, in the order it ran
    double run_ghz[RUNS];      // the core clock each kept run is counted at
    double spread;  // (median - best) / best, in percent
    double ghz_before, ghz_after;
    unsigned marks;  // RowMark bits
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
};

constexpr int MAX_ROWS = 64;
struct Record {
    Context context;
    Row rows[MAX_ROWS];
    int n_rows;
};

// Fills a row from RUNS runs of run(n), ops operations (or elements) per
// unit of n, with the clock read (read_ghz of ghz) before and after.
// searched is the seconds of the search's accepted run of n, which
// predicts each repeat, or 0 where there was no search. A repeat that lasts
// far longer than the shortest run so far was disturbed (common/disturbed.h)
// and is run again, at most MAX_REDOS times.
void measure_row(Row *row, double (*run)(std::uint64_t), std::uint64_t n,
                 double searched, double ops, double (*ghz)());
void name_row(Row *row, const char *label, const char *kernel, const char *unit);

// The table: a header per block, one line per row with its marks. row_line
// writes into buf and returns it.
void print_row_header(const char *title, const char *unit);
const char *row_line(const Row &row, char *buf, int size);

// opbench's run: the header, one row per profiler kernel (op_nop first) and
// the two sweeps, then the division, branch and
// chase rows after them (costs.h), printed as they are measured, and the
// warnings on standard error. Fills *record with everything it printed. Returns 0.
int run_opbench(Record *record);

// Cycles printed to three significant digits, however small: 0.539, 8.55,
// 103, and 1035 rather than 1.04e+03. Writes into buf (at least 32 bytes).
const char *three_digits(double cycles, char *buf);

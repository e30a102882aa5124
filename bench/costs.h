// opbench's costs beyond the operation list (COST_TABLE, cost_table.h):
// division and remainder, a branch the predictor
// can or cannot guess, and a chain of loads through a working set of a
// chosen size. Each kernel has the profiler's shape (profiler/opcost.h):
// set-up, clock(), n iterations of eight operations, clock(), and the
// seconds returned; instead of a guard it leaves its end values in
// cost_end, which the tests read and which keeps every result alive.
#pragma once

#include "cost_table.h"
#include "opbench.h"

#include "../profiler/opcost.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

// What the last kernel call left: the eight working variables (division),
// the count of steps whose branch was taken (branch), the node the chain
// stopped at (load), and the counter.
struct CostEnd {
    double v[8];
    std::uint64_t taken;
    const void *p;
    std::uint64_t i;
};
// A global, and it must stay one: a kernel of the table takes n alone, and a
// store to an object outside it is what the optimiser cannot drop.
extern CostEnd cost_end;
// A kernel's end values into cost_end, outside its timed region.
template <class T>
void cost_leave(std::uint64_t i, T a, T b, T c, T d, T e, T f, T g, T h)
{
    const double v[8] = {double(a), double(b), double(c), double(d), double(e), double(f), double(g), double(h)};
    for (int k = 0; k < 8; k++)
        cost_end.v[k] = v[k];
    cost_end.i = i;
}

#define COST_DECLARE(label, kernel, block, unit, rows, check) [[gnu::noinline]] Kernel kernel;
COSTS(COST_DECLARE)
// The float and double division in both encodings where x86-64 has two
// (profiler/opcost.h); the rows above run the one the processor has.
namespace sse {
FP_FORM_COSTS(COST_DECLARE)
}
namespace avx {
FP_FORM_COSTS(COST_DECLARE)
}
#undef COST_DECLARE

// The division rows' operands. Integer division takes longer the more bits
// the quotient has on most processors, so the figures are for one stated
// case, a dividend of the type's full width over a divisor of half of it:
//   int    a = k / b and b = k / a with k = 2^31 - 1, a = 46340, b = 46341:
//          a 31-bit dividend, 16-bit divisor and quotient;
//   i64    the same with k = 2^63 - 1, a = 3037000499, b = 3037000500:
//          63-bit dividend, 32-bit divisor and quotient.
// A chain of remainders alone shrinks to 0 (each is smaller than its
// divisor), so the remainder rows pair each remainder with a division that
// brings its value back: a = k % b, b = j / a, with k, j and the divisor
// of the same magnitudes as above. Their figure is the mean of the two.
// float and double: a = k / b, b = k / a with k = e and b = pi, which
// round back to pi exactly, so the values never drift.
constexpr std::int32_t INT_DIVIDEND = 2147483647, INT_QUOTIENT = 46340, INT_DIVISOR = 46341;
constexpr std::int64_t I64_DIVIDEND = 9223372036854775807, I64_QUOTIENT = 3037000499,
                       I64_DIVISOR = 3037000500;
constexpr std::int32_t INT_REMAINDER = 40000;  // a = k % 46341, b = j / 40000 = 46341
constexpr std::int32_t INT_REM_K = 46339 * 46341 + 40000, INT_REM_J = 40000 * 46341 + 1;
constexpr std::int64_t I64_REMAINDER = 3000000000;
constexpr std::int64_t I64_REM_K = 3037000498LL * 3037000500LL + 3000000000LL;
constexpr std::int64_t I64_REM_J = 3000000000LL * 3037000500LL + 1;

// The branch rows: each runs a loop over a sequence of BRANCH_BYTES bytes,
// one bit per step, half of the bits set. "branch pattern" reads 0x55 in
// every byte, so each of the eight branches goes the same way in every
// iteration and is always predicted; "branch random" reads bytes from a
// fixed generator (the same on every run and every processor), whose bits
// no predictor can guess: it misses half of them, RANDOM_MISSES. That
// holds only for a sequence longer than the predictor can learn by heart:
// a repeating one of 512 Ki branches is learnt in part on Zen 5 (its row
// read 5% under a 64 MiB one's, measurements/), so the sequence is 64 MiB,
// 512 Mi branches, and the row's figure does not move when it doubles. Its
// timed count is 16 Mi bytes here: the search takes the first power of two
// whose run lasts ROW_SECONDS, so no run reads the sequence twice where a
// random branch costs 0.47 ns or more (2.4 here), and past that it repeats
// after far more branches than any predictor holds. The pattern is as
// long, so that both rows stream the same bytes through the caches.
// Each row has two forms: the byte loaded once per iteration into a
// register, which each branch tests (the branch's input is there when a
// miss restarts the pipeline), and "loaded", where each branch tests the
// byte in memory (its input is loaded again after the restart, so a miss
// costs a load more).
constexpr std::size_t BRANCH_BYTES = std::size_t(1) << 26;
// The sequences, made on first use.
const unsigned char *branch_pattern();
const unsigned char *branch_random();
// The random sequence's generator: xorshift64 from a fixed seed, one byte
// of each state.
void random_bytes(unsigned char *out, std::size_t size);
// A mispredicted branch's cost from the two rows: the random one pays it on
// half of its branches.
constexpr double RANDOM_MISSES = 0.5;
// The mispredict row from the two: (random - pattern) / RANDOM_MISSES in
// each figure, the clocks and marks of both, and a spread that holds the
// uncertainty of both rows; its label is label.
void mispredict_row(Row *row, const Row &pattern, const Row &random, const char *label = "mispredict");

// The chain of loads: nodes of one cache line each, linked in the order of
// a random cyclic permutation (one cycle through every node, the same on
// every run), so that every load waits for the one before and no
// prefetcher can guess the next line.
constexpr std::size_t NODE_BYTES = 64;
constexpr std::size_t CHASE_SMALLEST = 4096, CHASE_LARGEST = std::size_t(256) << 20;
// Links the first bytes / NODE_BYTES nodes of the chase's memory into one
// cycle and makes op_chase start there. The memory (CHASE_LARGEST) is
// allocated on the first call, with transparent huge pages asked for where
// the system has them. false if it cannot be allocated.
bool chase_prepare(std::size_t bytes);
// The same on memory of the caller's: nodes at base, each next pointer
// its first word.
void link_cycle(void *base, std::size_t nodes);
// The chase's tail, split: a load per 4 KiB page (PAGE_BYTES), so that
// every load needs a translation the TLB does not hold while the lines
// themselves (one per page) fit in a cache; and a chase that stays in one
// window of CHASE_WINDOW bytes until it has loaded every node of it, then
// moves to the next, so that its loads miss every cache but find their
// translation in the TLB (a window is 512 pages, or one huge page). Both
// over CHASE_LARGEST, as the largest row. The window's nodes are one per
// WINDOW_STRIDE bytes, one line of each pair: a processor that fetches a
// line's neighbour with it (Zen 5 does) would otherwise find half of a
// window's nodes already in its caches, and the row would read 0.6 times
// main memory's latency (measurements/).
constexpr std::size_t PAGE_BYTES = 4096, CHASE_WINDOW = std::size_t(2) << 20, WINDOW_STRIDE = 128;
// Node k of the page chase: in page k, at line (k / 16) % 64, so that the
// nodes spread over the sets of the caches.
unsigned char *page_node(void *base, std::size_t k);
// One random cycle through the page nodes of `pages` pages at base.
void link_pages(void *base, std::size_t pages);
// One cycle through the nodes of bytes at base, one per stride bytes: a
// random cycle through each window's nodes, broken at its first node to
// lead on to the next window's.
void link_windows(void *base, std::size_t bytes, std::size_t window, std::size_t stride);
// chase_prepare's forms for the two: the first bytes of the chase's memory,
// linked through their pages or window by window.
bool chase_prepare_pages(std::size_t bytes);
bool chase_prepare_windows(std::size_t bytes);
// The chase's memory, null before the first chase_prepare.
const void *chase_memory_base();

// Transparent huge pages, and whether the chase's memory got them.
struct HugePages {
    char mode[16];         // "always", "madvise", "never", or "" where none
    long long huge_bytes;  // of the chase's memory in huge pages, -1 unknown
    long long bytes;       // the chase's memory
};
// mode from the text of /sys/kernel/mm/transparent_hugepage/enabled
// ("always [madvise] never"); huge bytes of the mapping that holds addr
// from the text of a /proc/self/smaps.
void thp_mode(const char *enabled, char *mode, std::size_t size);
long long smaps_huge_bytes(const char *smaps, std::uintptr_t addr);
// The bytes of the mapping that holds addr in huge pages, from this
// process's /proc/self/smaps; -1 where it cannot be read (not Linux).
long long mapping_huge_bytes(const void *addr);
void chase_huge_pages(HugePages *h);

// The processor's caches (Caches, opbench.h), as the system reports them.
// From a sysfs tree under root (cpu0's cache/index*/level, type, size).
bool sysfs_caches(const char *root, Caches *c);
// From CPUID's deterministic cache leaf (4 on Intel, 0x8000001D on AMD):
// answers[k] is EAX, EBX, ECX, EDX for subleaf k; the list ends at the
// first of type 0.
bool cpuid_caches(const unsigned (*answers)[4], int n, Caches *c);
// The machine's: sysfs, CPUID, sysctl or Windows, the first that answers.
void read_caches(Caches *c);
// "L1d 48 KiB, L1i 32 KiB, L2 1 MiB, L3 32 MiB"
const char *caches_text(const Caches &c, char *buf, std::size_t size);
// "4 KiB", "1 MiB", "256 MiB"
const char *size_text(long long bytes, char *buf, std::size_t size);
// The note of a working set of bytes that is the last to fit in some of
// the caches (a data or unified one larger than the set, at most twice as
// large: a set of the cache's own size shares it with the page tables and
// the code, and does not fit): "  last to fit: L1d (48 KiB)", or "".
const char *fits_text(const Caches &c, long long bytes, char *buf, std::size_t size);

// Where the chase's plateaus ended in a run, from its rows (bytes and
// cycles per load, n of them, smallest first): a plateau is two rows or
// more, each within PLATEAU_RISE of the row before it; it ended at its
// last row when the row after that, or the one after that, is PLATEAU_STEP
// times slower at least.
// The working sets where one ended go to ends (at most `most`); returns
// their count. The last level (main memory) has no step after it.
constexpr double PLATEAU_RISE = 0.2, PLATEAU_STEP = 1.5;
int plateau_ends(const long long *bytes, const double *cycles, int n, long long *ends, int most);
// "32 KiB, 512 KiB and 16 MiB", or a sentence that there were none.
const char *plateaus_text(const long long *ends, int n, char *buf, std::size_t size);
// The warning when the plateaus did not end where the system's data and
// unified caches say (each one's last row to fit, for those between the
// smallest and the largest row): a sentence, or "" where they agree or the
// system named no such cache.
const char *plateau_warning(const Caches &c, long long smallest, long long largest, const long long *ends, int n,
                            char *buf, std::size_t size);

// Where run_costs put the table's rows in the record, for finish_costs and
// print_table: each one's shape (the table's rows column) and working set,
// by its index in the record. The chase's rows are its working sets
// (COST_SET), then its tail split: a load per page (COST_PAGES) and a load
// in windows (COST_WINDOWS), both over CHASE_LARGEST.
enum CostShape : unsigned char { COST_ONE, COST_MISS, COST_SET, COST_PAGES, COST_WINDOWS, COST_PAIRS,
                                 COST_THREADS /* a threaded atomic row (atomics.h) */,
                                 // bandwidth (bandwidth.h): a working set of one core; many threads
                                 COST_STREAM, COST_STREAM_THREADS };
struct CostRows {
    int first, end;  // the record's rows of the table
    CostShape shape[MAX_ROWS];
    long long bytes[MAX_ROWS];  // a working set's bytes, 0 elsewhere
    bool sets;          // the chase's rows were reached
    bool sets_stopped;  // its memory could not be allocated
};

// run_costs searches each row and adds it to record and plan, whose passes
// run it; finish_costs makes the mispredict row from the measured branch
// rows; print_table prints every block of the record, each titled as plan
// says, the chase's with the caches and the huge pages.
struct Plan;
void run_costs(Record *record, Plan *plan, CostRows *placed);
void finish_costs(Record *record, const CostRows &placed);
void print_table(const Record &record, const Plan &plan, const CostRows &placed);
// The chase's working sets and their cycles per load (best), smallest
// first: n of them, at most MAX_ROWS.
int chase_sets(const Record &record, const CostRows &placed, long long *bytes, double *cycles);
// The largest set's cycles per load (best) beside main memory's (the
// windows) and the page walk's: the page row less the set row of as many
// lines as it has pages (lines bytes). false where a row is missing.
struct ChaseTail {
    double all, memory, walk;
    long long lines;
};
bool chase_tail(const Record &record, const CostRows &placed, ChaseTail *tail);
// The cost rows' warnings, after n others (a blank line apart, as
// print_warnings): the plateaus that did not end where the system's caches
// say. Returns the count after.
int print_cost_warnings(std::FILE *f, const Record &record, const CostRows &placed, int n);

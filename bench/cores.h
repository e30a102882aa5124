// One core to another: two threads pinned to two logical processors pass one
// cache line back and forth with a compare-and-swap, and the figure is the
// one-way time, half a round trip. Every pair of the usable processors (or,
// past MATRIX_MOST of them, of a stated choice), at most PAIR_BUDGET seconds
// of runs in all; the pairs grouped by what the system says they share (the
// same core's hardware threads, one L3, neither), with each group's median.
// Timed by the steady clock (run_pinned): clock() counts both threads.
#pragma once

#include "core_matrix.h"
#include "opbench.h"
#include "threads.h"
#include "topology.h"

#include <cstddef>
#include <cstdint>

// The kernel: one side of the ping-pong on the line, n round trips. Side 0
// waits for the line to hold an even 2k and makes it 2k + 1 with a
// compare-and-swap; side 1 waits for 2k + 1 and makes it 2k + 2. Each side
// spins on loads of the line until it holds its value, so a round trip is
// the line moving to the other core and back. The line starts at 0
// (pingpong_reset); the side is the calling thread's (pingpong_side).
// Returns the steady seconds of its own loop (thread_clock).
extern thread_local int pingpong_side;
// What each side's last run left: the value it would wait for next (its
// side + 2n) and its counter (n).
struct PingpongEnd {
    std::uint64_t expect, i;
};
extern PingpongEnd pingpong_end[2];
void pingpong_reset();
// The line's value now: 2n after a run of n round trips.
std::uint64_t pingpong_value();

// What one run of a pair met: each side's own CPU seconds and involuntary
// switches over its loop (run_pinned's ThreadTimes), and the host's steal
// seconds on the two processors over the run, their mean; -1 where the
// system does not tell.
struct PairCounts {
    ThreadTimes side[2];
    double steal;
};
// A run of one pair: the seconds of n round trips between processors a and
// b (run_pinned's), whether both threads held their processors and, where
// not, why, and what the run met; -1 where the threads could not be run.
using PairRun = double (*)(void *ctx, int a, int b, std::uint64_t n, bool *pinned, PairCounts *counts, char *why,
                           std::size_t size);
// The machine's: run_pinned of the two sides of op_pingpong.
double run_pair(void *ctx, int a, int b, std::uint64_t n, bool *pinned, PairCounts *counts, char *why,
                std::size_t size);

// A pair's count: the first power of two from PAIR_FIRST round trips whose
// run lasts PAIR_SECONDS, at most PAIR_LARGEST; then RUNS runs at it, a run
// longer than DISTURBED_FACTOR times the shortest so far run again (at
// most MAX_REDOS times; and where a lost core is a disturbed run,
// lost_core_is_disturbed, one whose sides' CPU time fell short of its wall
// time too). The pair's row is marked as any row is, from the accepted
// search run and every run after it: by its sides' switches (switched
// out), its wall time over their CPU time (wall, the CPU time of one side,
// as both spin all the time), the steal on its two processors, its spread
// and its pinning. The whole matrix stops once its runs have taken
// PAIR_BUDGET seconds, and says how many pairs it measured.
constexpr std::uint64_t PAIR_FIRST = 256, PAIR_LARGEST = std::uint64_t(1) << 26;
constexpr double PAIR_SECONDS = 0.005, PAIR_BUDGET = 50;

// The processors of the matrix from the usable ones: all of them, up to
// MATRIX_MOST; past that MATRIX_MOST evenly spaced through the list (the
// first, then every usable / MATRIX_MOST-th). Returns their count.
int matrix_processors(const int *usable, int n, int *chosen);
// The matrix over cpus (n of them) by run, at the clock ghz; m->why says why
// it was not run (fewer than two processors) or why a thread was not pinned.
// Each pair's runs go to pairs[p] (p counting the pairs a < b in order,
// n (n - 1) / 2 of them at most; a pair not measured keeps runs 0), a row
// labelled "cpu A-B" whose figures are one way: half a round trip.
constexpr int MAX_PAIRS = MATRIX_MOST * (MATRIX_MOST - 1) / 2;
void measure_matrix(const int *cpus, int n, int usable, double ghz, PairRun run, void *ctx, double budget,
                    CoreMatrix *m, Row *pairs);
// The pair p of an n-processor matrix: its places a < b.
void pair_places(int n, int p, int *a, int *b);

// The groups: for each PairShare, the pairs the matrix measured that share
// it, their fastest and slowest best time, and the median pair (the lower
// of the two middle ones where the count is even), by best time; pairs 0
// where none shares it.
struct PairGroup {
    int pairs;
    int marked;       // of them, the pairs whose rows carry a mark
    int median_pair;  // its index among the pairs (pair_places), -1 where none
    double lowest_ns, highest_ns;
};
void group_pairs(const CoreMatrix &m, const Topology &t, const Row *pairs, PairGroup groups[N_SHARES]);

// The block's rows in the record: one per group that has pairs, its
// median pair's row under the group's name ("same core", "same L3",
// "neither", "not reported"), unit "handoff", marked MARK_UNPINNED where a
// thread did not hold its processor. Returns how many went to rows (at
// most room).
int group_rows(const CoreMatrix &m, const PairGroup groups[N_SHARES], const Row *pairs, Row *rows, int room);

// The block on standard output: its header, the processors and how they
// were chosen, the topology, the pinning, the group rows (rows[0 .. n-1],
// as group_rows made them, in groups' order) with each group's count and
// range, and the matrix; or the line that says why it was skipped.
void print_cores(const CoreMatrix &m, const PairGroup groups[N_SHARES], const Row *rows, int n);
// opbench's run: the matrix over the usable processors, its topology and
// groups, and the group rows at record->rows[at] (at most room); returns
// their count. print_core_block prints the block of that run, where it ran.
int core_rows(Record *record, int at, int room);
void print_core_block(const Record &record);
// The lines of the block after its header, into buf.
const char *cores_text(const CoreMatrix &m, const PairGroup groups[N_SHARES], const Row *rows, int n, char *buf,
                       std::size_t size);

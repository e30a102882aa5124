// opbench's atomic rows: on one thread, a chain of atomic adds, the same
// adds without their atomicity and a chain of compare-and-swaps, each on a
// word of a line in L1 (kernels_atomic.cpp, rows of COST_TABLE); and with
// threads (atomics.cpp), every thread adding to one word, and two threads
// adding to two words of one line against two words on lines of their own.
// The one-thread rows are timed by clock(), as every kernel; the threaded
// rows by the steady clock from their threads' release to the last one's
// return (run_pinned), since clock() sums the CPU time of all threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>

// A cache line as the words are laid out: two words that must not share a
// line are this far apart, a line and its neighbour (processors that fetch
// lines in pairs make two adjacent lines behave as one).
constexpr std::size_t ATOMIC_LINE = 64, ATOMIC_APART = 128;

// The word this thread's atomic kernels work on: a line of their own where
// none was given (null), else the one given, which the caller keeps alive.
void atomic_use(std::uint64_t *word);
std::uint64_t *atomic_target();
// The word set to 0.
void atomic_reset();

// The threaded rows, in their block: every thread adding to one word, for
// two threads and for every processor this run may use; two threads each
// adding to its own word of one line ("shared line"), and the same two on
// lines ATOMIC_APART apart ("own lines"). Each thread runs op_contended_add,
// the atomic add's loop, n iterations; a row's figure is the steady
// seconds of run_pinned over each thread's 8n adds, the time one add takes
// as each thread sees it, and its note the adds per second of all threads.
constexpr int THREADED_ROWS = 4;
struct Record;
struct Plan;
struct CostRows;
struct Row;
struct ThreadTimes;
// What the rows run on, the system's (threads.h) unless a test sets them.
struct ThreadSystem {
    int (*usable)(int *cpus, int max);
    double (*run)(int count, const int *cpus, void (*work)(int k, void *arg), void *arg, bool *pinned,
                  ThreadTimes *times, char *why, std::size_t why_size);
    // The clock that judges each run of a row's search (run_clock): the
    // steady clock's, since clock() counts only the CPU time the threads
    // got, which a run whose threads waited for a processor exceeds.
    std::clock_t (*clock)();
};
void set_thread_system(const ThreadSystem *s);  // null: the system's own
// The rows planned (none where the mask holds one processor, or a first
// run could not start its threads: then skipped_text says why).
void plan_threaded(Record *record, Plan *plan, CostRows *placed, const char *block, const char *name,
                   const char *unit);
// The note after row i of the record, one of the threaded rows.
const char *threaded_note(const Row &row, const Record &record, char *buf, std::size_t size);
// Why the threaded rows were not run, or "" where they were.
const char *threaded_skipped();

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

// opbench's threads: the processors this process may use, pinning a thread
// to one of them, and a run of several pinned threads released together and
// timed by the steady clock.
//
// The clocks: clock() is the process's CPU time summed over all its threads,
// so a row that runs several threads (the core-to-core matrix, the contended
// and false-sharing atomics, bandwidth with many threads) is timed by the
// steady clock from run_pinned; every one-thread row keeps the CPU clock.
//
// Linux: sched_getaffinity, pthread_setaffinity_np, the thread's CPU clock
// (CLOCK_THREAD_CPUTIME_ID) and getrusage(RUSAGE_THREAD)'s switches.
// Windows: the process's affinity mask in its processor group, the thread's
// group affinity, GetThreadTimes (no count of switches: -1). The portable
// build (OPCOST_PORTABLE) and any other system: std::thread unpinned, every
// pinning refused with a reason that says so, no times (-1).
#pragma once
#include <cstddef>
constexpr int MAX_THREADS = 256;
// The logical processors this process may run on, ascending, at most max of them; their count.
// Where the system cannot tell, 0.
int usable_processors(int *cpus, int max);
// Pins the calling thread to logical processor cpu; false where the system refuses or cannot,
// with the reason (the call and its error) in why.
bool pin_this_thread(int cpu, char *why, std::size_t why_size);
// What each worker thread counted over its own work: its CPU seconds and involuntary context
// switches, -1 where the system does not tell.
struct ThreadTimes { double cpu; long switches; };
// Runs work(k, arg) for k = 0 .. count-1, each on a new thread pinned to cpus[k] (cpus may be
// null: unpinned), all released together once every one is started and pinned, and joins them
// all. Returns the steady clock's seconds from the release to the last one's return, or -1
// where a thread could not be started (why says so). pinned[k] and times[k], where not null,
// say whether thread k's pinning held and what it counted; why gets the first refusal's reason.
double run_pinned(int count, const int *cpus, void (*work)(int k, void *arg), void *arg,
                  bool *pinned, ThreadTimes *times, char *why, std::size_t why_size);
// The steady clock in seconds, as a kernel that runs on one of several threads reads it around its timed
// loop (its own share of the work; the row's figure is still run_pinned's): the build's check finds such a
// kernel's timed loop between two calls of it, as a one-thread kernel's between two calls of clock().
[[gnu::noinline]] double thread_clock();

// The counters of what disturbed a run, read around each: wall and CPU
// time, involuntary context switches, the host's steal time.
#pragma once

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
// The machine's counters (read_counters of "").
void machine_counters(Counters *c, int on);

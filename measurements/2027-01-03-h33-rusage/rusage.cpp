// getrusage(RUSAGE_THREAD) and CLOCK_THREAD_CPUTIME_ID against the steady
// clock over spins of 5 ms
#include <sys/resource.h>
#include <time.h>
#include <cstdio>
static double now(clockid_t c) { timespec t; clock_gettime(c, &t); return t.tv_sec + t.tv_nsec * 1e-9; }
// Returns user plus system time of the calling thread in seconds, and passes its count of
// involuntary context switches out through sw.
static double rus(long *sw) { rusage u; getrusage(RUSAGE_THREAD, &u); *sw = u.ru_nivcsw;
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6; }
int main() {
  for (int k = 0; k < 10; k++) {
    // The clocks are read in the same order here and after the spin, so the three intervals are
    // offset alike.
    long s0, s1; double r0 = rus(&s0), c0 = now(CLOCK_THREAD_CPUTIME_ID), w0 = now(CLOCK_MONOTONIC);
    while (now(CLOCK_MONOTONIC) - w0 < 0.005) {}
    double r1 = rus(&s1), c1 = now(CLOCK_THREAD_CPUTIME_ID), w1 = now(CLOCK_MONOTONIC);
    // The tiny addend avoids a division by zero when rusage has not advanced.
    std::printf("wall %.6f  rusage %.6f (%.2fx)  thread-cputime %.6f  switches %ld\n", w1 - w0, r1 - r0, (w1 - w0) / (r1 - r0 + 1e-12), c1 - c0, s1 - s0);
  }
}

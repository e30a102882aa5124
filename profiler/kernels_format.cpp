// The formatting kernel: eight sprintf calls per iteration into eight
// buffers of 32 bytes. i goes to "%d" as an int: the counter itself for any
// count a run can reach (2^31 iterations are 2^34 calls, half an hour at
// the 110 ns a call of the runs in measurements/, where the search stops
// at the first run of half a second), and never more than 11
// characters, so the longest text, "x=31.4159, i=-2147483648\n" with its
// NUL, is 26 bytes and no call reaches byte 31, which the set-up zeroes and
// the guard reads. keep(x) hides that x is positive, so the guard stays.
#include "opcost.h"

#include "guard.h"
#include "../common/barrier.h"

#include <cmath>
#include <cstdio>
#include <ctime>

double op_sprintf(std::uint64_t n)
{
    double x = std::fabs(std::atan(fresh(1.0)) * 40);
    char s1[32], s2[32], s3[32], s4[32], s5[32], s6[32], s7[32], s8[32];
    s1[31] = s2[31] = s3[31] = s4[31] = s5[31] = s6[31] = s7[31] = s8[31] = 0;
    keep(x);
    double t0 = clock();
    std::uint64_t i;
    for (i = 0; i != n; i++) {
        std::sprintf(s1, "x=%g, i=%d\n", x, static_cast<int>(i));
        std::sprintf(s2, "x=%g, i=%d\n", x, static_cast<int>(i));
        std::sprintf(s3, "x=%g, i=%d\n", x, static_cast<int>(i));
        std::sprintf(s4, "x=%g, i=%d\n", x, static_cast<int>(i));
        std::sprintf(s5, "x=%g, i=%d\n", x, static_cast<int>(i));
        std::sprintf(s6, "x=%g, i=%d\n", x, static_cast<int>(i));
        std::sprintf(s7, "x=%g, i=%d\n", x, static_cast<int>(i));
        std::sprintf(s8, "x=%g, i=%d\n", x, static_cast<int>(i));
        keep(i);
    }
    double seconds = (clock() - t0) / CLOCKS_PER_SEC;
    int sum =
        s1[31] + s2[31] + s3[31] + s4[31] + s5[31] + s6[31] + s7[31] + s8[31];
#ifdef OPCOST_PROBE
    const char *const s[8] = {s1, s2, s3, s4, s5, s6, s7, s8};
    probe_sprintf(i, s, sum);
#endif
    if (x < 0.0)
        seconds = seconds + (sum == 0);
    return seconds;
}

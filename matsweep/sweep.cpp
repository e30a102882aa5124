// matsweep's run: the timing of a series of sweeps (time_sweep), the search
// for a count whose series lasts long enough (get_niter) and the report.
#include "matsweep.h"

#include "../common/barrier.h"
#include "../common/disturbed.h"
#include "../common/output.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>

std::int32_t zero_sums = 0;

double time_sweep(SweepFn kernel, int n)
{
    fill_matrix(mat);
    double t0 = clock();
    for (int i = 1; i <= n; i++) {
        // fresh(): the compiler may not know which kernel this is, so it can
        // neither inline it nor see that every call sums the same unchanged
        // matrix; each of the n calls is a real, complete sweep.
        double s = fresh(kernel)(mat, MAT_N, MAT_N);
        if (s == 0.0 && zero_sums < INT32_MAX)
            zero_sums++;
    }
    return (clock() - t0) / CLOCKS_PER_SEC;
}

double niter_seconds = 0.0;

int get_niter(SweepFn kernel, double target)
{
    if (!(target > 0.0))
        return 0;
    int n = 1;
    double t = 0.0;  // a series of no calls, before the first
    for (;;) {
        if (n > 0x3FFFFFFF) {
            out("get_niter: n too large\n");
            std::exit(1);
        }
        n = n * 2;
        double predicted = 2 * t;
        t = time_sweep(kernel, n);
        // A series long enough to end the search but far longer than the
        // one before predicts was disturbed: it is timed again.
        for (int r = 0; r < MAX_REDOS && t >= target && disturbed(t, predicted); r++)
            t = std::min(t, time_sweep(kernel, n));
        if (t >= target) {
            niter_seconds = t;
            return n;
        }
    }
}

// An exit status has eight bits: 256 zero sums would read as success.
int exit_status()
{
    return zero_sums > 255 ? 255 : zero_sums;
}

int run_matsweep(SweepFn by_row, SweepFn by_col)
{
    out("Summing a %dx%d matrix by row and by column\n", MAT_N, MAT_N);
    int niter = get_niter(by_row, TARGET_SECONDS);
    // Two new series with the count found, each on a fresh fill: the
    // search's last timing is not reused. It predicts the row series,
    // which is timed again if it was disturbed; the column series has no
    // prediction (its cost is what the program measures).
    double t_r = time_sweep(by_row, niter);
    for (int r = 0; r < MAX_REDOS && disturbed(t_r, niter_seconds); r++)
        t_r = std::min(t_r, time_sweep(by_row, niter));
    double t_c = time_sweep(by_col, niter);
    out("# iterations: %d\n", niter);
    out("t_r:      %g seconds\n", t_r);
    out("t_c:      %g seconds\n", t_c);
    out("t_c/t_r:  %g\n", t_c / t_r);
    out("t_r/t_c:  %g\n", t_r / t_c);
    out("t_r: %g nanoseconds per element\n", t_r * 1e9 / niter / MAT_N / MAT_N);
    out("t_c: %g nanoseconds per element\n", t_c * 1e9 / niter / MAT_N / MAT_N);
    return exit_status();
}

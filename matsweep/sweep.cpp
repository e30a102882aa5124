// matsweep's run: the timing of a series of sweeps (time_sweep), the search
// for a count whose series lasts long enough (get_niter) and the report.
#include "matsweep.h"

#include "../common/barrier.h"
#include "../common/output.h"

#include <algorithm>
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

// The kernels of the series that the search and the report time, set
// before their first run.
static SweepFn row_kernel, col_kernel;
void set_series(SweepFn by_row, SweepFn by_col)
{
    row_kernel = by_row;
    col_kernel = by_col;
}
double row_series(std::uint64_t n)
{
    return time_sweep(row_kernel, static_cast<int>(n));
}
double col_series(std::uint64_t n)
{
    return time_sweep(col_kernel, static_cast<int>(n));
}

int get_niter(SweepFn kernel, double target)
{
    if (!(target > 0.0))
        return 0;
    row_kernel = kernel;
    return static_cast<int>(search_count(row_series, target, A_FIGURE, MAX_NITER, GET_NITER_TOO_LARGE).count);
}

// The column series has no prediction of its own, so it is timed as two
// halves: each confirms the other, and while they disagree the longer is
// timed again (its shortest run kept), at most MAX_CONFIRMS more times.
// The same niter calls in all.
static double column_series(SeriesFn col, int niter)
{
    int half = niter / 2;
    double a = timed_run(col, half), b = timed_run(col, niter - half);
    for (int r = 0; r < MAX_CONFIRMS && !runs_agree(a, b); r++) {
        if (a > b)
            a = std::min(a, timed_run(col, half));
        else
            b = std::min(b, timed_run(col, niter - half));
    }
    return a + b;
}

// An exit status has eight bits: 256 zero sums would read as success.
int exit_status()
{
    return zero_sums > 255 ? 255 : zero_sums;
}

int run_series(SeriesFn row, SeriesFn col)
{
    out("Summing a %dx%d matrix by row and by column\n", MAT_N, MAT_N);
    CountFound found = search_count(row, TARGET_SECONDS, A_FIGURE, MAX_NITER, GET_NITER_TOO_LARGE);
    int niter = static_cast<int>(found.count);
    // A new row series with the count found: the search's last timing is
    // not reused, but it confirms the new one, which is timed again while
    // they disagree.
    double at[1 + MAX_CONFIRMS];
    int runs = 0;
    at[runs++] = timed_run(row, niter);
    double t_r = confirmed_run(row, niter, at, &runs, found.seconds);
    double t_c = column_series(col, niter);
    out("# iterations: %d\n", niter);
    out("t_r:      %g seconds\n", t_r);
    out("t_c:      %g seconds\n", t_c);
    out("t_c/t_r:  %g\n", t_c / t_r);
    out("t_r/t_c:  %g\n", t_r / t_c);
    out("t_r: %g nanoseconds per element\n", t_r * 1e9 / niter / MAT_N / MAT_N);
    out("t_c: %g nanoseconds per element\n", t_c * 1e9 / niter / MAT_N / MAT_N);
    return exit_status();
}

int run_matsweep(SweepFn by_row, SweepFn by_col)
{
    set_series(by_row, by_col);
    return run_series(row_series, col_series);
}

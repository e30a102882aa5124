// matsweep: sums a 1024 x 1024 matrix of doubles by row and by column.
#include "matsweep.h"

#include "../common/output.h"

int main()
{
    out("Summing a %dx%d matrix by row and by column\n", MAT_N, MAT_N);
    int niter = get_niter(sum_by_row, TARGET_SECONDS);
    double t_r = time_sweep(sum_by_row, niter);
    double t_c = time_sweep(sum_by_col, niter);
    out("# iterations: %d\n", niter);
    out("t_r:      %g seconds\n", t_r);
    out("t_c:      %g seconds\n", t_c);
    out("t_c/t_r:  %g\n", t_c / t_r);
    out("t_r/t_c:  %g\n", t_r / t_c);
    out("t_r: %g nanoseconds per element\n",
        t_r * 1e9 / niter / MAT_N / MAT_N);
    out("t_c: %g nanoseconds per element\n",
        t_c * 1e9 / niter / MAT_N / MAT_N);
    return exit_status();
}

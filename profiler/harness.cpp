// The profiler's run and its timing harness. time_func runs a kernel with
// n = 2, 4, 8, ... until one run lasts at least MIN_SECONDS, and prints that
// run as nanoseconds per operation.
#include "opcost.h"

#include "../common/output.h"

double nop_ns = 0.0;

void print_result(const char *label, double ns)
{
    out("%-15s %8g nanoseconds\n", label, ns);
}

double time_func(KernelFn kernel, const char *label)
{
    CountFound run = search_count(kernel, MIN_SECONDS, A_FIGURE, MAX_KERNEL_COUNT, TIME_FUNC_TOO_LARGE);
    double ns = run.seconds / run.count * 1.25e8 - nop_ns;  // 1e9 ns / OPS_PER_ITER
    print_result(label, ns);
    return ns;
}

int run_profiler(KernelFn nop, const Op *ops, int n_ops)
{
    if (OPCOST_VERSION == 20)
        out("%s", "Opcost, v 2.0\n");
    else
        out("%s", "Opcost, v 2.1\n");
    out("%s",
        "Nanoseconds per elementary operation, eight per loop iteration\n");
    out("\n");
    if (OPCOST_VERSION == 20) {
        // The first figure, taken while nop_ns is still 0.0, is the
        // compensation; the second shows how well it cancels.
        nop_ns = time_func(nop, "nop (uncomp)");
        out("%s", "All times that follow are compensated for 'nop'\n");
        time_func(nop, "nop");
    }
    for (int r = 0; r < n_ops; r++)
        time_func(ops[r].kernel, ops[r].label);
    return 0;
}

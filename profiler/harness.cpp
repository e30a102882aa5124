// The profiler's run and its timing harness. time_func runs a kernel with
// n = 2, 4, 8, ... until one run lasts at least MIN_SECONDS, and prints that
// run as nanoseconds per operation.
#include "opcost.h"

#include "../common/disturbed.h"
#include "../common/output.h"

#include <cstdlib>

double nop_ns = 0.0;

void print_result(const char *label, double ns)
{
    out("%-15s %8g nanoseconds\n", label, ns);
}

static double search(KernelFn kernel, SearchFor what, std::uint64_t *count)
{
    std::uint64_t n = 1;
    SearchRuns runs = {0.0, 0.0};
    bool taken;
    double t;
    do {
        if (n > 0x7fffffffffffffffu) {  // the next count would pass 2^63
            out("time_func: n too large\n");
            std::exit(1);
        }
        n = n * 2;
        t = search_count(kernel, n, MIN_SECONDS, what, &runs, &taken);
    } while (!taken);
    *count = n;
    return t;
}

double accepted_run(KernelFn kernel, std::uint64_t *count)
{
    return search(kernel, A_FIGURE, count);
}

double accepted_count(KernelFn kernel, std::uint64_t *count)
{
    return search(kernel, A_COUNT, count);
}

double time_func(KernelFn kernel, const char *label)
{
    std::uint64_t n;
    double t = accepted_run(kernel, &n);
    double ns = t / n * 1.25e8 - nop_ns;  // 1e9 ns / OPS_PER_ITER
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

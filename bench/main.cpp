// opbench: every profiler kernel in nanoseconds and core cycles per
// operation, and both matsweep orders per element, so the figures can be set
// against what the processor can do at best. Run it on an otherwise idle
// machine (cmake --workflow --preset bench).
#include "opbench.h"

#include "../matsweep/matsweep.h"
#include "../profiler/opcost.h"

#include "../common/output.h"

static double measured_ghz()
{
    return core_ghz(clock_chain);
}

static void print_figure(const char *label, Figure f)
{
    char cycles[32];
    out("%-15s %10.4f %10s\n", label, f.ns, three_digits(f.cycles, cycles));
}

// One row: the kernel at the count time_func would accept.
static void print_row(const char *label, KernelFn kernel)
{
    std::uint64_t n;
    accepted_run(kernel, &n);
    print_figure(label, best_of(kernel, n, OPS_PER_ITER, measured_ghz));
}

static SweepFn sweep;
static double sweep_series(std::uint64_t n)
{
    return time_sweep(sweep, static_cast<int>(n));
}

int main()
{
    out("core clock     %8.3f GHz (dependent adds)\n\n", measured_ghz());
    out("%-15s %10s %10s\n", "opcost21 row", "ns/op", "cycles/op");
    print_row("nop", op_nop);
    for (int r = 0; r < N_OPS; r++)
        print_row(OPS[r].label, OPS[r].kernel);

    // matsweep's own search and timing: a count whose row series lasts 1 s.
    out("\n%-15s %10s %10s\n", "matsweep", "ns/elem", "cycles/elem");
    int niter = get_niter(sum_by_row, TARGET_SECONDS);
    const SweepFn orders[] = {sum_by_row, sum_by_col};
    const char *const names[] = {"by row", "by column"};
    for (int o = 0; o < 2; o++) {
        sweep = orders[o];
        print_figure(names[o], best_of(sweep_series, niter, 1.0 * MAT_N * MAT_N,
                                       measured_ghz));
    }
    return 0;
}

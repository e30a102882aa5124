// Measures the core clock and prints every profiler kernel in nanoseconds and
// core cycles per operation, and both matsweep orders per element, so the
// figures can be set against what the processor can do at best.
//
// The clock: a chain of dependent one-cycle adds, each waiting for the one
// before, runs at exactly one add per core cycle on any out-of-order core, so
// adds per second is the frequency the kernels ran at.
#include "../matsweep/matsweep.h"
#include "../profiler/opcost.h"

#include "../common/barrier.h"
#include "../common/output.h"

#include <ctime>

static double clock_chain(std::uint32_t n)  // 16 dependent adds an iteration
{
    std::uint32_t x = 0, i;
    double t0 = clock();
    for (i = 0; i != n; i++) {
        x = x + 1; keep(x); x = x + 1; keep(x); x = x + 1; keep(x);
        x = x + 1; keep(x); x = x + 1; keep(x); x = x + 1; keep(x);
        x = x + 1; keep(x); x = x + 1; keep(x); x = x + 1; keep(x);
        x = x + 1; keep(x); x = x + 1; keep(x); x = x + 1; keep(x);
        x = x + 1; keep(x); x = x + 1; keep(x); x = x + 1; keep(x);
        x = x + 1; keep(x);
        keep(i);
    }
    return (clock() - t0) / CLOCKS_PER_SEC;
}

static double core_ghz()
{
    const std::uint32_t n = 1u << 22;  // 2^26 adds, about 20 ms
    return 16.0 * n / clock_chain(n) / 1e9;
}

// This machine shares its cores with others: a neighbour's burst slows a
// run down, never speeds it up. So each figure is the best of REPEATS runs
// of at least MIN_SECONDS, each run paired with a fresh reading of the clock
// rate, and cycles are counted at the rate measured next to the run.
constexpr int REPEATS = 5;

struct Figure {
    double ns;      // per operation, or per element
    double cycles;
};

static Figure best_of(double (*run)(std::uint32_t), std::uint32_t n,
                      double ops_per_unit)
{
    Figure best = {0, 0};
    for (int r = 0; r < REPEATS; r++) {
        double ghz = core_ghz();
        double ns = run(n) * 1e9 / n / ops_per_unit;
        if (r == 0 || ns * ghz < best.cycles)
            best = {ns, ns * ghz};
    }
    return best;
}

// One row: the kernel at the count time_func would accept.
static void print_row(const char *label, KernelFn kernel)
{
    std::uint32_t n;
    accepted_run(kernel, &n);
    Figure f = best_of(kernel, n, OPS_PER_ITER);
    out("%-15s %10.4f %10.2f\n", label, f.ns, f.cycles);
}

static SweepFn sweep;
static double sweep_series(std::uint32_t n)
{
    return time_sweep(sweep, static_cast<int>(n));
}

int main()
{
    out("core clock     %8.3f GHz (dependent adds)\n\n", core_ghz());
    out("%-15s %10s %10s\n", "opcost21 row", "ns/op", "cycles/op");
    print_row("nop", op_nop);
    for (int r = 0; r < N_OPS; r++)
        print_row(OPS[r].label, OPS[r].kernel);

    // matsweep's own search and timing: a count whose row series lasts 1 s.
    out("\n%-15s %10s %10s\n", "matsweep", "ns/elem", "cycles/elem");
    std::uint32_t niter = get_niter(sum_by_row, TARGET_SECONDS);
    const SweepFn orders[] = {sum_by_row, sum_by_col};
    const char *const names[] = {"by row", "by column"};
    for (int o = 0; o < 2; o++) {
        sweep = orders[o];
        Figure f = best_of(sweep_series, niter, 1.0 * MAT_N * MAT_N);
        out("%-15s %10.4f %10.2f\n", names[o], f.ns, f.cycles);
    }
    return 0;
}

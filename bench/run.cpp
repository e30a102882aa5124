// opbench's run: the context, every profiler kernel and both sweeps, each
// row measured between two readings of the core clock, and the warnings.
#include "context.h"
#include "costs.h"
#include "opbench.h"

#include "../matsweep/matsweep.h"
#include "../profiler/opcost.h"

#include "../common/output.h"

#include <cstdio>

static double chain_ghz()
{
    return core_ghz(clock_chain);
}

static void print_row(const Row &row)
{
    char line[256];
    out("%s\n", row_line(row, line, sizeof line));
}

// A kernel at the count time_func would accept.
static void kernel_row(Row *row, const char *label, const char *name, KernelFn kernel)
{
    name_row(row, label, name, "op");
    std::uint64_t n;
    double searched = accepted_run(kernel, &n);
    measure_row(row, kernel, n, searched, OPS_PER_ITER, chain_ghz);
    print_row(*row);
}

static SweepFn sweep;
static double sweep_series(std::uint64_t n)
{
    return time_sweep(sweep, static_cast<int>(n));
}

// A core that has been idle starts slow and speeds up under load: the
// chain runs until two readings in a row agree to 1%, at most 20 more
// readings (about a second at 4 GHz), so that the first rows are not
// measured while the clock is still rising.
static double settled_ghz()
{
    double last = read_ghz(chain_ghz);
    for (int k = 0; k < 20; k++) {
        double now = read_ghz(chain_ghz);
        if (now > 0 && last > 0 && now / last < 1.01 && last / now < 1.01)
            return now;
        last = now;
    }
    return last;
}

int run_opbench(Record *record)
{
    Context *c = &record->context;
    Machine before;
    read_machine("", &before);
    read_context("", c);
    c->ghz_before = settled_ghz();
    out("opbench: what each operation costs, in nanoseconds and in cycles of the core clock\n");
    print_context(*c);
    out("core clock     %.3f GHz (dependent adds), before the run\n\n", c->ghz_before);

    record->n_rows = 0;
    print_row_header("opcost21 row", "op");
    kernel_row(&record->rows[record->n_rows++], "nop", "op_nop", op_nop);
    for (int r = 0; r < N_OPS && record->n_rows < MAX_ROWS - 2; r++)
        kernel_row(&record->rows[record->n_rows++], OPS[r].label, OPS[r].name, OPS[r].kernel);

    // matsweep's own search: a count whose row series lasts 1 s. Its run
    // predicts the row order's repeats; the column order has no search.
    out("\n");
    print_row_header("matsweep", "elem");
    int niter = get_niter(sum_by_row, TARGET_SECONDS);
    const SweepFn orders[] = {sum_by_row, sum_by_col};
    const char *const labels[] = {"by row", "by column"};
    const char *const names[] = {"sum_by_row", "sum_by_col"};
    for (int o = 0; o < 2; o++) {
        Row *row = &record->rows[record->n_rows++];
        name_row(row, labels[o], names[o], "elem");
        sweep = orders[o];
        measure_row(row, sweep_series, niter, o == 0 ? niter_seconds : 0, 1.0 * MAT_N * MAT_N, chain_ghz);
        print_row(*row);
    }

    run_costs(record, chain_ghz);

    c->ghz_after = read_ghz(chain_ghz);
    out("\ncore clock     %.3f GHz (dependent adds), after the run\n", c->ghz_after);

    Machine m;
    read_machine("", &m);
    std::fflush(stdout);
    print_warnings(stderr, before, m, *record);
    return 0;
}

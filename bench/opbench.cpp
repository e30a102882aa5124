// opbench's run: the context, every row's search, the rows' runs in passes
// over all of them with the core clock read between every two runs, the
// table after the last pass, and the warnings.
#include "blocks.h"
#include "context.h"
#include "costs.h"
#include "opbench.h"
#include "rows.h"
#include "shapes.h"
#include "system.h"

#include "../matsweep/matsweep.h"
#include "../profiler/opcost.h"

#include "../common/output.h"

#include <cstdio>

static double chain_ghz()
{
    return core_ghz(clock_chain);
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

// What each run's disturbance is read from, as the header says it.
static void print_timer()
{
    Counters c;
    machine_counters(&c, -1);
#if defined(_WIN32)
    out("timer          clock(), which counts wall time on Windows: each run's thread CPU time "
        "(GetThreadTimes) tells a run that lost its core, and it is run again\n");
#else
    char steal[48] = "";
    if (c.steal >= 0)
        std::snprintf(steal, sizeof steal, ", steal time of cpu%d (/proc/stat)", c.cpu_index);
    out("timer          clock(); around each run%s%s%s\n", c.cpu >= 0 ? " thread CPU against wall time" : "",
        c.switches >= 0 ? ", involuntary context switches" : "", steal);
#endif
    // clock() counts every thread of the process (threads.h)
    out("threads        the rows of more than one thread (their blocks say which) are timed by the steady clock "
        "instead, from the threads' release to the last one's end\n");
}

int run_opbench(Record *record)
{
    Context *c = &record->context;
    Machine before;
    read_machine("", &before);
    read_context("", c);
    read_caches(&c->caches);
    // The header first, so that a reader that has gone is known at the
    // next line, the clock's, a settling later: the table comes only after
    // every search and pass.
    out("opbench: what each operation costs, in nanoseconds and in cycles of the core clock\n");
    print_context(*c);
    print_timer();
    print_system_clocks();
    c->ghz_before = settled_ghz();
    if (!ghz_possible_or_say(c->ghz_before))
        return EXIT_IMPOSSIBLE_READING;
    out("core clock     %.3f GHz (dependent adds), before the run\n", c->ghz_before);
    out("runs           %d of each row, in %d passes over all rows after every row's search; the table "
        "follows the last pass\n", RUNS, RUNS);

    // Every row's search first, in the table's order; then the passes.
    double search_start = steady_seconds();
    Plan plan;
    CostRows placed;
    record->n_rows = 0;
    plan.n_jobs = 0;
    plan.failed = false;
    progress_to_stderr();
    plan_kernel(&plan, record, "opcost21 row", "nop", "op_nop", "op", op_nop, nullptr, 0);
    for (int r = 0; r < N_OPS && record->n_rows < MAX_ROWS - 2; r++)
        plan_kernel(&plan, record, "opcost21 row", OPS[r].label, OPS[r].name, "op", OPS[r].kernel, nullptr, 0);

    // matsweep's own search: a count whose row series lasts 1 s. The column
    // order is searched to the same target on its own series: at the row
    // order's count it takes as many times longer as a column sweep is
    // slower per element (eight times here, 15 s a run), which its figure
    // per element does not need. Each search's run predicts its repeats.
    set_series(sum_by_row, sum_by_col);
    SeriesFn const series[] = {row_series, col_series};
    const char *const labels[] = {"by row", "by column"};
    const char *const names[] = {"sum_by_row", "sum_by_col"};
    for (int o = 0; o < 2 && block_chosen("matsweep"); o++) {
        CountFound niter = search_count(series[o], TARGET_SECONDS, o == 0 ? A_FIGURE : A_COUNT, MAX_NITER,
                                        GET_NITER_TOO_LARGE);
        plan_row(&plan, record, "matsweep", labels[o], names[o], "elem", series[o], niter.count, niter.seconds,
                 1.0 * MAT_N * MAT_N, nullptr, 0);
    }
    run_costs(record, &plan, &placed);
    run_shapes(record, &plan);

    int status = plan.failed ? EXIT_IMPOSSIBLE_READING : 0;
    progress_done();
    if (plan.failed)
        std::fprintf(stderr, "opbench: clock() failed or stepped back in every run of a search: no figure "
                             "can be made of it\n");
    if (status == 0) {
        out("searches       %d rows' counts found in %.0f s\n\n", plan.n_jobs, steady_seconds() - search_start);
        status = run_passes(plan.jobs, plan.n_jobs, chain_ghz, machine_counters);
        progress_done();
    }
    if (status != 0)
        return status;
    finish_costs(record, placed);

    print_table(*record, plan, placed);
    system_cleanup();
    out("\n");
    print_latency_numbers(*record);

    c->ghz_after = read_ghz(chain_ghz);
    out("\ncore clock     %.3f GHz (dependent adds), after the run\n", c->ghz_after);

    Machine m;
    read_machine("", &m);
    std::fflush(stdout);
    int n = print_warnings(stderr, before, m, *record);
    n = print_cost_warnings(stderr, *record, placed, n);
    print_disturbances(stderr, *record, n);
    return 0;
}

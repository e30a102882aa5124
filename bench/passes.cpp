// A row's runs: RUNS of them at one count, in passes over all rows, with
// the core clock read between every two runs and the counters of what
// disturbed them around each; a row redone where a run was disturbed.
#include "passes.h"

#include "../common/disturbed.h"
#include "../profiler/opcost.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

// One run whose time can be: a failed (negative) or empty run is run
// again, at most MAX_FAILS times; -1 if every one failed.
static double valid_run(RowJob *job, int *extra)
{
    for (int f = 0; f <= MAX_FAILS; f++) {
        if (f)
            (*extra)++;
        double t = job->run(job->row->count);
        if (t > 0 && std::isfinite(t))
            return t;
    }
    return -1;
}

// Adds what the counters moved by between a and b to the row.
static void add_counters(Row *row, const Counters &a, const Counters &b)
{
    row->wall_seconds += b.wall - a.wall;
    if (row->cpu_seconds >= 0)
        row->cpu_seconds = a.cpu >= 0 && b.cpu >= 0 ? row->cpu_seconds + (b.cpu - a.cpu) : -1;
    if (row->switches >= 0)
        row->switches = a.switches >= 0 && b.switches >= 0 ? row->switches + (b.switches - a.switches) : -1;
    if (row->steal_seconds >= 0)
        row->steal_seconds = a.steal >= 0 && b.steal >= 0 ? row->steal_seconds + (b.steal - a.steal) : -1;
}

bool start_row(RowJob *job, Row *row, double (*run)(std::uint64_t), std::uint64_t n, double searched,
               double ops, void (*counters)(Counters *, int))
{
    job->row = row;
    job->run = run;
    job->ops = ops;
    job->kept = 0;
    row->count = n;
    row->runs = 0;
    row->redone = 0;
    row->wall_seconds = 0;
    row->cpu_seconds = row->steal_seconds = 0;
    row->switches = 0;
    row->marks = 0;
    if (searched > 0 && std::isfinite(searched)) {
        job->shortest = searched;
        return true;
    }
    Counters a, b;
    counters(&a, -1);
    job->shortest = valid_run(job, &row->redone);
    counters(&b, a.cpu_index);
    add_counters(row, a, b);
    return job->shortest > 0;
}

// The search's run predicts every repeat of its count, and so does each
// shorter repeat: a repeat far longer than the shortest run so far was
// disturbed and is run again (common/disturbed.h).
bool row_run(RowJob *job, void (*counters)(Counters *, int))
{
    Row *row = job->row;
    Counters a, b;
    counters(&a, -1);
    int extra = 0;
    double t = valid_run(job, &extra);
    counters(&b, a.cpu_index);
    for (int r = 0; t > 0 && r < MAX_REDOS; r++) {
        bool lost = lost_core_is_disturbed && a.cpu >= 0 && b.cpu >= 0 && lost_core(b.wall - a.wall, b.cpu - a.cpu, 1);
        if (!disturbed(t, job->shortest) && !lost)
            break;
        add_counters(row, a, b);
        counters(&a, a.cpu_index);
        double again = valid_run(job, &extra);
        counters(&b, a.cpu_index);
        extra++;
        if (again < 0) {
            t = -1;
            break;
        }
        t = std::min(t, again);
    }
    add_counters(row, a, b);
    row->redone += extra;
    if (t < 0)
        return false;
    row->run_seconds[job->kept++] = t;
    job->shortest = std::min(job->shortest, t);
    return true;
}

// At most a handful of values, in place: an insertion sort. (std::sort's
// introsort of an array of RUNS makes g++ 12 with the sanitizers see an
// index past its end that no call can reach, and stop the build.)
static void sort_few(double *v, int n)
{
    for (int a = 1; a < n; a++)
        for (int b = a; b > 0 && v[b - 1] > v[b]; b--)
            std::swap(v[b - 1], v[b]);
}

void finish_row(RowJob *job)
{
    Row *row = job->row;
    const int runs = job->kept;
    row->runs = runs;
    if (runs == 0)
        return;
    double seconds[RUNS] = {}, cycles[RUNS] = {};
    const double per = 1e9 / double(row->count) / job->ops;
    row->clock_from = row->clock_to = 0;
    double moved = 0;
    for (int k = 0; k < runs; k++) {
        double a = job->before[k], b = job->after[k];
        row->run_ghz[k] = (a + b) / 2;
        double low = std::min(a, b);
        if (low > 0 && std::fabs(b - a) / low > moved) {
            moved = std::fabs(b - a) / low;
            row->clock_from = a;
            row->clock_to = b;
        }
        seconds[k] = row->run_seconds[k];
        cycles[k] = seconds[k] * per * row->run_ghz[k];
    }
    row->ghz_before = row->run_ghz[0];
    row->ghz_after = row->run_ghz[runs - 1];
    sort_few(seconds, runs);
    row->best_ns = seconds[0] * per;
    row->median_ns = seconds[runs / 2] * per;
    sort_few(cycles, runs);
    row->best_cycles = cycles[0];
    row->median_cycles = cycles[runs / 2];
    row->spread = (seconds[runs / 2] - seconds[0]) / seconds[0] * 100;

    row->marks = 0;
    if (moved > CLOCK_MOVED)
        row->marks |= MARK_CLOCK;
    if (row->spread > SPREAD_LIMIT)
        row->marks |= MARK_SPREAD;
    if (row->steal_seconds > STEAL_LIMIT * row->wall_seconds + STEAL_TICK)
        row->marks |= MARK_STEAL;
    if (row->switches > SWITCHES_PER_SECOND * row->wall_seconds)
        row->marks |= MARK_SWITCHES;
    if (lost_core(row->wall_seconds, row->cpu_seconds, runs + row->redone))
        row->marks |= MARK_WALL;
}

static int run_failed(const Row &row)
{
    std::fflush(stdout);
    std::fprintf(stderr,
                 "opbench: %s: clock() failed or stepped back in %d runs in a row (a time of -1 or below "
                 "0): no figure can be made of it\n",
                 row.label, MAX_FAILS + 1);
    return EXIT_IMPOSSIBLE_READING;
}

void filter_readings(const double *readings, int n, double *filtered)
{
    // the widest odd window that fits, at most CLOCK_WINDOW
    int half = (std::min(CLOCK_WINDOW, n % 2 ? n : n - 1) - 1) / 2;
    for (int i = 0; i < n; i++) {
        int mid = std::min(std::max(i, half), n - 1 - half);
        double window[CLOCK_WINDOW];
        int w = 0;
        for (int k = mid - half; k <= mid + half; k++)
            window[w++] = readings[k];
        sort_few(window, w);
        filtered[i] = window[half];
    }
}

int run_passes(RowJob *jobs, int n_jobs, double (*ghz)(), void (*counters)(Counters *, int))
{
    // The clock readings in the order they were taken, and each kept run's
    // place among them (the reading before it; the one after is the next).
    double series[RUNS * MAX_ROWS + 1];
    int placed_at[MAX_ROWS][RUNS];
    int n = 0;
    series[n++] = read_ghz(ghz);
    if (!ghz_possible_or_say(series[0]))
        return EXIT_IMPOSSIBLE_READING;
    for (int pass = 0; pass < RUNS; pass++)
        for (int j = 0; j < n_jobs && j < MAX_ROWS; j++) {
            RowJob *job = &jobs[j];
            if (job->prepare)
                job->prepare(job->prepare_arg);
            placed_at[j][job->kept] = n - 1;
            if (!row_run(job, counters))
                return run_failed(*job->row);
            series[n] = read_ghz(ghz);
            if (!ghz_possible_or_say(series[n]))
                return EXIT_IMPOSSIBLE_READING;
            n++;
        }
    // One reading that is off (a chain run a neighbour slowed, or a tick
    // misread) is outvoted by the two beside it in time; a clock that
    // really moved stays moved, since every reading after it agrees.
    double filtered[RUNS * MAX_ROWS + 1];
    filter_readings(series, n, filtered);
    for (int j = 0; j < n_jobs && j < MAX_ROWS; j++) {
        for (int k = 0; k < jobs[j].kept; k++) {
            jobs[j].before[k] = filtered[placed_at[j][k]];
            jobs[j].after[k] = filtered[placed_at[j][k] + 1];
        }
        finish_row(&jobs[j]);
    }
    return 0;
}

int measure_row(Row *row, double (*run)(std::uint64_t), std::uint64_t n, double searched, double ops,
                double (*ghz)(), void (*counters)(Counters *, int))
{
    RowJob job = {};
    if (!start_row(&job, row, run, n, searched, ops, counters))
        return run_failed(*row);
    return run_passes(&job, 1, ghz, counters);
}

Row *plan_row(Plan *plan, Record *record, const char *label, const char *name, const char *unit,
              double (*run)(std::uint64_t), std::uint64_t n, double searched, double ops,
              bool (*prepare)(std::size_t), std::size_t arg)
{
    Row *row = &record->rows[record->n_rows++];
    name_row(row, label, name, unit);
    RowJob *job = &plan->jobs[plan->n_jobs++];
    job->prepare = prepare;
    job->prepare_arg = arg;
    if (!start_row(job, row, run, n, searched, ops, machine_counters))
        plan->failed = true;
    return row;
}

Row *plan_kernel(Plan *plan, Record *record, const char *label, const char *name, const char *unit,
                 double (*kernel)(std::uint64_t), bool (*prepare)(std::size_t), std::size_t arg)
{
    std::uint64_t n;
    // The count only: the row's five runs in the passes are its figures,
    // each judged against the shortest before it.
    double searched = accepted_count(kernel, &n);
    return plan_row(plan, record, label, name, unit, kernel, n, searched, OPS_PER_ITER, prepare, arg);
}

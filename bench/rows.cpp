// opbench's rows: the counters read around each run, a row's runs in
// passes over all rows with the core clock read between every two runs,
// its figures and marks, and the table's lines that show them.
#include "rows.h"
#include "blocks.h"
#include "context.h"
#include "threads.h"

#include "../common/count_search.h"
#include "../common/output.h"
#include "../profiler/opcost.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#else
#include <ctime>
#include <sys/resource.h>
#include <unistd.h>
#endif
#if defined(__linux__)
#include <sched.h>
#endif

#if defined(_WIN32)
bool lost_core_is_disturbed = true;
#else
bool lost_core_is_disturbed = false;
#endif

// Wall time beyond CPU time by more than WALL_LIMIT of it, and more than
// the two ticks of the CPU clock that each run's difference can be off by.
bool lost_core(double wall, double cpu, int runs)
{
    return cpu >= 0 && wall - cpu > WALL_LIMIT * cpu + 2 * CPU_TICK * runs;
}

double stat_steal(const char *text, int cpu, double ticks_per_second)
{
    char name[16];
    int len = std::snprintf(name, sizeof name, "cpu%d ", cpu);
    for (const char *line = text; line && *line;) {
        if (std::strncmp(line, name, len) == 0) {
            unsigned long long v[8];
            if (std::sscanf(line + len, "%llu %llu %llu %llu %llu %llu %llu %llu", &v[0], &v[1], &v[2], &v[3],
                            &v[4], &v[5], &v[6], &v[7]) == 8)
                return double(v[7]) / ticks_per_second;
            return -1;
        }
        line = std::strchr(line, '\n');
        if (line)
            line++;
    }
    return -1;
}

// The steal seconds of processor cpu under root, -1 where not known.
static double read_steal(const char *root, int cpu)
{
    if (cpu < 0)
        return -1;
    // The cpu lines come first; the rest (interrupts) is long and not read.
    static char text[1 << 15];
    if (!read_file(root, "/proc/stat", text, sizeof text))
        return -1;
#if defined(_SC_CLK_TCK)
    double ticks = double(sysconf(_SC_CLK_TCK));
#else
    double ticks = 100;
#endif
    return stat_steal(text, cpu, ticks > 0 ? ticks : 100);
}

double steady_seconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void read_counters(const char *root, int on, Counters *c)
{
    c->wall = steady_seconds();
    c->cpu = -1;
    c->switches = -1;
    c->cpu_index = on;
#if defined(_WIN32)
    FILETIME created, exited, kernel, user;
    if (GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user)) {
        auto seconds = [](const FILETIME &t) {
            return (double(t.dwHighDateTime) * 4294967296.0 + double(t.dwLowDateTime)) * 1e-7;
        };
        c->cpu = seconds(kernel) + seconds(user);
    }
#else
#if defined(CLOCK_THREAD_CPUTIME_ID)
    struct timespec ts;
    if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts) == 0)
        c->cpu = double(ts.tv_sec) + ts.tv_nsec * 1e-9;
#endif
    struct rusage u;
#if defined(RUSAGE_THREAD)
    if (getrusage(RUSAGE_THREAD, &u) == 0)
#else
    if (getrusage(RUSAGE_SELF, &u) == 0)
#endif
        c->switches = u.ru_nivcsw;
#endif
#if defined(__linux__)
    if (on < 0)
        c->cpu_index = sched_getcpu();
#endif
    c->steal = read_steal(root, c->cpu_index);
}

void machine_counters(Counters *c, int on)
{
    read_counters("", on, c);
}

// The workers' CPU time (over their busy threads) and switches over every
// threaded run so far, which thread_counters reads as a thread's own.
static double workers_cpu;
static long workers_switches;
static bool workers_known = true;

void add_thread_times(const ThreadTimes *times, int count, int busy)
{
    double sum = 0, longest = 0;
    for (int k = 0; k < count; k++) {
        if (times[k].cpu < 0 || times[k].switches < 0)
            workers_known = false;
        sum += times[k].cpu;
        longest = std::max(longest, times[k].cpu);
        workers_switches += times[k].switches;
    }
    // Threads that each work all the time end when their share is done,
    // and shares of a memory or a line are never quite fair: the first to
    // end waits for the last, which is no core lost. The longest's CPU
    // time is the run's, which falls short of the wall time only where a
    // thread lost its processor.
    workers_cpu += busy > 1 ? longest : sum;
}

void thread_counters(Counters *c, int on)
{
    machine_counters(c, on);
    c->cpu = workers_known ? workers_cpu : -1;
    c->switches = workers_known ? workers_switches : -1;
    c->steal = -1;
}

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
    row->threads = 0;
    row->steady = false;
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
// disturbed and is run again (common/count_search.h).
bool row_run(RowJob *job, void (*counters)(Counters *, int))
{
    if (job->counters)
        counters = job->counters;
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

    row->marks &= MARK_UNPINNED;  // a threaded row's pinning, which its runs said
    if (moved > CLOCK_MOVED)
        row->marks |= MARK_CLOCK;
    row->marks |= disturbance_marks(*row, runs + row->redone);
}

const MarkName MARK_NAMES[N_MARKS] = {
    {MARK_CLOCK, "clock moved"},   {MARK_SPREAD, "spread"},    {MARK_STEAL, "steal"},
    {MARK_SWITCHES, "switched out"}, {MARK_WALL, "wall time"}, {MARK_UNPINNED, "unpinned"},
};

const char *mark_name(unsigned bit)
{
    for (const MarkName &m : MARK_NAMES)
        if (m.bit == bit)
            return m.name;
    return "";
}

unsigned disturbance_marks(const Row &row, int runs)
{
    unsigned marks = 0;
    if (row.spread > SPREAD_LIMIT)
        marks |= MARK_SPREAD;
    if (row.steal_seconds > STEAL_LIMIT * row.wall_seconds + STEAL_TICK)
        marks |= MARK_STEAL;
    // the rate per thread: a row of many threads sums their switches, and
    // a thread that spins on an idle processor of a virtual machine is
    // switched out some 20 times a second for the kernel's own work. Two
    // switches a thread are a moment's housekeeping whatever the rate: a
    // core-to-core pair's runs last some 30 ms, where 20 a second is one.
    double threads = row.threads > 1 ? row.threads : 1;
    if (row.switches > SWITCHES_PER_SECOND * row.wall_seconds * threads && row.switches > 2 * threads)
        marks |= MARK_SWITCHES;
    if (lost_core(row.wall_seconds, row.cpu_seconds, runs))
        marks |= MARK_WALL;
    return marks;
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
            progress_pass(pass, RUNS, progress_block(j), j, n_jobs);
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

Row *plan_row(Plan *plan, Record *record, const char *block, const char *label, const char *name, const char *unit,
              double (*run)(std::uint64_t), std::uint64_t n, double searched, double ops,
              bool (*prepare)(std::size_t), std::size_t arg)
{
    if (!block_chosen(block))
        return nullptr;  // --only left its block out
    progress_planned(plan->n_jobs, block);
    plan->block[record->n_rows] = block;
    Row *row = &record->rows[record->n_rows++];
    name_row(row, label, name, unit);
    RowJob *job = &plan->jobs[plan->n_jobs++];
    job->prepare = prepare;
    job->prepare_arg = arg;
    job->counters = nullptr;
    if (!start_row(job, row, run, n, searched, ops, machine_counters))
        plan->failed = true;
    return row;
}

Row *plan_kernel(Plan *plan, Record *record, const char *block, const char *label, const char *name, const char *unit,
                 double (*kernel)(std::uint64_t), bool (*prepare)(std::size_t), std::size_t arg)
{
    // The count only: the row's five runs in the passes are its figures,
    // each judged against the shortest before it.
    if (!block_chosen(block))
        return nullptr;
    progress_search(block, plan->n_jobs);
    CountFound found = search_count(kernel, ROW_SECONDS, A_COUNT, MAX_KERNEL_COUNT, TIME_FUNC_TOO_LARGE);
    return plan_row(plan, record, block, label, name, unit, kernel, found.count, found.seconds, OPS_PER_ITER,
                    prepare, arg);
}

void mark_unpinned(Row *row, bool unpinned)
{
    row->marks = unpinned ? row->marks | MARK_UNPINNED : row->marks & ~unsigned(MARK_UNPINNED);
}

void name_row(Row *row, const char *label, const char *kernel, const char *unit)
{
    std::snprintf(row->label, sizeof row->label, "%s", label);
    std::snprintf(row->kernel, sizeof row->kernel, "%s", kernel);
    std::snprintf(row->unit, sizeof row->unit, "%s", unit);
}

// The cycle columns are as wide as the widest unit's title, "cycles/branch",
// so that every block's figures stand under their titles.
static const int CYCLES_WIDTH = 13;

void print_row_header(const char *title, const char *unit, const char *after)
{
    char ns[16], cycles[16];
    std::snprintf(ns, sizeof ns, "ns/%s", unit);
    std::snprintf(cycles, sizeof cycles, "cycles/%s", unit);
    out("%-15s %10s %10s %*s %*s %7s%s\n", title, ns, "median", CYCLES_WIDTH, cycles, CYCLES_WIDTH, "median",
        "spread", after);
}

void print_row(const Row &row, const char *after)
{
    char line[256];
    out("%s%s\n", row_line(row, line, sizeof line), after);
}

// The marks after the figures, each naming what it measured: "  ! clock
// 3.47->3.29 GHz, spread, steal 4.2%, switched out 312 times, wall 1.98x
// CPU, 2 redone".
const char *row_line(const Row &row, char *buf, int size)
{
    char best[32], median[32];
    int used = std::snprintf(buf, size, "%-15s %10.4f %10.4f %*s %*s %6.1f%%", row.label, row.best_ns,
                             row.median_ns, CYCLES_WIDTH, three_digits(row.best_cycles, best), CYCLES_WIDTH,
                             three_digits(row.median_cycles, median), row.spread);
    // each mark's text, then all of them after "  ! ", comma separated
    char marks[6][48];
    int n = 0;
    if (row.marks & MARK_CLOCK)
        std::snprintf(marks[n++], sizeof marks[0], "clock %.2f->%.2f GHz", row.clock_from, row.clock_to);
    if (row.marks & MARK_SPREAD)
        std::snprintf(marks[n++], sizeof marks[0], "spread");
    if (row.marks & MARK_STEAL)
        std::snprintf(marks[n++], sizeof marks[0], "steal %.1f%%",
                      row.wall_seconds > 0 ? row.steal_seconds / row.wall_seconds * 100 : 0.0);
    if (row.marks & MARK_SWITCHES)
        std::snprintf(marks[n++], sizeof marks[0], "switched out %ld times", row.switches);
    if (row.marks & MARK_WALL)
        std::snprintf(marks[n++], sizeof marks[0], "wall %.2fx CPU",
                      row.cpu_seconds > 0 ? row.wall_seconds / row.cpu_seconds : 0.0);
    if (row.marks & MARK_UNPINNED)
        std::snprintf(marks[n++], sizeof marks[0], "unpinned");
    for (int k = 0; k < n && used > 0 && used < size; k++)
        used += std::snprintf(buf + used, size - used, "%s%s", k ? ", " : "  ! ", marks[k]);
    if (row.redone && used > 0 && used < size)
        std::snprintf(buf + used, size - used, "%s%d redone", n ? ", " : "  ", row.redone);
    return buf;
}

const char *three_digits(double cycles, char *buf)
{
    int decimals = 3;
    if (cycles > 0 && std::isfinite(cycles))
        decimals = 2 - static_cast<int>(std::floor(std::log10(cycles)));
    if (decimals < 0)
        decimals = 0;
    std::snprintf(buf, 32, "%.*f", decimals, cycles);
    return buf;
}

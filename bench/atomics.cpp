// opbench's threaded atomic rows: every thread adding to one word, and two
// threads adding to two words of one line or of two lines (atomics.h).
#include "atomics.h"

#include "blocks.h"
#include "costs.h"
#include "rows.h"
#include "threads.h"

#include "../common/count_search.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <thread>

// The words: one per ATOMIC_APART bytes, so that each thread of "own lines"
// has a line and its neighbour to itself; "shared line" uses the first two
// words of the first line.
constexpr std::size_t WORDS_APART = ATOMIC_APART / sizeof(std::uint64_t);
alignas(ATOMIC_APART) static std::uint64_t words[2 * WORDS_APART];

// The steady clock in clock()'s ticks, from its first reading.
static std::clock_t steady_ticks()
{
    static const double start = thread_clock();
    return static_cast<std::clock_t>((thread_clock() - start) * CLOCKS_PER_SEC);
}

static const ThreadSystem SYSTEM = {usable_processors, run_pinned, steady_ticks};
static const ThreadSystem *sys = &SYSTEM;

void set_thread_system(const ThreadSystem *s)
{
    sys = s ? s : &SYSTEM;
}

// One row as it runs: its threads, their processors (null: unpinned), the
// word of each, and what the last run found.
struct Threaded {
    const char *label;
    int count;
    int cpus[MAX_THREADS];
    bool pin;
    std::uint64_t *word[MAX_THREADS];
    bool all_pinned;
    char why[160];  // the first refusal, where a thread could not be pinned
    Row *row;       // its row of the record, once planned
};
static Threaded rows[THREADED_ROWS];
static int n_rows;
static char skipped[256];

struct Work {
    const Threaded *row;
    std::uint64_t n;
};

static void add_work(int k, void *arg)
{
    const Work *w = static_cast<const Work *>(arg);
    atomic_use(w->row->word[k]);
    op_contended_add(w->n);
    atomic_use(nullptr);
}

static double run_row(int r, std::uint64_t n)
{
    Threaded &row = rows[r];
    Work w = {&row, n};
    bool pinned[MAX_THREADS];
    ThreadTimes times[MAX_THREADS];
    char why[160] = "";
    double t = sys->run(row.count, row.pin ? row.cpus : nullptr, add_work, &w, pinned, times, why, sizeof why);
    if (t < 0)
        return -1;
    for (int k = 0; k < row.count; k++)
        if (!pinned[k] && row.all_pinned) {
            row.all_pinned = false;
            std::snprintf(row.why, sizeof row.why, "%s", why[0] ? why : "the system did not say why");
        }
    // every thread adds all the time: the CPU time of one
    add_thread_times(times, row.count, row.count);
    if (row.row)
        mark_unpinned(row.row, !row.pin || !row.all_pinned);
    return t;
}

static double run_0(std::uint64_t n)
{
    return run_row(0, n);
}
static double run_1(std::uint64_t n)
{
    return run_row(1, n);
}
static double run_2(std::uint64_t n)
{
    return run_row(2, n);
}
static double run_3(std::uint64_t n)
{
    return run_row(3, n);
}
static double (*const RUNS_OF[THREADED_ROWS])(std::uint64_t) = {run_0, run_1, run_2, run_3};

static void add_row(const char *label, int count, const int *cpus, bool pin, int apart)
{
    Threaded &row = rows[n_rows++];
    row.label = label;
    row.count = count;
    row.pin = pin;
    row.all_pinned = true;
    row.why[0] = '\0';
    row.row = nullptr;
    for (int k = 0; k < count; k++) {
        row.cpus[k] = pin ? cpus[k] : -1;
        row.word[k] = apart < 0 ? &words[0] : &words[k * apart];
    }
}

void plan_threaded(Record *record, Plan *plan, CostRows *placed, const char *block, const char *name, const char *unit)
{
    static int cpus[MAX_THREADS];
    int usable = sys->usable(cpus, MAX_THREADS);
    bool pin = usable > 0;
    skipped[0] = '\0';
    n_rows = 0;
    if (usable == 1) {
        std::snprintf(skipped, sizeof skipped,
                      "skipped: this run may use one logical processor (%d), and threads on one processor "
                      "take turns instead of contending",
                      cpus[0]);
        return;
    }
    // Where the system cannot tell, as many threads as the library says
    // the machine runs at once, unpinned.
    int all = pin ? usable : static_cast<int>(std::thread::hardware_concurrency());
    if (all > MAX_THREADS)
        all = MAX_THREADS;
    if (all < 2)
        all = 2;
    add_row("add 2 threads", 2, cpus, pin, -1);
    add_row("add all threads", all, cpus, pin, -1);
    add_row("shared line", 2, cpus, pin, 1);
    add_row("own lines", 2, cpus, pin, static_cast<int>(WORDS_APART));
    // A first run of each, short, tells whether its threads can be started.
    for (int r = 0; r < n_rows; r++)
        if (run_row(r, 1) < 0) {
            std::snprintf(skipped, sizeof skipped, "skipped: %d threads could not be started", rows[r].count);
            n_rows = 0;
            return;
        }
    for (int r = 0; r < n_rows && record->n_rows < MAX_ROWS; r++) {
        rows[r].all_pinned = true;  // the runs that count say
        placed->shape[record->n_rows] = COST_THREADS;
        placed->bytes[record->n_rows] = r;
        progress_search(block, plan->n_jobs);
        std::clock_t (*judge)() = run_clock;
        run_clock = sys->clock;
        CountFound found = search_count(RUNS_OF[r], ROW_SECONDS, A_COUNT, MAX_KERNEL_COUNT, TIME_FUNC_TOO_LARGE);
        run_clock = judge;
        Row *planned = plan_row(plan, record, block, rows[r].label, name, unit, RUNS_OF[r], found.count,
                                found.seconds, OPS_PER_ITER, nullptr, 0);
        planned->threads = rows[r].count;
        planned->steady = true;
        mark_unpinned(planned, !rows[r].pin || !rows[r].all_pinned);
        rows[r].row = planned;
        plan->jobs[plan->n_jobs - 1].counters = thread_counters;
    }
}

// "0-11", "0,2,4": the processors of a row, runs of consecutive ones joined.
static void cpus_text(const Threaded &row, char *buf, std::size_t size)
{
    std::size_t used = 0;
    buf[0] = '\0';
    for (int k = 0; k < row.count && used < size; k++) {
        int last = k;
        while (last + 1 < row.count && row.cpus[last + 1] == row.cpus[last] + 1)
            last++;
        int w = last > k + 1 ? std::snprintf(buf + used, size - used, "%s%d-%d", k ? "," : "", row.cpus[k], row.cpus[last])
                             : std::snprintf(buf + used, size - used, "%s%d", k ? "," : "", row.cpus[k]);
        used += w > 0 ? static_cast<std::size_t>(w) : 0;
        if (last == k + 1)
            w = std::snprintf(buf + used, size - used, ",%d", row.cpus[last]);
        else
            w = 0;
        used += w > 0 ? static_cast<std::size_t>(w) : 0;
        k = last;
    }
}

static const Row *labelled(const Record &record, const char *label)
{
    for (int i = 0; i < record.n_rows; i++)
        if (std::strcmp(record.rows[i].label, label) == 0)
            return &record.rows[i];
    return nullptr;
}

const char *threaded_note(const Row &row, const Record &record, char *buf, std::size_t size)
{
    const Threaded *t = nullptr;
    for (int r = 0; r < n_rows; r++)
        if (std::strcmp(rows[r].label, row.label) == 0)
            t = &rows[r];
    buf[0] = '\0';
    if (!t)
        return buf;
    char on[160];
    if (t->pin)
        cpus_text(*t, on, sizeof on);
    double per_second = row.best_ns > 0 ? t->count / (row.best_ns * 1e-9) : 0;
    int used;
    if (t == &rows[2]) {
        const Row *own = labelled(record, rows[3].label);
        double ratio = own && own->best_ns > 0 ? row.best_ns / own->best_ns : 0;
        used = std::snprintf(buf, size, "  two words of one line: %.2f times own lines, the false sharing", ratio);
    } else if (t == &rows[3]) {
        used = std::snprintf(buf, size, "  two words %zu bytes apart", ATOMIC_APART);
    } else {
        used = std::snprintf(buf, size, "  one word: %.3g adds/s in all", per_second);
    }
    used = used < 0 ? 0 : used;
    if (static_cast<std::size_t>(used) < size) {
        if (!t->pin)
            std::snprintf(buf + used, size - used, ", %d threads unpinned: this system cannot pin them", t->count);
        else if (!t->all_pinned)
            std::snprintf(buf + used, size - used, ", %d threads on %s  ! not pinned: %s", t->count, on, t->why);
        else
            std::snprintf(buf + used, size - used, ", %d threads on %s", t->count, on);
    }
    return buf;
}

const char *threaded_skipped()
{
    return skipped;
}

// The bandwidth rows (bandwidth.h): one per working set of the read, write
// and copy kernels, then the read kernel at the largest set on 1, 2, 4, ...
// threads, each on its own part of it; their block in GB/s and bytes per
// cycle.
#include "bandwidth.h"
#include "costs.h"
#include "rows.h"
#include "threads.h"

#include "../common/count_search.h"
#include "../common/output.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

// Doubles from 1 while below usable, then appends usable itself, so a power of two is not listed
// twice: 8 gives 1, 2, 4, 8 and 12 gives 1, 2, 4, 8, 12. Where the doublings already fill the
// array, usable is left out.
int thread_counts(int usable, int *counts, int most)
{
    int n = 0;
    if (usable < 2)
        return 0;
    for (int t = 1; t < usable && n < most; t *= 2)
        counts[n++] = t;
    if (n < most)
        counts[n++] = usable;
    return n;
}

// Rounds the share down to a power of two because stream_read_span wraps its index with a mask:
// 256 MiB over 12 threads is a share of 21.3 MiB and a part of 16 MiB. A count below 1 is taken as
// 1.
std::size_t thread_part(std::size_t bytes, int count)
{
    std::size_t share = bytes / static_cast<std::size_t>(count > 0 ? count : 1), part = 1;
    while (part * 2 <= share)
        part *= 2;
    return part;
}

const char *thread_read_note(std::size_t bytes, int count, char *buf, std::size_t size)
{
    std::size_t part = thread_part(bytes, count);
    char each[16], all[16];
    std::snprintf(buf, size, "  %d x %s = %s", count, size_text(static_cast<long long>(part), each, sizeof each),
                  size_text(static_cast<long long>(part) * (count > 0 ? count : 1), all, sizeof all));
    return buf;
}

// The many-thread rows: their counts, the processors (the first of the
// usable ones, ascending), and whether every thread of a row's runs was
// pinned (the first refusal's reason where not). The threads' own CPU
// time and switches judge the row (thread_counters, rows.h), as a
// thread's own counters judge a one-thread row.
constexpr int MAX_COUNTS = 10;  // 1, 2, ... 256, and a count between
// One slot number indexes counts, thread_rows and RUN_SLOT alike. thread_rows_of fills these, the
// runs read them, and the printing functions read them again after the runs, so they must stay
// unchanged until the table is out.
static int counts[MAX_COUNTS], n_counts;
static int cpus[MAX_THREADS], n_cpus;
struct ThreadRow {
    int row;  // its index in the record, -1 before it is planned
    bool unpinned;
    char why[160];
};
static ThreadRow thread_rows[MAX_COUNTS];
// 512 bytes for each thread, aligned to 64, so that no two threads write their accumulators to the
// same 64-byte line and slow each other down.
alignas(64) static unsigned char thread_acc[MAX_THREADS][8 * 64];

struct SpanJob {
    int count;
    std::uint64_t n;
};

// Thread k reads the bytes from part * k up to part * (k + 1). The parts do not overlap, and count
// of them fit in STREAM_LARGEST because each is at most an equal share. The memory must have been
// allocated by stream_prepare before.
static void read_part(int k, void *arg)
{
    const SpanJob *job = static_cast<const SpanJob *>(arg);
    std::size_t part = thread_part(STREAM_LARGEST, job->count);
    stream_read_span(stream_memory() + part * static_cast<std::size_t>(k), part, job->n, thread_acc[k]);
}

// One run of the slot's count of threads: run_pinned's steady seconds.
static double run_threads(int slot, std::uint64_t n)
{
    SpanJob job = {counts[slot], n};
    bool pinned[MAX_THREADS];
    ThreadTimes times[MAX_THREADS];
    char why[160] = "";
    // Processors are passed only where there is one for each thread; otherwise null leaves the
    // whole run unpinned.
    double t = run_pinned(job.count, n_cpus >= job.count ? cpus : nullptr, read_part, &job, pinned, times, why,
                          sizeof why);
    // A failed run returns before its pinning results and thread times are used.
    if (t <= 0)
        return t;
    ThreadRow &r = thread_rows[slot];
    // Only the first refusal is kept, and unpinned stays set through later runs: one refused
    // thread in one run is enough to mark the row.
    for (int k = 0; k < job.count; k++)
        if (!pinned[k] && !r.unpinned) {
            r.unpinned = true;
            std::snprintf(r.why, sizeof r.why, "%s", why);
        }
    // every thread reads all the time: the CPU time of one
    add_thread_times(times, job.count, job.count);
    return t;
}

// A run function of the row's shape per slot: a table of fixed entries.
template <int S> static double run_slot(std::uint64_t n)
{
    return run_threads(S, n);
}
// A run function receives nothing but its count, so the slot is fixed as a template argument. The
// entries must grow with MAX_COUNTS, since an entry not listed would be a null pointer.
static double (*const RUN_SLOT[MAX_COUNTS])(std::uint64_t) = {
    run_slot<0>, run_slot<1>, run_slot<2>, run_slot<3>, run_slot<4>,
    run_slot<5>, run_slot<6>, run_slot<7>, run_slot<8>, run_slot<9>,
};

// With a tick of 15.6 ms the twenty ticks win, 0.312 s; with a tick of 1 ms they come to 0.02 s
// and STREAM_SECONDS is used.
double stream_target()
{
    return std::max(STREAM_SECONDS, STREAM_TICKS * clock_tick());
}

std::uint64_t scaled_count(std::uint64_t n, double seconds, double target)
{
    // A time that cannot be divided by leaves the count as it was.
    if (seconds <= 0 || !std::isfinite(seconds))
        return n;
    double scaled = std::ceil(double(n) * target / seconds);
    // Clamped before the conversion, since a double outside the integer's range has no defined
    // result. As an example, 1000 iterations in 0.25 s for a target of 0.5 s become 2000.
    return scaled < 1 ? 1 : scaled > double(MAX_KERNEL_COUNT) ? MAX_KERNEL_COUNT : std::uint64_t(scaled);
}

// The count whose run lasts the target, from the first doubling whose run
// by the steady clock lasts an eighth of it; the seconds that predicts in
// *seconds. 0 where a run failed.
static std::uint64_t thread_count_search(double (*run)(std::uint64_t), double *seconds)
{
    const double target = stream_target();
    // With a target of 0.05 s the first run of at least 6.25 ms ends the search: 1024 iterations
    // in 8 ms scale to about 6400. Running past the limit gives 0, as a failed run does.
    for (std::uint64_t n = 16; n < (std::uint64_t(1) << 50); n *= 2) {
        double t = run(n);
        if (t <= 0)
            return 0;
        if (t >= target / STREAM_SEARCH) {
            std::uint64_t whole = scaled_count(n, t, target);
            *seconds = t * double(whole) / double(n);
            return whole;
        }
    }
    return 0;
}

static bool stopped;        // the memory could not be allocated
static bool threads_asked;  // the read's rows of many threads were to be made

static void place_row(CostRows *placed, int at, CostShape shape, long long bytes)
{
    placed->shape[at] = shape;
    placed->bytes[at] = bytes;
}

static void thread_rows_of(double (*kernel)(std::uint64_t), const char *name, Record *record, Plan *plan,
                           CostRows *placed)
{
    (void)kernel;
    // Set before the processors are counted, so that print_stream_notes can tell rows that were
    // asked for and came to none from rows never asked for.
    threads_asked = true;
    n_cpus = usable_processors(cpus, MAX_THREADS);
    n_counts = thread_counts(n_cpus, counts, MAX_COUNTS);
    for (int s = 0; s < n_counts && record->n_rows < MAX_ROWS; s++) {
        ThreadRow &r = thread_rows[s];
        // Cleared before the search, because the search's own runs already record refusals here.
        r = ThreadRow{};
        r.row = -1;
        double searched = 0;
        std::uint64_t n = thread_count_search(RUN_SLOT[s], &searched);
        // The slot keeps row -1, so print_stream_row matches no row to it, and the next count is
        // still tried.
        if (n == 0)
            continue;
        char label[32];
        std::snprintf(label, sizeof label, "%d thread%s", counts[s], counts[s] == 1 ? "" : "s");
        // The index is taken before plan_row adds the row, while n_rows is still the new row's
        // place.
        r.row = record->n_rows;
        place_row(placed, record->n_rows, COST_STREAM_THREADS, static_cast<long long>(STREAM_LARGEST));
        // Each thread runs n iterations, so one iteration of the row moves the bytes of all its
        // threads and the figure is their joint rate. No prepare function is passed: read_part
        // takes its span from the memory directly, whatever set is current.
        Row *row = plan_row(plan, record, "read, threads", label, name, "byte", RUN_SLOT[s], n, searched,
                            stream_read_bytes() * counts[s], nullptr, 0);
        if (!row)
            continue;
        row->threads = counts[s];
        row->steady = true;
        mark_unpinned(row, n_cpus < counts[s] || r.unpinned);
        plan->jobs[plan->n_jobs - 1].counters = thread_counters;
    }
}

void stream_rows(const char *label, double (*kernel)(std::uint64_t), const char *name, const char *block,
                 bool threads, Record *record, Plan *plan, CostRows *placed)
{
    if (stopped)
        return;
    for (std::size_t bytes = STREAM_SMALLEST; bytes <= STREAM_LARGEST && record->n_rows < MAX_ROWS; bytes *= 2) {
        // The set must be in place before the search, which runs the kernel over it. After one
        // failure no later kernel plans rows either.
        if (!stream_prepare(bytes)) {
            stopped = true;
            return;
        }
        char row_label[32], size[16];
        std::snprintf(row_label, sizeof row_label, "%s %s", label, size_text(static_cast<long long>(bytes), size,
                                                                             sizeof size));
        const double target = stream_target();
        // Searches only to an eighth of the target, then scales the count and the expected seconds
        // by the same ratio.
        CountFound found =
            search_count(kernel, target / STREAM_SEARCH, A_COUNT, MAX_KERNEL_COUNT, TIME_FUNC_TOO_LARGE);
        std::uint64_t n = scaled_count(found.count, found.seconds, target);
        double searched = found.seconds > 0 ? found.seconds * double(n) / double(found.count) : 0;
        // The copy moves a different number of bytes per iteration from the other kernels; it is
        // told apart by its exact kernel name.
        double ops = std::strcmp(name, "op_stream_copy") == 0 ? stream_copy_bytes() : stream_read_bytes();
        place_row(placed, record->n_rows, COST_STREAM, static_cast<long long>(bytes));
        // stream_prepare and the size go with the job, since the current set is shared by all
        // kernels and the search for the next row changes it.
        plan_row(plan, record, block, row_label, name, "byte", kernel, n, searched, ops, stream_prepare, bytes);
    }
    // Reached only when each set tried was prepared, so the threads have memory to read.
    if (threads)
        thread_rows_of(kernel, name, record, plan, placed);
}

const char *unpinned_note(const char *why, char *buf, std::size_t size)
{
    std::snprintf(buf, size, "  not pinned: %s", why && why[0] ? why : "the system did not say why");
    return buf;
}

const char *no_threads_line(int usable)
{
    if (usable == 1)
        return "threads        one usable processor: no rows of many threads";
    return "threads        the system does not say which processors this process may use: no rows of many threads";
}

// The start of the block's title picks the explanatory line. The form for threads reads the last
// entry of cpus, so it needs thread_rows_of to have found at least one processor.
void print_stream_header(const char *block, bool threads)
{
    out("%-15s %10s %10s %13s %13s %7s\n", block, "GB/s", "median", "bytes/cycle", "median", "spread");
    if (!threads) {
        if (std::strncmp(block, "copy", 4) == 0)
            out("copy           the C library's memcpy of the set's first half onto its second: GB/s of bytes "
                "copied\n");
        else
            out("width          %s: eight %d-byte %s at consecutive offsets per iteration\n", stream_width_name(),
                stream_width(), std::strncmp(block, "write", 5) == 0 ? "stores" : "loads, each into its own xor");
    } else {
        char size[16];
        out("threads        the read of the %s set, each thread on its own part (the largest power of two in "
            "its share; after each row its threads x part = all it read), on processors %d to %d as the system "
            "lists them; timed by the steady clock from their release to the last one's end; bytes/cycle: all "
            "threads' bytes per cycle of one core\n",
            size_text(static_cast<long long>(STREAM_LARGEST), size, sizeof size), cpus[0], cpus[n_cpus - 1]);
    }
}

void print_stream_row(const Record &record, int at, const CostRows &placed)
{
    const Row &row = record.rows[at];
    char line[256], best[32], median[32], note[200] = "";
    row_line(row, line, sizeof line);
    // Of row_line's text only what follows the percent sign, the marks, is used; the figures are
    // printed anew as rates.
    const char *marks = std::strchr(line, '%');
    marks = marks ? marks + 1 : "";
    // Time per byte turned into bytes per time: 0.25 ns per byte is 4 bytes per ns, or 4 GB/s. A
    // figure of zero stays 0 instead of dividing by it.
    auto rate = [](double per) { return per > 0 ? 1 / per : 0.0; };
    if (placed.shape[at] == COST_STREAM) {
        fits_text(record.context.caches, placed.bytes[at], note, sizeof note);
    } else {
        // The slot is found by the record index noted at planning; without one the row's own
        // thread count serves.
        int slot = -1;
        for (int s = 0; s < n_counts; s++)
            if (thread_rows[s].row == at)
                slot = s;
        thread_read_note(static_cast<std::size_t>(placed.bytes[at]), slot >= 0 ? counts[slot] : row.threads, note,
                         sizeof note);
        if (slot >= 0 && thread_rows[slot].unpinned) {
            std::size_t used = std::strlen(note);
            unpinned_note(thread_rows[slot].why, note + used, sizeof note - used);
        }
    }
    out("%-15s %10.2f %10.2f %13s %13s %6.1f%%%s%s\n", row.label, rate(row.best_ns), rate(row.median_ns),
        three_digits(rate(row.best_cycles), best), three_digits(rate(row.median_cycles), median), row.spread, marks,
        note);
}

void print_stream_notes()
{
    if (threads_asked && n_counts == 0)
        out("%s\n", no_threads_line(n_cpus));
    if (stopped) {
        char total[16];
        out("bandwidth      stopped: %s of memory could not be allocated\n",
            size_text(static_cast<long long>(STREAM_LARGEST), total, sizeof total));
    }
}

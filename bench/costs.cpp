// opbench's costs beyond the operation list: the rows of COST_TABLE, the
// cost of a mispredicted branch made from the two branch rows, the load
// rows one per working set beside the caches, and the huge pages the
// chase ran on.
#include "cores.h"
#include "bandwidth.h"
#include "costs.h"
#include "atomics.h"
#include "blocks.h"
#include "rows.h"
#include "shapes.h"
#include "system.h"

#include "../common/output.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

// The table's rows, each with what makes its rows of the record: the
// functions its rows column names, below.
struct CostRow;
using CostRowsFn = void(const CostRow &r, Record *record, Plan *plan, CostRows *placed);
static CostRowsFn one_row, with_miss, with_loaded_miss, per_working_set;
static CostRowsFn per_pair;
static CostRowsFn threaded_rows;
static CostRowsFn system_row;
static CostRowsFn per_stream_set, with_threads;
struct CostRow {
    const char *label;
    KernelFn kernel;
    const char *name;
    const char *block, *unit;
    CostRowsFn *rows;
};
#define COST_ROW(label, kernel, block, unit, rows, check) {label, kernel, #kernel, block, unit, rows},
static const CostRow COST_ROWS[] = {COSTS(COST_ROW)};
#undef COST_ROW

static void place(CostRows *placed, int at, CostShape shape, long long bytes)
{
    placed->shape[at] = shape;
    placed->bytes[at] = bytes;
}

static void one_row(const CostRow &r, Record *record, Plan *plan, CostRows *placed)
{
    place(placed, record->n_rows, COST_ONE, 0);
    plan_kernel(plan, record, r.block, r.label, r.name, r.unit, r.kernel, nullptr, 0);
}

// The mispredict row's place after the random row, made by finish_costs
// from the two rows of its block before it, under the label given here.
static void add_miss(const CostRow &r, Record *record, Plan *plan, CostRows *placed, const char *label)
{
    one_row(r, record, plan, placed);
    int at = record->n_rows;
    if (at - 2 >= placed->first && std::strcmp(plan->block[at - 2], r.block) == 0) {
        plan->block[at] = r.block;
        place(placed, at, COST_MISS, 0);
        name_row(&record->rows[at], label, r.name, "miss");
        record->n_rows++;
    }
}

// A row of what the system does, and the rows of two threads it leads:
// left out, with its line, where its trial fails.
static void system_row(const CostRow &r, Record *record, Plan *plan, CostRows *placed)
{
    int first = record->n_rows;
    plan_system_row(plan, record, r.block, r.label, r.name, r.unit, r.kernel);
    for (int at = first; at < record->n_rows; at++)
        place(placed, at, COST_ONE, 0);
}

static void with_miss(const CostRow &r, Record *record, Plan *plan, CostRows *placed)
{
    add_miss(r, record, plan, placed, "mispredict");
}

static void with_loaded_miss(const CostRow &r, Record *record, Plan *plan, CostRows *placed)
{
    add_miss(r, record, plan, placed, "miss, loaded");
}

static void per_working_set(const CostRow &r, Record *record, Plan *plan, CostRows *placed)
{
    placed->sets = true;
    for (std::size_t bytes = CHASE_SMALLEST; bytes <= CHASE_LARGEST && record->n_rows < MAX_ROWS; bytes *= 2) {
        if (!chase_prepare(bytes)) {
            placed->sets_stopped = true;
            return;
        }
        char label[24], size[16];
        std::snprintf(label, sizeof label, "%s %s", r.label, size_text(bytes, size, sizeof size));
        place(placed, record->n_rows, COST_SET, static_cast<long long>(bytes));
        plan_kernel(plan, record, r.block, label, r.name, r.unit, r.kernel, chase_prepare, bytes);
    }
    // The largest set's tail, split in two: each row's memory linked before
    // its search, as before each of its runs. A load each, but not of a
    // working set (the unit "load" is the curve's, its label the set's):
    // one per page, one per line of main memory.
    if (record->n_rows + 2 > MAX_ROWS)
        return;
    chase_prepare_pages(CHASE_LARGEST);
    place(placed, record->n_rows, COST_PAGES, static_cast<long long>(CHASE_LARGEST));
    plan_kernel(plan, record, r.block, "load per page", r.name, "page", r.kernel, chase_prepare_pages, CHASE_LARGEST);
    chase_prepare_windows(CHASE_LARGEST);
    place(placed, record->n_rows, COST_WINDOWS, static_cast<long long>(CHASE_LARGEST));
    plan_kernel(plan, record, r.block, "load in windows", r.name, "line", r.kernel, chase_prepare_windows,
                CHASE_LARGEST);
}

// The core-to-core matrix, measured now (its pairs are no jobs of the
// passes), and its groups' rows (cores.cpp).
static void per_pair(const CostRow &r, Record *record, Plan *plan, CostRows *placed)
{
    int at = record->n_rows;
    record->n_rows += core_rows(record, at, MAX_ROWS - at);
    for (int k = at; k < record->n_rows; k++) {
        plan->block[k] = r.block;
        place(placed, k, COST_PAIRS, 0);
    }
}

// The threaded atomic rows, each one of its own (atomics.cpp).
static void threaded_rows(const CostRow &r, Record *record, Plan *plan, CostRows *placed)
{
    plan_threaded(record, plan, placed, r.block, r.name, r.unit);
}

static void per_stream_set(const CostRow &r, Record *record, Plan *plan, CostRows *placed)
{
    stream_rows(r.label, r.kernel, r.name, r.block, false, record, plan, placed);
}

static void with_threads(const CostRow &r, Record *record, Plan *plan, CostRows *placed)
{
    stream_rows(r.label, r.kernel, r.name, r.block, true, record, plan, placed);
}

// The cost of one miss: (random - pattern) per branch over RANDOM_MISSES, the share that miss.
void mispredict_row(Row *row, const Row &pattern, const Row &random, const char *label)
{
    name_row(row, label, random.kernel, "miss");
    row->best_ns = (random.best_ns - pattern.best_ns) / RANDOM_MISSES;
    row->median_ns = (random.median_ns - pattern.median_ns) / RANDOM_MISSES;
    row->best_cycles = (random.best_cycles - pattern.best_cycles) / RANDOM_MISSES;
    row->median_cycles = (random.median_cycles - pattern.median_cycles) / RANDOM_MISSES;
    row->runs = random.runs;
    row->redone = pattern.redone + random.redone;
    // A difference of two rows has no runs of its own: a record keeps none.
    row->count = 0;
    for (int k = 0; k < RUNS; k++)
        row->run_seconds[k] = row->run_ghz[k] = 0;
    row->wall_seconds = pattern.wall_seconds + random.wall_seconds;
    row->cpu_seconds = pattern.cpu_seconds >= 0 && random.cpu_seconds >= 0 ? pattern.cpu_seconds + random.cpu_seconds : -1;
    row->switches = pattern.switches >= 0 && random.switches >= 0 ? pattern.switches + random.switches : -1;
    row->steal_seconds =
        pattern.steal_seconds >= 0 && random.steal_seconds >= 0 ? pattern.steal_seconds + random.steal_seconds : -1;
    // A difference of two rows is as uncertain as both together: its
    // median less its best can even come out negative, which says nothing
    // about how far it can be trusted. Its spread is the sum of the two
    // rows' own (median - best), over the difference.
    double both = (random.median_ns - random.best_ns) + (pattern.median_ns - pattern.best_ns);
    row->spread = row->best_ns > 0 ? both / RANDOM_MISSES / row->best_ns * 100 : 0;
    row->ghz_before = pattern.ghz_before;
    row->ghz_after = random.ghz_after;
    row->marks = pattern.marks | random.marks;
    // A clock that moved is the move of the row it moved in, the larger
    // where it moved in both.
    row->clock_from = row->clock_to = 0;
    double moved = 0;
    for (const Row *from : {&pattern, &random}) {
        double low = std::min(from->clock_from, from->clock_to);
        double move = low > 0 ? std::fabs(from->clock_to - from->clock_from) / low : 0;
        if ((from->marks & MARK_CLOCK) && move >= moved) {
            moved = move;
            row->clock_from = from->clock_from;
            row->clock_to = from->clock_to;
        }
    }
    // A pattern row as slow as the random one leaves no difference to
    // trust, whatever the spreads.
    if (row->spread > SPREAD_LIMIT || row->best_ns <= 0)
        row->marks |= MARK_SPREAD;
}

// What the process got, as this system tells it: a guest's huge pages may
// still be 4 KiB pages of its host's, which nothing inside it can see.
static void print_huge_pages(const HugePages &h)
{
    char total[32], huge[32];
    size_text(h.bytes, total, sizeof total);
    if (!h.mode[0])
        out("huge pages     none known to this system: the chase ran on its ordinary pages\n");
    else if (h.huge_bytes < 0)
        out("huge pages     transparent ones \"%s\"; whether the chase had them is not known\n", h.mode);
    else if (h.huge_bytes == 0)
        out("huge pages     transparent ones \"%s\": none of the chase's %s was in huge pages, so every page is "
            "4 KiB and the large sets pay TLB misses\n",
            h.mode, total);
    else
        out("huge pages     transparent ones \"%s\": %s of the chase's %s were in huge pages, as this system "
            "gave them; how a host backs them, where there is one, cannot be seen from here\n",
            h.mode, size_text(h.huge_bytes, huge, sizeof huge), total);
}

int chase_sets(const Record &record, const CostRows &placed, long long *bytes, double *cycles)
{
    int n = 0;
    for (int i = placed.first; i < placed.end; i++)
        if (placed.shape[i] == COST_SET) {
            bytes[n] = placed.bytes[i];
            cycles[n++] = record.rows[i].best_cycles;
        }
    return n;
}

// The row of a shape, -1 where there is none.
static int row_of(const CostRows &placed, CostShape shape, long long bytes)
{
    for (int i = placed.first; i < placed.end; i++)
        if (placed.shape[i] == shape && placed.bytes[i] == bytes)
            return i;
    return -1;
}

bool chase_tail(const Record &record, const CostRows &placed, ChaseTail *tail)
{
    const long long largest = static_cast<long long>(CHASE_LARGEST);
    tail->lines = largest / static_cast<long long>(PAGE_BYTES) * static_cast<long long>(NODE_BYTES);
    int all = row_of(placed, COST_SET, largest), pages = row_of(placed, COST_PAGES, largest),
        windows = row_of(placed, COST_WINDOWS, largest), cached = row_of(placed, COST_SET, tail->lines);
    if (all < 0 || pages < 0 || windows < 0 || cached < 0)
        return false;
    tail->all = record.rows[all].best_cycles;
    tail->memory = record.rows[windows].best_cycles;
    tail->walk = record.rows[pages].best_cycles - record.rows[cached].best_cycles;
    return true;
}

static void print_tail(const Record &record, const CostRows &placed)
{
    ChaseTail t;
    if (!chase_tail(record, placed, &t))
        return;
    char a[32], m[32], w[32], sum[32], size[16], lsize[16];
    out("tail           load %s, %s cycles: main memory %s (load in windows) and the page walk %s (load per "
        "page less load %s), %s together\n",
        size_text(static_cast<long long>(CHASE_LARGEST), size, sizeof size), three_digits(t.all, a),
        three_digits(t.memory, m), three_digits(t.walk, w), size_text(t.lines, lsize, sizeof lsize),
        three_digits(t.memory + t.walk, sum));
}

void run_costs(Record *record, Plan *plan, CostRows *placed)
{
    placed->first = record->n_rows;
    placed->sets = placed->sets_stopped = false;
    for (const CostRow &r : COST_ROWS) {
        if (!block_chosen(r.block))
            continue;
        if (record->n_rows + 2 > MAX_ROWS) {
            // never silently: a row left out is a row the table lacks
            std::fprintf(stderr, "opbench: the record holds %d rows, and %d are made before the %s block's \"%s\": "
                                 "it and the rows after it are left out\n",
                         MAX_ROWS, record->n_rows, r.block, r.label);
            break;
        }
        r.rows(r, record, plan, placed);
        if (record->n_rows >= MAX_ROWS)
            std::fprintf(stderr, "opbench: the %s block's \"%s\" filled the record's %d rows: rows of it may be "
                                 "left out\n",
                         r.block, r.label, MAX_ROWS);
    }
    placed->end = record->n_rows;
}

void finish_costs(Record *record, const CostRows &placed)
{
    for (int i = placed.first; i < placed.end; i++)
        if (placed.shape[i] == COST_MISS)
        {
            char label[sizeof record->rows[i].label];
            std::snprintf(label, sizeof label, "%s", record->rows[i].label);
            mispredict_row(&record->rows[i], record->rows[i - 2], record->rows[i - 1], label);
        }
}

// What follows the chase's rows: why it stopped, or where its plateaus
// ended, its tail and its huge pages; after its block, whatever follows it.
static void print_chase_end(const Record &record, const CostRows &placed)
{
    char text[160];
    if (placed.sets_stopped) {
        char total[32];
        out("chase          stopped: %s of memory could not be allocated\n",
            size_text(CHASE_LARGEST, total, sizeof total));
        return;
    }
    long long bytes[MAX_ROWS], ends[MAX_ROWS];
    double cycles[MAX_ROWS];
    int n = plateau_ends(bytes, cycles, chase_sets(record, placed, bytes, cycles), ends, MAX_ROWS);
    out("plateaus       ended at %s in this run: where the cycles per load stepped up\n",
        plateaus_text(ends, n, text, sizeof text));
    print_tail(record, placed);
    HugePages h;
    chase_huge_pages(&h);
    print_huge_pages(h);
}

void print_table(const Record &record, const Plan &plan, const CostRows &placed)
{
    const char *block = "";
    bool chase_open = false, chase_done = false;  // the chase's block printed, and what follows it
    // The caches the run read into its context, which the record keeps.
    const Caches &caches = record.context.caches;
    char text[160];
    const Row *latency = nullptr, *throughput = nullptr;
    for (int i = 0; i < placed.end; i++) {
        const Row &row = record.rows[i];
        const CostShape shape = i < placed.first ? COST_ONE : placed.shape[i];
        if (shape == COST_PAIRS)
            continue;  // a block of its own, after the others
        if (std::strcmp(plan.block[i], block) != 0) {
            if (chase_open) {
                print_chase_end(record, placed);
                chase_open = false;
                chase_done = true;
            }
            block = plan.block[i];
            if (i > 0)
                out("\n");
            // the latency and throughput columns where a row of the block has them
            bool shaped = false;
            for (int k = i; k < placed.end && std::strcmp(plan.block[k], block) == 0; k++)
                shaped |= shapes_of(record, record.rows[k].kernel, &latency, &throughput);
            if (shape == COST_STREAM || shape == COST_STREAM_THREADS)
                print_stream_header(block, shape == COST_STREAM_THREADS);
            else if (shaped)
                print_shape_header(block, row.unit);
            else
                print_row_header(block, row.unit);
            if (shape == COST_SET) {
                if (caches.n > 0)
                    out("caches         as the system says (%s): %s\n", caches.source,
                        caches_text(caches, text, sizeof text));
                else
                    out("caches         not reported by this system\n");
            }
        }
        if (shape == COST_STREAM || shape == COST_STREAM_THREADS) {
            print_stream_row(record, i, placed);
        } else if (shape == COST_MISS) {
            char note[160];
            // the two rows it is the difference of, by their labels
            std::snprintf(note, sizeof note, "  penalty: (%s) - (%s), over the %g of random branches that miss",
                          record.rows[i - 1].label, record.rows[i - 2].label, RANDOM_MISSES);
            print_row(row, note);
        } else if (shape == COST_SET) {
            chase_open = true;
            print_row(row, fits_text(caches, placed.bytes[i], text, sizeof text));
        } else if (shapes_of(record, row.kernel, &latency, &throughput)) {
            print_shaped_row(row, *latency, *throughput, "");
        } else if (shape == COST_PAGES) {
            print_row(row, "  a line in each 4 KiB page of the chase's memory: its translations, its lines in a cache");
        } else if (shape == COST_WINDOWS) {
            print_row(row, "  each 2 MiB through before the next: main memory, its translation cached");
        } else if (shape == COST_THREADS) {
            print_row(row, threaded_note(row, record, text, sizeof text));
        } else {
            print_row(row, "");
        }
    }
    if (!chase_done && (placed.sets || placed.sets_stopped))
        print_chase_end(record, placed);
    if (threaded_skipped()[0])
        out("%scontended      %s\n", placed.end > 0 ? "\n" : "", threaded_skipped());
    print_stream_notes();
    print_core_block(record);
}

int print_cost_warnings(std::FILE *f, const Record &record, const CostRows &placed, int n)
{
    if (!placed.sets || placed.sets_stopped)
        return n;
    long long bytes[MAX_ROWS], ends[MAX_ROWS];
    double cycles[MAX_ROWS];
    int sets = chase_sets(record, placed, bytes, cycles);
    if (sets < 2)
        return n;
    int found = plateau_ends(bytes, cycles, sets, ends, MAX_ROWS);
    char text[1024];
    if (plateau_warning(record.context.caches, bytes[0], bytes[sets - 1], ends, found, text, sizeof text)[0]) {
        std::fprintf(f, "%sopbench: %s.\n", n ? "\n" : "", text);
        n++;
    }
    return n;
}

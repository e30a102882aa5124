// opbench's costs beyond the operation list: the rows of COST_TABLE, the
// cost of a mispredicted branch made from the two branch rows, the load
// rows one per working set beside the caches, and the huge pages the
// chase ran on.
#include "costs.h"

#include "../common/output.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

// The unit of a row's figure, from its check column.
#define CHECK_INSN(...) "op"
#define CHECK_BRANCH() "branch"
#define CHECK_CHASE() "load"
#define COST_ROW(label, kernel, check) {label, kernel, #kernel, check},
static const struct {
    const char *label;
    KernelFn kernel;
    const char *name;
    const char *unit;
} COST_ROWS[] = {COSTS(COST_ROW)};
#undef COST_ROW
#undef CHECK_INSN
#undef CHECK_BRANCH
#undef CHECK_CHASE

static void print_row(const Row &row, const char *after)
{
    char line[256];
    out("%s%s\n", row_line(row, line, sizeof line), after);
}

Row *plan_kernel(Plan *plan, Record *record, const char *label, const char *name, const char *unit,
                 double (*kernel)(std::uint64_t), bool (*prepare)(std::size_t), std::size_t arg)
{
    Row *row = &record->rows[record->n_rows++];
    name_row(row, label, name, unit);
    RowJob *job = &plan->jobs[plan->n_jobs++];
    job->prepare = prepare;
    job->prepare_arg = arg;
    // The count only: the row's five runs in the passes are its figures,
    // each judged against the shortest before it.
    CountFound found = search_count(kernel, MIN_SECONDS, A_COUNT, MAX_KERNEL_COUNT, TIME_FUNC_TOO_LARGE);
    if (!start_row(job, row, kernel, found.count, found.seconds, OPS_PER_ITER, machine_counters))
        plan->failed = true;
    return row;
}

// Where run_costs put the rows, for finish_costs and print_costs.
static struct {
    int first, pattern, random, mispredict, first_chase, end;
    bool chase_stopped;
} placed;

// The cost of one miss: (random - pattern) per branch over RANDOM_MISSES, the share that miss.
void mispredict_row(Row *row, const Row &pattern, const Row &random)
{
    name_row(row, "mispredict", random.kernel, "miss");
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

static void print_huge_pages(const HugePages &h)
{
    char total[32], huge[32];
    size_text(h.bytes, total, sizeof total);
    if (!h.mode[0])
        out("huge pages     none known to this system: the chase ran on its ordinary pages\n");
    else if (h.huge_bytes < 0)
        out("huge pages     transparent ones \"%s\"; whether the chase had them is not known\n", h.mode);
    else
        out("huge pages     transparent ones \"%s\": %s of the chase's %s were in huge pages%s\n", h.mode,
            size_text(h.huge_bytes, huge, sizeof huge), total,
            h.huge_bytes == 0 ? ", so every page is 4 KiB and the large sets pay TLB misses" : "");
}

void run_costs(Record *record, Plan *plan)
{
    placed.first = record->n_rows;
    placed.pattern = placed.random = placed.mispredict = placed.first_chase = -1;
    placed.chase_stopped = false;
    for (const auto &r : COST_ROWS) {
        if (record->n_rows + 2 > MAX_ROWS)
            break;
        if (r.kernel != op_chase) {
            if (r.kernel == op_branch_pattern)
                placed.pattern = record->n_rows;
            if (r.kernel == op_branch_random)
                placed.random = record->n_rows;
            plan_kernel(plan, record, r.label, r.name, r.unit, r.kernel, nullptr, 0);
            if (placed.pattern >= 0 && r.kernel == op_branch_random)
                placed.mispredict = record->n_rows++;
            continue;
        }
        placed.first_chase = record->n_rows;
        for (std::size_t bytes = CHASE_SMALLEST; bytes <= CHASE_LARGEST && record->n_rows < MAX_ROWS;
             bytes *= 2) {
            if (!chase_prepare(bytes)) {
                placed.chase_stopped = true;
                break;
            }
            char label[24], size[16];
            std::snprintf(label, sizeof label, "%s %s", r.label, size_text(bytes, size, sizeof size));
            plan_kernel(plan, record, label, r.name, r.unit, r.kernel, chase_prepare, bytes);
        }
    }
    placed.end = record->n_rows;
}

void finish_costs(Record *record)
{
    if (placed.mispredict >= 0)
        mispredict_row(&record->rows[placed.mispredict], record->rows[placed.pattern],
                       record->rows[placed.random]);
}

void print_costs(const Record &record)
{
    const char *unit = "";
    // The caches the run read into its context, which the record keeps.
    const Caches &caches = record.context.caches;
    char text[160];
    for (int i = placed.first; i < placed.end; i++) {
        const Row &row = record.rows[i];
        if (std::strcmp(row.unit, unit) != 0 && i != placed.mispredict) {
            unit = row.unit;
            out("\n");
            print_row_header(std::strcmp(unit, "op") == 0       ? "division"
                             : std::strcmp(unit, "branch") == 0 ? "branch"
                                                                : "chase",
                             unit);
            if (i == placed.first_chase) {
                if (caches.n > 0)
                    out("caches         %s (%s)\n", caches_text(caches, text, sizeof text), caches.source);
                else
                    out("caches         not reported by this system\n");
            }
        }
        if (i == placed.mispredict) {
            char note[96];
            std::snprintf(note, sizeof note, "  random - pattern, over the %g of random branches that miss",
                          RANDOM_MISSES);
            print_row(row, note);
        } else if (i >= placed.first_chase && placed.first_chase >= 0) {
            print_row(row, fits_text(caches, static_cast<long long>(CHASE_SMALLEST << (i - placed.first_chase)), text, sizeof text));
        } else {
            print_row(row, "");
        }
    }
    if (placed.chase_stopped) {
        char total[32];
        out("chase          stopped: %s of memory could not be allocated\n",
            size_text(CHASE_LARGEST, total, sizeof total));
        return;
    }
    if (placed.first_chase >= 0) {
        HugePages h;
        chase_huge_pages(&h);
        print_huge_pages(h);
    }
}

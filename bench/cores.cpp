// One core to another (cores.h): the pairs' runs, their groups by what the
// system says they share, and the block that prints them.
#include "cores.h"
#include "context.h"
#include "costs.h"
#include "rows.h"

#include "../common/count_search.h"
#include "../common/output.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {
// The one block both threads share: n is read by both, and each side writes its own element of
// seconds.
struct Sides {
    std::uint64_t n;
    double seconds[2];
};
}  // namespace

// The function run_pinned is handed with the shared Sides. k is both the side of the ping-pong to
// play and the slot of seconds to write, so the two calls don't write the same element.
static void side(int k, void *arg)
{
    Sides *s = static_cast<Sides *>(arg);
    pingpong_side = k;
    s->seconds[k] = op_pingpong(s->n);
}

// The host's steal seconds on processors a and b now, their sum; -1 where
// either is not known.
static double steal_of(int a, int b)
{
    Counters c[2];
    machine_counters(&c[0], a);
    machine_counters(&c[1], b);
    return c[0].steal >= 0 && c[1].steal >= 0 ? c[0].steal + c[1].steal : -1;
}

// Does one run of n round trips between processors a and b, in the form measure_matrix takes as
// its PairRun. It returns the wall seconds, or a negative number with the reason in why, which the
// caller counts as a failure and tries again. *pinned is set even for a failed run, and is true
// only if both sides held their processors.
double run_pair(void *, int a, int b, std::uint64_t n, bool *pinned, PairCounts *counts, char *why,
                std::size_t size)
{
    const int cpus[2] = {a, b};
    bool held[2] = {false, false};
    Sides s = {n, {0, 0}};
    // The reset has to come before the threads start: the check on the line's end value below
    // counts from a fresh line.
    pingpong_reset();
    double steal = steal_of(a, b);
    double seconds = run_pinned(2, cpus, side, &s, held, counts->side, why, size);
    double after = steal_of(a, b);
    // Half the rise of the two processors' sum is the mean steal of one: a sum going from 3.0 to
    // 3.4 s gives 0.2 s. If either reading is unknown the difference would mean nothing, so it
    // stays -1.
    counts->steal = steal >= 0 && after >= 0 ? (after - steal) / 2 : -1;
    *pinned = held[0] && held[1];
    // A run whose line did not end at 2n was no ping-pong.
    if (seconds >= 0 && pingpong_value() != 2 * n) {
        std::snprintf(why, size, "the line held %llu after %llu round trips, not %llu",
                      static_cast<unsigned long long>(pingpong_value()), static_cast<unsigned long long>(n),
                      static_cast<unsigned long long>(2 * n));
        return -1;
    }
    return seconds;
}

// Fills chosen, which needs room for MATRIX_MOST numbers, and returns how many were taken. A
// negative n, an unknown mask, copies nothing and gives 0.
int matrix_processors(const int *usable, int n, int *chosen)
{
    if (n <= MATRIX_MOST) {
        for (int k = 0; k < n; k++)
            chosen[k] = usable[k];
        return n < 0 ? 0 : n;
    }
    // Here n is above MATRIX_MOST, so the step is more than one place: the indices rise strictly,
    // none repeats and the last stays below n. With 48 usable, k = 0, 1, 2, 3 take places 0, 1, 3,
    // 4, and k = 31 takes place 46.
    for (int k = 0; k < MATRIX_MOST; k++)
        chosen[k] = usable[static_cast<long long>(k) * n / MATRIX_MOST];
    return MATRIX_MOST;
}

// Turns pair number p, counted from 0 along the rows above the diagonal, into its two places in
// the matrix (not processor numbers). With n = 4 the order is 0-1, 0-2, 0-3, 1-2, 1-3, 2-3: p = 4
// passes the first row of 3, leaving 1, and the second row gives a = 1, b = 3. A p past the last
// pair gives -1 for both.
void pair_places(int n, int p, int *a, int *b)
{
    for (int i = 0; i < n; i++) {
        int row = n - 1 - i;  // pairs (i, i+1 .. n-1)
        if (p < row) {
            *a = i;
            *b = i + 1 + p;
            return;
        }
        p -= row;
    }
    *a = *b = -1;
}

// What the runs of one pair met, summed over them: wall seconds, one
// side's CPU seconds (the mean of the two), both sides' switches, the
// steal on the processors; a counter the system did not tell of stays -1.
namespace {
struct PairSums {
    double wall, cpu, steal;
    long switches;
    int runs;
};
}  // namespace

// Adds one finished run to the sums, which must start at 0, since a negative sum means unknown.
static void add_run(PairSums *sum, double seconds, const PairCounts &c)
{
    sum->wall += seconds;
    sum->runs++;
    // The mean keeps cpu on the scale of wall: two sides each busy through a 0.01 s run add 0.01,
    // not 0.02.
    double cpu = c.side[0].cpu >= 0 && c.side[1].cpu >= 0 ? (c.side[0].cpu + c.side[1].cpu) / 2 : -1;
    long switches = c.side[0].switches >= 0 && c.side[1].switches >= 0 ? c.side[0].switches + c.side[1].switches : -1;
    // Once one run's counter is unknown the sum stays -1. Without the test on the sum itself, a
    // later known 0.5 would turn -1 into -0.5.
    sum->cpu = sum->cpu >= 0 && cpu >= 0 ? sum->cpu + cpu : -1;
    sum->switches = sum->switches >= 0 && switches >= 0 ? sum->switches + switches : -1;
    sum->steal = sum->steal >= 0 && c.steal >= 0 ? sum->steal + c.steal : -1;
}

// A run that lost its core where that makes a run disturbed (Windows, whose
// clock() counts wall time: lost_core_is_disturbed): its sides' CPU time
// short of its wall time.
static bool lost_its_core(double seconds, const PairCounts &c)
{
    // With either side's CPU time unknown there is nothing to judge by, so the run is not called
    // disturbed.
    if (!lost_core_is_disturbed || c.side[0].cpu < 0 || c.side[1].cpu < 0)
        return false;
    // The side with less CPU time decides, because a pause of one side also holds up the other,
    // which waits for the line.
    return lost_core(seconds, std::min(c.side[0].cpu, c.side[1].cpu), 1);
}

// The row of one pair from its kept runs at count n: one way is half a
// round trip. Its marks are a row's (finish_row's limits) from what its
// runs met.
static void pair_row(Row *row, int a, int b, std::uint64_t n, const double *kept, int runs, int redone,
                     const PairSums &sum, double ghz, bool pinned)
{
    char label[24];
    std::snprintf(label, sizeof label, "cpu %d-%d", a, b);
    name_row(row, label, "op_pingpong", "handoff");
    double sorted[RUNS];
    // The row keeps the seconds in the order they were run; the sorted copy serves the best and
    // the median.
    for (int k = 0; k < runs; k++) {
        row->run_seconds[k] = sorted[k] = kept[k];
        row->run_ghz[k] = ghz;
    }
    std::sort(sorted, sorted + runs);
    // Nanoseconds of one handoff per second of run, two handoffs to a round trip: 0.2 s for n =
    // 1,000,000 is 0.2 * 1e9 / 2e6 = 100 ns.
    double per = 1e9 / (2.0 * double(n));
    row->runs = runs;
    row->redone = redone;
    row->count = n;
    row->best_ns = sorted[0] * per;
    row->median_ns = sorted[runs / 2] * per;
    row->best_cycles = row->best_ns * ghz;
    row->median_cycles = row->median_ns * ghz;
    // How far the median lies above the best, in percent of the best: 0.100 and 0.104 s give 4.
    row->spread = (sorted[runs / 2] - sorted[0]) / sorted[0] * 100;
    // The clock is not read around each pair, so the one reading passed in stands for before,
    // after and every run.
    row->ghz_before = row->ghz_after = ghz;
    row->clock_from = row->clock_to = 0;
    row->wall_seconds = sum.wall;
    row->cpu_seconds = sum.cpu;
    row->switches = sum.switches;
    row->steal_seconds = sum.steal;
    row->threads = 2;
    // disturbance_marks is given the row, so the counters are filled in first. sum.runs, not runs,
    // goes with them, as the sums also hold the run that settled the count and the runs done
    // again. The assignment replaces the marks whole, so mark_unpinned has to follow it.
    row->marks = disturbance_marks(*row, sum.runs);
    row->steady = true;
    mark_unpinned(row, !pinned);
}

// Fills m and one row per pair. For each pair it first looks for a count that runs long enough,
// then keeps RUNS runs at that count. cpus holds n processor numbers, and pairs needs room for
// every pair of them, 496 for 32 processors. A pair that fails or finds the budget spent keeps an
// empty row and -1 in the matrix, and the others go on. run and ctx let the caller supply how a
// pair is run.
void measure_matrix(const int *cpus, int n, int usable, double ghz, PairRun run, void *ctx, double budget,
                    CoreMatrix *m, Row *pairs)
{
    // Zeroing leaves m->n at 0, which cores_text reads as a matrix that was not run; the early
    // return below relies on it.
    std::memset(m, 0, sizeof *m);
    m->usable = usable;
    m->ghz = ghz;
    m->budget = budget;
    m->pinned = -1;
    if (n < 2) {
        if (n == 1)
            std::snprintf(m->why, sizeof m->why,
                          "only logical processor %d is usable, so there is no pair to pass a line between",
                          cpus[0]);
        else
            std::snprintf(m->why, sizeof m->why,
#if defined(OPCOST_PORTABLE)
                          "the portable build runs its threads unpinned and reads no affinity mask, so it has "
                          "no pair of processors to measure"
#else
                          "this system does not say which logical processors this process may use"
#endif
            );
        return;
    }
    m->n = std::min(n, MATRIX_MOST);
    for (int a = 0; a < m->n; a++) {
        m->cpu[a] = cpus[a];
        for (int b = 0; b < m->n; b++)
            m->best_ns[a][b] = m->median_ns[a][b] = a == b ? 0.0f : -1.0f;
    }
    m->pairs = m->n * (m->n - 1) / 2;
    m->pinned = 1;
    double spent = 0;
    std::uint64_t last = PAIR_FIRST;
    char why[sizeof m->why];
    for (int p = 0; p < m->pairs; p++) {
        int a, b;
        pair_places(m->n, p, &a, &b);
        // Cleared before any way out of the loop, so a pair not measured doesn't show a former
        // row; group_pairs passes over rows with no runs.
        pairs[p] = Row{};
        // Goes on rather than leaving the loop, so the remaining rows are cleared too. The budget
        // is looked at only between pairs, so a pair once begun may run past it.
        if (spent >= budget)
            continue;
        bool all_pinned = true, pinned = true;
        int fails = 0;
        // the count: from a quarter of the last pair's, doubled until a run
        // lasts PAIR_SECONDS
        std::uint64_t count = std::max(PAIR_FIRST, last / 4);
        double s = -1;
        PairCounts c = {};
        // A failed run repeats the same count, and failures add up over the whole search. s is
        // negative after the loop only when MAX_FAILS + 1 runs have failed.
        while (fails <= MAX_FAILS) {
            why[0] = '\0';
            s = run(ctx, cpus[a], cpus[b], count, &pinned, &c, why, sizeof why);
            all_pinned = all_pinned && pinned;
            // The first reason met is kept for the whole matrix; later ones don't replace it.
            if (!pinned && !m->why[0])
                std::snprintf(m->why, sizeof m->why, "%s", why);
            if (s < 0) {
                fails++;
                continue;
            }
            spent += s;
            if (s >= PAIR_SECONDS || count >= PAIR_LARGEST)
                break;
            count *= 2;
        }
        if (s < 0) {
            if (!m->why[0])
                std::snprintf(m->why, sizeof m->why, "%s", why);
            continue;
        }
        // Set only after a successful search, so a failed pair does not change where the next one
        // starts.
        last = count;
        // RUNS runs at it; a run far longer than the shortest so far was
        // disturbed and is run again
        double kept[RUNS], shortest = s;
        PairSums sum = {0, 0, 0, 0, 0};
        // The run that settled the count is not among the kept ones, but it enters the sums and
        // gives the first value of shortest, so even the first kept run has something to be
        // compared with.
        add_run(&sum, s, c);
        int k = 0, redone = 0;
        fails = 0;
        while (k < RUNS && fails <= MAX_FAILS) {
            s = run(ctx, cpus[a], cpus[b], count, &pinned, &c, why, sizeof why);
            all_pinned = all_pinned && pinned;
            if (!pinned && !m->why[0])
                std::snprintf(m->why, sizeof m->why, "%s", why);
            if (s < 0) {
                fails++;
                continue;
            }
            spent += s;
            add_run(&sum, s, c);
            // MAX_REDOS is shared by all the runs of the pair; once it is used up, a disturbed run
            // is kept, so the loop ends. The time of a discarded run still counts in the budget
            // and the sums, which is how its disturbance can reach the row's marks.
            if ((s > DISTURBED_FACTOR * shortest || lost_its_core(s, c)) && redone < MAX_REDOS) {
                redone++;
                continue;
            }
            shortest = std::min(shortest, s);
            kept[k++] = s;
        }
        if (k < RUNS)
            continue;
        // Reached only by pairs that gave a full set of runs, so a pair that was dropped does not
        // lower m->pinned.
        if (!all_pinned)
            m->pinned = 0;
        pair_row(&pairs[p], cpus[a], cpus[b], count, kept, RUNS, redone, sum, ghz, all_pinned);
        m->marks[a][b] = m->marks[b][a] = static_cast<unsigned char>(pairs[p].marks);
        m->best_ns[a][b] = m->best_ns[b][a] = static_cast<float>(pairs[p].best_ns);
        m->median_ns[a][b] = m->median_ns[b][a] = static_cast<float>(pairs[p].median_ns);
        m->measured++;
    }
}

// Sorts the measured pairs into one list per kind of sharing and sums up each list. Groups hold
// pair numbers, which are only meaningful with the same m and pairs.
void group_pairs(const CoreMatrix &m, const Topology &t, const Row *pairs, PairGroup groups[N_SHARES])
{
    std::vector<int> of[N_SHARES];
    for (int p = 0; p < m.pairs; p++) {
        if (pairs[p].runs == 0)
            continue;
        int a, b;
        pair_places(m.n, p, &a, &b);
        // t's places are the matrix's when it was read for its processors;
        // by number otherwise
        int ta = -1, tb = -1;
        // A processor the topology does not list leaves its place at -1, and pair_share is given
        // that.
        for (int k = 0; k < t.n; k++) {
            if (t.cpu[k] == m.cpu[a])
                ta = k;
            if (t.cpu[k] == m.cpu[b])
                tb = k;
        }
        of[pair_share(t, ta, tb)].push_back(p);
    }
    for (int s = 0; s < N_SHARES; s++) {
        std::vector<int> &v = of[s];
        // Equal times fall back on the pair number, so the order, and with it the median pair,
        // does not depend on the sort.
        std::sort(v.begin(), v.end(), [&](int x, int y) {
            return pairs[x].best_ns < pairs[y].best_ns || (pairs[x].best_ns == pairs[y].best_ns && x < y);
        });
        PairGroup &g = groups[s];
        g.pairs = static_cast<int>(v.size());
        g.marked = 0;
        for (int p : v)
            g.marked += pairs[p].marks != 0;
        // The lower middle, so that the group is represented by a pair that was really measured:
        // of 4 pairs the second, of 5 the third. -1 marks an empty group, whose pairs count of 0
        // must be tested before it is used.
        g.median_pair = v.empty() ? -1 : v[(v.size() - 1) / 2];
        g.lowest_ns = v.empty() ? 0 : pairs[v.front()].best_ns;
        g.highest_ns = v.empty() ? 0 : pairs[v.back()].best_ns;
    }
}

// Writes one row per non-empty group, in the order of PairShare, up to room, and returns how many.
// cores_text walks the groups in the same order to match rows to them.
int group_rows(const CoreMatrix &, const PairGroup groups[N_SHARES], const Row *pairs, Row *rows, int room)
{
    int n = 0;
    for (int s = 0; s < N_SHARES && n < room; s++) {
        if (groups[s].pairs == 0)
            continue;
        // The copy comes first, since it would overwrite the group's name with the pair's label.
        rows[n] = pairs[groups[s].median_pair];
        name_row(&rows[n], share_name(static_cast<PairShare>(s)), "op_pingpong", "handoff");
        n++;
    }
    return n;
}

// Appends to buf at *used, as snprintf would, never past size.
[[gnu::format(printf, 4, 5)]] static void add(char *buf, std::size_t size, std::size_t *used, const char *fmt, ...)
{
    if (*used >= size)
        return;
    va_list ap;
    va_start(ap, fmt);
    int n = std::vsnprintf(buf + *used, size - *used, fmt, ap);
    va_end(ap);
    // vsnprintf returns the length it wanted, not what it wrote. With size 10, 6 used and 8
    // wanted, *used becomes 9, the place of the NUL, and later calls add nothing.
    if (n > 0)
        *used = std::min(size - 1, *used + static_cast<std::size_t>(n));
}

// Numbers outside the bit set's range are left out of the list, as they would index past its
// words.
static void cpu_list(const CoreMatrix &m, char *buf, std::size_t size)
{
    CpuSet set;
    std::memset(&set, 0, sizeof set);
    for (int k = 0; k < m.n; k++)
        if (m.cpu[k] >= 0 && m.cpu[k] < CPU_WORDS * 64)
            set.bits[m.cpu[k] / 64] |= 1ull << (m.cpu[k] % 64);
    cpu_list_text(set, buf, size);
}

const char *matrix_text(const CoreMatrix &m, char *buf, std::size_t size)
{
    std::size_t used = 0;
    buf[0] = '\0';
    add(buf, size, &used, "%-6s", "ns");
    for (int b = 0; b < m.n; b++)
        add(buf, size, &used, " %5d", m.cpu[b]);
    add(buf, size, &used, "\n");
    for (int a = 0; a < m.n; a++) {
        add(buf, size, &used, "%-6d", m.cpu[a]);
        for (int b = 0; b < m.n; b++) {
            // Cells are six characters wide while the value fits. A mark takes one of them for its
            // star, so 87.34 is shown as 87.3* but 123.4 as 123*. The limit is 99.95 because one
            // decimal would round it up to 100.0, a character too wide.
            if (a == b)
                add(buf, size, &used, " %5s", "-");
            else if (m.best_ns[a][b] < 0)
                add(buf, size, &used, " %5s", "?");
            else if (m.marks[a][b] && m.best_ns[a][b] < 99.95f)
                add(buf, size, &used, " %4.1f*", m.best_ns[a][b]);  // "*": its row is marked
            else if (m.marks[a][b])
                add(buf, size, &used, " %4.0f*", m.best_ns[a][b]);
            else
                add(buf, size, &used, " %5.1f", m.best_ns[a][b]);
        }
        add(buf, size, &used, "\n");
    }
    // the legend: each marked pair by name, and what marked it
    bool first = true;
    // The marks stand in both halves of the matrix, so the upper half alone names each pair once.
    for (int a = 0; a < m.n; a++)
        for (int b = a + 1; b < m.n; b++) {
            unsigned marks = m.marks[a][b];
            if (!marks || m.best_ns[a][b] < 0)
                continue;
            add(buf, size, &used, "%s cpu %d-%d", first ? "* marked:" : ";", m.cpu[a], m.cpu[b]);
            first = false;
            const char *sep = " ";
            // Visits the set bits from the lowest: marks of 5 name bits 1 and 4. The test for zero
            // ends the loop should the shift run off the top.
            for (unsigned bit = 1; bit && bit <= marks; bit <<= 1)
                if (marks & bit) {
                    add(buf, size, &used, "%s%s", sep, mark_name(bit));
                    sep = ", ";
                }
        }
    if (!first)
        add(buf, size, &used, "\n");
    return buf;
}

// Builds the block's text. rows must be what group_rows made from these groups, as row r is taken
// to belong to the r-th non-empty group.
const char *cores_text(const CoreMatrix &m, const PairGroup groups[N_SHARES], const Row *rows, int n, char *buf,
                       std::size_t size)
{
    std::size_t used = 0;
    buf[0] = '\0';
    if (m.n == 0) {
        add(buf, size, &used, "skipped        %s\n", m.why[0] ? m.why : "not run");
        return buf;
    }
    char list[256];
    cpu_list(m, list, sizeof list);
    if (m.n < m.usable)
        add(buf, size, &used,
            "processors     %s: %d of the %d usable, evenly spaced through the mask (the first, then every "
            "%d/%d-th), every pair of them\n",
            list, m.n, m.usable, m.usable, MATRIX_MOST);
    else
        add(buf, size, &used, "processors     %s, every pair of them\n", list);
    add(buf, size, &used, "topology       %s\n", m.topology[0] ? m.topology : "not reported by this system");
    add(buf, size, &used, "timer          the steady clock from both threads' release to the last one's end "
                          "(clock() counts both threads); one way is half a round trip\n");
    if (m.pinned == 1)
        add(buf, size, &used, "pinning        each thread held the processor it was pinned to\n");
    else
        add(buf, size, &used,
            "pinning        ! not every thread could be pinned (%s): the rows marked unpinned ran where the "
            "system put them\n",
            m.why);
    // The reason is given here only when all was pinned; otherwise the pinning line has already
    // shown it. The temporary string lives until the call to add returns, so its c_str() stays
    // valid there.
    if (m.measured < m.pairs)
        add(buf, size, &used,
            "pairs          %d of %d measured: the others failed%s or came after the runs' budget of %g s\n",
            m.measured, m.pairs, m.pinned == 1 && m.why[0] ? (std::string(" (") + m.why + ")").c_str() : "",
            m.budget);
    int r = 0;
    char line[256];
    for (int s = 0; s < N_SHARES && r < n; s++) {
        if (groups[s].pairs == 0)
            continue;
        char note[96];
        int a, b;
        pair_places(m.n, groups[s].median_pair, &a, &b);
        int len = std::snprintf(note, sizeof note, "  %d %s, %.1f to %.1f ns; median cpu %d-%d", groups[s].pairs,
                                groups[s].pairs == 1 ? "pair" : "pairs", groups[s].lowest_ns, groups[s].highest_ns,
                                m.cpu[a], m.cpu[b]);
        // The first part may have been cut, and len is then the length it wanted; the test keeps
        // the write inside note and the size left from wrapping round.
        if (groups[s].marked && len > 0 && std::size_t(len) < sizeof note)
            std::snprintf(note + len, sizeof note - len, "; %d marked", groups[s].marked);
        add(buf, size, &used, "%s%s\n", row_line(rows[r], line, sizeof line), note);
        r++;
    }
    add(buf, size, &used, "\none way between each two processors, ns (the best of each pair's runs):\n");
    std::size_t rest = size - used;
    if (used < size)
        matrix_text(m, buf + used, rest);
    return buf;
}

void print_cores(const CoreMatrix &m, const PairGroup groups[N_SHARES], const Row *rows, int n)
{
    print_row_header("core to core", "handoff");
    // 32 * 8 * 34 + 4096 = 12800 bytes, static to stay off the stack. The table at its usual
    // widths takes about half; a legend too long for the rest is cut by add.
    static char text[MATRIX_MOST * 8 * (MATRIX_MOST + 2) + 4096];
    out("%s", cores_text(m, groups, rows, n, text, sizeof text));
}

// The run's groups, for its block.
static PairGroup run_groups[N_SHARES];
// Set once core_rows has filled run_groups; until then print_core_block prints nothing.
static bool run_reached;

// Measures the matrix into record->cores and writes the group rows from record->rows + at,
// returning their number. record->context.ghz_before must already hold the clock reading, as the
// cycles are worked out from it.
int core_rows(Record *record, int at, int room)
{
    static int usable[MAX_THREADS];
    static int chosen[MATRIX_MOST];
    static Row pairs[MAX_PAIRS];
    int u = usable_processors(usable, MAX_THREADS);
    int n = matrix_processors(usable, u, chosen);
    CoreMatrix *m = &record->cores;
    measure_matrix(chosen, n, u, record->context.ghz_before, run_pair, nullptr, PAIR_BUDGET, m, pairs);
    static Topology t;
    // The topology is read after the measurement because measure_matrix fills m->cpu and m->n, and
    // its clearing of m would wipe a topology text written earlier.
    read_topology(m->cpu, m->n, &t);
    topology_text(t, m->topology, sizeof m->topology);
    group_pairs(*m, t, pairs, run_groups);
    // Set even when there was no pair to measure, so that the block still prints why it was
    // skipped.
    run_reached = true;
    return group_rows(*m, run_groups, pairs, record->rows + at, room);
}

void print_core_block(const Record &record)
{
    if (!run_reached)
        return;
    const Row *rows = nullptr;
    int n = 0;
    // Takes the first op_pingpong row and counts them all, which relies on their standing together
    // in the record, as group_rows writes them.
    for (int k = 0; k < record.n_rows; k++)
        if (std::strcmp(record.rows[k].kernel, "op_pingpong") == 0) {
            if (!rows)
                rows = &record.rows[k];
            n++;
        }
    out("\n");
    print_cores(record.cores, run_groups, rows, n);
}

// opbench --compare: two records side by side. A difference counts only
// where the runs of the two rows say there is one (a rank test) and it is
// large enough to matter (a minimum effect).
#include "record.h"
#include "system.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

// The plain mean of the readings taken before and after a run: 3.0 and 3.2 give 3.1. The chart's
// legend uses it too, so both show a record's clock by the same rule.
double mean_ghz(double before, double after)
{
    return (before + after) / 2;
}

// B / A where both are figures a measurement can give. A difference row
// (the mispredict's) may hold anything from -1e9 to 1e9, a denormal too,
// whose ratio to 1e9 is infinite: it gets none (0).
static double ratio(double a, double b)
{
    return a >= MIN_FIGURE && b >= MIN_FIGURE ? b / a : 0;
}

double smallest_p(int n, int m)
{
    // 2 / C(n + m, n): the two most extreme of the equally likely ways to
    // split the n + m runs.
    double ways = 1;
    for (int k = 1; k <= n; k++)
        ways = ways * (m + k) / k;
    return std::min(1.0, 2 / ways);
}

// Every way of choosing n of the n + m ranks is equally likely where both
// rows come from one distribution: p is the share of them whose U lies as
// far from its middle, n m / 2, as the one observed. Ties share their mean
// rank, so the same enumeration is exact for them as well.
double rank_test_p(const double *x, int n, const double *y, int m)
{
    constexpr int MOST = 2 * RUNS;
    int all = n + m;
    if (n < 1 || m < 1 || all > MOST)
        return 1;
    double v[MOST], rank[MOST];
    for (int k = 0; k < n; k++)
        v[k] = x[k];
    for (int k = 0; k < m; k++)
        v[n + k] = y[k];
    for (int k = 0; k < all; k++) {
        int below = 0, equal = 0;
        for (int j = 0; j < all; j++) {
            below += v[j] < v[k];
            equal += v[j] == v[k];
        }
        rank[k] = below + (equal + 1) / 2.0;
    }
    auto u_of = [&](unsigned chosen) {
        double sum = 0;
        for (int k = 0; k < all; k++)
            if (chosen >> k & 1)
                sum += rank[k];
        return sum - n * (n + 1) / 2.0;
    };
    double middle = n * m / 2.0;
    double seen = std::fabs(u_of((1u << n) - 1) - middle);
    int ways = 0, as_far = 0;
    for (unsigned chosen = 0; chosen < 1u << all; chosen++) {
        if (__builtin_popcount(chosen) != n)
            continue;
        ways++;
        as_far += std::fabs(u_of(chosen) - middle) >= seen - 1e-9;
    }
    return double(as_far) / ways;
}

// Each run per iteration of the row's count: in seconds, or in core
// cycles at the run's own clock. The same kernel's count may differ
// between the records; its operations per iteration do not.
static int per_iteration(const Row &r, bool cycles, double *v)
{
    int n = r.count ? std::min(r.runs, RUNS) : 0;
    for (int k = 0; k < n; k++)
        v[k] = r.run_seconds[k] / double(r.count) *
               (cycles ? r.run_ghz[k] * 1e9 : 1);
    return n;
}

// B / A of best and median both beyond the minimum effect, the same way:
// 3% slower is B / A at 1.03 or more, 3% faster at 1 / 1.03 or less, so
// that A against B stars what B against A does.
static bool large_enough(double best, double median)
{
    const double slower = 1 + MIN_EFFECT, faster = 1 / slower;
    return (best >= slower && median >= slower) ||
           (best > 0 && best <= faster && median > 0 && median <= faster);
}

static void test_pair(RowPair *p)
{
    const Row &a = *p->a, &b = *p->b;
    p->ns_ratio = ratio(a.best_ns, b.best_ns);
    p->cycles_ratio = ratio(a.best_cycles, b.best_cycles);
    p->p_ns = p->p_cycles = -1;
    double x[RUNS], y[RUNS];
    int n = per_iteration(a, false, x), m = per_iteration(b, false, y);
    if (n == 0 || m == 0)
        return;  // no runs: nothing to test
    if (smallest_p(n, m) >= DIFFERENCE_LEVEL) {
        p->too_few = true;
        return;
    }
    p->p_ns = rank_test_p(x, n, y, m);
    per_iteration(a, true, x);
    per_iteration(b, true, y);
    p->p_cycles = rank_test_p(x, n, y, m);
    p->ns_real = p->p_ns < DIFFERENCE_LEVEL &&
                 large_enough(p->ns_ratio, ratio(a.median_ns, b.median_ns));
    p->cycles_real =
        p->p_cycles < DIFFERENCE_LEVEL &&
        large_enough(p->cycles_ratio, ratio(a.median_cycles, b.median_cycles));
}

// Labels are the key that matches rows between records; with a duplicate the first wins. The
// pointer leads into r, so a pair is valid only as long as its record.
static const Row *find_row(const Record &r, const char *label)
{
    for (int k = 0; k < r.n_rows; k++)
        if (std::strcmp(r.rows[k].label, label) == 0)
            return &r.rows[k];
    return nullptr;
}

// A's rows in order, each unit's followed by the rows of that unit only B
// has; then B's rows of a unit A has none of.
int pair_rows(const Record &a, const Record &b, RowPair *pairs)
{
    int n = 0;
    bool placed[MAX_ROWS] = {};
    for (int k = 0; k < a.n_rows; k++) {
        RowPair *p = &pairs[n++];
        *p = {&a.rows[k], find_row(b, a.rows[k].label), 0, 0, false, false,
              -1, -1, false};
        if (p->b)
            test_pair(p);
        const char *unit = a.rows[k].unit;
        bool last_of_unit =
            k + 1 == a.n_rows || std::strcmp(a.rows[k + 1].unit, unit) != 0;
        for (int j = 0; last_of_unit && j < b.n_rows; j++)
            if (!placed[j] && std::strcmp(b.rows[j].unit, unit) == 0 &&
                !find_row(a, b.rows[j].label)) {
                pairs[n++] = {nullptr, &b.rows[j], 0, 0, false, false, -1, -1, false};
                placed[j] = true;
            }
    }
    for (int j = 0; j < b.n_rows; j++)
        if (!placed[j] && !find_row(a, b.rows[j].label))
            pairs[n++] = {nullptr, &b.rows[j], 0, 0, false, false, -1, -1, false};
    return n;
}

// Adds an entry only where the texts differ. The values are copied, so callers may pass local
// buffers, but field is kept as a pointer and must outlive the entry, as a literal does.
static void text_diff(ContextDiff *d, int *n, const char *field, const char *a,
                      const char *b)
{
    if (std::strcmp(a, b) == 0)
        return;
    d[*n].field = field;
    std::snprintf(d[*n].a, sizeof d[*n].a, "%s", a);
    std::snprintf(d[*n].b, sizeof d[*n].b, "%s", b);
    (*n)++;
}

int context_diffs(const Context &a, const Context &b, ContextDiff *d)
{
    int n = 0;
    text_diff(d, &n, "processor", a.processor, b.processor);
    char la[16], lb[16];
    std::snprintf(la, sizeof la, "%d", a.logical_processors);
    std::snprintf(lb, sizeof lb, "%d", b.logical_processors);
    text_diff(d, &n, "logical processors", la, lb);
    // The caches, where both records name them: an older record names none.
    if (a.caches.n > 0 && b.caches.n > 0) {
        std::string ca, cb;
        for (int k = 0; k < a.caches.n; k++)
            ca += (k ? ", " : "") + cache_name(a.caches.cache[k]);
        for (int k = 0; k < b.caches.n; k++)
            cb += (k ? ", " : "") + cache_name(b.caches.cache[k]);
        text_diff(d, &n, "caches", ca.c_str(), cb.c_str());
    }
    // Two readings of one clock differ by a little: a clock differs where
    // the rows of one run would be marked for it.
    double ga = mean_ghz(a.ghz_before, a.ghz_after);
    double gb = mean_ghz(b.ghz_before, b.ghz_after);
    double low = std::fmin(ga, gb);
    if (low <= 0 ? ga != gb : std::fabs(ga - gb) / low > CLOCK_MOVED) {
        d[n].field = "clock";
        std::snprintf(d[n].a, sizeof d[n].a, "%.3f GHz", ga);
        std::snprintf(d[n].b, sizeof d[n].b, "%.3f GHz", gb);
        n++;
    }
    text_diff(d, &n, "compiler", a.compiler, b.compiler);
    text_diff(d, &n, "build type", a.build_type, b.build_type);
    text_diff(d, &n, "flags", a.flags, b.flags);
    text_diff(d, &n, "form", a.form, b.form);
    text_diff(d, &n, "system", a.os, b.os);
    return n;
}

static void print_source(std::FILE *f, const char *tag, const char *name,
                         const Context &c)
{
    std::fprintf(f, "%s  %s: %s, %.3f GHz, %s, %s, %s, %s\n", tag, name,
                 c.processor, mean_ghz(c.ghz_before, c.ghz_after), c.compiler,
                 c.build_type, c.form, c.date);
}

// A row's marks after its figures, and the threads a threaded row ran on,
// "" where it has neither.
static const char *marks_text(const char *tag, const Row *r)
{
    static char buf[2][128];
    static int next;
    if (!r->marks && r->threads <= 1)
        return "";
    char *b = buf[next++ % 2];
    int used = std::snprintf(b, sizeof buf[0], " %s", tag);
    if (r->threads > 1)
        used += std::snprintf(b + used, sizeof buf[0] - used, " %d threads", r->threads);
    // every mark the record keeps, by its record name
    for (unsigned bit = 1; bit <= r->marks && used > 0 && used < int(sizeof buf[0]); bit <<= 1)
        if (r->marks & bit)
            used += std::snprintf(b + used, sizeof buf[0] - used, " %s", mark_name(bit));
    return b;
}

// Whether a row is a bandwidth row, shown as a rate: GB/s and bytes per
// cycle, the inverse of its figures, and their ratios inverted with them.
static bool per_byte(const Row *r)
{
    return r && std::strcmp(r->unit, "byte") == 0;
}

// A figure, or "-" where the record has no such row.
static const char *figure(const Row *r, bool cycles, char *buf)
{
    if (!r)
        return "-";
    if (per_byte(r)) {
        if (cycles)
            return three_digits(r->best_cycles > 0 ? 1 / r->best_cycles : 0, buf);
        std::snprintf(buf, 32, "%.2f", r->best_ns > 0 ? 1 / r->best_ns : 0);
        return buf;
    }
    if (cycles)
        return three_digits(r->best_cycles, buf);
    std::snprintf(buf, 32, "%.4f", r->best_ns);
    return buf;
}

static const char *ratio_text(double ratio, bool real, char *buf)
{
    // The blank after the dash fills the place of the star, so that the digits line up whether or
    // not a ratio is marked.
    if (ratio <= 0)
        return "- ";
    std::snprintf(buf, 32, "%.3f%c", ratio, real ? '*' : ' ');
    return buf;
}

// Whether a record keeps no run of any row: one of schema version 1.
static bool keeps_no_runs(const Record &r)
{
    for (int k = 0; k < r.n_rows; k++)
        if (r.rows[k].count)
            return false;
    return true;
}

void print_compare(std::FILE *f, const char *name_a, const Record &a,
                   const char *name_b, const Record &b)
{
    print_source(f, "A", name_a, a.context);
    print_source(f, "B", name_b, b.context);

    ContextDiff diffs[CONTEXT_FIELDS];
    int n_diffs = context_diffs(a.context, b.context, diffs);
    if (n_diffs == 0)
        std::fprintf(f,
                     "\nthe same processor, clock, compiler, build type, "
                     "flags, form and system\n");
    else
        std::fprintf(f, "\nwhat differs:\n");
    for (int k = 0; k < n_diffs; k++)
        std::fprintf(f, "  %-18s A  %s\n  %-18s B  %s\n", diffs[k].field,
                     diffs[k].a, "", diffs[k].b);
    bool no_runs[2] = {keeps_no_runs(a), keeps_no_runs(b)};
    for (int w = 0; w < 2; w++)
        if (no_runs[w])
            std::fprintf(f,
                         "\n%s (%s) keeps no runs, as a record of schema "
                         "version 1: no row is tested or starred\n",
                         w ? "B" : "A", w ? name_b : name_a);

    static RowPair pairs[2 * MAX_ROWS];
    int n = pair_rows(a, b, pairs);
    const char *unit = "";
    int only = 0, real = 0, both = 0, ratios = 0;
    double log_ns = 0, log_cycles = 0;
    std::string too_few;
    for (int k = 0; k < n; k++) {
        const RowPair &p = pairs[k];
        const Row *r = p.a ? p.a : p.b;
        if (std::strcmp(r->unit, unit) != 0) {
            unit = r->unit;
            char title[16];
            std::snprintf(title, sizeof title, "per %s", unit);
            // "B/A" over the ratios, not over the marks' column after them
            if (per_byte(r))
                std::fprintf(f, "\n%-15s %10s %10s %9s %9s %9s %8s\n", title,
                             "A GB/s", "B GB/s", "B/A ", "A B/cycle", "B B/cycle", "B/A");
            else
                std::fprintf(f, "\n%-15s %10s %10s %9s %9s %9s %8s\n", title,
                             "A ns", "B ns", "B/A ", "A cycles", "B cycles", "B/A");
        }
        char fa[32], fb[32], ca[32], cb[32], rn[32], rc[32];
        char line[512];
        int used;
        if (!p.a || !p.b) {
            used =
                std::snprintf(line, sizeof line,
                              "%-15s %10s %10s %9s %9s %9s %9s  only in %s",
                              r->label, figure(p.a, false, fa),
                              figure(p.b, false, fb), "", figure(p.a, true, ca),
                              figure(p.b, true, cb), "", p.a ? "A" : "B");
            only++;
        } else {
            used = std::snprintf(
                line, sizeof line, "%-15s %10s %10s %9s %9s %9s %9s%s%s",
                r->label, figure(p.a, false, fa), figure(p.b, false, fb),
                ratio_text(per_byte(r) && p.ns_ratio > 0 ? 1 / p.ns_ratio : p.ns_ratio, p.ns_real, rn),
                figure(p.a, true, ca), figure(p.b, true, cb),
                ratio_text(per_byte(r) && p.cycles_ratio > 0 ? 1 / p.cycles_ratio : p.cycles_ratio,
                           p.cycles_real, rc),
                marks_text(" A:", p.a), marks_text(" B:", p.b));
            both++;
            real += p.ns_real || p.cycles_real;
            if (p.ns_ratio > 0 && p.cycles_ratio > 0) {
                ratios++;
                log_ns += std::log(p.ns_ratio);
                log_cycles += std::log(p.cycles_ratio);
            }
            if (p.too_few)
                too_few += std::string(too_few.empty() ? "" : ", ") + r->label;
        }
        // A line longer than the buffer is cut, never read past.
        if (used >= int(sizeof line))
            used = int(sizeof line) - 1;
        // The last ratio's blank where a mark would go.
        while (used > 0 && line[used - 1] == ' ')
            line[--used] = 0;
        std::fprintf(f, "%s\n", line);
    }
    std::fprintf(f,
                 "\nbest of each row; * a difference: the two rows' runs "
                 "differ by a rank test (Mann-Whitney U, two-sided, "
                 "p < %g) and their best and median both by %g%% or more, "
                 "the same way\n",
                 DIFFERENCE_LEVEL, MIN_EFFECT * 100);
    std::fprintf(f,
                 "with %d runs each the smallest p the test can give is "
                 "%.4f\n",
                 RUNS, smallest_p(RUNS, RUNS));
    std::fprintf(f, "%d of %d rows differ", real, both);
    if (ratios)
        std::fprintf(f,
                     "; the geometric mean of B/A over %d rows: %.3f in ns, "
                     "%.3f in cycles",
                     ratios, std::exp(log_ns / ratios),
                     std::exp(log_cycles / ratios));
    std::fprintf(f, "\n");
    if (!too_few.empty())
        std::fprintf(f,
                     "warning: too few runs for the test to find a "
                     "difference at p < %g, not tested: %s\n",
                     DIFFERENCE_LEVEL, too_few.c_str());
    if (only)
        std::fprintf(f, "%d row%s in one record only\n", only,
                     only == 1 ? "" : "s");
    print_latency_compare(f, a, b);
}

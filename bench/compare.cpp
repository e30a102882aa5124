// opbench --compare: two records side by side. A difference counts as real
// only where it is larger than what either run scattered by itself.
#include "record.h"

#include <cmath>
#include <cstring>

// The plain mean of the readings taken before and after a run: 3.0 and 3.2 give 3.1. The chart's
// legend uses it too, so both show a record's clock by the same rule.
double mean_ghz(double before, double after)
{
    return (before + after) / 2;
}

// B over A, so above 1 means B took longer. 0 stands for no ratio, when A's figure is not
// positive; real then answers false and ratio_text prints a dash.
static double ratio(double a, double b)
{
    return a > 0 ? b / a : 0;
}

// Larger, in percent, than the spread of both rows.
static bool real(double ratio, const Row &a, const Row &b)
{
    // A ratio of 1.08 is a difference of 8 percent: real against spreads of 3 and 5, but not
    // against 3 and 9. Being equal to a spread is not enough.
    double diff = std::fabs(ratio - 1) * 100;
    return ratio > 0 && diff > a.spread && diff > b.spread;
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
    // pairs needs room for the rows of both records, since none may match; the callers give it 2 *
    // MAX_ROWS.
    int n = 0;
    bool placed[MAX_ROWS] = {};
    for (int k = 0; k < a.n_rows; k++) {
        RowPair *p = &pairs[n++];
        *p = {&a.rows[k], find_row(b, a.rows[k].label), 0, 0, false, false};
        if (p->b) {
            p->ns_ratio = ratio(p->a->best_ns, p->b->best_ns);
            p->cycles_ratio = ratio(p->a->best_cycles, p->b->best_cycles);
            p->ns_real = real(p->ns_ratio, *p->a, *p->b);
            p->cycles_real = real(p->cycles_ratio, *p->a, *p->b);
        }
        const char *unit = a.rows[k].unit;
        // B's extra rows wait for the end of A's run of this unit: if A has two op rows and then a
        // load, B's own op rows come between the second op and the load.
        bool last_of_unit =
            k + 1 == a.n_rows || std::strcmp(a.rows[k + 1].unit, unit) != 0;
        for (int j = 0; last_of_unit && j < b.n_rows; j++)
            if (!placed[j] && std::strcmp(b.rows[j].unit, unit) == 0 &&
                !find_row(a, b.rows[j].label)) {
                pairs[n++] = {nullptr, &b.rows[j], 0, 0, false, false};
                placed[j] = true;
            }
    }
    for (int j = 0; j < b.n_rows; j++)
        if (!placed[j] && !find_row(a, b.rows[j].label))
            pairs[n++] = {nullptr, &b.rows[j], 0, 0, false, false};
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

// Returns how many entries of d were filled, up to eight, so d needs that much room. The date is
// left out of the comparison, as two runs naturally differ in it.
int context_diffs(const Context &a, const Context &b, ContextDiff *d)
{
    int n = 0;
    text_diff(d, &n, "processor", a.processor, b.processor);
    char la[16], lb[16];
    std::snprintf(la, sizeof la, "%d", a.logical_processors);
    std::snprintf(lb, sizeof lb, "%d", b.logical_processors);
    text_diff(d, &n, "logical processors", la, lb);
    // Two readings of one clock differ by a little: a clock differs where
    // the rows of one run would be marked for it.
    double ga = mean_ghz(a.ghz_before, a.ghz_after);
    double gb = mean_ghz(b.ghz_before, b.ghz_after);
    double low = std::fmin(ga, gb);
    // The difference is taken relative to the slower clock: 3.00 and 3.06 GHz give 0.02, which is
    // set against CLOCK_MOVED. A mean of zero or less cannot be divided by, so there any
    // inequality counts.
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

// A row's marks after its figures, "" where it has none.
static const char *marks_text(const char *tag, const Row *r)
{
    // Two buffers used in turn, because print_compare puts the marks of both rows into one
    // snprintf call. A third call overwrites the first result.
    static char buf[2][64];
    static int next;
    if (!r->marks)
        return "";
    char *b = buf[next++ % 2];
    std::snprintf(b, sizeof buf[0], " %s%s%s", tag,
                  r->marks & MARK_CLOCK ? " clock moved" : "",
                  r->marks & MARK_SPREAD ? " spread" : "");
    return b;
}

// A figure, or "-" where the record has no such row.
static const char *figure(const Row *r, bool cycles, char *buf)
{
    // buf must hold at least 32 characters and outlive the returned pointer, which may point into
    // it. Cycles go through three_digits, as in the chart; nanoseconds always get four decimals.
    if (!r)
        return "-";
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

    // Static to keep the array off the stack; each call fills it anew.
    static RowPair pairs[2 * MAX_ROWS];
    int n = pair_rows(a, b, pairs);
    const char *unit = "";
    // Inside this function the name real is the counter and hides the function; the verdicts are
    // already stored in each pair.
    int only = 0, real = 0;
    for (int k = 0; k < n; k++) {
        const RowPair &p = pairs[k];
        const Row *r = p.a ? p.a : p.b;
        // A heading goes out whenever the unit changes from the row before. This relies on
        // pair_rows keeping B's own rows next to A's of the same unit.
        if (std::strcmp(r->unit, unit) != 0) {
            unit = r->unit;
            char title[16];
            std::snprintf(title, sizeof title, "per %s", unit);
            // "B/A" over the ratios, not over the marks' column after them
            std::fprintf(f, "\n%-15s %10s %10s %9s %9s %9s %8s\n", title,
                         "A ns", "B ns", "B/A ", "A cycles", "B cycles", "B/A");
        }
        // Each figure in the row has its own buffer, as all of them must still be intact when the
        // one snprintf below reads them.
        char fa[32], fb[32], ca[32], cb[32], rn[32], rc[32];
        char line[256];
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
                ratio_text(p.ns_ratio, p.ns_real, rn), figure(p.a, true, ca),
                figure(p.b, true, cb),
                ratio_text(p.cycles_ratio, p.cycles_real, rc),
                marks_text(" A:", p.a), marks_text(" B:", p.b));
            // A row counts once even when both its ratios are real, since the logical or yields 1
            // at most.
            real += p.ns_real || p.cycles_real;
        }
        // The last ratio's blank where a mark would go.
        while (used > 0 && line[used - 1] == ' ')
            line[--used] = 0;
        std::fprintf(f, "%s\n", line);
    }
    // n - only is the number of rows found in both records, the only ones that have a ratio to
    // judge.
    std::fprintf(f,
                 "\nbest of each row; * a real difference, larger than "
                 "the spread of both rows (%d of %d rows)\n",
                 real, n - only);
    if (only)
        std::fprintf(f, "%d row%s in one record only\n", only,
                     only == 1 ? "" : "s");
}

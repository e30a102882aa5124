// opbench's rows: a kernel run RUNS times at one count, between two readings
// of the core clock, and the line that shows it.
#include "opbench.h"

#include "../common/disturbed.h"
#include "../common/output.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

double read_ghz(double (*ghz)())
{
    double best = 0;
    for (int r = 0; r < CLOCK_READINGS; r++)
        best = std::max(best, ghz());
    return best;
}

// The search's run predicts every repeat of its count, and so does each
// shorter repeat: a repeat far longer than the shortest run so far was
// disturbed and is run again (common/disturbed.h). A count without a search
// (matsweep's column order) gets a first run that only predicts.
void measure_row(Row *row, double (*run)(std::uint64_t), std::uint64_t n,
                 double searched, double ops, double (*ghz)())
{
    row->ghz_before = read_ghz(ghz);
    double shortest = searched > 0 ? searched : run(n);
    double seconds[RUNS];
    row->redone = 0;
    for (int k = 0; k < RUNS; k++) {
        double t = run(n);
        for (int r = 0; r < MAX_REDOS && disturbed(t, shortest); r++) {
            t = std::min(t, run(n));
            row->redone++;
        }
        seconds[k] = t;
        shortest = std::min(shortest, t);
    }
    row->ghz_after = read_ghz(ghz);
    row->runs = RUNS;
    row->count = n;

    double rate = (row->ghz_before + row->ghz_after) / 2;
    for (int k = 0; k < RUNS; k++) {
        row->run_seconds[k] = seconds[k];
        row->run_ghz[k] = rate;
    }
    std::sort(seconds, seconds + RUNS);
    row->best_ns = seconds[0] * 1e9 / n / ops;
    row->median_ns = seconds[RUNS / 2] * 1e9 / n / ops;
    row->best_cycles = row->best_ns * rate;
    row->median_cycles = row->median_ns * rate;
    row->spread = seconds[0] > 0 ? (seconds[RUNS / 2] - seconds[0]) / seconds[0] * 100 : 0;
    row->marks = 0;
    double low = std::min(row->ghz_before, row->ghz_after);
    if (low > 0 && std::fabs(row->ghz_after - row->ghz_before) / low > CLOCK_MOVED)
        row->marks |= MARK_CLOCK;
    if (row->spread > SPREAD_LIMIT)
        row->marks |= MARK_SPREAD;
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

void print_row_header(const char *title, const char *unit)
{
    char ns[16], cycles[16];
    std::snprintf(ns, sizeof ns, "ns/%s", unit);
    std::snprintf(cycles, sizeof cycles, "cycles/%s", unit);
    out("%-15s %10s %10s %*s %*s %7s\n", title, ns, "median", CYCLES_WIDTH, cycles, CYCLES_WIDTH, "median",
        "spread");
}

const char *row_line(const Row &row, char *buf, int size)
{
    char best[32], median[32];
    int used = std::snprintf(buf, size, "%-15s %10.4f %10.4f %*s %*s %6.1f%%", row.label, row.best_ns,
                             row.median_ns, CYCLES_WIDTH, three_digits(row.best_cycles, best), CYCLES_WIDTH,
                             three_digits(row.median_cycles, median), row.spread);
    if (row.marks && used > 0 && used < size)
        used += std::snprintf(buf + used, size - used, "  !");
    if ((row.marks & MARK_CLOCK) && used > 0 && used < size)
        used += std::snprintf(buf + used, size - used, " clock %.2f->%.2f GHz", row.ghz_before, row.ghz_after);
    if ((row.marks & MARK_SPREAD) && used > 0 && used < size)
        used += std::snprintf(buf + used, size - used, " spread");
    if (row.redone && used > 0 && used < size)
        std::snprintf(buf + used, size - used, "%s %d redone", row.marks ? "," : "  ", row.redone);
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

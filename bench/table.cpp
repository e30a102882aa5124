// The table's lines: each block's header and each row's figures and marks.
#include "opbench.h"

#include "../common/output.h"

#include <cmath>
#include <cstdio>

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
    char marks[5][48];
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

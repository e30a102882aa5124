// opbench --chart: the core-to-core matrix as a heat map (chart_cores.cpp),
// drawn under the chart's other plots.
#pragma once

#include "opbench.h"

#include <string>

// The heat map of each record's matrix, one under the other, from y = top:
// a square per pair coloured by its one-way best time on one logarithmic
// scale for both records (the fastest pair the palest, the slowest the
// darkest), grey on the diagonal, white with a "?" where a pair was not
// measured, and the scale beside it. A record without a matrix adds
// nothing; one whose matrix was skipped adds its reason. Appends to *svg;
// returns the height it took.
double core_heat_map(std::string *svg, const Record *records[2], double top);
// The scale's colour of a figure t from 0 (the fastest) to 1 (the slowest),
// "#rrggbb".
std::string heat_colour(double t);

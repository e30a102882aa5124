// The core-to-core matrix as a heat map (chart_cores.h).
#include "chart_cores.h"
#include "record.h"

#include <algorithm>
#include <cstdarg>
#include <cmath>
#include <cstdio>

// Pale yellow to dark red through orange: darker is slower, and the steps
// stay apart for a reader who does not tell red from green.
static const unsigned RAMP[] = {0xffffcc, 0xfed976, 0xfd8d3c, 0xe31a1c, 0x800026};
// Counted from the array, so a colour added to RAMP needs no change here. The stops sit evenly
// over t: with five, at 0, 0.25, 0.5, 0.75 and 1. heat_colour needs at least two of them.
constexpr int RAMP_STOPS = sizeof RAMP / sizeof RAMP[0];

// Stretches t over the gaps between stops, then blends the two neighbouring stops channel by
// channel. For t = 0.125 the position is 0.5, halfway from ffffcc to fed976, which gives #ffeca1.
// A t outside 0 to 1 takes the colour of the nearer end.
std::string heat_colour(double t)
{
    t = std::clamp(t, 0.0, 1.0) * (RAMP_STOPS - 1);
    // At t = 1 the position is 4.0; the cap holds k at 3 and leaves f = 1, which yields the last
    // stop exactly. Without it RAMP[k + 1] would read past the array.
    int k = std::min(static_cast<int>(t), RAMP_STOPS - 2);
    double f = t - k;
    char buf[8];
    unsigned rgb[3];
    for (int c = 0; c < 3; c++) {
        int shift = 16 - 8 * c;
        double from = (RAMP[k] >> shift) & 0xff, to = (RAMP[k + 1] >> shift) & 0xff;
        rgb[c] = static_cast<unsigned>(std::lround(from + (to - from) * f));
    }
    std::snprintf(buf, sizeof buf, "#%02x%02x%02x", rgb[0], rgb[1], rgb[2]);
    return buf;
}

// The attribute lets the compiler check each call's arguments against its format, which is
// parameter 2, with the values starting at 3.
static void heat_add(std::string *s, const char *format, ...) __attribute__((format(printf, 2, 3)));
static void heat_add(std::string *s, const char *format, ...)
{
    char buf[1024];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    // vsnprintf returns the length the whole text needs, which can exceed buf. The cap appends
    // just the bytes that are there, at most 1023 without the terminator; an error (negative)
    // appends nothing.
    if (n > 0)
        s->append(buf, std::min<std::size_t>(std::size_t(n), sizeof buf - 1));
}

// Text for XML: the record's texts are clean UTF-8 (the reader makes sure),
// so the five markup characters alone.
static std::string xml(const char *text)
{
    std::string r;
    // One pass over the input, so the & of an inserted entity is not escaped again: a<b becomes
    // a&lt;b. Bytes of multi-byte UTF-8 characters never equal one of the five and pass through
    // unchanged.
    for (const char *p = text; *p; p++)
        switch (*p) {
        case '&': r += "&amp;"; break;
        case '<': r += "&lt;"; break;
        case '>': r += "&gt;"; break;
        case '"': r += "&quot;"; break;
        case '\'': r += "&apos;"; break;
        default: r += *p;
        }
    return r;
}

constexpr double LEFT = 60;         // the row labels end here
constexpr double GRID_WIDTH = 640;  // the squares of the largest matrix
constexpr double SCALE_GAP = 30, SCALE_WIDTH = 18;

// Works in two passes: the first finds the range lo to hi over both records, the second draws. The
// range must be complete before the first square is coloured, or the same time would get different
// colours in A and B.
double core_heat_map(std::string *svg, const Record *records[2], double top)
{
    static const char *const TAGS[] = {"A", "B"};
    int shown = 0;
    double lo = 0, hi = 0;
    for (int w = 0; w < 2; w++) {
        const Record *r = records[w];
        // Nothing to show: no matrix and no reason for its absence. The drawing loop repeats this
        // test and must stay the same as this one.
        if (!r || (r->cores.n == 0 && !r->cores.why[0]))
            continue;
        shown++;
        const CoreMatrix &m = r->cores;
        for (int a = 0; a < m.n; a++)
            for (int b = 0; b < m.n; b++)
                if (a != b && m.best_ns[a][b] > 0) {
                    // lo at 0 means no figure seen yet, so the first one is taken as it is.
                    // Diagonal and non-positive entries never get here and cannot stretch the
                    // scale.
                    lo = lo > 0 ? std::min(lo, double(m.best_ns[a][b])) : m.best_ns[a][b];
                    hi = std::max(hi, double(m.best_ns[a][b]));
                }
    }
    if (shown == 0)
        return 0;
    // Goes by the records passed in, not by those with a matrix: beside a second record that has
    // none, the title still says which one this is.
    bool two = records[0] && records[1];
    // t of a figure on the logarithmic scale from lo to hi
    auto scaled = [&](double ns) { return hi > lo ? std::log(ns / lo) / std::log(hi / lo) : 0.0; };
    double y = top;
    for (int w = 0; w < 2; w++) {
        const Record *r = records[w];
        if (!r || (r->cores.n == 0 && !r->cores.why[0]))
            continue;
        const CoreMatrix &m = r->cores;
        char tag[8] = "";
        if (two)
            std::snprintf(tag, sizeof tag, " (%s)", TAGS[w]);
        heat_add(svg, "<g id=\"heat-map-%s\">\n", TAGS[w]);
        if (m.n == 0) {
            heat_add(svg,
                "<text x=\"20\" y=\"%.1f\" font-size=\"12\" font-weight=\"bold\">one core to another%s: "
                "skipped, %s</text>\n</g>\n",
                y + 14, tag, xml(m.why).c_str());
            // A skipped matrix takes one title line, and its group is already closed by the text
            // above.
            y += 30;
            continue;
        }
        heat_add(svg,
            "<text x=\"20\" y=\"%.1f\" font-size=\"12\" font-weight=\"bold\">one core to another%s: one way, ns "
            "(the best of each pair's runs), row to column%s</text>\n",
            y + 14, tag, m.pinned == 1 ? "" : "; not every thread was pinned");
        // Whole pixels, since the squares are printed without decimals. 16 cpus would allow 40 and
        // get the cap of 24; 64 get 10. m.n is not 0 here, as that case has left the loop above.
        double cell = std::min(24.0, std::floor(GRID_WIDTH / m.n));
        // The 40 above the grid holds the title (baseline at y + 14) and the column labels
        // (baseline at gy - 4).
        double gx = LEFT, gy = y + 40;
        for (int k = 0; k < m.n; k++) {
            heat_add(svg, "<text x=\"%.1f\" y=\"%.1f\" font-size=\"9\" text-anchor=\"middle\">%d</text>\n",
                gx + k * cell + cell / 2, gy - 4, m.cpu[k]);
            heat_add(svg, "<text x=\"%.1f\" y=\"%.1f\" font-size=\"9\" text-anchor=\"end\">%d</text>\n", gx - 4,
                gy + k * cell + cell / 2 + 3, m.cpu[k]);
        }
        for (int a = 0; a < m.n; a++)
            for (int b = 0; b < m.n; b++) {
                // Row a is the cpu the time is measured from and runs down; column b is the one it
                // goes to and runs across. The ids carry these indices, while labels and tooltips
                // show the numbers in m.cpu.
                double x = gx + b * cell, cy = gy + a * cell;
                float ns = m.best_ns[a][b];
                if (a == b) {
                    heat_add(svg,
                        "<rect id=\"cell-%s-%d-%d\" class=\"diagonal\" x=\"%.0f\" y=\"%.0f\" width=\"%.0f\" "
                        "height=\"%.0f\" fill=\"#dddddd\"/>\n",
                        TAGS[w], a, b, x, cy, cell, cell);
                } else if (ns < 0) {
                    // A negative time marks a pair without a measurement. It must be caught before
                    // the colouring below, which takes a logarithm.
                    heat_add(svg,
                        "<rect id=\"cell-%s-%d-%d\" class=\"unmeasured\" x=\"%.0f\" y=\"%.0f\" width=\"%.0f\" "
                        "height=\"%.0f\" fill=\"#ffffff\" stroke=\"#bbbbbb\"><title>cpu %d to cpu %d: not "
                        "measured</title></rect>\n<text x=\"%.1f\" y=\"%.1f\" font-size=\"9\" "
                        "text-anchor=\"middle\">?</text>\n",
                        TAGS[w], a, b, x, cy, cell, cell, m.cpu[a], m.cpu[b], x + cell / 2, cy + cell / 2 + 3);
                } else {
                    heat_add(svg,
                        "<rect id=\"cell-%s-%d-%d\" class=\"cell\" data-ns=\"%.1f\" x=\"%.0f\" y=\"%.0f\" "
                        "width=\"%.0f\" height=\"%.0f\" fill=\"%s\"><title>cpu %d to cpu %d: %.1f ns one "
                        "way</title></rect>\n",
                        TAGS[w], a, b, double(ns), x, cy, cell, cell, heat_colour(scaled(ns)).c_str(), m.cpu[a],
                        m.cpu[b], double(ns));
                }
            }
        // the scale: ten steps from the fastest (top) to the slowest, its
        // figures at both ends and in the middle
        double sx = gx + m.n * cell + SCALE_GAP, height = m.n * cell, step = height / 10;
        heat_add(svg, "<g id=\"heat-scale-%s\">\n", TAGS[w]);
        // Dividing by 9 rather than 10 makes the first step t = 0 and the last t = 1, so the bar
        // shows both end colours.
        for (int k = 0; k < 10; k++)
            heat_add(svg,
                "<rect id=\"heat-scale-%s-%d\" x=\"%.0f\" y=\"%.2f\" width=\"%.0f\" height=\"%.2f\" "
                "fill=\"%s\"/>\n",
                TAGS[w], k, sx, gy + k * step, SCALE_WIDTH, step, heat_colour(k / 9.0).c_str());
        // The geometric mean is the middle of a logarithmic scale: with lo = 20 and hi = 320 it is
        // 80, and scaled(80) is 0.5.
        const double marks[3] = {lo, std::sqrt(lo * hi), hi};
        for (int k = 0; k < 3; k++)
            heat_add(svg,
                "<text class=\"scale\" x=\"%.1f\" y=\"%.1f\" font-size=\"10\">%.1f ns</text>\n",
                sx + SCALE_WIDTH + 4, gy + (k == 0 ? 8 : k == 1 ? height / 2 + 3 : height), marks[k]);
        heat_add(svg, "</g>\n</g>\n");
        // The next matrix starts 20 below this grid. With 16 cpus the step is 40 + 384 + 20 = 444.
        y = gy + height + 20;
    }
    return y - top;
}

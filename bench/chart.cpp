// opbench --chart: cycles per operation as horizontal bars on a logarithmic
// axis, and under them the chase's latency by working set on log-log axes,
// one SVG file with nothing outside it (no fonts, styles or scripts
// to fetch), so that any browser shows it as it is.
#include "chart_cores.h"
#include "record.h"
#include "system.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

// Both arrays are indexed by record, 0 for A and 1 for B, so the legend, the bars and the curves
// agree on colour and letter.
static const char *const COLOURS[] = {"#2f6db5", "#e07b12"};
static const char *const TAGS[] = {"A", "B"};

// The layout, in pixels.
constexpr double WIDTH = 960;
constexpr double LABEL_RIGHT = 190;  // row labels end here
constexpr double PLOT_LEFT = 200, PLOT_RIGHT = 860;
constexpr double RATIO_RIGHT = 952;  // B/A of two records ends here
constexpr double TITLE_LINE = 20;
constexpr double GROUP_GAP = 12;  // between the ops and the sweeps
constexpr double GROUP_TITLE = 16;  // a group's title above its rows
constexpr double CURVE_HEIGHT = 260;  // the latency plot's own axes

static void add(std::string *s, const char *format, ...)
    __attribute__((format(printf, 2, 3)));
static void add(std::string *s, const char *format, ...)
{
    va_list args, again;
    va_start(args, format);
    va_copy(again, args);
    int n = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    if (n > 0) {
        std::size_t at = s->size();
        s->resize(at + std::size_t(n) + 1);
        std::vsnprintf(&(*s)[at], std::size_t(n) + 1, format, again);
        s->resize(at + std::size_t(n));
    }
    va_end(again);
}

// Text as XML character data or an attribute value. A byte that starts no
// character XML takes (a control character, U+FFFF, a file name's byte
// that is no UTF-8) is drawn as U+FFFD, the replacement character.
static std::string escaped(const char *text)
{
    std::string s;
    for (const char *p = text; *p; p++) {
        int n = clean_length(p);
        if (n == 0) {
            s += "\xEF\xBF\xBD";
            continue;
        }
        if (n > 1) {
            s.append(p, std::size_t(n));
            p += n - 1;
            continue;
        }
        switch (*p) {
        case '&':
            s += "&amp;";
            break;
        case '<':
            s += "&lt;";
            break;
        case '>':
            s += "&gt;";
            break;
        case '"':
            s += "&quot;";
            break;
        case '\'':
            s += "&apos;";
            break;
        default:
            s += *p;
        }
    }
    return s;
}

// The axis runs over whole decades: 0.1 to 1000 cycles, or further where a
// figure lies outside.
struct Axis {
    int lo, hi;  // powers of ten at its ends
};

static void widen(Axis *axis, const Record &r)
{
    for (int k = 0; k < r.n_rows; k++) {
        double c = r.rows[k].best_cycles;
        if (!(c >= MIN_FIGURE && c <= MAX_FIGURE))
            continue;
        axis->lo = std::min(axis->lo, int(std::floor(std::log10(c))));
        axis->hi = std::max(axis->hi, int(std::ceil(std::log10(c))));
    }
}

static double axis_x(const Axis &axis, double cycles)
{
    if (!(cycles > 0))
        return PLOT_LEFT;
    double at = (std::log10(cycles) - axis.lo) / (axis.hi - axis.lo);
    at = std::min(1.0, std::max(0.0, at));
    return PLOT_LEFT + at * (PLOT_RIGHT - PLOT_LEFT);
}

// Draws one bar from the left edge and its figure just past the end. The axis must have been
// widened for the row's record first, or the bar could run outside the plot.
static void bar(std::string *s, const Axis &axis, const Row &row, int which,
                double y, double height)
{
    double end = axis_x(axis, row.best_cycles);
    char value[32];
    add(s,
        "<rect class=\"bar\" data-row=\"%s\" data-record=\"%s\" x=\"%.1f\" "
        "y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" fill=\"%s\"/>\n",
        escaped(row.label).c_str(), TAGS[which], PLOT_LEFT, y, end - PLOT_LEFT,
        height, COLOURS[which]);
    add(s,
        "<text x=\"%.1f\" y=\"%.1f\" font-size=\"10\" "
        "fill=\"#333\">%s</text>\n",
        end + 4, y + height - 2, three_digits(row.best_cycles, value));
}

static void title_line(std::string *s, int which, const char *name,
                       const Context &c, double y, bool legend)
{
    double x = 20;
    if (legend) {
        add(s,
            "<rect x=\"20\" y=\"%.1f\" width=\"12\" height=\"12\" "
            "fill=\"%s\"/>\n",
            y - 11, COLOURS[which]);
        x = 38;
    }
    std::string text = legend ? std::string(TAGS[which]) + ": " : "";
    text += std::string(name) + ": " + c.processor + ", ";
    add(&text, "%.2f GHz, ", mean_ghz(c.ghz_before, c.ghz_after));
    text += std::string(c.compiler) + ", " + c.form + ", " + c.date;
    // A line longer than the picture is wide (a long path, a long
    // processor name) is drawn smaller to fit, so that its date, at the
    // end, is still there: a character is about 0.6 of the font size wide.
    double room = WIDTH - x - 8, chars = 0;
    for (unsigned char ch : text)
        chars += (ch & 0xc0) != 0x80;
    // (in tenths, rounded down, as it is printed)
    double size = std::max(6.0, std::floor(std::min(12.0, room / (0.6 * chars)) * 10) / 10);
    add(s, "<text x=\"%.1f\" y=\"%.1f\" font-size=\"%.1f\">%s</text>\n", x, y,
        size, escaped(text.c_str()).c_str());
}

// A point of a latency curve: a circle for A, a square for B, so that the
// two curves differ in grey as well.
static void marker(std::string *s, int which, double x, double y)
{
    if (which == 0)
        add(s,
            "<circle class=\"point\" data-record=\"A\" cx=\"%.1f\" "
            "cy=\"%.1f\" r=\"3.5\" fill=\"%s\"/>\n",
            x, y, COLOURS[0]);
    else
        add(s,
            "<rect class=\"point\" data-record=\"B\" x=\"%.1f\" y=\"%.1f\" "
            "width=\"7\" height=\"7\" fill=\"%s\"/>\n",
            x - 3.5, y - 3.5, COLOURS[1]);
}

// A cache the latency curve marks: a data or a unified one, which the
// chase's loads go through.
static bool marked(const Cache &c)
{
    return std::strcmp(c.type, "instruction") != 0;
}

// Whether list has a cache of c's level, type and size.
static bool has_cache(const Caches &list, const Cache &c)
{
    for (int k = 0; k < list.n; k++)
        if (list.cache[k].level == c.level && list.cache[k].bytes == c.bytes &&
            std::strcmp(list.cache[k].type, c.type) == 0)
            return true;
    return false;
}

// Whether two records name different caches to mark, both naming some.
static bool caches_differ(const Caches &a, const Caches &b)
{
    if (a.n == 0 || b.n == 0)
        return false;
    for (int k = 0; k < a.n; k++)
        if (marked(a.cache[k]) && !has_cache(b, a.cache[k]))
            return true;
    for (int k = 0; k < b.n; k++)
        if (marked(b.cache[k]) && !has_cache(a, b.cache[k]))
            return true;
    return false;
}

// Where the cache marks' names go: rows of text under the plot's top edge
// (A's) or over its bottom (B's), each name in the first row where it
// clears the one before; the first two rows at the top start right of the
// curve's legend.
struct NameRows {
    double end[3];
};

// A cache's mark on the latency curve: a dashed line across the plot at
// x, the cache's size, and its name beside it.
static void cache_mark(std::string *s, const Cache &c, const char *tag,
                       const char *prefix, const char *colour, double x,
                       double top, double bottom, bool names_at_top,
                       NameRows *rows)
{
    std::string name = cache_name(c);
    add(s,
        "<line class=\"cache\" data-record=\"%s\" data-cache=\"%s\" "
        "x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"%s\" "
        "stroke-width=\"1\" stroke-dasharray=\"4 3\"/>\n",
        tag, escaped(name.c_str()).c_str(), x, top, x, bottom, colour);
    std::string text = prefix + name;
    double width = 6.0 * double(text.size());  // 0.6 of the font size a character
    int row = 0;
    while (row < 2 && x + 3 < rows->end[row] + 4)
        row++;
    rows->end[row] = std::max(rows->end[row], x + 3 + width);
    double y = names_at_top ? top + 10 + 11 * row : bottom - 4 - 11 * row;
    add(s,
        "<text class=\"cache-name\" data-record=\"%s\" x=\"%.1f\" "
        "y=\"%.1f\" font-size=\"10\" fill=\"%s\">%s</text>\n",
        tag, x + 3, y, colour, escaped(text.c_str()).c_str());
}

// The axes of a curve by working set, both logarithmic: a grid line and a
// tick of unit at each power of ten from dec_lo to dec_hi, and a tick at
// every second power of two from the first at or above the smallest
// working set (each a whole number of its unit, and at least one between
// lo_ws and hi_ws, at least twice lo_ws).
static void working_set_axes(std::string *s, double x0, double x1, double y0, double y1, int dec_lo, int dec_hi,
                             long long lo_ws, long long hi_ws, const char *tick_class, const char *unit)
{
    for (int e = dec_lo; e <= dec_hi; e++) {
        double y = y0 - double(e - dec_lo) / (dec_hi - dec_lo) * (y0 - y1);
        add(s,
            "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" "
            "stroke=\"#cccccc\" stroke-width=\"1\"/>\n",
            x0, y, x1, y);
        add(s,
            "<text class=\"%s\" x=\"%.1f\" y=\"%.1f\" font-size=\"11\" "
            "text-anchor=\"end\">%g %s</text>\n",
            tick_class, x0 - 6, y + 4, std::pow(10.0, e), unit);
    }
    long long first = 1;
    while (first < lo_ws)
        first *= 2;
    for (long long ws = first; ws <= hi_ws; ws *= 4) {
        char text[32];
        static const struct {
            int shift;
            const char *unit;
        } UNITS[] = {{40, "TiB"}, {30, "GiB"}, {20, "MiB"}, {10, "KiB"}, {0, "bytes"}};
        for (const auto &u : UNITS)
            if (ws >= (1ll << u.shift)) {
                std::snprintf(text, sizeof text, "%lld %s", ws >> u.shift, u.unit);
                break;
            }
        double x = x0 + std::log2(double(ws) / lo_ws) / std::log2(double(hi_ws) / lo_ws) * (x1 - x0);
        add(s,
            "<text class=\"ws-tick\" x=\"%.1f\" y=\"%.1f\" font-size=\"11\" "
            "text-anchor=\"middle\">%s</text>\n",
            x, y0 + 16, text);
    }
    add(s,
        "<text x=\"%.1f\" y=\"%.1f\" font-size=\"12\" "
        "text-anchor=\"middle\">working set</text>\n",
        (x0 + x1) / 2, y0 + 34);
}

// The latency curve: ns per load against the working set, both axes
// logarithmic, one line per record. Returns the height it took, 0 where
// neither record has chase rows.
static double latency_curve(std::string *s, const Record *records[2], double top)
{
    double lo_ns = 0, hi_ns = 0;
    long long lo_ws = 0, hi_ws = 0;
    for (int w = 0; w < 2 && records[w]; w++)
        for (int k = 0; k < records[w]->n_rows; k++) {
            const Row &r = records[w]->rows[k];
            long long ws = working_set(r);
            if (ws <= 0 || r.best_ns <= 0)
                continue;
            lo_ws = lo_ws ? std::min(lo_ws, ws) : ws;
            hi_ws = std::max(hi_ws, ws);
            lo_ns = lo_ns > 0 ? std::min(lo_ns, r.best_ns) : r.best_ns;
            hi_ns = std::max(hi_ns, r.best_ns);
        }
    if (hi_ws == 0)
        return 0;
    if (hi_ws == lo_ws)
        hi_ws = lo_ws * 2;
    int dec_lo = int(std::floor(std::log10(lo_ns)));
    int dec_hi = std::max(dec_lo + 1, int(std::ceil(std::log10(hi_ns))));
    double x0 = PLOT_LEFT, x1 = PLOT_RIGHT, y0 = top + CURVE_HEIGHT - 40,
           y1 = top + 30;
    auto x_of = [&](long long ws) {
        return x0 + std::log2(double(ws) / lo_ws) /
                        std::log2(double(hi_ws) / lo_ws) * (x1 - x0);
    };
    auto y_of = [&](double ns) {
        return y0 - (std::log10(ns) - dec_lo) / (dec_hi - dec_lo) * (y0 - y1);
    };
    add(s,
        "<g id=\"latency\">\n<text x=\"20\" y=\"%.1f\" font-size=\"14\" "
        "font-weight=\"bold\">chase: ns per load by working set "
        "(logarithmic axes)</text>\n",
        top + 12);
    working_set_axes(s, x0, x1, y0, y1, dec_lo, dec_hi, lo_ws, hi_ws, "ns-tick", "ns");
    // The caches of A at their sizes; where B's differ (or A names none),
    // B's that A has not as well, and each name says whose it is. A record
    // that names no caches (an older one) beside one that does gets a note.
    const Caches &ca = records[0]->context.caches;
    const Caches *cb = records[1] ? &records[1]->context.caches : nullptr;
    bool differ = cb && (caches_differ(ca, *cb) || (ca.n == 0 && cb->n > 0));
    NameRows top_rows = {{x0 + 52, x0 + 52, 0}}, bottom_rows = {{0, 0, 0}};
    for (int w = 0; w < 2; w++) {
        const Caches *list = w == 0 ? &ca : differ ? cb : nullptr;
        for (int k = 0; list && k < list->n; k++) {
            const Cache &c = list->cache[k];
            if (!marked(c) || c.bytes < lo_ws || c.bytes > hi_ws ||
                (w == 1 && has_cache(ca, c)))
                continue;
            cache_mark(s, c, TAGS[w], differ ? w == 0 ? "A: " : "B: " : "",
                       differ ? COLOURS[w] : "#888888", x_of(c.bytes), y1, y0,
                       w == 0, w == 0 ? &top_rows : &bottom_rows);
        }
    }
    if (cb && (ca.n == 0) != (cb->n == 0))
        add(s,
            "<text class=\"cache-note\" x=\"%.1f\" y=\"%.1f\" "
            "font-size=\"11\" text-anchor=\"end\">caches: %s's; %s's record "
            "names none</text>\n",
            x1, top + 12, ca.n ? "A" : "B", ca.n ? "B" : "A");
    std::string markers;
    for (int w = 0; w < 2 && records[w]; w++) {
        std::string points;
        for (int k = 0; k < records[w]->n_rows; k++) {
            const Row &r = records[w]->rows[k];
            long long ws = working_set(r);
            if (ws <= 0 || r.best_ns <= 0)
                continue;
            char p[64];
            double x = x_of(ws), y = y_of(r.best_ns);
            std::snprintf(p, sizeof p, "%s%.1f,%.1f", points.empty() ? "" : " ",
                          x, y);
            points += p;
            marker(&markers, w, x, y);
        }
        if (points.empty())
            continue;  // this record has no chase rows
        add(s,
            "<polyline class=\"latency\" data-record=\"%s\" points=\"%s\" "
            "fill=\"none\" stroke=\"%s\" stroke-width=\"2\"/>\n",
            TAGS[w], points.c_str(), COLOURS[w]);
        s->append(markers);
        markers.clear();
        // the curve's legend, top left, where a latency that rises with
        // the working set leaves room: its marker and its record
        double ly = y1 + 4 + 16 * w;
        add(s,
            "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" "
            "stroke=\"%s\" stroke-width=\"2\"/>\n",
            x0 + 12, ly, x0 + 36, ly, COLOURS[w]);
        marker(s, w, x0 + 24, ly);
        add(s,
            "<text class=\"curve-legend\" x=\"%.1f\" y=\"%.1f\" "
            "font-size=\"11\">%s</text>\n",
            x0 + 42, ly + 4, TAGS[w]);
    }
    add(s, "</g>\n");
    return CURVE_HEIGHT;
}

// This machine's latency numbers (system.h) under the curve: a bar per
// line and record, in ns on one logarithmic axis, each named by its line
// and the row it is from; a line a record lacks says so. Returns the
// height it took.
static double latency_panel(std::string *s, const Record *records[2], double top)
{
    LatencyLine lines[2][LATENCY_LINES];
    Axis axis = {-1, 3};
    int n = 0;
    for (int w = 0; w < 2; w++) {
        if (!records[w])
            continue;
        n = latency_numbers(*records[w], lines[w]);
        for (int k = 0; k < n; k++) {
            double ns = lines[w][k].ns;
            if (!lines[w][k].found || !(ns >= MIN_FIGURE && ns <= MAX_FIGURE))
                continue;
            axis.lo = std::min(axis.lo, int(std::floor(std::log10(ns))));
            axis.hi = std::max(axis.hi, int(std::ceil(std::log10(ns))));
        }
    }
    int count = records[1] ? 2 : 1;
    double bar_height = count == 2 ? 9 : 12, pitch = count == 2 ? 24 : 18;
    double y0 = top + 28, bottom = y0 + n * pitch;
    add(s, "<g id=\"latency-numbers\">\n");
    add(s,
        "<text x=\"20\" y=\"%.1f\" font-size=\"14\" font-weight=\"bold\">"
        "latency numbers of this machine, ns (logarithmic axis)</text>\n",
        top + 14);
    for (int p = axis.lo; p <= axis.hi; p++) {
        double x = axis_x(axis, std::pow(10.0, p));
        add(s,
            "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" "
            "stroke=\"#ddd\"/>\n<text x=\"%.1f\" y=\"%.1f\" font-size=\"10\" "
            "text-anchor=\"middle\" fill=\"#555\">1e%d</text>\n",
            x, y0 - 4, x, bottom, x, bottom + 12, p);
    }
    for (int k = 0; k < n; k++) {
        double y = y0 + k * pitch;
        add(s,
            "<text x=\"%.1f\" y=\"%.1f\" font-size=\"11\" "
            "text-anchor=\"end\">%s</text>\n",
            LABEL_RIGHT, y + count * bar_height / 2 + 4, escaped(lines[0][k].what).c_str());
        for (int w = 0; w < count; w++) {
            const LatencyLine &l = lines[w][k];
            double by = y + w * (bar_height + 2);
            char value[32];
            if (!l.found || !(l.ns >= MIN_FIGURE)) {
                add(s,
                    "<text x=\"%.1f\" y=\"%.1f\" font-size=\"10\" fill=\"%s\">"
                    "%s: %s %s</text>\n",
                    PLOT_LEFT + 4, by + bar_height - 1, COLOURS[w], escaped(l.label).c_str(),
                    l.found ? "no figure to draw in" : "not in", TAGS[w]);
                continue;
            }
            double end = axis_x(axis, l.ns);
            add(s,
                "<rect class=\"number\" data-line=\"%s\" data-record=\"%s\" "
                "x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" "
                "fill=\"%s\"/>\n<text x=\"%.1f\" y=\"%.1f\" font-size=\"10\" "
                "fill=\"#333\">%s ns, %s</text>\n",
                escaped(l.what).c_str(), TAGS[w], PLOT_LEFT, by, std::max(1.0, end - PLOT_LEFT), bar_height,
                COLOURS[w], std::max(end, PLOT_LEFT + 1) + 4, by + bar_height - 1, three_digits(l.ns, value),
                escaped(l.label).c_str());
        }
    }
    add(s, "</g>\n");
    return bottom + 20 - top;
}

// The bandwidth curve: GB/s against the working set, both axes
// logarithmic, as the latency curve; a line per record (its colour and
// marker) and per kind (read solid, write dashed, copy dotted). Returns the
// height it took, 0 where neither record has bandwidth rows.
static double bandwidth_curve(std::string *s, const Record *records[2], double top)
{
    static const struct {
        const char *kind, *dash;
    } KINDS[] = {{"read", ""}, {"write", " stroke-dasharray=\"6,4\""}, {"copy", " stroke-dasharray=\"2,3\""}};
    auto kind_of = [](const Row &r) {
        for (int k = 0; k < 3; k++)
            if (std::strncmp(r.label, KINDS[k].kind, std::strlen(KINDS[k].kind)) == 0)
                return k;
        return -1;
    };
    double lo = 0, hi = 0;
    long long lo_ws = 0, hi_ws = 0;
    for (int w = 0; w < 2 && records[w]; w++)
        for (int k = 0; k < records[w]->n_rows; k++) {
            const Row &r = records[w]->rows[k];
            long long ws = stream_working_set(r);
            if (ws <= 0 || r.best_ns <= 0 || kind_of(r) < 0)
                continue;
            double gbs = 1 / r.best_ns;
            lo_ws = lo_ws ? std::min(lo_ws, ws) : ws;
            hi_ws = std::max(hi_ws, ws);
            lo = lo > 0 ? std::min(lo, gbs) : gbs;
            hi = std::max(hi, gbs);
        }
    if (hi_ws == 0)
        return 0;
    if (hi_ws == lo_ws)
        hi_ws = lo_ws * 2;
    int dec_lo = int(std::floor(std::log10(lo)));
    int dec_hi = std::max(dec_lo + 1, int(std::ceil(std::log10(hi))));
    double x0 = PLOT_LEFT, x1 = PLOT_RIGHT, y0 = top + CURVE_HEIGHT - 40, y1 = top + 30;
    auto x_of = [&](long long ws) {
        return x0 + std::log2(double(ws) / lo_ws) / std::log2(double(hi_ws) / lo_ws) * (x1 - x0);
    };
    auto y_of = [&](double gbs) { return y0 - (std::log10(gbs) - dec_lo) / (dec_hi - dec_lo) * (y0 - y1); };
    add(s,
        "<g id=\"bandwidth\">\n<text x=\"20\" y=\"%.1f\" font-size=\"14\" "
        "font-weight=\"bold\">bandwidth of one core: GB/s by working set "
        "(logarithmic axes)</text>\n",
        top + 12);
    working_set_axes(s, x0, x1, y0, y1, dec_lo, dec_hi, lo_ws, hi_ws, "gbs-tick", "GB/s");
    // A's caches at their sizes, as on the latency curve.
    const Caches &ca = records[0]->context.caches;
    NameRows rows = {{x0 + 52, x0 + 52, 0}};
    for (int k = 0; k < ca.n; k++) {
        const Cache &c = ca.cache[k];
        if (marked(c) && c.bytes >= lo_ws && c.bytes <= hi_ws)
            cache_mark(s, c, TAGS[0], "", "#888888", x_of(c.bytes), y1, y0, true, &rows);
    }
    int legends = 0;
    for (int w = 0; w < 2 && records[w]; w++)
        for (int kind = 0; kind < 3; kind++) {
            std::string points, markers;
            for (int k = 0; k < records[w]->n_rows; k++) {
                const Row &r = records[w]->rows[k];
                long long ws = stream_working_set(r);
                if (ws <= 0 || r.best_ns <= 0 || kind_of(r) != kind)
                    continue;
                char p[64];
                double x = x_of(ws), y = y_of(1 / r.best_ns);
                std::snprintf(p, sizeof p, "%s%.1f,%.1f", points.empty() ? "" : " ", x, y);
                points += p;
                add(&markers,
                    "<circle class=\"bw-point\" data-record=\"%s\" data-kind=\"%s\" cx=\"%.1f\" "
                    "cy=\"%.1f\" r=\"%s\" fill=\"%s\"/>\n",
                    TAGS[w], KINDS[kind].kind, x, y, w == 0 ? "3.5" : "2.5", COLOURS[w]);
            }
            if (points.empty())
                continue;
            add(s,
                "<polyline class=\"bandwidth\" data-record=\"%s\" data-kind=\"%s\" points=\"%s\" "
                "fill=\"none\" stroke=\"%s\" stroke-width=\"2\"%s/>\n",
                TAGS[w], KINDS[kind].kind, points.c_str(), COLOURS[w], KINDS[kind].dash);
            s->append(markers);
            // the legend, bottom left, where bandwidth falls with the set
            double ly = y0 - 12 - 16 * legends++;
            add(s,
                "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" "
                "stroke=\"%s\" stroke-width=\"2\"%s/>\n",
                x0 + 12, ly, x0 + 36, ly, COLOURS[w], KINDS[kind].dash);
            add(s,
                "<text class=\"curve-legend\" x=\"%.1f\" y=\"%.1f\" "
                "font-size=\"11\">%s %s</text>\n",
                x0 + 42, ly + 4, TAGS[w], KINDS[kind].kind);
        }
    add(s, "</g>\n");
    return CURVE_HEIGHT;
}

// The title of a group of rows of one unit.
static std::string group_title(const char *unit)
{
    static const struct {
        const char *unit, *title;
    } TITLES[] = {{"op", "operations (per operation)"},
                  {"elem", "matrix sweeps (per element)"},
                  {"branch", "branches (per branch)"},
                  {"miss", "mispredicted branches (per miss)"},
                  {"load", "chase (per load)"},
                  {"page", "chase, a load per 4 KiB page"},
                  {"line", "chase in 2 MiB windows (per load)"},
                  {"handoff", "one core to another, one way (per handoff)"},
                  {"byte", "bandwidth (per byte read, written or copied)"}};
    for (const auto &t : TITLES)
        if (std::strcmp(unit, t.unit) == 0)
            return t.title;
    return std::string("per ") + unit;
}

std::string chart_svg(const char *name_a, const Record &a, const char *name_b,
                      const Record *b)
{
    Axis axis = {-1, 3};
    widen(&axis, a);
    if (b)
        widen(&axis, *b);

    // The rows in the compare's order, B's own among those of their unit.
    static RowPair pairs[2 * MAX_ROWS];
    int n = pair_rows(a, b ? *b : a, pairs);
    const char *labels[2 * MAX_ROWS];
    const Row *rows[2 * MAX_ROWS][2];
    for (int k = 0; k < n; k++) {
        rows[k][0] = pairs[k].a;
        rows[k][1] = b ? pairs[k].b : nullptr;
        labels[k] = (pairs[k].a ? pairs[k].a : pairs[k].b)->label;
    }

    int records = b ? 2 : 1;
    double bar_height = b ? 11 : 14, pitch = b ? 30 : 22;
    double top = 30 + TITLE_LINE * (records + (b ? 1 : 0)) + 16;
    int groups = 1;
    for (int k = 1; k < n; k++) {
        const Row *now = rows[k][0] ? rows[k][0] : rows[k][1];
        const Row *before = rows[k - 1][0] ? rows[k - 1][0] : rows[k - 1][1];
        groups += std::strcmp(now->unit, before->unit) != 0;
    }
    double bottom = top + n * pitch + (groups - 1) * GROUP_GAP + groups * GROUP_TITLE;
    std::string curve;
    const Record *both[2] = {&a, b};
    double height = bottom + 50 + latency_curve(&curve, both, bottom + 50);
    height += bandwidth_curve(&curve, both, height);
    height += latency_panel(&curve, both, height);
    std::string heat;
    height += core_heat_map(&heat, both, height);

    std::string s;
    add(&s, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
    add(&s,
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" "
        "height=\"%.0f\" viewBox=\"0 0 %.0f %.0f\" "
        "font-family=\"DejaVu Sans, Arial, Helvetica, sans-serif\">\n",
        WIDTH, height, WIDTH, height);
    add(&s, "<title>opbench: core cycles per operation</title>\n");
    add(&s, "<rect width=\"100%%\" height=\"100%%\" fill=\"#ffffff\"/>\n");
    add(&s,
        "<text x=\"20\" y=\"26\" font-size=\"16\" font-weight=\"bold\">"
        "opbench: core cycles per operation, best of %d runs "
        "(logarithmic axis)</text>\n",
        RUNS);
    add(&s, "<g id=\"legend\">\n");
    title_line(&s, 0, name_a, a.context, 30 + TITLE_LINE, b != nullptr);
    if (b) {
        title_line(&s, 1, name_b, b->context, 30 + 2 * TITLE_LINE, true);
        char note[256];
        std::snprintf(note, sizeof note,
                      "B/A: B's cycles over A's; * a difference (the runs' "
                      "rank test at p &lt; %g, and %g%% or more)",
                      DIFFERENCE_LEVEL, MIN_EFFECT * 100);
        add(&s, "<text x=\"20\" y=\"%.1f\" font-size=\"11\">%s</text>\n",
            30 + 3 * TITLE_LINE, note);
        add(&s,
            "<text x=\"%.1f\" y=\"%.1f\" font-size=\"11\" "
            "text-anchor=\"end\">B/A</text>\n",
            RATIO_RIGHT, top - 8);
    }
    add(&s, "</g>\n");

    // The decades: a grid line each, and its figure under the axis.
    for (int e = axis.lo; e <= axis.hi; e++) {
        double x = axis_x(axis, std::pow(10.0, e));
        char tick[32];
        std::snprintf(tick, sizeof tick, "%.*f", e < 0 ? -e : 0,
                      std::pow(10.0, e));
        add(&s,
            "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" "
            "stroke=\"#cccccc\" stroke-width=\"1\"/>\n",
            x, top - 6, x, bottom);
        add(&s,
            "<text class=\"tick\" x=\"%.1f\" y=\"%.1f\" font-size=\"11\" "
            "text-anchor=\"middle\">%s</text>\n",
            x, bottom + 16, tick);
    }
    add(&s,
        "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" "
        "stroke=\"#333333\" stroke-width=\"1\"/>\n",
        PLOT_LEFT, bottom, PLOT_RIGHT, bottom);
    add(&s,
        "<text x=\"%.1f\" y=\"%.1f\" font-size=\"12\" "
        "text-anchor=\"middle\">core cycles per operation (or per the unit "
        "a row names)</text>\n",
        (PLOT_LEFT + PLOT_RIGHT) / 2, bottom + 36);

    double y = top;
    for (int k = 0; k < n; k++) {
        const Row *first = rows[k][0] ? rows[k][0] : rows[k][1];
        const Row *before =
            k > 0 ? rows[k - 1][0] ? rows[k - 1][0] : rows[k - 1][1] : nullptr;
        if (!before || std::strcmp(first->unit, before->unit) != 0) {
            if (before)
                y += GROUP_GAP;
            add(&s,
                "<text class=\"group\" x=\"20\" y=\"%.1f\" font-size=\"12\" "
                "font-weight=\"bold\">%s</text>\n",
                y + 12, escaped(group_title(first->unit).c_str()).c_str());
            y += GROUP_TITLE;
        }
        char label[64];
        if (std::strcmp(first->unit, "op") == 0)
            std::snprintf(label, sizeof label, "%s", labels[k]);
        else
            std::snprintf(label, sizeof label, "%s (per %s)", labels[k],
                          first->unit);
        add(&s,
            "<text x=\"%.1f\" y=\"%.1f\" font-size=\"12\" "
            "text-anchor=\"end\">%s</text>\n",
            LABEL_RIGHT, y + records * bar_height / 2 + 6,
            escaped(label).c_str());
        if (pairs[k].a && b && pairs[k].b) {
            char ratio[32];
            if (pairs[k].cycles_ratio > 0)
                std::snprintf(ratio, sizeof ratio, "%.3f%s",
                              pairs[k].cycles_ratio,
                              pairs[k].cycles_real ? "*" : "");
            else
                std::snprintf(ratio, sizeof ratio, "-");
            add(&s,
                "<text class=\"ratio\" data-row=\"%s\" x=\"%.1f\" "
                "y=\"%.1f\" font-size=\"10\" text-anchor=\"end\"%s>%s</text>\n",
                escaped(labels[k]).c_str(), RATIO_RIGHT,
                y + records * bar_height / 2 + 6,
                pairs[k].cycles_real ? " font-weight=\"bold\"" : "", ratio);
        }
        for (int w = 0; w < records; w++) {
            double by = y + 2 + w * (bar_height + 2);
            if (rows[k][w])
                bar(&s, axis, *rows[k][w], w, by, bar_height);
            else
                add(&s,
                    "<text x=\"%.1f\" y=\"%.1f\" font-size=\"10\" "
                    "fill=\"%s\">only in %s</text>\n",
                    PLOT_LEFT + 4, by + bar_height - 2, COLOURS[1 - w],
                    TAGS[1 - w]);
        }
        y += pitch;
    }
    s += curve;
    s += heat;
    add(&s, "</svg>\n");
    return s;
}

// opbench's latency and throughput rows (shapes.h): run after the cost
// rows, printed beside the rows of the operations they measure.
#include "shapes.h"
#include "rows.h"

#include "../common/output.h"

#include <cstdio>
#include <cstring>

// Plans two extra rows, latency and throughput, for each operation whose own row is already in the
// record, and later prints their figures on that operation's line. Kernel names tie the steps
// together: run_shapes files each row under its kernel's name, shapes_of finds the pair again by
// those names, and print_shaped_row joins the three rows into one line. So run_shapes has to come
// after the operations' rows are planned.
struct ShapeRow {
    const char *label;
    const char *of;
    KernelFn latency, throughput;
    const char *latency_name, *throughput_name;
};
// Stringizing the kernel identifiers keeps the names used for lookup equal to the functions that
// are run.
#define SHAPE_ROW(label, of, latency, throughput, check) {label, #of, latency, throughput, #latency, #throughput},
static const ShapeRow SHAPE_ROWS[] = {SHAPES(SHAPE_ROW)};
#undef SHAPE_ROW

// The block the rows are planned in; print_table prints no block of it.
static const char SHAPES_BLOCK[] = "latency and throughput";

static const Row *row_of_kernel(const Record &record, const char *kernel);

void run_shapes(Record *record, Plan *plan)
{
    char label[32];
    for (const ShapeRow &r : SHAPE_ROWS) {
        // Room for both rows or neither: with MAX_ROWS - 1 rows present, the sum is MAX_ROWS + 1
        // and planning stops.
        if (record->n_rows + 2 > MAX_ROWS)
            break;
        if (!row_of_kernel(*record, r.of))
            continue;  // a row's shapes only beside it: its block was not chosen
        std::snprintf(label, sizeof label, "%s latency", r.label);
        plan_kernel(plan, record, SHAPES_BLOCK, label, r.latency_name, "op", r.latency, nullptr, 0);
        std::snprintf(label, sizeof label, "%s throughput", r.label);
        // Searched here because plan_kernel takes no operation count, and this loop does
        // SHAPE_THROUGHPUT_OPS per iteration.
        CountFound found = search_count(r.throughput, ROW_SECONDS, A_COUNT, MAX_KERNEL_COUNT, TIME_FUNC_TOO_LARGE);
        plan_row(plan, record, SHAPES_BLOCK, label, r.throughput_name, "op", r.throughput, found.count, found.seconds,
                 SHAPE_THROUGHPUT_OPS, nullptr, 0);
    }
}

static const Row *row_of_kernel(const Record &record, const char *kernel)
{
    // The first match wins where several rows share a kernel name.
    for (int i = 0; i < record.n_rows; i++)
        if (std::strcmp(record.rows[i].kernel, kernel) == 0)
            return &record.rows[i];
    return nullptr;
}

bool shapes_of(const Record &record, const char *kernel, const Row **latency, const Row **throughput)
{
    for (const ShapeRow &r : SHAPE_ROWS) {
        if (std::strcmp(r.of, kernel) != 0)
            continue;
        *latency = row_of_kernel(record, r.latency_name);
        *throughput = row_of_kernel(record, r.throughput_name);
        // On false, either pointer may still have been set or be null, so callers go by the result
        // alone.
        return *latency && *throughput;
    }
    return false;
}

// As wide as their titles, so that the figures stand under them.
static const int LAT_NS_WIDTH = 11, LAT_CYCLES_WIDTH = 15, TPUT_NS_WIDTH = 14, TPUT_CYCLES_WIDTH = 18;

void print_shape_header(const char *title, const char *unit)
{
    char columns[96];
    std::snprintf(columns, sizeof columns, "%*s%*s%*s%*s", LAT_NS_WIDTH, "latency ns", LAT_CYCLES_WIDTH, "latency cycles",
                  TPUT_NS_WIDTH, "throughput ns", TPUT_CYCLES_WIDTH, "throughput cycles");
    print_row_header(title, unit, columns);
}

const char *shape_columns(const Row &latency, const Row &throughput, char *buf, std::size_t size)
{
    // One buffer per figure, since both texts are needed in the same snprintf call.
    char lat[32], tput[32];
    std::snprintf(buf, size, "%*.4f%*s%*.4f%*s", LAT_NS_WIDTH, latency.best_ns, LAT_CYCLES_WIDTH,
                  three_digits(latency.best_cycles, lat), TPUT_NS_WIDTH, throughput.best_ns, TPUT_CYCLES_WIDTH,
                  three_digits(throughput.best_cycles, tput));
    return buf;
}

// What row_line writes after a row's figures: its marks, "" for none.
static const char *marks_of(const Row &row, char *line, int size)
{
    // The row is formatted with and without marks, and the longer line is cut at the bare one's
    // length. The result points into line, which must outlive it.
    Row bare = row;
    bare.marks = 0;
    bare.redone = 0;
    char figures[256];
    std::size_t n = std::strlen(row_line(bare, figures, sizeof figures));
    row_line(row, line, size);
    return std::strlen(line) >= n ? line + n : "";
}

void print_shaped_row(const Row &row, const Row &latency, const Row &throughput, const char *after)
{
    // Cleared of marks so that the shape columns fit between the figures and the row's marks.
    Row bare = row;
    bare.marks = 0;
    bare.redone = 0;
    char figures[256], columns[96], own[256], lat[256], tput[256];
    row_line(bare, figures, sizeof figures);
    const char *lat_marks = marks_of(latency, lat, sizeof lat);
    const char *tput_marks = marks_of(throughput, tput, sizeof tput);
    // each shape's marks named, "  latency ! spread"
    while (*lat_marks == ' ')
        lat_marks++;
    while (*tput_marks == ' ')
        tput_marks++;
    out("%s%s%s%s%s%s%s%s\n", figures, shape_columns(latency, throughput, columns, sizeof columns),
        marks_of(row, own, sizeof own), lat_marks[0] ? "  latency " : "", lat_marks,
        tput_marks[0] ? "  throughput " : "", tput_marks, after);
}

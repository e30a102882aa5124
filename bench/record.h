// opbench's record: a run's context and rows kept in a JSON file, two
// records set side by side, and a chart of one or two of them.
#pragma once

#include "opbench.h"

#include <cstddef>
#include <cstdio>
#include <string>

// What opbench --version prints, and the record layout it writes and reads.
// A change to the fields' names, types or meaning is a new schema version.
#define OPBENCH_VERSION "1.0"
constexpr int RECORD_SCHEMA = 1;

// Each of these fills err (one line, no newline) and returns false on
// failure; they write nothing to the terminal.
constexpr std::size_t ERR_SIZE = 512;

// Whether a record can later be written to path: its directory takes a new
// file (made and removed again) and path is no directory. Checked before a
// run, so that a bad path is known before minutes of measuring.
bool probe_output(const char *path, char *err);

// Writes the record as JSON to path whole or not at all: into path.tmp,
// then renamed over path. A figure that is not a finite number writes
// nothing.
bool write_record(const char *path, const Record &record, char *err);

// Reads and checks a record: JSON, an opbench record of RECORD_SCHEMA,
// every field there with its type, the figures finite, the texts within
// their arrays, at least one row and at most MAX_ROWS, no label twice.
bool read_record(const char *path, Record *record, char *err);

// The same from the file's text; name is what the messages call it.
bool parse_record(const char *text, std::size_t size, const char *name,
                  Record *record, char *err);

// Writes text (size bytes) to path as write_record does: via path.tmp.
bool write_whole(const char *path, const char *text, std::size_t size,
                 char *err);

// Two rows, one from each record, or a row only one of them has (the other
// null). The ratios are B / A (0 where A's figure is 0); a difference is
// real where it is larger than the spread of both rows.
struct RowPair {
    const Row *a, *b;
    double ns_ratio, cycles_ratio;
    bool ns_real, cycles_real;
};
// Pairs the rows by label: A's order, then the rows only B has. Returns how
// many pairs (at most 2 MAX_ROWS).
int pair_rows(const Record &a, const Record &b, RowPair *pairs);

// The context fields that differ between the records (processor, logical
// processors, clock, compiler, build type, flags, form, system), each a
// name, A's text and B's. Returns how many.
struct ContextDiff {
    const char *field;
    char a[256], b[256];
};
constexpr int CONTEXT_FIELDS = 8;
int context_diffs(const Context &a, const Context &b, ContextDiff *diffs);

// The clock of a context or a row: the mean of its two readings.
double mean_ghz(double before, double after);

// opbench --compare: the two contexts, what differs, the rows side by side
// with their ratios, the rows of one record only. To f.
void print_compare(std::FILE *f, const char *name_a, const Record &a,
                   const char *name_b, const Record &b);

// The working set in bytes of a chase row ("load 64 KiB", unit "load"), 0
// for every other row.
long long working_set(const Row &row);

// opbench --chart: the SVG of one record (b null) or two.
std::string chart_svg(const char *name_a, const Record &a, const char *name_b,
                      const Record *b);

// opbench's command line. measure is run_opbench, or a test's stand-in
// that fills a record without measuring. Returns the exit status: 0, 1 for
// a file that cannot be read, is no record or cannot be written, 2 for a
// command line it does not take.
int opbench_main(int argc, char **argv, int (*measure)(Record *record));

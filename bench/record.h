// opbench's record: a run's context and rows kept in a JSON file, two
// records set side by side, and a chart of one or two of them.
#pragma once

#include "opbench.h"

#include <cstddef>
#include <cstdio>
#include <string>

// What opbench --version prints, and the record layout it writes and reads.
// A change to the fields' names, types or meaning is a new schema version.
// Version 2 keeps every run of every row; version 1 records, which keep
// best, median and spread only, are still read (their rows' count 0).
// Version 3 adds the core-to-core matrix ("core_matrix", where the run made
// one) and says how each row ran: its threads and the clock that timed it
// ("cpu", clock(); "steady", the steady clock's); a row whose threads were
// not all pinned is marked "unpinned". Records of versions 1 and 2 read
// with no matrix, their rows on one thread, timed by clock(). Version 3
// also adds the bandwidth rows (unit "byte": their figures are ns and
// cycles per byte, shown as GB/s and bytes per cycle); records of versions
// 1 and 2 have none.
#define OPBENCH_VERSION "1.1"
constexpr int RECORD_SCHEMA = 3;
constexpr int MAX_ROW_THREADS = 4096;  // the most threads a row may say it ran
constexpr int RECORD_SCHEMA_OLDEST = 1;

// Each of these fills err (one line, no newline) and returns false on
// failure; they write nothing to the terminal.
constexpr std::size_t ERR_SIZE = 512;

// What a record may be. A record of 64 rows with their runs is about 40 KB;
// a file larger than MAX_RECORD_BYTES is refused before it is read, and
// JSON nested deeper than MAX_DEPTH (the record itself is 4 deep) before it
// is parsed into anything.
constexpr long long MAX_RECORD_BYTES = 1 << 20;
constexpr int MAX_DEPTH = 8;
// The range of every time (ns and cycles per operation) and clock a record
// may hold: beyond it a figure is no measurement of this instrument.
constexpr double MIN_FIGURE = 1e-6, MAX_FIGURE = 1e9;
constexpr double MAX_GHZ = 100;
// The largest working set a chase label may name: 2^50 bytes (1024 TiB).
constexpr long long MAX_WORKING_SET = 1ll << 50;
// The caches a record may name (context.caches, at most MAX_CACHES): levels
// 1 to MAX_CACHE_LEVEL, "data", "instruction" or "unified", of
// MIN_CACHE_BYTES (256 bytes) to MAX_CACHE_BYTES (1 TiB). The list is
// optional: a record of either version without it reads with none. What
// the system reported beyond these is left out of a record written.
constexpr int MAX_CACHE_LEVEL = 4;
constexpr long long MIN_CACHE_BYTES = 256, MAX_CACHE_BYTES = 1ll << 40;
// Whether a cache is one a record may name.
bool cache_possible(const Cache &c);
// A cache as the header names it: "L1d 48 KiB", "L1i 32 KiB", "L2 1 MiB".
std::string cache_name(const Cache &c);

// Whether text is UTF-8 that a terminal and an XML file take as it is: no
// control character (C0, DEL or C1), no U+FFFE or U+FFFF, no surrogate,
// no overlong or cut sequence.
bool clean_text(const char *text);
// The length in bytes of the character at text if it is such a one, else 0.
int clean_length(const char *text);

// Whether a record can later be written to path (check_output), and its
// directory takes a file as large as a record (written and removed again).
// Checked before a run, so that a bad path or a full disk is known before
// minutes of measuring.
bool probe_output(const char *path, char *err);

// Whether path may be written: absent, or a regular file. A directory, a
// device, a FIFO, a socket or a symbolic link is refused.
bool check_output(const char *path, char *err);

// Whether the output path is one of the inputs (the same file by any name),
// refused so that a chart never replaces the record it is drawn from.
bool output_is_input(const char *out, const char *in, char *err);

// Writes the record as JSON to path whole or not at all (write_whole). A
// record that read_record would refuse (a figure that is not a finite
// number, a time out of range) writes nothing.
bool write_record(const char *path, const Record &record, char *err);

// Reads and checks a record: a regular file of at most MAX_RECORD_BYTES,
// JSON nested at most MAX_DEPTH deep, an opbench record of schema version
// 1 or 2, every field there with its type, the texts clean and within their
// arrays, the figures within their ranges and in order (median at least
// the best), at least one row and at most MAX_ROWS, no label twice.
bool read_record(const char *path, Record *record, char *err);

// The same from the file's text; name is what the messages call it.
bool parse_record(const char *text, std::size_t size, const char *name,
                  Record *record, char *err);

// Writes text (size bytes) to path (check_output) whole or not at all:
// into a new file of its own name in path's directory, renamed over path.
// A signal that ends opbench meanwhile removes that file; a failed write
// (a full disk) removes it and leaves path as it was.
bool write_whole(const char *path, const char *text, std::size_t size,
                 char *err);

// Called between the temporary file's last byte and the rename, with its
// name; null but in tests, which end the process there.
extern void (*before_rename)(const char *temp);

// The rank test of two rows' runs: a star only where the two-sided exact
// Mann-Whitney U test of their per-iteration times gives p below
// DIFFERENCE_LEVEL, and best and median both differ by at least
// MIN_EFFECT the same way. Rows with fewer runs than the test can use at
// that level (the smallest p it can give not below it) are not tested.
constexpr double DIFFERENCE_LEVEL = 0.05;
constexpr double MIN_EFFECT = 0.03;

// The exact two-sided p of the Mann-Whitney U test of x (n values) against
// y (m values), ties taken at their mean rank; n + m at most 2 RUNS.
double rank_test_p(const double *x, int n, const double *y, int m);
// The smallest p the test can give with n and m runs: 2 / C(n + m, n).
double smallest_p(int n, int m);

// Two rows, one from each record, or a row only one of them has (the other
// null). The ratios are B / A of the best (0 where either figure is below
// MIN_FIGURE, as a difference row's may be); p_ns
// and p_cycles the rank test's p, -1 where the rows were not tested (a
// version 1 record has no runs; too few runs). A difference is real
// (starred) as the rank test above says.
struct RowPair {
    const Row *a, *b;
    double ns_ratio, cycles_ratio;
    bool ns_real, cycles_real;
    double p_ns, p_cycles;
    bool too_few;  // runs there, too few of them for the test
};
// Pairs the rows by label: A's order, then the rows only B has. Returns how
// many pairs (at most 2 MAX_ROWS).
int pair_rows(const Record &a, const Record &b, RowPair *pairs);

// The context fields that differ between the records (processor, logical
// processors, caches where both name them, clock, compiler, build type,
// flags, form, system), each a name, A's text and B's. Returns how many.
struct ContextDiff {
    const char *field;
    char a[256], b[256];
};
constexpr int CONTEXT_FIELDS = 9;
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
// The working set of a bandwidth row ("read 64 KiB", unit "byte"), 0 for
// every other row.
long long stream_working_set(const Row &row);

// opbench --chart: the SVG of one record (b null) or two.
std::string chart_svg(const char *name_a, const Record &a, const char *name_b,
                      const Record *b);

// opbench's command line. measure is run_opbench, or a test's stand-in
// that fills a record without measuring. Returns the exit status: 0, 1 for
// a file that cannot be read, is no record or cannot be written, 2 for a
// command line it does not take.
int opbench_main(int argc, char **argv, int (*measure)(Record *record));

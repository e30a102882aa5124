// What the operating system adds (kernels_system.cpp, system.cpp): the
// rows of a system call, a page fault, a mapping, an allocation, a lock, a
// thread, a child process, a read from the page cache and a flush to the
// disk, the files they need, their clean-up when the run is cut short,
// and the table of this machine's latency numbers after the blocks.
#pragma once

#include "opbench.h"
#include "rows.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

constexpr std::size_t SYSTEM_PAGE = 4096;
constexpr std::size_t SYSTEM_HUGE_PAGE = std::size_t(2) << 20;
constexpr std::size_t SYSTEM_MAP_BYTES = std::size_t(1) << 20;
constexpr std::size_t SYSTEM_SMALL_BYTES = 64, SYSTEM_LARGE_BYTES = std::size_t(1) << 20;
constexpr std::size_t SYSTEM_READ_BYTES = std::size_t(1) << 20, SYSTEM_FLUSH_BYTES = 4096;
// The most memory a page-fault run maps: its count is the largest that
// fits, whatever the time (a run of 64 Ki faults lasts tens of ms).
constexpr std::size_t SYSTEM_FAULT_BYTES = std::size_t(256) << 20;

// Why the last kernel that returned -1 did: the call and its error
// ("fork: Resource temporarily unavailable"), or what the system lacks.
const char *system_failure();
double system_fail(const char *call, int error);
double system_none(const char *what);
// How the huge pages' row begins its failure where the system gave no
// huge pages, or none it can tell of: the system's lack, not a fault.
#define NO_HUGE_PAGES "no huge pages"


// The files of the read and the flush rows, open while they run (-1
// where there is none), and the buffer they read into and write from.
enum { SYSTEM_READ_FILE, SYSTEM_FLUSH_FILE };
extern int system_fds[2];
extern unsigned char system_buffer[SYSTEM_READ_BYTES];

// The rows of the system block, planned as a row of the cost table is,
// each after one trial run: where that fails, or the row's file cannot be
// made, one line names the call and its error and the run goes on without
// the row. Rows timed by the steady clock are searched by their own runs.
void plan_system_row(Plan *plan, Record *record, const char *block, const char *label, const char *name,
                     const char *unit, double (*kernel)(std::uint64_t));
// Whether a row is another system's own in place of one of this one's:
// each system times its own system call (getppid on Linux, NtTestAlert on
// Windows), and the other's row is left out without a line.
bool system_row_elsewhere(const char *name);
// What a row's kernel needs before it runs (the read's and the flush's
// files, the pipe's own pipe): false, with why, where it cannot be made.
bool system_prepare(const char *name, char *why, std::size_t why_size);
// The rows of two threads, made after the one-thread row of the kernel
// they run: row k's label and its run function.
constexpr int SYSTEM_THREADED_ROWS = 5;
const char *system_threaded(int k, double (**run)(std::uint64_t));
// The rows left out, and why, in the order they were: their lines again
// under the table.
constexpr int MAX_LEFT_OUT = 16;
struct LeftOut {
    char label[32];
    char why[160];
};
int system_left_out(const LeftOut **rows);
// What plan_system_row would print, as it prints it: "opbench: fork+wait
// left out: fork: Resource temporarily unavailable".
void note_left_out(std::FILE *f, const char *label, const char *why);

// The temporary files: made in the system's temporary directory ($TMPDIR,
// else /tmp) on first use, removed by system_cleanup() after the run, and
// by the handler of SIGINT and SIGTERM, which then ends the process by the
// same signal. false, with why, where the directory is not writable.
bool system_files(char *why, std::size_t why_size);
void system_cleanup();
// The directory the files are made in.
const char *system_temp_dir();

// This machine's latency numbers: each line from a row of the record by
// its label, as the multiple of the L1 hit's; a row not in the record is
// said so. The L1, L2 and L3 hits are the chase's rows at half of each
// cache the record's context names (16 KiB, 512 KiB, 16 MiB where none).
struct LatencyLine {
    const char *what;   // "L1 hit"
    char label[32];     // the row it is taken from, "load 16 KiB"
    bool found;         // the row is in the record
    double ns;          // its best figure (a difference row's may be 0 or below)
    double times_l1;    // ns over the L1 hit's, -1 where either is missing
                        // or below a figure a record holds (MIN_FIGURE)
};
constexpr int LATENCY_LINES = 14;
int latency_numbers(const Record &record, LatencyLine *lines);
// The labels of other blocks' rows that the lines name (all of each
// line's, the chase's rows by cache level aside), at most max; their count.
constexpr int LATENCY_LABELS = 3;  // the most a line names
int latency_row_labels(const char **labels, int max);
// A line of the table: what, ns, the multiple, the row ("-" and "not in
// this run" where it is missing). Writes into buf.
const char *latency_text(const LatencyLine &l, char *buf, std::size_t size);
// The table on standard output, and the rows left out under it.
void print_latency_numbers(const Record &record);
// The two records' tables side by side, for --compare: each line's ns in
// A and in B, B/A, both multiples and the rows (each record's where they
// differ); a line missing in one record or both says so.
void print_latency_compare(std::FILE *f, const Record &a, const Record &b);
// The header's line of which system rows read which clock.
void print_system_clocks();

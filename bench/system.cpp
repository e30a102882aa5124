// The system block's rows as the run plans them, their files and their
// clean-up, and this machine's latency numbers from a record's rows.
#include "system.h"

#include "costs.h"

#include "../common/output.h"
#include "../profiler/opcost.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(__unix__) || defined(__APPLE__)
#define SYSTEM_POSIX 1
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

static LeftOut left_out[MAX_LEFT_OUT];
static int n_left_out;

int system_left_out(const LeftOut **rows)
{
    *rows = left_out;
    return n_left_out;
}

void note_left_out(std::FILE *f, const char *label, const char *why)
{
    std::fprintf(f, "opbench: %s left out: %s\n", label, why);
}

static void leave_out(const char *label, const char *why)
{
    std::fflush(stdout);
    note_left_out(stderr, label, why);
    if (n_left_out < MAX_LEFT_OUT) {
        std::snprintf(left_out[n_left_out].label, sizeof left_out[n_left_out].label, "%s", label);
        std::snprintf(left_out[n_left_out].why, sizeof left_out[n_left_out].why, "%s", why);
        n_left_out++;
    }
}

// The rows whose count is bounded by the memory a run maps, not by time.
static std::uint64_t most_count(const char *name)
{
    if (std::strcmp(name, "op_page_fault") == 0)
        return SYSTEM_FAULT_BYTES / (8 * SYSTEM_PAGE);
    if (std::strcmp(name, "op_huge_fault") == 0)
        return SYSTEM_FAULT_BYTES / (8 * SYSTEM_HUGE_PAGE);
    return MAX_KERNEL_COUNT;
}

// The files the rows read and flush, where they need one.
static bool needs_files(const char *name)
{
    return std::strcmp(name, "op_read_cached") == 0 || std::strcmp(name, "op_fsync") == 0;
}

void plan_system_row(Plan *plan, Record *record, const char *block, const char *label, const char *name,
                     const char *unit, double (*kernel)(std::uint64_t))
{
    char why[160];
    if (needs_files(name) && !system_files(why, sizeof why)) {
        leave_out(label, why);
        return;
    }
    // One trial: a call that fails, or a system without it, leaves the row
    // out before any search relies on its runs.
    double t = kernel(1);
    if (!(t >= 0)) {
        leave_out(label, system_failure());
        return;
    }
    // The search, on the kernel's own seconds (a row of the steady clock
    // lasts longer than the CPU time around it, which the profiler's search
    // would refuse): doubled until a run lasts MIN_SECONDS, or until the
    // count reaches the row's most; its last count run once more, the
    // shorter predicting the passes' runs.
    std::uint64_t n = 1, most = most_count(name);
    while (t < MIN_SECONDS && n * 2 <= most) {
        n *= 2;
        t = kernel(n);
        if (!(t >= 0)) {
            leave_out(label, system_failure());
            return;
        }
    }
    double again = kernel(n);
    if (!(again >= 0)) {
        leave_out(label, system_failure());
        return;
    }
    plan_row(plan, record, block, label, name, unit, kernel, n, std::min(t, again), OPS_PER_ITER, nullptr, 0);
}

// The temporary files and their clean-up.
static char temp_paths[2][512];
static bool files_tried, files_made;
static char files_why[160];

const char *system_temp_dir()
{
    const char *dir = std::getenv("TMPDIR");
    return dir && dir[0] ? dir : "/tmp";
}

// Async-signal-safe: unlink and raise only.
static void remove_files()
{
#if SYSTEM_POSIX
    for (int k = 0; k < 2; k++)
        if (temp_paths[k][0])
            unlink(temp_paths[k]);
#endif
}

static void on_signal(int sig)
{
    remove_files();
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

bool system_files(char *why, std::size_t why_size)
{
    if (files_tried) {
        std::snprintf(why, why_size, "%s", files_why);
        return files_made;
    }
    files_tried = true;
#if SYSTEM_POSIX
    // The handler first, so that no file is ever made without it.
    std::signal(SIGINT, on_signal);
    std::signal(SIGTERM, on_signal);
    static bool registered = false;
    if (!registered)
        std::atexit(system_cleanup);  // any end of the run: a failed reading's exit too
    registered = true;
    const char *dir = system_temp_dir();
    const char *const names[2] = {"read", "flush"};
    for (int k = 0; k < 2; k++) {
        char path[sizeof temp_paths[k]];
        std::snprintf(path, sizeof path, "%s/opbench-%s-XXXXXX", dir, names[k]);
        int fd = mkstemp(path);
        if (fd < 0) {
            std::snprintf(files_why, sizeof files_why, "mkstemp in %s: %s", dir, std::strerror(errno));
            system_cleanup();
            std::snprintf(why, why_size, "%s", files_why);
            return false;
        }
        std::snprintf(temp_paths[k], sizeof temp_paths[k], "%s", path);
        system_fds[k] = fd;
    }
    // The file to read: 1 MiB written and read once, so that it is in the
    // page cache when the row runs.
    std::memset(system_buffer, 0x5a, sizeof system_buffer);
    int fd = system_fds[SYSTEM_READ_FILE];
    if (pwrite(fd, system_buffer, SYSTEM_READ_BYTES, 0) != static_cast<ssize_t>(SYSTEM_READ_BYTES) ||
        pread(fd, system_buffer, SYSTEM_READ_BYTES, 0) != static_cast<ssize_t>(SYSTEM_READ_BYTES)) {
        std::snprintf(files_why, sizeof files_why, "pwrite of 1 MiB in %s: %s", dir, std::strerror(errno));
        system_cleanup();
        std::snprintf(why, why_size, "%s", files_why);
        return false;
    }
    files_made = true;
    return true;
#else
    std::snprintf(files_why, sizeof files_why, "no POSIX files on this system");
    std::snprintf(why, why_size, "%s", files_why);
    return false;
#endif
}

void system_cleanup()
{
#if SYSTEM_POSIX
    for (int k = 0; k < 2; k++)
        if (system_fds[k] >= 0) {
            close(system_fds[k]);
            system_fds[k] = -1;
        }
#endif
    remove_files();
    for (auto &p : temp_paths)
        p[0] = 0;
    files_tried = files_made = false;  // made again where a later row needs them
}

// The latency numbers: what each line is, and the row it is read from.
// The rows of other blocks are named here by their labels, and nowhere
// else: a line whose row the run did not make says so.
struct LatencySource {
    const char *what;
    const char *label;  // "" for a chase row at half of the cache of level
    int level;
};
static const LatencySource LATENCY[LATENCY_LINES] = {
    {"L1 hit", "", 1},
    {"branch mispredict", "mispredict", 0},
    {"L2 hit", "", 2},
    {"L3 hit", "", 3},
    {"uncontended mutex", "mutex lock+unlock", 0},
    {"one core to another", "core to core", 0},
    {"main memory", "load in windows", 0},
    {"system call", "syscall getppid", 0},
    {"context switch", "context switch", 0},
    {"page fault", "page fault 4 KiB", 0},
    {"read 1 MiB sequentially", "read 1 MiB", 0},
    {"memcpy 1 MiB", "copy 1 MiB", 0},
    {"loopback round trip", "TCP round trip", 0},
    {"4 KiB fsync", "write+fsync 4 KiB", 0},
};

// The chase's working set at half of the cache of a level, as the record
// names its caches; 16 KiB, 512 KiB and 16 MiB where it names none.
static long long half_of_cache(const Caches &caches, int level)
{
    for (int k = 0; k < caches.n; k++)
        if (caches.cache[k].level == level && std::strcmp(caches.cache[k].type, "instruction") != 0)
            return caches.cache[k].bytes / 2;
    const long long fallback[] = {0, 16 << 10, 512 << 10, 16 << 20};
    return fallback[level];
}

int latency_numbers(const Record &record, LatencyLine *lines)
{
    for (int k = 0; k < LATENCY_LINES; k++) {
        LatencyLine &l = lines[k];
        l.what = LATENCY[k].what;
        if (LATENCY[k].level > 0) {
            // a power of two, as the chase's sets are
            long long want = half_of_cache(record.context.caches, LATENCY[k].level), set = 1;
            while (set * 2 <= want)
                set *= 2;
            char size[16];
            std::snprintf(l.label, sizeof l.label, "load %s", size_text(set, size, sizeof size));
        } else {
            std::snprintf(l.label, sizeof l.label, "%s", LATENCY[k].label);
        }
        l.ns = -1;
        for (int r = 0; r < record.n_rows; r++)
            if (std::strcmp(record.rows[r].label, l.label) == 0)
                l.ns = record.rows[r].best_ns;
    }
    for (int k = 0; k < LATENCY_LINES; k++)
        lines[k].times_l1 = lines[k].ns >= 0 && lines[0].ns > 0 ? lines[k].ns / lines[0].ns : -1;
    return LATENCY_LINES;
}

const char *latency_text(const LatencyLine &l, char *buf, std::size_t size)
{
    if (l.ns < 0) {
        std::snprintf(buf, size, "%-24s %12s %12s   %s: not in this run", l.what, "-", "-", l.label);
        return buf;
    }
    char ns[32], times[32] = "-";
    std::snprintf(ns, sizeof ns, "%.4g", l.ns);
    if (l.times_l1 >= 0)
        std::snprintf(times, sizeof times, "%.3g", l.times_l1);
    std::snprintf(buf, size, "%-24s %12s %12s   %s", l.what, ns, times, l.label);
    return buf;
}

void print_latency_numbers(const Record &record)
{
    LatencyLine lines[LATENCY_LINES];
    int n = latency_numbers(record, lines);
    out("latency numbers of this machine, each the best figure of a row of this run\n");
    out("%-24s %12s %12s   %s\n", "", "ns", "x L1 hit", "row");
    char text[160];
    for (int k = 0; k < n; k++)
        out("%s\n", latency_text(lines[k], text, sizeof text));
    const LeftOut *rows;
    int left = system_left_out(&rows);
    for (int k = 0; k < left; k++)
        out("left out                 %s: %s\n", rows[k].label, rows[k].why);
}

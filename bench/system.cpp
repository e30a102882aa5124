// The system block's rows as the run plans them, their files and their
// clean-up, and this machine's latency numbers from a record's rows.
#include "system.h"

#include "costs.h"
#include "record.h"
#include "rows.h"
#include "threads.h"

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
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pthread.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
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

// A row planned from its run function after a trial and a search on the
// run's own seconds (a row of the steady clock lasts longer than the CPU
// time around it, which the profiler's search would refuse): doubled until
// a run lasts ROW_SECONDS, or until the count reaches most; its last count
// run once more, the shorter predicting the passes' runs. Null, having
// said why, where a run failed.
static Row *plan_searched(Plan *plan, Record *record, const char *block, const char *label, const char *name,
                          const char *unit, double (*run)(std::uint64_t), double ops, std::uint64_t most)
{
    double t = run(1);
    std::uint64_t n = 1;
    while (t >= 0 && t < ROW_SECONDS && n * 2 <= most) {
        n *= 2;
        t = run(n);
    }
    double again = t >= 0 ? run(n) : -1;
    if (!(t >= 0) || !(again >= 0)) {
        leave_out(label, system_failure());
        return nullptr;
    }
    return plan_row(plan, record, block, label, name, unit, run, n, std::min(t, again), ops, nullptr, 0);
}

// The rows of one thread on the steady clock, whose work leaves the
// thread (a thread started, a child, a flush, a pipe's wake-up): their
// thread's CPU time falls short of the wall time by design, and says
// nothing of a core lost, so none is read; its switches are.
static bool on_steady_clock(const char *name)
{
    for (const char *s : {"op_thread", "op_fork", "op_fsync", "op_pipe_pass"})
        if (std::strcmp(name, s) == 0)
            return true;
    return false;
}

static void waiting_counters(Counters *c, int on)
{
    machine_counters(c, on);
    c->cpu = -1;
}

static void plan_threaded_rows(Plan *plan, Record *record, const char *block, const char *name, const char *unit);
static bool pass_pipe(char *why, std::size_t why_size);
static double pass_alone(std::uint64_t n);

#if SYSTEM_POSIX
static void *no_work(void *arg)
{
    return arg;
}
#endif

bool system_prepare(const char *name, char *why, std::size_t why_size)
{
    // glibc locks a mutex without an atomic while the process has never
    // had a second thread, and with one for good once it has: the mutex's
    // row is searched and run as a program with threads has it, after one
    // thread started and joined, not partly before the thread rows' first
    // thread and partly after.
    if (std::strcmp(name, "op_mutex") == 0) {
#if SYSTEM_POSIX
        pthread_t t;
        int e = pthread_create(&t, nullptr, no_work, nullptr);
        if (e != 0) {
            std::snprintf(why, why_size, "pthread_create: %s", std::strerror(e));
            return false;
        }
        pthread_join(t, nullptr);
#endif
    }
    if (needs_files(name) && !system_files(why, why_size))
        return false;
    return std::strcmp(name, "op_pipe_pass") != 0 || pass_pipe(why, why_size);
}

// A system without the call of its own (neither Linux nor Windows) keeps
// the getppid row, whose line says there is none.
bool system_row_elsewhere(const char *name)
{
#if defined(_WIN32)
    return std::strcmp(name, "op_sys_getppid") == 0;
#else
    return std::strcmp(name, "op_sys_nttestalert") == 0;
#endif
}

void plan_system_row(Plan *plan, Record *record, const char *block, const char *label, const char *name,
                     const char *unit, double (*kernel)(std::uint64_t))
{
    if (system_row_elsewhere(name))
        return;
    char why[160];
    if (!system_prepare(name, why, sizeof why)) {
        leave_out(label, why);
        return;
    }
    if (std::strcmp(name, "op_pipe_pass") == 0)
        kernel = pass_alone;
    Row *row = plan_searched(plan, record, block, label, name, unit, kernel, OPS_PER_ITER, most_count(name));
    if (!row)
        return;
    if (on_steady_clock(name)) {
        row->steady = true;
        plan->jobs[plan->n_jobs - 1].counters = waiting_counters;
    }
    plan_threaded_rows(plan, record, block, name, unit);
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

#if SYSTEM_POSIX
static void on_signal(int sig)
{
    remove_files();
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}
#endif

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

static int pass_pipes[3][2] = {{-1, -1}, {-1, -1}, {-1, -1}};  // one thread's; each way between two
static int pass_sockets[2] = {-1, -1};

static void close_fd(int *fd)
{
#if SYSTEM_POSIX
    if (*fd >= 0)
        close(*fd);
#endif
    *fd = -1;
}

static void close_passes()
{
    for (auto &p : pass_pipes)
        for (int &fd : p)
            close_fd(&fd);
    for (int &fd : pass_sockets)
        close_fd(&fd);
}

void system_cleanup()
{
    close_passes();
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

// The rows of two threads. A token (one byte) passes between them through
// two pipes, one each way, or a TCP connection on the loopback address:
// each side writes it and waits to read it back. On one processor every
// pass is a switch from one thread to the other; on two a wake-up of the
// other processor's thread. The mutex's row runs the one-thread loop on
// two processors at once, on one mutex.
enum PassMode { SWITCH_ONE, WAKE_TWO, PIPE_TRIP, TCP_TRIP, MUTEX_TWO };
struct Threaded {
    const char *label;
    const char *kernel;  // the one-thread row it follows
    PassMode mode;
    double ops;  // per unit of n: a pass each way, or a round trip
};
static const Threaded THREADED[] = {
    {"switch, 1 processor", "op_pipe_pass", SWITCH_ONE, 16},
    {"wake-up, 2 processors", "op_pipe_pass", WAKE_TWO, 16},
    {"pipe round trip", "op_pipe_pass", PIPE_TRIP, 8},
    {"TCP round trip", "op_pipe_pass", TCP_TRIP, 8},
    {"mutex, 2 processors", "op_mutex", MUTEX_TWO, 16},
};

extern thread_local int pass_side;
extern int pass_fds[2][2];

static bool pass_pipe(char *why, std::size_t why_size)
{
#if SYSTEM_POSIX
    for (auto &p : pass_pipes)
        if (p[0] < 0 && pipe(p) != 0) {
            std::snprintf(why, why_size, "pipe: %s", std::strerror(errno));
            close_passes();
            return false;
        }
    // one thread alone writes the byte into its own pipe and reads it back
    pass_fds[0][0] = pass_pipes[0][1];
    pass_fds[0][1] = pass_pipes[0][0];
    return true;
#else
    std::snprintf(why, why_size, "no pipes of this program's on this system");
    return false;
#endif
}

// A connection to itself on 127.0.0.1, both ends without Nagle's delay.
static bool pass_tcp(char *why, std::size_t why_size)
{
#if SYSTEM_POSIX
    if (pass_sockets[0] >= 0)
        return true;
    const char *call = "socket";
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in at = {};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof at;
    int one = 1;
    bool ok = listener >= 0;
    if (ok && !(ok = bind(listener, reinterpret_cast<sockaddr *>(&at), sizeof at) == 0))
        call = "bind";
    if (ok && !(ok = listen(listener, 1) == 0))
        call = "listen";
    if (ok && !(ok = getsockname(listener, reinterpret_cast<sockaddr *>(&at), &size) == 0))
        call = "getsockname";
    if (ok && !(ok = (pass_sockets[0] = socket(AF_INET, SOCK_STREAM, 0)) >= 0))
        call = "socket";
    if (ok && !(ok = connect(pass_sockets[0], reinterpret_cast<sockaddr *>(&at), sizeof at) == 0))
        call = "connect";
    if (ok && !(ok = (pass_sockets[1] = accept(listener, nullptr, nullptr)) >= 0))
        call = "accept";
    for (int k = 0; ok && k < 2; k++)
        if (!(ok = setsockopt(pass_sockets[k], IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) == 0))
            call = "setsockopt TCP_NODELAY";
    int error = errno;
    if (listener >= 0)
        close(listener);
    if (!ok) {
        std::snprintf(why, why_size, "%s on 127.0.0.1: %s", call, std::strerror(error));
        for (int &fd : pass_sockets)
            close_fd(&fd);
    }
    return ok;
#else
    std::snprintf(why, why_size, "no sockets of this program's on this system");
    return false;
#endif
}

// One thread alone, through its own pipe: the pipe's own cost, which every
// pass of the two-thread rows pays beside the switch or the wake-up.
static double pass_alone(std::uint64_t n)
{
    char why[160];
    if (!pass_pipe(why, sizeof why))
        return system_none(why);
    pass_side = 0;
    return op_pipe_pass(n);
}

struct ThreadedRun {
    PassMode mode;
    std::uint64_t n;
    double seconds[2];
    char why[160];
};

static void threaded_work(int k, void *arg)
{
    ThreadedRun *r = static_cast<ThreadedRun *>(arg);
    pass_side = k;
    if (r->mode == MUTEX_TWO) {
        r->seconds[k] = op_mutex(r->n);
        return;
    }
#if SYSTEM_POSIX
    char byte = 0;
    // the second side waits for the first's byte before it starts, and
    // the first sends one more after its last pass, which the second's
    // last read takes
    if (k == 1 && read(pass_fds[1][1], &byte, 1) != 1) {
        r->seconds[k] = system_fail("read", errno);
        return;
    }
    r->seconds[k] = op_pipe_pass(r->n);
    if (r->seconds[k] < 0) {
        // the other side must not wait for a byte that never comes: the
        // end it reads from is closed (a socket shut down first), once
        int fd = pass_fds[k][0];
        shutdown(fd, SHUT_RDWR);
        for (auto &p : pass_pipes)
            for (int &end : p)
                if (end == fd)
                    close_fd(&end);
        for (int &end : pass_sockets)
            if (end == fd)
                close_fd(&end);
        return;
    }
    if (k == 0 && write(pass_fds[0][0], &byte, 1) != 1)
        r->seconds[k] = system_fail("write", errno);
#endif
}

static double threaded(PassMode mode, std::uint64_t n)
{
    int cpus[MAX_THREADS];
    int usable = usable_processors(cpus, MAX_THREADS);
    bool pinned_mode = mode == SWITCH_ONE || mode == WAKE_TWO || mode == MUTEX_TWO;
    bool two = mode == WAKE_TWO || mode == MUTEX_TWO;
    if (pinned_mode && usable < (two ? 2 : 1))
        return system_none(usable == 0 ? "the processors this process may use are not known, so the threads "
                                         "cannot be pinned"
                                       : "one processor usable: no second one to pin the other thread to");
    int on[2] = {cpus[0], two ? cpus[1] : cpus[0]};
    char why[160];
    if (mode == TCP_TRIP) {
        if (!pass_tcp(why, sizeof why))
            return system_none(why);
        pass_fds[0][0] = pass_fds[0][1] = pass_sockets[0];
        pass_fds[1][0] = pass_fds[1][1] = pass_sockets[1];
    } else if (mode != MUTEX_TWO) {
        if (!pass_pipe(why, sizeof why))
            return system_none(why);
        pass_fds[0][0] = pass_pipes[1][1];  // 0 writes into pipe 1, reads pipe 2
        pass_fds[0][1] = pass_pipes[2][0];
        pass_fds[1][0] = pass_pipes[2][1];
        pass_fds[1][1] = pass_pipes[1][0];
    }
    static ThreadedRun r;
    r.mode = mode;
    r.n = n;
    r.seconds[0] = r.seconds[1] = -1;
    bool pinned[2] = {false, false};
    ThreadTimes times[2];
    double seconds = run_pinned(2, pinned_mode ? on : nullptr, threaded_work, &r, pinned, times, why, sizeof why);
    if (seconds < 0)
        return system_none(why);
    // the two lock all the time; the others take turns
    add_thread_times(times, 2, mode == MUTEX_TWO ? 2 : 1);
    for (int k = 0; k < 2; k++)
        if (r.seconds[k] < 0)
            return -1;  // its failure says why
    // never silently unpinned: a row whose threads were not where it says
    // is no figure of it
    if (pinned_mode && !(pinned[0] && pinned[1]))
        return system_none(why[0] ? why : "a thread could not be pinned");
    return seconds;
}

static double run_switch(std::uint64_t n)
{
    return threaded(SWITCH_ONE, n);
}
static double run_wake(std::uint64_t n)
{
    return threaded(WAKE_TWO, n);
}
static double run_pipe_trip(std::uint64_t n)
{
    return threaded(PIPE_TRIP, n);
}
static double run_tcp_trip(std::uint64_t n)
{
    return threaded(TCP_TRIP, n);
}
static double run_mutex_two(std::uint64_t n)
{
    return threaded(MUTEX_TWO, n);
}
static double (*const THREADED_RUNS[])(std::uint64_t) = {run_switch, run_wake, run_pipe_trip, run_tcp_trip,
                                                          run_mutex_two};
static_assert(sizeof THREADED / sizeof THREADED[0] == SYSTEM_THREADED_ROWS);

const char *system_threaded(int k, double (**run)(std::uint64_t))
{
    *run = THREADED_RUNS[THREADED[k].mode];
    return THREADED[k].label;
}

// The counters of two threads that take turns where they may share one
// processor (pinned to one, or unpinned): a woken thread takes the
// processor from the one that woke it, so their involuntary switches are
// the row's own handoffs, one or so a pass, and tell nothing of a
// disturbance; their CPU time still does.
static void handoff_counters(Counters *c, int on)
{
    thread_counters(c, on);
    c->switches = -1;
}

// The counters of two threads on two processors that wait for each other
// (a pipe's wake-up, a contended mutex's sleep): each is idle while the
// other works or the wake-up travels, which is the row's own figure, so
// their CPU time falls short of the wall time by design and judges
// nothing; their switches still do.
static void waking_counters(Counters *c, int on)
{
    thread_counters(c, on);
    c->cpu = -1;
}

// The round trips, unpinned: they may share a processor (switches that
// are handoffs) or not (CPU time short of the wall time by the wake-ups).
static void roaming_counters(Counters *c, int on)
{
    waking_counters(c, on);
    c->switches = -1;
}

static void plan_threaded_rows(Plan *plan, Record *record, const char *block, const char *name, const char *unit)
{
    for (const Threaded &t : THREADED) {
        if (std::strcmp(t.kernel, name) != 0 || record->n_rows >= MAX_ROWS)
            continue;
        Row *row = plan_searched(plan, record, block, t.label, name, unit, THREADED_RUNS[t.mode], t.ops,
                                 MAX_KERNEL_COUNT);
        if (!row)
            continue;
        // the workers' own counters judge it; the round trips run unpinned
        // by design, the others pinned or not at all
        row->threads = 2;
        row->steady = true;
        bool unpinned = t.mode == PIPE_TRIP || t.mode == TCP_TRIP;
        mark_unpinned(row, unpinned);
        plan->jobs[plan->n_jobs - 1].counters = t.mode == SWITCH_ONE ? handoff_counters
                                                : unpinned             ? roaming_counters
                                                                       : waking_counters;
    }
}

// The latency numbers: what each line is, and the row it is read from.
// The rows of other blocks are named here by their labels, and nowhere
// else (a test holds each to a row the table makes): the first of a
// line's labels that the record has; a line whose row the run did not
// make says so, by the first. A line's figure is the row's best ns times
// per, the row's units in the line (a bandwidth row is per byte).
#if defined(_WIN32)
#define SYSTEM_CALL_ROWS "syscall NtTestAlert", "syscall getppid"
#else
#define SYSTEM_CALL_ROWS "syscall getppid", "syscall NtTestAlert"
#endif
struct LatencySource {
    const char *what;
    const char *labels[LATENCY_LABELS];  // "" for a chase row at half of the cache of level
    int level;
    double per;
};
constexpr double MIB = 1 << 20;
static const LatencySource LATENCY[LATENCY_LINES] = {
    {"L1 hit", {""}, 1, 1},
    {"branch mispredict", {"mispredict"}, 0, 1},
    {"L2 hit", {""}, 2, 1},
    {"L3 hit", {""}, 3, 1},
    {"uncontended mutex", {"mutex lock+unlock"}, 0, 1},
    // the core-to-core groups: another core first, SMT siblings last
    {"one core to another", {"same L3", "neither", "not reported"}, 0, 1},
    {"main memory", {"load in windows"}, 0, 1},
    // this system's call first, the other's for a record of the other
    {"system call", {SYSTEM_CALL_ROWS}, 0, 1},
    // a pass of the token: the switch, a pipe's write and its read
    {"context switch + pipe", {"switch, 1 processor"}, 0, 1},
    {"page fault", {"page fault 4 KiB"}, 0, 1},
    // from memory: the read's largest set, per byte
    {"read 1 MiB sequentially", {"read 256 MiB"}, 0, MIB},
    // the copy's figure is per byte copied, half its set
    {"memcpy 1 MiB", {"copy 2 MiB"}, 0, MIB},
    {"loopback round trip", {"TCP round trip"}, 0, 1},
    {"4 KiB fsync", {"write+fsync 4 KiB"}, 0, 1},
};

int latency_row_labels(const char **labels, int max)
{
    int n = 0;
    for (const LatencySource &l : LATENCY)
        for (const char *label : l.labels)
            if (label && label[0] && n < max)
                labels[n++] = label;
    return n;
}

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
            l.found = false;
            l.ns = 0;
            for (int r = 0; r < record.n_rows; r++)
                if (std::strcmp(record.rows[r].label, l.label) == 0) {
                    l.found = true;
                    l.ns = record.rows[r].best_ns;
                }
            continue;
        }
        // the first label the record has, else the first
        std::snprintf(l.label, sizeof l.label, "%s", LATENCY[k].labels[0]);
        l.found = false;
        l.ns = 0;
        for (const char *label : LATENCY[k].labels)
            for (int r = 0; label && !l.found && r < record.n_rows; r++)
                if (std::strcmp(record.rows[r].label, label) == 0) {
                    l.found = true;
                    l.ns = record.rows[r].best_ns * LATENCY[k].per;
                    std::snprintf(l.label, sizeof l.label, "%s", label);
                }
    }
    for (int k = 0; k < LATENCY_LINES; k++)
        lines[k].times_l1 = lines[k].found && lines[0].found && lines[k].ns >= MIN_FIGURE && lines[0].ns >= MIN_FIGURE
                                ? lines[k].ns / lines[0].ns
                                : -1;
    return LATENCY_LINES;
}

// A figure in the table's form: `digits` significant ones, but never an
// exponent, which a reader of latency numbers should not have to decode
// (18380, not 1.838e+04).
static const char *table_figure(double v, int digits, char *buf, std::size_t size)
{
    double whole = 1;
    for (int k = 0; k < digits; k++)
        whole *= 10;
    if (v >= whole)
        std::snprintf(buf, size, "%.0f", v);
    else
        std::snprintf(buf, size, "%.*g", digits, v);
    return buf;
}

const char *latency_text(const LatencyLine &l, char *buf, std::size_t size)
{
    if (!l.found) {
        std::snprintf(buf, size, "%-24s %12s %12s   %s: not in this run", l.what, "-", "-", l.label);
        return buf;
    }
    char ns[32], times[32] = "-";
    table_figure(l.ns, 4, ns, sizeof ns);
    if (l.times_l1 >= 0)
        table_figure(l.times_l1, 3, times, sizeof times);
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
    if (record.cores.n == 0 && record.cores.why[0])
        out("left out                 one core to another: %s\n", record.cores.why);
}

void print_latency_compare(std::FILE *f, const Record &a, const Record &b)
{
    LatencyLine la[LATENCY_LINES], lb[LATENCY_LINES];
    latency_numbers(a, la);
    latency_numbers(b, lb);
    std::fprintf(f, "\n%-24s %12s %12s %8s %10s %10s   %s\n", "latency numbers", "A ns", "B ns", "B/A", "A x L1",
                 "B x L1", "rows");
    for (int k = 0; k < LATENCY_LINES; k++) {
        char na[32] = "-", nb[32] = "-", ratio[32] = "", ta[32] = "-", tb[32] = "-";
        if (la[k].found)
            table_figure(la[k].ns, 4, na, sizeof na);
        if (lb[k].found)
            table_figure(lb[k].ns, 4, nb, sizeof nb);
        // no ratio of a figure below what a record holds as measured
        if (la[k].found && lb[k].found && la[k].ns >= MIN_FIGURE && lb[k].ns >= MIN_FIGURE)
            std::snprintf(ratio, sizeof ratio, "%.3f", lb[k].ns / la[k].ns);
        if (la[k].times_l1 >= 0)
            table_figure(la[k].times_l1, 3, ta, sizeof ta);
        if (lb[k].times_l1 >= 0)
            table_figure(lb[k].times_l1, 3, tb, sizeof tb);
        // the rows' labels, once where both records took the line from one
        char rows[80];
        if (std::strcmp(la[k].label, lb[k].label) == 0)
            std::snprintf(rows, sizeof rows, "%s", la[k].label);
        else
            std::snprintf(rows, sizeof rows, "A: %s, B: %s", la[k].label, lb[k].label);
        const char *missing = !la[k].found && !lb[k].found ? ": in neither record"
                              : !la[k].found              ? ": not in A"
                              : !lb[k].found              ? ": not in B"
                                                          : "";
        std::fprintf(f, "%-24s %12s %12s %8s %10s %10s   %s%s\n", la[k].what, na, nb, ratio, ta, tb, rows, missing);
    }
}

void print_system_clocks()
{
    out("system clocks  clock() for the system call, page faults, mmap, malloc, the mutex and the read; the "
        "steady clock for thread, fork, fsync and the token's rows, whose work leaves the process\n");
}

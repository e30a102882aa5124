// The system block: its kernels' end values, what its rows leave behind
// (nothing, also when the run is cut short), the line of a call that
// fails and the run that goes on, and the latency numbers from a record.
#include "child.h"

#include "../bench/bandwidth.h"
#include "../bench/cost_table.h"
#include "../bench/costs.h"
#include "../bench/topology.h"
#include "../bench/system.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#if !defined(_WIN32)
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

// The system rows of the cost table: this system's, or (elsewhere) the
// rows of another system's calls.
struct SystemKernel {
    const char *label, *name;
    KernelFn kernel;
};
std::vector<SystemKernel> system_kernels(bool elsewhere = false)
{
    std::vector<SystemKernel> r;
#define SYSTEM_KERNEL(label, kernel, block, unit, rows, check)                                     \
    if (std::strcmp(#rows, "system_row") == 0 && system_row_elsewhere(#kernel) == elsewhere) \
        r.push_back({label, #kernel, kernel});
    COSTS(SYSTEM_KERNEL)
#undef SYSTEM_KERNEL
    return r;
}

#if !defined(_WIN32)
// A fresh directory of its own for a child's temporary files.
std::string fresh_dir()
{
    const char *base = std::getenv("TMPDIR");
    std::string t = std::string(base && base[0] ? base : "/tmp") + "/opbench-test-XXXXXX";
    std::vector<char> path(t.begin(), t.end());
    path.push_back(0);
    return mkdtemp(path.data()) ? std::string(path.data()) : std::string();
}

int entries(const std::string &dir)
{
    DIR *d = opendir(dir.c_str());
    if (!d)
        return -1;
    int n = 0;
    while (dirent *e = readdir(d))
        n += std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0;
    closedir(d);
    return n;
}

int open_fds()
{
    int n = 0;
    for (int fd = 0; fd < 1024; fd++)
        n += fcntl(fd, F_GETFD) != -1;
    return n;
}

int lines_of(const char *path)
{
    std::FILE *f = std::fopen(path, "r");
    if (!f)
        return -1;
    int n = 0;
    for (int c; (c = std::fgetc(f)) != EOF;)
        n += c == '\n';
    std::fclose(f);
    return n;
}
#endif

}  // namespace

// Each kernel counts its iterations, or where the system lacks the call
// returns -1 and says what it lacks; on Linux every one runs.
TEST(SystemKernels, CountTheirIterationsOrSayWhatIsMissing)
{
    std::vector<SystemKernel> kernels = system_kernels();
    ASSERT_GE(kernels.size(), 11u);
    for (const SystemKernel &k : kernels)
        for (std::uint64_t n : {1ull, 3ull}) {
            char why[160] = "";
            bool ready = system_prepare(k.name, why, sizeof why);
            (void)ready;  // what a failure on Linux adds to its message
            cost_end = {};
            double t = k.kernel(n);
            if (t >= 0) {
                EXPECT_EQ(cost_end.i, n) << k.name;
            } else {
                EXPECT_EQ(t, -1) << k.name;
                EXPECT_STRNE(system_failure(), "") << k.name;
#if defined(__linux__)
                // a system that gives no huge pages (qemu's smaps says none)
                if (std::strncmp(system_failure(), NO_HUGE_PAGES, std::strlen(NO_HUGE_PAGES)) != 0)
                    ADD_FAILURE() << k.name << " failed on Linux: " << system_failure() << (ready ? "" : why);
#endif
            }
        }
    system_cleanup();
}

// Each system times a system call of its own, and the other system's row
// is left out without a line: no row, nothing named under the latency
// numbers, and its stand-in never run.
TEST(SystemRows, AnotherSystemsCallIsLeftOutWithoutALine)
{
    std::vector<SystemKernel> elsewhere = system_kernels(true);
    ASSERT_EQ(elsewhere.size(), 1u);
    EXPECT_EQ(std::string(elsewhere[0].label).rfind("syscall ", 0), 0u) << elsewhere[0].label;
    static Plan plan;
    static Record record;
    const LeftOut *left;
    int before = system_left_out(&left);
    plan_system_row(&plan, &record, "system", elsewhere[0].label, elsewhere[0].name, "op", elsewhere[0].kernel);
    EXPECT_EQ(record.n_rows, 0);
    EXPECT_EQ(system_left_out(&left), before);
    // this system's own call row is a row of the table
    int own = 0;
    for (const SystemKernel &k : system_kernels())
        own += std::strncmp(k.label, "syscall ", 8) == 0;
    EXPECT_EQ(own, 1);
}

#if !defined(_WIN32)

// After every row has run twice under a small limit of open files, its
// clean-up leaves what there was before: no descriptor, no child, no
// thread, no file, and no mapping more than after the first run.
TEST(SystemResources, NothingLeftBehindUnderASmallLimitOfFiles)
{
    std::string dir = fresh_dir();
    ASSERT_NE(dir, "");
    ChildResult r = run_child([&dir] {
        setenv("TMPDIR", dir.c_str(), 1);
        int fds = open_fds(), tasks = entries("/proc/self/task");  // an emulator may have threads of its own
        // room for what the rows hold at once and no more: two files, three
        // pipes, a connection's two ends and its listener
        struct rlimit few = {static_cast<rlim_t>(fds + 11), static_cast<rlim_t>(fds + 11)};
        if (setrlimit(RLIMIT_NOFILE, &few) != 0)
            std::printf("setrlimit: %s\n", std::strerror(errno));
        // every row, the threaded ones too (but where this process has
        // fewer processors than they pin to), twice
        auto run_all = [](std::uint64_t n) {
            for (const SystemKernel &k : system_kernels()) {
                char why[160];
                if (!system_prepare(k.name, why, sizeof why))
                    std::printf("%s: %s\n", k.name, why);
                else if (k.kernel(n) < 0 &&
                         std::strncmp(system_failure(), NO_HUGE_PAGES, std::strlen(NO_HUGE_PAGES)) != 0)
                    std::printf("%s: %s\n", k.name, system_failure());
            }
            for (int k = 0; k < SYSTEM_THREADED_ROWS; k++) {
                double (*run)(std::uint64_t);
                const char *label = system_threaded(k, &run);
                if (run(n) < 0 && std::strncmp(system_failure(), "one processor usable", 20) != 0 &&
                    std::strncmp(system_failure(), "the processors this process may use", 35) != 0)
                    std::printf("%s: %s\n", label, system_failure());
            }
        };
        run_all(1);
        // AddressSanitizer's allocator maps fresh memory while it holds
        // freed blocks back, so there the mappings are not counted
#if defined(__SANITIZE_ADDRESS__)
        int maps = -1;
#else
        int maps = lines_of("/proc/self/maps");
#endif
        run_all(2);
        if (maps >= 0 && lines_of("/proc/self/maps") > maps)
            std::printf("mappings: %d after the second run, %d after the first\n", lines_of("/proc/self/maps"), maps);
        system_cleanup();
        if (open_fds() != fds)
            std::printf("descriptors: %d open, %d before\n", open_fds(), fds);
        if (waitpid(-1, nullptr, WNOHANG) != -1 || errno != ECHILD)
            std::printf("a child is left\n");
        if (entries("/proc/self/task") > tasks)
            std::printf("threads: %d, %d before\n", entries("/proc/self/task"), tasks);
        if (entries(dir) != 0)
            std::printf("files left in the directory: %d\n", entries(dir));
    });
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(entries(dir), 0);
    rmdir(dir.c_str());
}

// A run cut short by SIGINT or SIGTERM removes its files and ends by that
// signal, as it would have without them.
TEST(SystemResources, AnInterruptedRunLeavesNoFile)
{
    for (int sig : {SIGINT, SIGTERM}) {
        std::string dir = fresh_dir();
        ASSERT_NE(dir, "");
        ChildResult r = run_child([&dir, sig] {
            setenv("TMPDIR", dir.c_str(), 1);
            char why[160];
            if (!system_files(why, sizeof why))
                std::printf("no files: %s\n", why);
            std::printf("%d files\n", entries(dir));
            std::fflush(stdout);
            std::raise(sig);
        });
        EXPECT_EQ(r.out, "2 files\n") << "signal " << sig;
        EXPECT_EQ(r.status, 128 + sig) << "signal " << sig;
        EXPECT_EQ(entries(dir), 0) << "signal " << sig;
        rmdir(dir.c_str());
    }
}

namespace {

// A stand-in kernel of a scripted time: a quarter of a second per
// iteration, so that its search ends at once.
double quarter_second(std::uint64_t n)
{
    cost_end.i = n;
    return 0.25 * static_cast<double>(n);
}

double refused_fork(std::uint64_t)
{
    return system_fail("fork", EAGAIN);
}

double refused_socket(std::uint64_t)
{
    return system_fail("socket", EMFILE);
}

struct Refusal {
    const char *what;
    const char *label, *name;
    KernelFn kernel;
    void (*set_up)(const std::string &dir);
    const char *line;  // what its line must say
};

}  // namespace

// A row whose call fails gets one line naming the call and its error, is
// left out of the record and named under the table, and the next row is
// planned as ever.
TEST(SystemRows, AFailingCallLeavesItsRowOutAndTheRunGoesOn)
{
    const Refusal cases[] = {
        {"an unwritable temporary directory", "write+fsync 4 KiB", "op_fsync", op_fsync,
         [](const std::string &dir) {
             // a file where the directory should be: no one may make files in it
             std::string file = dir + "/file";
             std::fclose(std::fopen(file.c_str(), "w"));
             setenv("TMPDIR", file.c_str(), 1);
         },
         "opbench: write+fsync 4 KiB left out: mkstemp in "},
        {"no descriptor left for a file", "read 1 MiB cached", "op_read_cached", op_read_cached,
         [](const std::string &dir) {
             setenv("TMPDIR", dir.c_str(), 1);
             // every descriptor below the limit taken
             int top = 0;
             for (int fd = 0; fd < 1024; fd++)
                 if (fcntl(fd, F_GETFD) != -1)
                     top = fd;
             struct rlimit none = {static_cast<rlim_t>(top + 1), static_cast<rlim_t>(top + 1)};
             setrlimit(RLIMIT_NOFILE, &none);
             while (open("/dev/null", O_RDONLY) >= 0) {
             }
         },
         "opbench: read 1 MiB cached left out: mkstemp in "},
        {"a refused fork", "fork+_exit+wait", "op_fork", refused_fork, nullptr,
         "opbench: fork+_exit+wait left out: fork: Resource temporarily unavailable\n"},
        {"a refused socket", "TCP round trip", "op_tcp", refused_socket, nullptr,
         "opbench: TCP round trip left out: socket: Too many open files\n"},
    };
    for (const Refusal &c : cases) {
        std::string dir = fresh_dir();
        ASSERT_NE(dir, "");
        ChildResult r = run_child([&c, &dir] {
            if (c.set_up)
                c.set_up(dir);
            static Plan plan;
            static Record record;
            plan_system_row(&plan, &record, "system", c.label, c.name, "op", c.kernel);
            plan_system_row(&plan, &record, "system", "next", "next", "op", quarter_second);
            std::printf("%d rows: %s\n", record.n_rows, record.n_rows > 0 ? record.rows[0].label : "");
            const LeftOut *left;
            int n = system_left_out(&left);
            std::printf("%d left out: %s\n", n, n > 0 ? left[0].label : "");
            system_cleanup();
        });
        EXPECT_EQ(r.status, 0) << c.what;
        EXPECT_EQ(r.out, std::string("1 rows: next\n1 left out: ") + c.label + "\n") << c.what;
        EXPECT_EQ(r.err.rfind(c.line, 0), 0u) << c.what << ": " << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.what << ": " << r.err;
        std::remove((dir + "/file").c_str());
        EXPECT_EQ(entries(dir), 0) << c.what;
        rmdir(dir.c_str());
    }
}

// The real refusal where the system enforces it: fork under a limit of
// one process for a user the limit binds. Root is not bound, so a child
// of root's becomes the unprivileged user 65534 first (nobody, who runs
// no other process here: its one process is the child itself).
TEST(SystemRows, ForkRefusedUnderALimitOfProcesses)
{
    ChildResult r = run_child([] {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) {
            std::printf("no user\n");
            return;
        }
        struct rlimit one = {1, 1};
        setrlimit(RLIMIT_NPROC, &one);
        static Plan plan;
        static Record record;
        plan_system_row(&plan, &record, "system", "fork+_exit+wait", "op_fork", "op", op_fork);
        std::printf("%d rows\n", record.n_rows);
    });
    if (r.out == "no user\n")
        GTEST_SKIP() << "root could not become an unprivileged user, whom RLIMIT_NPROC binds";
    EXPECT_EQ(r.out, "0 rows\n");
    EXPECT_EQ(r.err.rfind("opbench: fork+_exit+wait left out: fork: ", 0), 0u) << r.err;
}

#endif

namespace {

void add_row(Record *r, const char *label, double ns)
{
    Row &row = r->rows[r->n_rows++];
    name_row(&row, label, "k", "op");
    row.best_ns = ns;
    row.median_ns = ns * 1.01;
}

void add_cache(Caches *c, int level, const char *type, long long bytes)
{
    Cache &k = c->cache[c->n++];
    k.level = level;
    std::snprintf(k.type, sizeof k.type, "%s", type);
    k.bytes = bytes;
}

}  // namespace

// Every line from its row by label, its multiple of the L1 hit's; a row
// the record lacks is said so, and no multiple is made of it or, where the
// L1 hit is missing, of anything.
TEST(LatencyNumbers, EachLineFromItsRow)
{
    static Record r;
    r = {};
    add_cache(&r.context.caches, 1, "instruction", 32 << 10);
    add_cache(&r.context.caches, 1, "data", 48 << 10);
    add_cache(&r.context.caches, 2, "unified", 1 << 20);
    add_cache(&r.context.caches, 3, "unified", 32 << 20);
    add_row(&r, "load 16 KiB", 0.8);
    add_row(&r, "load 512 KiB", 3.2);
    add_row(&r, "load 16 MiB", 12);
    add_row(&r, "load 32 KiB", 99);  // not half of a cache: no line's
    add_row(&r, "mispredict", 2);
    add_row(&r, "load in windows", 80);
    add_row(&r, "syscall getppid", 160);
    add_row(&r, "page fault 4 KiB", 400);
    add_row(&r, "mutex lock+unlock", 4);
    add_row(&r, "write+fsync 4 KiB", 800000);
    add_row(&r, "neither", 150);  // no "same L3" group: the next the line names
    add_row(&r, "read 256 MiB", 0.0125);  // per byte: 13107.2 ns for the MiB
    add_row(&r, "read 1 MiB", 0.001);    // from a cache: not the line's
    add_row(&r, "copy 2 MiB", 0.02);     // per byte copied, its 1 MiB half: 20971.52 ns
    LatencyLine lines[LATENCY_LINES];
    ASSERT_EQ(latency_numbers(r, lines), LATENCY_LINES);
    const struct {
        const char *what, *label;
        double ns, times;
    } want[LATENCY_LINES] = {
        {"L1 hit", "load 16 KiB", 0.8, 1},
        {"branch mispredict", "mispredict", 2, 2.5},
        {"L2 hit", "load 512 KiB", 3.2, 4},
        {"L3 hit", "load 16 MiB", 12, 15},
        {"uncontended mutex", "mutex lock+unlock", 4, 5},
        {"one core to another", "neither", 150, 187.5},
        {"main memory", "load in windows", 80, 100},
        {"system call", "syscall getppid", 160, 200},
        {"context switch + pipe", "switch, 1 processor", -1, -1},
        {"page fault", "page fault 4 KiB", 400, 500},
        {"read 1 MiB sequentially", "read 256 MiB", 0.0125 * 1048576, 0.0125 * 1048576 / 0.8},
        {"memcpy 1 MiB", "copy 2 MiB", 0.02 * 1048576, 0.02 * 1048576 / 0.8},
        {"loopback round trip", "TCP round trip", -1, -1},
        {"4 KiB fsync", "write+fsync 4 KiB", 800000, 1e6},
    };
    for (int k = 0; k < LATENCY_LINES; k++) {
        EXPECT_STREQ(lines[k].what, want[k].what);
        EXPECT_STREQ(lines[k].label, want[k].label) << want[k].what;
        EXPECT_EQ(lines[k].found, want[k].ns >= 0) << want[k].what;
        if (want[k].ns >= 0) {
            EXPECT_DOUBLE_EQ(lines[k].ns, want[k].ns) << want[k].what;
        }
        EXPECT_NEAR(lines[k].times_l1, want[k].times, 1e-9 * std::abs(want[k].times)) << want[k].what;
    }
    char text[160];
    EXPECT_STREQ(latency_text(lines[7], text, sizeof text),
                 "system call                       160          200   syscall getppid");
    EXPECT_STREQ(latency_text(lines[8], text, sizeof text),
                 "context switch + pipe               -            -   switch, 1 processor: not in this run");

    // other caches, other sets; no L1 row, no multiples
    r.context.caches = {};
    add_cache(&r.context.caches, 1, "data", 32 << 10);
    add_cache(&r.context.caches, 2, "unified", 2 << 20);
    latency_numbers(r, lines);
    EXPECT_STREQ(lines[0].label, "load 16 KiB");
    EXPECT_STREQ(lines[2].label, "load 1 MiB");
    EXPECT_STREQ(lines[3].label, "load 16 MiB");  // no L3 named: the default
    EXPECT_FALSE(lines[2].found);
    // a difference row below zero is still its line's figure, of no multiple
    r.rows[4].best_ns = -0.5;
    latency_numbers(r, lines);
    EXPECT_TRUE(lines[1].found);
    EXPECT_EQ(lines[1].ns, -0.5);
    EXPECT_EQ(lines[1].times_l1, -1);
    r.rows[0].label[0] = 0;
    latency_numbers(r, lines);
    for (const LatencyLine &l : lines)
        EXPECT_EQ(l.times_l1, -1) << l.what;
    EXPECT_STREQ(latency_text(lines[7], text, sizeof text),
                 "system call                       160            -   syscall getppid");
}

// Every row another block's line names is a row the merged table makes:
// a cost-table row's own label, a two-thread row of the system block, a
// core group, a chase row or a bandwidth row of one of its working sets.
// A label guessed for a row the table does not make ("core to core")
// would leave its line empty in every run.
TEST(LatencyNumbers, EveryRowNamedIsOneTheTableMakes)
{
    std::vector<std::string> made = {"mispredict", "miss, loaded", "load per page", "load in windows"};
#define MADE_LABEL(label, kernel, block, unit, rows, check) made.push_back(label);
    COSTS(MADE_LABEL)
#undef MADE_LABEL
    for (int k = 0; k < SYSTEM_THREADED_ROWS; k++) {
        double (*run)(std::uint64_t);
        made.push_back(system_threaded(k, &run));
    }
    for (int s = 0; s < N_SHARES; s++)
        made.push_back(share_name(static_cast<PairShare>(s)));
    char size[16];
    for (std::size_t bytes = CHASE_SMALLEST; bytes <= CHASE_LARGEST; bytes *= 2)
        made.push_back(std::string("load ") + size_text(static_cast<long long>(bytes), size, sizeof size));
#define STREAM_LABELS(label, kernel, block, unit, rows, check)                                                  \
    if (std::strcmp(unit, "byte") == 0)                                                                          \
        for (std::size_t bytes = STREAM_SMALLEST; bytes <= STREAM_LARGEST; bytes *= 2)                          \
            made.push_back(std::string(label) + " " + size_text(static_cast<long long>(bytes), size, sizeof size));
    COSTS(STREAM_LABELS)
#undef STREAM_LABELS
    const char *named[LATENCY_LINES * LATENCY_LABELS];
    int n = latency_row_labels(named, LATENCY_LINES * LATENCY_LABELS);
    EXPECT_GE(n, LATENCY_LINES - 3);  // every line but the three cache hits names one at least
    for (int k = 0; k < n; k++)
        EXPECT_NE(std::find(made.begin(), made.end(), named[k]), made.end()) << named[k];
    // the cache hits' rows: chase sets, whatever the caches
    static Record r;
    r = {};
    LatencyLine lines[LATENCY_LINES];
    latency_numbers(r, lines);
    for (int k = 0; k < LATENCY_LINES; k++)
        EXPECT_NE(std::find(made.begin(), made.end(), lines[k].label), made.end()) << lines[k].what;
}

// The system call line takes either system's row, so that a record of
// Linux and one of Windows compare, and names this system's where the
// record has neither.
TEST(LatencyNumbers, SystemCallFromEitherSystemsRow)
{
#if defined(_WIN32)
    const char *own = "syscall NtTestAlert", *other = "syscall getppid";
#else
    const char *own = "syscall getppid", *other = "syscall NtTestAlert";
#endif
    static Record r;
    r = {};
    LatencyLine lines[LATENCY_LINES];
    latency_numbers(r, lines);
    const int call = 7;
    ASSERT_STREQ(lines[call].what, "system call");
    EXPECT_FALSE(lines[call].found);
    EXPECT_STREQ(lines[call].label, own);
    add_row(&r, other, 12000);
    latency_numbers(r, lines);
    EXPECT_TRUE(lines[call].found);
    EXPECT_STREQ(lines[call].label, other);
    EXPECT_EQ(lines[call].ns, 12000);
}

// Two machines' tables side by side: each line's figures in A and B, B/A
// where both have it, and which record lacks a line.
TEST(LatencyNumbers, SideBySideInACompare)
{
    static Record a, b;
    a = {};
    b = {};
    add_row(&a, "load 16 KiB", 1);
    add_row(&b, "load 16 KiB", 0.5);
    add_row(&a, "syscall getppid", 100);
    add_row(&b, "syscall getppid", 150);
    add_row(&a, "mispredict", 3);
    add_row(&b, "TCP round trip", 20000);
    std::FILE *f = scratch_file();
    ASSERT_NE(f, nullptr);
    print_latency_compare(f, a, b);
    std::rewind(f);
    std::string text;
    for (int c; (c = std::fgetc(f)) != EOF;)
        text += static_cast<char>(c);
    std::fclose(f);
    std::vector<std::string> lines = split_lines(text);
    auto line_of = [&](const char *what) {
        for (const std::string &l : lines)
            if (l.rfind(what, 0) == 0)
                return l;
        return std::string();
    };
    EXPECT_EQ(line_of("L1 hit"), "L1 hit                              1          0.5    0.500          1          1   load 16 KiB");
    EXPECT_EQ(line_of("system call"),
              "system call                       100          150    1.500        100        300   syscall getppid");
    EXPECT_EQ(line_of("branch mispredict"),
              "branch mispredict                   3            -                   3          -   mispredict: not in B");
    EXPECT_EQ(line_of("loopback round trip"),
              "loopback round trip                 -        20000                   -      40000   TCP round trip: not in A");
    EXPECT_EQ(line_of("4 KiB fsync"),
              "4 KiB fsync                         -            -                   -          -   write+fsync 4 KiB: in neither record");
}

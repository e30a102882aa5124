// One core to another: the topology read from fixture sysfs trees, the
// matrix measured by a scripted pair runner (no test here depends on this
// machine's processors or speed), its groups and the block that prints it,
// and the ping-pong's own end values.
#include "../bench/cores.h"
#include "../bench/costs.h"
#include "../bench/rows.h"
#include "../bench/topology.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// A sysfs tree in a temporary directory of this process's own.
struct Tree {
    std::filesystem::path root;
    explicit Tree(const char *name)
    {
        static const std::string stamp =
            std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
        root = std::filesystem::temp_directory_path() / (std::string(name) + "." + stamp);
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root);
    }
    ~Tree() { std::filesystem::remove_all(root); }
    void file(const std::string &path, const std::string &text)
    {
        std::filesystem::path p = root / path;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << text << "\n";
    }
    // cpu's hardware threads and, at cache index index, its L3's processors
    void cpu(int cpu, const char *siblings, const char *l3, int index = 3, bool core_cpus = false)
    {
        std::string dir = "sys/devices/system/cpu/cpu" + std::to_string(cpu);
        if (siblings)
            file(dir + (core_cpus ? "/topology/core_cpus_list" : "/topology/thread_siblings_list"), siblings);
        for (int k = 0; k < index; k++)
            file(dir + "/cache/index" + std::to_string(k) + "/level", k < 2 ? "1" : "2");
        if (l3) {
            file(dir + "/cache/index" + std::to_string(index) + "/level", "3");
            file(dir + "/cache/index" + std::to_string(index) + "/shared_cpu_list", l3);
        }
    }
};

}  // namespace

// Each machine: its processors as the mask gives them, and what each pair
// of them shares.
TEST(Topology, FromSysfsTrees)
{
    struct Pair {
        int a, b;  // places in the mask's list
        PairShare share;
    };
    struct Case {
        const char *name;
        void (*lay)(Tree &);
        std::vector<int> cpus;
        std::vector<Pair> pairs;
        const char *text;
    };
    const std::vector<Case> cases = {
        {"two cores, one L3",
         [](Tree &t) {
             t.cpu(0, "0", "0-1");
             t.cpu(1, "1", "0-1");
         },
         {0, 1},
         {{0, 1, SHARE_L3}},
         "sysfs: 2 logical processors on 2 cores, 1 L3"},
        // Linux numbers the second threads after all the first ones
        {"SMT pairs",
         [](Tree &t) {
             for (int c = 0; c < 4; c++)
                 t.cpu(c, c % 2 ? "1,3" : "0,2", "0-3");
         },
         {0, 1, 2, 3},
         {{0, 2, SHARE_CORE}, {1, 3, SHARE_CORE}, {0, 1, SHARE_L3}, {2, 3, SHARE_L3}},
         "sysfs: 4 logical processors on 2 cores, 1 L3"},
        {"two L3 groups",
         [](Tree &t) {
             for (int c = 0; c < 4; c++)
                 t.cpu(c, std::to_string(c).c_str(), c < 2 ? "0-1" : "2-3");
         },
         {0, 1, 2, 3},
         {{0, 1, SHARE_L3}, {2, 3, SHARE_L3}, {0, 2, SHARE_NEITHER}, {1, 3, SHARE_NEITHER}},
         "sysfs: 4 logical processors on 4 cores, 2 L3s"},
        // a mask of 1, 3 and 6 on an 8-processor machine: the ids are the
        // system's (the lowest of each set), whether or not that
        // processor is in the mask
        {"processors missing from the mask",
         [](Tree &t) {
             for (int c = 0; c < 8; c++)
                 t.cpu(c, c < 4 ? (c % 2 ? "1,3" : "0,2") : (c % 2 ? "5,7" : "4,6"), c < 4 ? "0-3" : "4-7");
         },
         {1, 3, 6},
         {{0, 1, SHARE_CORE}, {0, 2, SHARE_NEITHER}, {1, 2, SHARE_NEITHER}},
         "sysfs: 3 logical processors on 2 cores, 2 L3s"},
        // newer kernels' name for the hardware threads, and an L3 after
        // four other caches
        {"core_cpus_list, L3 at index 4",
         [](Tree &t) {
             t.cpu(0, "0-1", "0-1", 4, true);
             t.cpu(1, "0-1", "0-1", 4, true);
         },
         {0, 1},
         {{0, 1, SHARE_CORE}},
         "sysfs: 2 logical processors on 1 core, 1 L3"},
        // cores but no L3 (a small Arm core's caches end at L2): another
        // core is not known to be near or far
        {"no L3",
         [](Tree &t) {
             t.cpu(0, "0", nullptr);
             t.cpu(1, "1", nullptr);
         },
         {0, 1},
         {{0, 1, SHARE_UNKNOWN}},
         "sysfs: 2 logical processors on 2 cores, L3 not reported"},
        {"nothing reported", [](Tree &) {}, {0, 1}, {{0, 1, SHARE_UNKNOWN}}, "not reported by this system"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Tree tree("cores_topology");
        c.lay(tree);
        Topology t;
        bool found = sysfs_topology(tree.root.string().c_str(), c.cpus.data(), static_cast<int>(c.cpus.size()), &t);
        EXPECT_EQ(found, std::strcmp(c.text, "not reported by this system") != 0);
        ASSERT_EQ(t.n, static_cast<int>(c.cpus.size()));
        for (const Pair &p : c.pairs) {
            EXPECT_EQ(pair_share(t, p.a, p.b), p.share) << p.a << "-" << p.b;
            EXPECT_EQ(pair_share(t, p.b, p.a), p.share) << p.b << "-" << p.a;
        }
        char text[128];
        EXPECT_STREQ(topology_text(t, text, sizeof text), c.text);
    }
}

// This system's own answer, whatever it reports: each id is the lowest
// processor of a set that holds the processor, so never above it, and a
// processor shares its core and its L3 with itself.
TEST(Topology, OfThisSystemHoldsTogether)
{
    int cpus[MAX_THREADS];
    int n = usable_processors(cpus, MAX_THREADS);
    Topology t;
    if (!read_topology(cpus, n, &t)) {
        EXPECT_STREQ(t.source, "");
        char text[64];
        EXPECT_STREQ(topology_text(t, text, sizeof text), "not reported by this system");
        return;
    }
    EXPECT_TRUE(std::strcmp(t.source, "sysfs") == 0 || std::strcmp(t.source, "Windows") == 0) << t.source;
    ASSERT_EQ(t.n, n);
    for (int k = 0; k < t.n; k++) {
        SCOPED_TRACE(t.cpu[k]);
        EXPECT_LE(t.core[k], t.cpu[k]);
        EXPECT_LE(t.l3[k], t.cpu[k]);
        if (t.core[k] >= 0) {
            EXPECT_EQ(pair_share(t, k, k), SHARE_CORE);
        }
        for (int j = 0; j < t.n; j++)
            EXPECT_EQ(pair_share(t, k, j), pair_share(t, j, k));
    }
}

TEST(Matrix, ProcessorsAndPairs)
{
    // up to MATRIX_MOST, all of them; past it, evenly spaced
    int usable[MAX_THREADS], chosen[MATRIX_MOST];
    for (int k = 0; k < MAX_THREADS; k++)
        usable[k] = 2 * k;
    EXPECT_EQ(matrix_processors(usable, 5, chosen), 5);
    EXPECT_EQ(chosen[4], 8);
    EXPECT_EQ(matrix_processors(usable, 64, chosen), MATRIX_MOST);
    for (int k = 0; k < MATRIX_MOST; k++)
        EXPECT_EQ(chosen[k], 4 * k);
    EXPECT_EQ(matrix_processors(usable, 0, chosen), 0);
    // every pair a < b once, in order
    for (int n : {2, 3, 7}) {
        std::vector<std::pair<int, int>> seen;
        for (int p = 0; p < n * (n - 1) / 2; p++) {
            int a, b;
            pair_places(n, p, &a, &b);
            ASSERT_LT(a, b);
            ASSERT_LT(b, n);
            seen.push_back({a, b});
        }
        for (std::size_t k = 1; k < seen.size(); k++)
            EXPECT_LT(seen[k - 1], seen[k]);
    }
}

namespace {

// A scripted machine: each pair's round trip in ns (one way is half), and
// runs that the script disturbs, refuses or fails.
struct Script {
    double one_way_ns[8][8];
    int cpu_place[64];       // processor number to place in one_way_ns
    int disturb_every = 0;   // every k-th run of the whole matrix is 3 times as long (0: none)
    double scale = 1;        // every pair that many times as far
    bool refuse_pin = false; // every thread "could not be pinned"
    int runs = 0;
    std::vector<std::uint64_t> counts;  // the count of every run
    // where not null, what a run of processors a and b met, as their
    // workers' counters and the steal say (set after the undisturbed ones)
    void (*met)(Script *, int a, int b, double seconds, PairCounts *) = nullptr;
};

double scripted(void *ctx, int a, int b, std::uint64_t n, bool *pinned, PairCounts *counts, char *why,
                std::size_t size)
{
    Script *s = static_cast<Script *>(ctx);
    s->runs++;
    s->counts.push_back(n);
    *pinned = !s->refuse_pin;
    if (s->refuse_pin)
        std::snprintf(why, size, "pthread_setaffinity_np (processor %d): Invalid argument", a);
    double seconds = 2.0 * double(n) * s->one_way_ns[s->cpu_place[a]][s->cpu_place[b]] * 1e-9;
    if (s->disturb_every && s->runs % s->disturb_every == 0)
        seconds *= 3;
    seconds *= s->scale;
    // an undisturbed run: each side spun all the time, never switched out
    for (ThreadTimes &t : counts->side)
        t = {seconds, 0};
    counts->steal = 0;
    if (s->met)
        s->met(s, a, b, seconds, counts);
    return seconds;
}

// A 4-processor machine, two cores of two threads (0,2 and 1,3), one L3:
// threads of one core 10 ns apart, cores 40 and 44 ns.
Script smt_machine()
{
    Script s{};
    const double ns[4][4] = {{0, 40, 10, 44}, {40, 0, 44, 10}, {10, 44, 0, 40}, {44, 10, 40, 0}};
    for (int a = 0; a < 4; a++)
        for (int b = 0; b < 4; b++)
            s.one_way_ns[a][b] = ns[a][b];
    for (int k = 0; k < 4; k++)
        s.cpu_place[k] = k;
    return s;
}

Topology smt_topology()
{
    Topology t{};
    t.n = 4;
    const int core[4] = {0, 1, 0, 1};
    for (int k = 0; k < 4; k++) {
        t.cpu[k] = k;
        t.core[k] = core[k];
        t.l3[k] = 0;
    }
    std::snprintf(t.source, sizeof t.source, "sysfs");
    return t;
}

}  // namespace

// The pairs' figures from their runs, their groups' medians, and the rows
// and lines that show them.
TEST(Matrix, MeasuredAndGrouped)
{
    Script s = smt_machine();
    const int cpus[4] = {0, 1, 2, 3};
    static CoreMatrix m;
    static Row pairs[MAX_PAIRS];
    measure_matrix(cpus, 4, 4, 2.0, scripted, &s, PAIR_BUDGET, &m, pairs);
    ASSERT_EQ(m.n, 4);
    EXPECT_EQ(m.pairs, 6);
    EXPECT_EQ(m.measured, 6);
    EXPECT_EQ(m.pinned, 1);
    for (int a = 0; a < 4; a++)
        for (int b = 0; b < 4; b++) {
            EXPECT_NEAR(m.best_ns[a][b], s.one_way_ns[a][b], 1e-3) << a << "-" << b;
            EXPECT_NEAR(m.median_ns[a][b], s.one_way_ns[a][b], 1e-3) << a << "-" << b;
        }
    // each pair's count is the first power of two whose run lasts
    // PAIR_SECONDS: 2^16 round trips at 40 ns one way (5.2 ms)
    EXPECT_EQ(pairs[0].count, 65536u);
    EXPECT_STREQ(pairs[0].label, "cpu 0-1");
    EXPECT_NEAR(pairs[0].best_cycles, 80, 1e-6);  // 40 ns at 2 GHz
    EXPECT_EQ(pairs[0].runs, RUNS);
    EXPECT_EQ(pairs[0].marks, 0u);

    Topology t = smt_topology();
    PairGroup groups[N_SHARES];
    group_pairs(m, t, pairs, groups);
    EXPECT_EQ(groups[SHARE_CORE].pairs, 2);
    EXPECT_EQ(groups[SHARE_L3].pairs, 4);
    EXPECT_EQ(groups[SHARE_NEITHER].pairs, 0);
    EXPECT_EQ(groups[SHARE_UNKNOWN].pairs, 0);
    EXPECT_DOUBLE_EQ(groups[SHARE_L3].lowest_ns, 40);
    EXPECT_DOUBLE_EQ(groups[SHARE_L3].highest_ns, 44);

    Row rows[N_SHARES];
    int n = group_rows(m, groups, pairs, rows, N_SHARES);
    ASSERT_EQ(n, 2);
    EXPECT_STREQ(rows[0].label, "same core");
    EXPECT_NEAR(rows[0].best_ns, 10, 1e-9);
    EXPECT_STREQ(rows[1].label, "same L3");
    // of 40, 40, 44, 44 the lower middle one
    EXPECT_NEAR(rows[1].best_ns, 40, 1e-9);
    EXPECT_STREQ(rows[1].unit, "handoff");
    EXPECT_STREQ(rows[1].kernel, "op_pingpong");
    EXPECT_EQ(group_rows(m, groups, pairs, rows, 1), 1) << "no more rows than room";

    std::snprintf(m.topology, sizeof m.topology, "sysfs: 4 logical processors on 2 cores, 1 L3");
    static char text[16384];
    std::string out = cores_text(m, groups, rows, n, text, sizeof text);
    EXPECT_NE(out.find("processors     0-3, every pair of them\n"), std::string::npos) << out;
    EXPECT_NE(out.find("topology       sysfs: 4 logical processors on 2 cores, 1 L3\n"), std::string::npos) << out;
    EXPECT_NE(out.find("pinning        each thread held the processor it was pinned to\n"), std::string::npos) << out;
    EXPECT_NE(out.find("same core"), std::string::npos) << out;
    EXPECT_NE(out.find("2 pairs, 10.0 to 10.0 ns; median cpu 0-2"), std::string::npos) << out;
    EXPECT_NE(out.find("4 pairs, 40.0 to 44.0 ns; median cpu 2-3"), std::string::npos) << out;
    // the matrix: a header of processors, a line each, "-" on the diagonal
    EXPECT_NE(out.find("ns         0     1     2     3\n"
                       "0          -  40.0  10.0  44.0\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("pairs          "), std::string::npos) << "every pair was measured";
}

// What the runs meet: a disturbed run, a refused pinning, the budget, a
// mask of one processor or none.
TEST(Matrix, DisturbedRefusedBoundedSkipped)
{
    const int cpus[4] = {0, 1, 2, 3};
    static CoreMatrix m;
    static Row pairs[MAX_PAIRS];
    static char text[16384];
    PairGroup groups[N_SHARES] = {};
    {
        SCOPED_TRACE("a disturbed run is run again and kept out");
        Script s = smt_machine();
        s.disturb_every = 12;  // the first pair's third kept run, after its nine of the search
        measure_matrix(cpus, 4, 4, 2.0, scripted, &s, PAIR_BUDGET, &m, pairs);
        EXPECT_EQ(m.measured, 6);
        EXPECT_EQ(pairs[0].redone, 1);
        EXPECT_NEAR(pairs[0].best_ns, 40, 1e-9);
        EXPECT_NEAR(pairs[0].median_ns, 40, 1e-9) << "the disturbed run is none of the kept ones";
    }
    {
        SCOPED_TRACE("pinning refused: the rows and the block say so");
        Script s = smt_machine();
        s.refuse_pin = true;
        measure_matrix(cpus, 4, 4, 2.0, scripted, &s, PAIR_BUDGET, &m, pairs);
        EXPECT_EQ(m.pinned, 0);
        EXPECT_EQ(m.measured, 6);
        EXPECT_TRUE(pairs[0].marks & MARK_UNPINNED);
        Topology t = smt_topology();
        group_pairs(m, t, pairs, groups);
        Row rows[N_SHARES];
        int n = group_rows(m, groups, pairs, rows, N_SHARES);
        std::string out = cores_text(m, groups, rows, n, text, sizeof text);
        EXPECT_NE(out.find("pinning        ! not every thread could be pinned (pthread_setaffinity_np "
                           "(processor 0): Invalid argument): the rows marked unpinned ran where the system "
                           "put them\n"),
                  std::string::npos)
            << out;
        char line[256];
        EXPECT_NE(std::string(row_line(rows[0], line, sizeof line)).find("! unpinned"), std::string::npos) << line;
    }
    {
        SCOPED_TRACE("the budget stops the matrix, and the block says how far it got");
        Script s = smt_machine();
        // the first pair's search and runs take about 5 ms each
        measure_matrix(cpus, 4, 4, 2.0, scripted, &s, 0.04, &m, pairs);
        EXPECT_GT(m.measured, 0);
        EXPECT_LT(m.measured, 6);
        EXPECT_EQ(pairs[5].runs, 0);
        EXPECT_LT(m.best_ns[2][3], 0) << "a pair not measured";
        Topology t = smt_topology();
        group_pairs(m, t, pairs, groups);
        std::string out = cores_text(m, groups, nullptr, 0, text, sizeof text);
        EXPECT_NE(out.find("pairs          " + std::to_string(m.measured) + " of 6 measured"), std::string::npos)
            << out;
        EXPECT_NE(out.find(" ?"), std::string::npos) << out;
    }
    struct Skip {
        int n;
        const char *line;
    };
    for (const Skip &k : {Skip{1, "skipped        only logical processor 0 is usable, so there is no pair to pass a "
                                  "line between\n"},
#if defined(OPCOST_PORTABLE)
                          Skip{0, "skipped        the portable build runs its threads unpinned and reads no affinity "
                                  "mask, so it has no pair of processors to measure\n"}}) {
#else
                          Skip{0, "skipped        this system does not say which logical processors this process "
                                  "may use\n"}}) {
#endif
        SCOPED_TRACE(k.n);
        Script s = smt_machine();
        measure_matrix(cpus, k.n, k.n, 2.0, scripted, &s, PAIR_BUDGET, &m, pairs);
        EXPECT_EQ(m.n, 0);
        EXPECT_EQ(s.runs, 0) << "nothing run";
        EXPECT_STREQ(cores_text(m, groups, nullptr, 0, text, sizeof text), k.line);
    }
}

// What a pair's workers counted judges the pair as any row is judged: the
// median pair of "same L3" (cpu 2-3) meets, in each of its runs, what the
// script says; the pair, its group's row, the matrix and its legend say so
// by name, and a run that lost its core is run again where that is the rule.
// The lost core's cases are 25000 times as far (runs of half a second), so
// that a whole run lost is more than the CPU clock's ticks can hide where it
// counts in scheduler ticks (Windows).
TEST(Matrix, PairMarkedByWhatItsWorkersCounted)
{
    struct Case {
        const char *name;
        void (*met)(Script *, int, int, double, PairCounts *);
        bool lost_is_disturbed;
        double scale;
        unsigned marks;
        int redone;
        const char *mark;  // in the group row's line
        const char *legend;
    };
    // runs of 2-3 that count (the accepted search run and those after it)
    static int counted;
    const Case cases[] = {
        {"a side switched out once a run",
         [](Script *, int a, int b, double, PairCounts *c) {
             if (a == 2 && b == 3)
                 c->side[1].switches = 1;
         },
         false, 1, MARK_SWITCHES, 0, "! switched out 6 times", "* marked: cpu 2-3 switched out\n"},
        {"both sides lost their cores for one whole run",
         [](Script *, int a, int b, double s, PairCounts *c) {
             if (a == 2 && b == 3 && s >= PAIR_SECONDS && ++counted == 3)
                 c->side[0].cpu = c->side[1].cpu = 0;
         },
         false, 25000, MARK_WALL, 0, "! wall 1.20x CPU", "* marked: cpu 2-3 wall time\n"},
        {"the same, where a lost core is a disturbed run",
         [](Script *, int a, int b, double s, PairCounts *c) {
             if (a == 2 && b == 3 && s >= PAIR_SECONDS && ++counted == 3)
                 c->side[0].cpu = c->side[1].cpu = 0;
         },
         true, 25000, MARK_WALL, 1, "! wall 1.17x CPU, 1 redone", "* marked: cpu 2-3 wall time\n"},
        {"the host stole half of both processors",
         [](Script *, int a, int b, double s, PairCounts *c) {
             if (a == 2 && b == 3)
                 c->steal = s / 2;
         },
         false, 1, MARK_STEAL, 0, "! steal 50.0%", "* marked: cpu 2-3 steal\n"},
        // a system that does not tell leaves the counters unknown, never 0
        {"counters not told",
         [](Script *, int, int, double, PairCounts *c) {
             c->side[0] = c->side[1] = {-1, -1};
             c->steal = -1;
         },
         false, 1, 0, 0, nullptr, nullptr},
    };
    const int cpus[4] = {0, 1, 2, 3};
    static CoreMatrix m;
    static Row pairs[MAX_PAIRS];
    static char text[16384];
    const bool was = lost_core_is_disturbed;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Script s = smt_machine();
        s.met = c.met;
        s.scale = c.scale;
        counted = 0;
        lost_core_is_disturbed = c.lost_is_disturbed;
        measure_matrix(cpus, 4, 4, 2.0, scripted, &s, PAIR_BUDGET, &m, pairs);
        lost_core_is_disturbed = was;
        ASSERT_EQ(m.measured, 6);
        const Row &pair = pairs[5];
        ASSERT_STREQ(pair.label, "cpu 2-3");
        EXPECT_EQ(pair.marks, c.marks);
        EXPECT_EQ(pair.redone, c.redone);
        EXPECT_NEAR(pair.best_ns, 40 * c.scale, 1e-6) << "the figures are the times'";
        EXPECT_EQ(pairs[0].marks, 0u) << "the other pairs met nothing";
        if (!c.mark) {
            EXPECT_EQ(pair.switches, -1);
            EXPECT_EQ(pair.cpu_seconds, -1);
            EXPECT_EQ(pair.steal_seconds, -1);
        }

        Topology t = smt_topology();
        PairGroup groups[N_SHARES];
        group_pairs(m, t, pairs, groups);
        Row rows[N_SHARES];
        int n = group_rows(m, groups, pairs, rows, N_SHARES);
        ASSERT_EQ(n, 2);
        ASSERT_STREQ(rows[1].label, "same L3");
        EXPECT_EQ(rows[1].marks, c.marks) << "the group's row is its median pair's";
        EXPECT_EQ(groups[SHARE_L3].marked, c.marks ? 1 : 0);
        char line[256];
        std::string group = row_line(rows[1], line, sizeof line);
        std::string out = cores_text(m, groups, rows, n, text, sizeof text);
        if (c.mark) {
            EXPECT_NE(group.find(c.mark), std::string::npos) << group;
            EXPECT_NE(out.find(" ns; median cpu 2-3; 1 marked\n"), std::string::npos) << out;
            // the cell of 2-3, in both places, keeps its column
            if (c.scale == 1) {
                EXPECT_NE(out.find("\n2       10.0  44.0     - 40.0*\n"
                                   "3       44.0  10.0 40.0*     -\n"),
                          std::string::npos)
                    << out;
            }
            EXPECT_NE(out.find(c.legend), std::string::npos) << out;
        } else {
            EXPECT_EQ(group.find("!"), std::string::npos) << group;
            EXPECT_EQ(out.find("*"), std::string::npos) << out;
            EXPECT_EQ(out.find("marked"), std::string::npos) << out;
        }
    }
}

// The ping-pong itself, on two threads wherever the system runs them: the
// line ends at 2n, each side at its value after the last, its counter at n.
// A few round trips only: two threads on one processor hand the line on
// only when one is preempted.
TEST(Matrix, PingpongEndValues)
{
    struct Arg {
        std::uint64_t n;
    } arg{8};
    pingpong_reset();
    double s = run_pinned(
        2, nullptr,
        [](int k, void *a) {
            pingpong_side = k;
            op_pingpong(static_cast<Arg *>(a)->n);
        },
        &arg, nullptr, nullptr, nullptr, 0);
    ASSERT_GE(s, 0);
    EXPECT_EQ(pingpong_value(), 16u);
    EXPECT_EQ(pingpong_end[0].expect, 16u);
    EXPECT_EQ(pingpong_end[1].expect, 17u);
    EXPECT_EQ(pingpong_end[0].i, 8u);
    EXPECT_EQ(pingpong_end[1].i, 8u);
}

// opbench's records, compare and chart, on records made here: nothing is
// measured. The command line runs in a child process, so that its status,
// standard output and standard error are what a user gets.
#include "../bench/chart_cores.h"
#include "../bench/record.h"
#include "child.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>


namespace fs = std::filesystem;

static Row row(const char *label, const char *kernel, const char *unit, double ns, double ghz, double spread,
               unsigned marks = 0)
{
    Row r = {};
    name_row(&r, label, kernel, unit);
    r.best_ns = ns;
    r.median_ns = ns * (1 + spread / 100);
    r.best_cycles = ns * ghz;
    r.median_cycles = r.median_ns * ghz;
    r.runs = RUNS;
    r.redone = marks ? 2 : 0;
    r.spread = spread;
    r.ghz_before = ghz;
    r.ghz_after = marks & MARK_CLOCK ? ghz * 0.9 : ghz;
    r.marks = marks;
    // Five runs of 1000 iterations whose best and middle are the row's.
    r.count = 1000;
    const double runs[RUNS] = {r.median_ns, ns, r.median_ns * 1.001, ns * (1 + spread / 200), r.median_ns * 1.002};
    for (int k = 0; k < RUNS; k++) {
        r.run_seconds[k] = runs[k] * 1e-9 * double(r.count);
        r.run_ghz[k] = ghz;
    }
    return r;
}

// A run's worth of rows from 0.05 to 1500 cycles, both units, marks; the
// figures have no short decimal form, as measured ones have none.
static Record sample(const char *form = "AVX", double ghz = 4.1)
{
    Record r = {};
    Context &c = r.context;
    std::snprintf(c.processor, sizeof c.processor, "Test & <Co> processor");
    c.logical_processors = 2;
    std::snprintf(c.compiler, sizeof c.compiler, "g++ 12.2.0");
    std::snprintf(c.build_type, sizeof c.build_type, "Release");
    std::snprintf(c.flags, sizeof c.flags, "-O2 -DNDEBUG -ffp-contract=off");
    std::snprintf(c.form, sizeof c.form, "%s", form);
    std::snprintf(c.os, sizeof c.os, "Linux 6.1.0 x86_64");
    std::snprintf(c.date, sizeof c.date, "2026-12-24 18:30 UTC");
    c.ghz_before = ghz;
    c.ghz_after = ghz * 0.999;
    const Row rows[] = {
        row("nop", "op_nop", "op", 0.05 / ghz, ghz, 0.4),
        row("int++", "op_int_inc", "op", 0.2437, ghz, 1.3),
        row("dbl=sqrt(dbl)", "op_dbl_sqrt", "op", 4.8765, ghz, 4.2, MARK_SPREAD),
        row("sprintf", "op_sprintf", "op", 1500 / ghz, ghz, 0.7, MARK_CLOCK | MARK_SPREAD),
        row("by column", "sum_by_col", "elem", 9.8713, ghz, 2.0),
    };
    for (const Row &x : rows)
        r.rows[r.n_rows++] = x;
    return r;
}

static Record with_costs();

// A processor's caches as sysfs names them: L1d 48 KiB, L1i 32 KiB, L2 1 MiB,
// L3 32 MiB, and l2 in place of 1 MiB where it is not 0.
static Caches machine_caches(long long l2 = 0)
{
    Caches c = {};
    const Cache list[] = {{1, "data", 48 << 10}, {1, "instruction", 32 << 10}, {2, "unified", l2 ? l2 : 1 << 20},
                          {3, "unified", 32 << 20}};
    for (const Cache &k : list)
        c.cache[c.n++] = k;
    std::snprintf(c.source, sizeof c.source, "sysfs");
    return c;
}

// The directories this process made, removed when it ends (not when a
// child forked from it does).
static struct MadeDirs {
    long pid = getpid();
    std::vector<fs::path> dirs;
    ~MadeDirs()
    {
        std::error_code ignored;
        if (getpid() == pid)
            for (const fs::path &d : dirs)
                fs::remove_all(d, ignored);
    }
} made_dirs;

// A file of the test's own, under the temporary directory, in a directory
// of this process's own: the same test run at once by another build on the
// machine (or another checkout's) writes its own.
static std::string temp_file(const char *name)
{
    static const std::string stamp = std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
    const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
    fs::path dir = fs::temp_directory_path() / (std::string("opbench_record_test.") + info->test_suite_name() +
                                                "." + info->name() + "." + stamp);
    if (fs::create_directories(dir))
        made_dirs.dirs.push_back(dir);
    return (dir / name).string();
}

static std::string read_text(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

static void write_text(const std::string &path, const std::string &text)
{
    std::ofstream(path, std::ios::binary) << text;
}

static std::string record_text(const Record &r)
{
    std::string path = temp_file("made.json");
    char err[ERR_SIZE];
    EXPECT_TRUE(write_record(path.c_str(), r, err)) << err;
    return read_text(path);
}

// The text with its first `from` replaced, which must be there.
static std::string replaced(std::string text, const std::string &from, const std::string &to)
{
    std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

// How a row ran, kept from version 3 on: its threads and its clock read
// back as written, their pinning as its mark; a record of version 2, which
// has neither field, reads as rows of one thread timed by clock().
TEST(Record, KeepsHowEachRowRan)
{
    static Record r, back;
    r = sample();
    r.rows[1].threads = 13;
    r.rows[1].steady = true;
    r.rows[1].marks = MARK_UNPINNED | MARK_SPREAD;
    std::string text = record_text(r);
    char err[ERR_SIZE];
    ASSERT_TRUE(parse_record(text.data(), text.size(), "t.json", &back, err)) << err;
    EXPECT_EQ(back.rows[0].threads, 1);
    EXPECT_FALSE(back.rows[0].steady);
    EXPECT_EQ(back.rows[0].marks & MARK_UNPINNED, 0u);
    EXPECT_EQ(back.rows[1].threads, 13);
    EXPECT_TRUE(back.rows[1].steady);
    EXPECT_EQ(back.rows[1].marks, unsigned(MARK_UNPINNED | MARK_SPREAD));
    std::string v2 = replaced(text, "\"schema_version\": 3", "\"schema_version\": 2");
    for (const char *field : {"\"threads\"", "\"clock\""})
        for (std::size_t at = v2.find(field); at != std::string::npos; at = v2.find(field)) {
            std::size_t line = v2.rfind('\n', at), next = v2.find('\n', at);
            v2.erase(line, next - line);
        }
    // the comma left before the row's end, where its last field went
    for (std::size_t close = v2.find('}'); close != std::string::npos; close = v2.find('}', close + 1)) {
        std::size_t before = v2.find_last_not_of(" \n", close - 1);
        if (before != std::string::npos && v2[before] == ',')
            v2.erase(before, 1), close--;
    }
    ASSERT_TRUE(parse_record(v2.data(), v2.size(), "v2.json", &back, err)) << err << v2;
    EXPECT_EQ(back.rows[1].threads, 0);
    EXPECT_FALSE(back.rows[1].steady);
}

// opbench's command line in a child, measuring with a stand-in that says
// so on standard output and fills the record with sample().
static Record measured;
static int stand_in(Record *r)
{
    std::printf("measured\n");
    *r = measured;
    return 0;
}
static ChildResult opbench(std::vector<std::string> args, const std::function<void()> &first = [] {})
{
    args.insert(args.begin(), "opbench");
    return run_child([&] {
        first();
        std::vector<char *> argv;
        for (std::string &a : args)
            argv.push_back(a.data());
        std::fflush(stdout);
        std::exit(opbench_main(int(argv.size()), argv.data(), stand_in));
    });
}

static void expect_same(const Record &a, const Record &b)
{
    const Context &x = a.context, &y = b.context;
    EXPECT_STREQ(x.processor, y.processor);
    EXPECT_EQ(x.logical_processors, y.logical_processors);
    EXPECT_STREQ(x.compiler, y.compiler);
    EXPECT_STREQ(x.build_type, y.build_type);
    EXPECT_STREQ(x.flags, y.flags);
    EXPECT_STREQ(x.form, y.form);
    EXPECT_STREQ(x.os, y.os);
    EXPECT_STREQ(x.date, y.date);
    EXPECT_EQ(x.ghz_before, y.ghz_before);
    EXPECT_EQ(x.ghz_after, y.ghz_after);
    ASSERT_EQ(x.caches.n, y.caches.n);
    for (int k = 0; k < x.caches.n; k++) {
        EXPECT_EQ(x.caches.cache[k].level, y.caches.cache[k].level) << k;
        EXPECT_STREQ(x.caches.cache[k].type, y.caches.cache[k].type) << k;
        EXPECT_EQ(x.caches.cache[k].bytes, y.caches.cache[k].bytes) << k;
    }
    ASSERT_EQ(a.n_rows, b.n_rows);
    for (int k = 0; k < a.n_rows; k++) {
        const Row &r = a.rows[k], &s = b.rows[k];
        SCOPED_TRACE(r.label);
        EXPECT_STREQ(r.label, s.label);
        EXPECT_STREQ(r.kernel, s.kernel);
        EXPECT_STREQ(r.unit, s.unit);
        // exactly: the record keeps every bit of a figure
        EXPECT_EQ(r.best_ns, s.best_ns);
        EXPECT_EQ(r.median_ns, s.median_ns);
        EXPECT_EQ(r.best_cycles, s.best_cycles);
        EXPECT_EQ(r.median_cycles, s.median_cycles);
        EXPECT_EQ(r.runs, s.runs);
        EXPECT_EQ(r.redone, s.redone);
        EXPECT_EQ(r.spread, s.spread);
        EXPECT_EQ(r.ghz_before, s.ghz_before);
        EXPECT_EQ(r.ghz_after, s.ghz_after);
        EXPECT_EQ(r.marks, s.marks);
        EXPECT_EQ(r.count, s.count);
        for (int j = 0; j < RUNS; j++) {
            EXPECT_EQ(r.run_seconds[j], s.run_seconds[j]) << j;
            EXPECT_EQ(r.run_ghz[j], s.run_ghz[j]) << j;
        }
    }
}

// --json with the stand-in, read back, compared with itself: the same
// record, every ratio 1.000, no difference real, no row alone.
TEST(Record, RoundTripsAndComparesEqualWithItself)
{
    measured = sample();
    std::string path = temp_file("a.json");
    fs::remove(path);
    ChildResult run = opbench({"--json", path});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "measured\n");
    EXPECT_EQ(run.err, "");
    EXPECT_FALSE(fs::exists(path + ".tmp"));

    static Record back;
    char err[ERR_SIZE];
    ASSERT_TRUE(read_record(path.c_str(), &back, err)) << err;
    expect_same(measured, back);

    RowPair pairs[2 * MAX_ROWS];
    ASSERT_EQ(pair_rows(back, back, pairs), back.n_rows);
    for (int k = 0; k < back.n_rows; k++) {
        const RowPair &p = pairs[k];
        EXPECT_EQ(p.a, &back.rows[k]);
        EXPECT_EQ(p.b, &back.rows[k]);
        EXPECT_EQ(p.ns_ratio, 1.0);
        EXPECT_EQ(p.cycles_ratio, 1.0);
        EXPECT_FALSE(p.ns_real || p.cycles_real);
    }
    ContextDiff diffs[CONTEXT_FIELDS];
    EXPECT_EQ(context_diffs(back.context, back.context, diffs), 0);

    ChildResult cmp = opbench({"--compare", path, path});
    EXPECT_EQ(cmp.status, 0) << cmp.err;
    EXPECT_EQ(cmp.err, "");
    int rows = 0;
    for (const std::string &line : split_lines(cmp.out))
        for (int k = 0; k < back.n_rows; k++)
            if (line.rfind(std::string(back.rows[k].label) + " ", 0) == 0) {
                rows++;
                // A ns, B ns, B/A, A cycles, B cycles, B/A, then the marks
                std::istringstream fields(line.substr(std::strlen(back.rows[k].label)));
                std::vector<std::string> f{std::istream_iterator<std::string>(fields), {}};
                ASSERT_GE(f.size(), 6u) << line;
                EXPECT_EQ(f[2], "1.000") << line;
                EXPECT_EQ(f[5], "1.000") << line;
                EXPECT_EQ(line.find('*'), std::string::npos) << line;
            }
    EXPECT_EQ(rows, back.n_rows) << cmp.out;
    EXPECT_NE(cmp.out.find("the same processor, clock, compiler"), std::string::npos) << cmp.out;
    EXPECT_NE(cmp.out.find("\n0 of 5 rows differ; the geometric mean of B/A over 5 rows: 1.000 in ns, 1.000 in cycles\n"),
              std::string::npos)
        << cmp.out;
    EXPECT_EQ(cmp.out.find("keeps no runs"), std::string::npos) << cmp.out;
    EXPECT_EQ(cmp.out.find("warning"), std::string::npos) << cmp.out;
    EXPECT_EQ(cmp.out.find("only in"), std::string::npos) << cmp.out;
}

// A record of schema version 1, written by hand as the README described
// it: read as it was, its rows with no runs (count 0).
TEST(Record, ReadsTheLayoutOfSchemaVersion1)
{
    static Record r;
    char err[ERR_SIZE];
    ASSERT_TRUE(read_record(RECORD_FIXTURES "/asm.json", &r, err)) << err;
    EXPECT_STREQ(r.context.processor, "Example 8-core processor (family 26, model 2)");
    EXPECT_EQ(r.context.logical_processors, 16);
    EXPECT_STREQ(r.context.form, "AVX");
    EXPECT_EQ(r.context.ghz_after, 4.0);
    ASSERT_EQ(r.n_rows, 5);
    const Row &sqrt_row = r.rows[2], &sweep = r.rows[4];
    EXPECT_STREQ(sqrt_row.kernel, "op_dbl_sqrt");
    EXPECT_EQ(sqrt_row.best_cycles, 20.0);
    EXPECT_EQ(sqrt_row.median_ns, 5.25);
    EXPECT_EQ(sqrt_row.redone, 1);
    EXPECT_EQ(sqrt_row.marks, unsigned(MARK_SPREAD));
    EXPECT_STREQ(sweep.unit, "elem");
    EXPECT_EQ(sweep.ghz_before, 4.1);
    EXPECT_EQ(sweep.marks, unsigned(MARK_CLOCK));
    for (int k = 0; k < r.n_rows; k++)
        EXPECT_EQ(r.rows[k].count, 0u) << k;
    EXPECT_EQ(r.context.caches.n, 0);  // a record that names none
}

// A record of schema version 2 written by hand: every run with its count
// and clock, a difference row (the mispredict) with figures below zero and
// no runs, a chase row with 3 runs.
TEST(Record, ReadsTheLayoutOfSchemaVersion2)
{
    static Record r;
    char err[ERR_SIZE];
    ASSERT_TRUE(read_record(RECORD_FIXTURES "/runs.json", &r, err)) << err;
    ASSERT_EQ(r.n_rows, 4);
    const Row &inc = r.rows[0], &miss = r.rows[2], &load = r.rows[3];
    EXPECT_EQ(inc.count, 4000000u);
    EXPECT_EQ(inc.run_seconds[1], 0.001);
    EXPECT_EQ(inc.run_seconds[4], 0.00104);
    EXPECT_EQ(inc.run_ghz[4], 4.0);
    EXPECT_EQ(inc.redone, 1);
    EXPECT_EQ(miss.count, 0u);
    EXPECT_EQ(miss.best_ns, -0.1);
    EXPECT_EQ(miss.median_cycles, -0.8);
    EXPECT_EQ(load.runs, 3);
    EXPECT_EQ(load.run_ghz[0], 3.9);
    EXPECT_EQ(load.run_ghz[2], 4.1);
    EXPECT_EQ(working_set(load), 64 << 10);
    EXPECT_EQ(r.context.caches.n, 0);
    EXPECT_EQ(r.cores.n, 0) << "a record from before the core-to-core matrix has none";
    // compared with itself: every ratio 1, nothing starred, and the rows
    // with 3 runs and with none said as they are
    ChildResult cmp = opbench({"--compare", RECORD_FIXTURES "/runs.json", RECORD_FIXTURES "/runs.json"});
    EXPECT_EQ(cmp.status, 0) << cmp.err;
    EXPECT_NE(cmp.out.find("\n0 of 4 rows differ; the geometric mean of B/A over 3 rows: 1.000 in ns, 1.000 in cycles\n"),
              std::string::npos)
        << cmp.out;
    EXPECT_NE(cmp.out.find("not tested: load 64 KiB\n"), std::string::npos) << cmp.out;
    EXPECT_EQ(cmp.out.find("keeps no runs"), std::string::npos) << cmp.out;
}

// A record's core-to-core matrix: three processors, one pair not measured,
// a pinning refused.
static void three_processor_matrix(CoreMatrix *m)
{
    std::memset(m, 0, sizeof *m);
    m->n = 3;
    m->usable = 4;
    const int cpus[3] = {0, 2, 5};
    const float best[3][3] = {{0, 20.5f, 150.25f}, {20.5f, 0, -1}, {150.25f, -1, 0}};
    for (int a = 0; a < 3; a++) {
        m->cpu[a] = cpus[a];
        for (int b = 0; b < 3; b++) {
            m->best_ns[a][b] = best[a][b];
            m->median_ns[a][b] = best[a][b] > 0 ? best[a][b] + 1 : best[a][b];
        }
    }
    m->ghz = 4;
    m->pinned = 0;
    m->pairs = 3;
    m->measured = 2;
    m->budget = 50;
    std::snprintf(m->topology, sizeof m->topology, "sysfs: 3 logical processors on 2 cores, 1 L3");
    std::snprintf(m->why, sizeof m->why, "pthread_setaffinity_np (processor 5): Invalid argument");
}

// Kept, read back as written; what a matrix may not be, refused in one
// line naming the file; a skipped matrix's reason kept; a version 2
// record's matrix field is none of its own.
TEST(Record, KeepsTheCoreMatrix)
{
    static Record r, back;
    r = sample();
    three_processor_matrix(&r.cores);
    std::string text = record_text(r);
    char err[ERR_SIZE];
    ASSERT_TRUE(parse_record(text.data(), text.size(), "m.json", &back, err)) << err;
    const CoreMatrix &m = back.cores;
    ASSERT_EQ(m.n, 3);
    EXPECT_EQ(m.cpu[2], 5);
    EXPECT_EQ(m.usable, 4);
    EXPECT_EQ(m.pinned, 0);
    EXPECT_EQ(m.measured, 2);
    EXPECT_EQ(m.best_ns[0][2], 150.25f);
    EXPECT_EQ(m.median_ns[2][0], 151.25f);
    EXPECT_EQ(m.best_ns[1][2], -1);
    EXPECT_EQ(m.best_ns[1][1], 0);
    EXPECT_STREQ(m.topology, r.cores.topology);
    EXPECT_STREQ(m.why, r.cores.why);
    EXPECT_NE(text.find("\"one_way_best_ns\": [\n"), std::string::npos);

    struct Case {
        const char *what, *from, *to, *message;
    };
    const Case cases[] = {
        {"one processor", "\"processors\": [\n      0,\n      2,\n      5\n    ]", "\"processors\": [0]",
         "m.json: the core matrix: \"processors\" is not a list of none or 2 to 32 processors"},
        {"processors out of order", "\"processors\": [\n      0,\n      2,", "\"processors\": [\n      2,\n      0,",
         "m.json: the core matrix: processor 2 is 0, not a processor number above the one before it"},
        {"a pair with two figures", "20.5", "21.5",
         "m.json: the core matrix: \"one_way_best_ns\" [1][0] and [0][1] differ: one pair, one figure"},
        {"a processor with itself", "[\n        0.0,", "[\n        1.0,",
         "m.json: the core matrix: \"one_way_best_ns\" [0][0] is 1.0, not 0 (a processor with itself)"},
        {"a figure as text", "150.25", "\"150\"", "m.json: the core matrix: \"one_way_best_ns\" [0][2] is a text, not a number or null"},
        {"a count of pairs measured that is not theirs", "\"measured\": 2", "\"measured\": 3",
         "m.json: the core matrix: \"measured\" is 3, but 2 pairs have figures"},
        {"the pinning as a number", "\"pinned\": false", "\"pinned\": 0",
         "m.json: the core matrix: \"pinned\" is a whole number, not true or false"},
        {"a square of the wrong size", "\"one_way_median_ns\": [", "\"one_way_median_ns\": [[0],",
         "m.json: the core matrix: \"one_way_median_ns\" is not a list of 3 lists, one per processor"},
        {"no squares", "\"one_way_best_ns\"", "\"one_way_bestns\"", "m.json: the core matrix has no field \"one_way_best_ns\""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string bad = replaced(text, c.from, c.to);
        err[0] = 0;
        EXPECT_FALSE(parse_record(bad.data(), bad.size(), "m.json", &back, err)) << bad;
        EXPECT_EQ(std::string(err).rfind(c.message, 0), 0u) << err;
    }
    // a median below its best, on both sides of the diagonal
    std::string below = replaced(replaced(text, "151.25", "100.0"), "151.25", "100.0");
    EXPECT_FALSE(parse_record(below.data(), below.size(), "m.json", &back, err));
    EXPECT_STREQ(err, "m.json: the core matrix: pair 0-5's median is below its best");
    // both a pair's figures or neither
    std::string alone = replaced(replaced(text, "150.25", "null"), "150.25", "null");
    EXPECT_FALSE(parse_record(alone.data(), alone.size(), "m.json", &back, err));
    EXPECT_NE(std::string(err).find("pair 0-5 has a best or a median alone"), std::string::npos) << err;

    // skipped: no processors, the reason kept
    std::memset(&r.cores, 0, sizeof r.cores);
    std::snprintf(r.cores.why, sizeof r.cores.why, "only logical processor 3 is usable");
    text = record_text(r);
    ASSERT_TRUE(parse_record(text.data(), text.size(), "m.json", &back, err)) << err;
    EXPECT_EQ(back.cores.n, 0);
    EXPECT_STREQ(back.cores.why, "only logical processor 3 is usable");
    std::string no_why = replaced(text, "\"why\": \"only logical processor 3 is usable\"", "\"why\": \"\"");
    EXPECT_FALSE(parse_record(no_why.data(), no_why.size(), "m.json", &back, err));
    EXPECT_STREQ(err, "m.json: the core matrix has no processors and no \"why\"");
    // a run that never reached the block writes none
    std::memset(&r.cores, 0, sizeof r.cores);
    EXPECT_EQ(record_text(r).find("core_matrix"), std::string::npos);

    // version 2 had no matrix: a field of that name is not read as one
    three_processor_matrix(&r.cores);
    std::string v2 = replaced(record_text(r), "\"schema_version\": 3", "\"schema_version\": 2");
    ASSERT_TRUE(parse_record(v2.data(), v2.size(), "m.json", &back, err)) << err;
    EXPECT_EQ(back.cores.n, 0);
}

// The caches the run read, kept in the context and read back; what the
// system said that a record may not name (a level 0, a type of no known
// kind, 0 bytes, a level and type twice) left out of it, so that the
// record is still written; a record that names none, of either version,
// read with none.
TEST(Record, KeepsTheCachesAndReadsARecordWithout)
{
    static Record r, back;
    r = sample();
    r.context.caches = machine_caches();
    std::string text = record_text(r);
    EXPECT_NE(text.find("\"caches\": [\n      {\n        \"level\": 1,\n        \"type\": \"data\",\n        "
                        "\"bytes\": 49152\n      },"),
              std::string::npos)
        << text;
    char err[ERR_SIZE];
    ASSERT_TRUE(parse_record(text.data(), text.size(), "c.json", &back, err)) << err;
    expect_same(r, back);

    const Cache odd[] = {{0, "data", 1 << 20}, {2, "trace", 1 << 20}, {2, "unified", 0}, {1, "data", 64 << 10}};
    for (const Cache &k : odd)
        r.context.caches.cache[r.context.caches.n++] = k;
    ASSERT_EQ(r.context.caches.n, MAX_CACHES);
    text = record_text(r);
    ASSERT_TRUE(parse_record(text.data(), text.size(), "c.json", &back, err)) << err;
    r.context.caches.n = 4;
    expect_same(r, back);

    // without the field: read with none, as a record written before it
    std::size_t from = text.find("\"caches\": ["), to = text.find("],", from);
    ASSERT_NE(to, std::string::npos);
    std::string without = text.substr(0, from) + text.substr(to + 3);
    ASSERT_TRUE(parse_record(without.data(), without.size(), "c.json", &back, err)) << err << without;
    EXPECT_EQ(back.context.caches.n, 0);
    EXPECT_EQ(back.n_rows, r.n_rows);
    std::string v1 = replaced(without, "\"schema_version\": 3", "\"schema_version\": 1");
    ASSERT_TRUE(parse_record(v1.data(), v1.size(), "c.json", &back, err)) << err;
    EXPECT_EQ(back.context.caches.n, 0);
    // a system that reports none writes an empty list
    r.context.caches.n = 0;
    EXPECT_NE(record_text(r).find("\"caches\": [],"), std::string::npos);

    // the compare names the caches where they differ, not where a record
    // names none
    static Record other;
    other = sample();
    other.context.caches = machine_caches(2 << 20);
    ContextDiff d[CONTEXT_FIELDS];
    EXPECT_EQ(context_diffs(r.context, other.context, d), 0);
    r.context.caches = machine_caches();
    ASSERT_EQ(context_diffs(r.context, other.context, d), 1);
    EXPECT_STREQ(d[0].field, "caches");
    EXPECT_STREQ(d[0].a, "L1d 48 KiB, L1i 32 KiB, L2 1 MiB, L3 32 MiB");
    EXPECT_STREQ(d[0].b, "L1d 48 KiB, L1i 32 KiB, L2 2 MiB, L3 32 MiB");
}

// The exact test against its distribution counted by hand: 5 runs each
// entirely apart is 2 of the C(10, 5) = 252 ways to split them; the same
// runs, every way; ties at their mean rank.
TEST(Compare, RankTestIsExact)
{
    const double low[] = {1, 2, 3, 4, 5}, high[] = {6, 7, 8, 9, 10};
    EXPECT_DOUBLE_EQ(rank_test_p(low, 5, high, 5), 2.0 / 252);
    EXPECT_DOUBLE_EQ(rank_test_p(high, 5, low, 5), 2.0 / 252);
    EXPECT_DOUBLE_EQ(rank_test_p(low, 5, low, 5), 1.0);
    // one run crossing over: U = 1, as far from the middle as 2 of each side
    const double crossed[] = {4.5, 7, 8, 9, 10};
    EXPECT_DOUBLE_EQ(rank_test_p(low, 5, crossed, 5), 4.0 / 252);
    // a tie across the two at 5: both take rank 5.5, U = 0.5, and either
    // 5 in the lower five is as far out: 2 ways each side, not 1
    const double tied[] = {5, 6, 7, 8, 9};
    EXPECT_DOUBLE_EQ(rank_test_p(low, 5, tied, 5), 4.0 / 252);
    // every run of a millisecond clock the same: nothing to tell apart
    const double ms[] = {1, 1, 1, 1, 1}, ms_b[] = {1, 1, 1, 1, 2};
    EXPECT_DOUBLE_EQ(rank_test_p(ms, 5, ms, 5), 1.0);
    EXPECT_DOUBLE_EQ(rank_test_p(ms, 5, ms_b, 5), 1.0);
    EXPECT_DOUBLE_EQ(smallest_p(5, 5), 2.0 / 252);
    EXPECT_DOUBLE_EQ(smallest_p(4, 4), 2.0 / 70);
    EXPECT_DOUBLE_EQ(smallest_p(3, 3), 2.0 / 20);
    EXPECT_DOUBLE_EQ(smallest_p(1, 1), 1.0);
}

// Two rows whose runs are given per iteration (count 1000, 4 GHz), with
// their best and median.
static Row with_runs(const std::vector<double> &ns)
{
    Row r = row("int++", "op_int_inc", "op", 1, 4.0, 0);
    std::vector<double> sorted = ns;
    std::sort(sorted.begin(), sorted.end());
    r.runs = int(ns.size());
    for (int k = 0; k < r.runs; k++) {
        r.run_seconds[k] = ns[k] * 1e-9 * double(r.count);
        r.run_ghz[k] = 4.0;
    }
    r.best_ns = sorted[0];
    r.median_ns = sorted[sorted.size() / 2];
    r.best_cycles = r.best_ns * 4;
    r.median_cycles = r.median_ns * 4;
    r.spread = (r.median_ns - r.best_ns) / r.best_ns * 100;
    return r;
}

// The star: runs of one distribution get none, nor a shift of 1% the
// test finds (below the minimum effect), nor a shift of 5% the runs'
// scatter hides from the test; a shift of 10% gets one; 3 runs each are
// too few for any (the warning); a record without runs never stars.
TEST(Compare, StarsADifferenceTheRunsShowBeyondTheMinimumEffect)
{
    // a fixed scatter of about 0.5%, A's and B's drawn from it in turn
    std::uint32_t seed = 12345;
    auto scatter = [&] {
        seed = seed * 1664525u + 1013904223u;
        return 1 + 0.005 * (seed >> 8) / double(1u << 24);
    };
    auto runs = [&](double base, int n, double wide = 0) {
        std::vector<double> v;
        for (int k = 0; k < n; k++)
            v.push_back(base * scatter() * (1 + wide * k));
        return v;
    };
    struct Case {
        const char *what;
        std::vector<double> a, b;
        bool star, too_few;
    };
    const Case cases[] = {
        {"one distribution", runs(1, 5), runs(1, 5), false, false},
        {"shifted by 1%", runs(1, 5), runs(1.01, 5), false, false},
        {"shifted by 5% within a scatter of 40%", runs(1, 5, 0.1), {1.15, 1.25, 1.05, 1.45, 1.35}, false, false},
        {"shifted by 10%", runs(1, 5), runs(1.10, 5), true, false},
        {"shifted by -10%", runs(1, 5), runs(0.90, 5), true, false},
        {"shifted by 10%, 3 runs each", runs(1, 3), runs(1.10, 3), false, true},
        {"shifted by 10%, 4 runs each", runs(1, 4), runs(1.10, 4), true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        static Record a, b;
        a = b = Record{};
        a.rows[0] = with_runs(c.a);
        b.rows[0] = with_runs(c.b);
        a.n_rows = b.n_rows = 1;
        RowPair p[2];
        ASSERT_EQ(pair_rows(a, b, p), 1);
        EXPECT_EQ(p[0].ns_real, c.star);
        EXPECT_EQ(p[0].cycles_real, c.star);
        EXPECT_EQ(p[0].too_few, c.too_few);
        EXPECT_EQ(p[0].p_ns < 0, c.too_few);
        // the same rows from a record of version 1, which keeps no runs
        a.rows[0].count = b.rows[0].count = 0;
        ASSERT_EQ(pair_rows(a, b, p), 1);
        EXPECT_FALSE(p[0].ns_real || p[0].cycles_real || p[0].too_few);
        EXPECT_EQ(p[0].p_ns, -1);
    }
    // the 1% shift is one the test finds: only the minimum effect keeps
    // its star away
    Row a = with_runs({1.000, 1.001, 1.002, 1.003, 1.004}), b = with_runs({1.010, 1.011, 1.012, 1.013, 1.014});
    static Record ra, rb;
    ra = rb = Record{};
    ra.rows[0] = a;
    rb.rows[0] = b;
    ra.n_rows = rb.n_rows = 1;
    RowPair p[2];
    ASSERT_EQ(pair_rows(ra, rb, p), 1);
    EXPECT_LT(p[0].p_ns, DIFFERENCE_LEVEL);
    EXPECT_FALSE(p[0].ns_real);
    // a shift just past the minimum effect is starred whichever record is
    // A: B/A 1.0305 one way round, 0.9704 the other
    rb.rows[0] = with_runs({1.0305, 1.0315305, 1.032561, 1.0335915, 1.034622});
    for (bool swapped : {false, true}) {
        SCOPED_TRACE(swapped ? "B against A" : "A against B");
        ASSERT_EQ(swapped ? pair_rows(rb, ra, p) : pair_rows(ra, rb, p), 1);
        EXPECT_NEAR(p[0].ns_ratio, swapped ? 1 / 1.0305 : 1.0305, 1e-9);
        EXPECT_TRUE(p[0].ns_real);
        EXPECT_TRUE(p[0].cycles_real);
    }
}

// Two records of one build on one machine, simulated: 44 rows, each run
// the row's cost times a scatter drawn from a seeded generator (mostly a
// fraction of a percent, now and then a run 2% to 10% slow, as a
// neighbour's burst makes one), and each record's rows off by up to 1.5%
// either way (another clock, another placement in memory, minutes later).
// The rank test alone finds some of those offsets; with the minimum
// effect, no compare of the 50 stars more than 2 of its rows, and B's 44
// rows 10% slower are each starred.
TEST(Compare, TwoRecordsOfOneDistributionStarAlmostNothing)
{
    std::uint64_t state = 0x2545f4914f6cdd1dull;
    auto uniform = [&] {  // in (0, 1)
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return (double(state >> 11) + 0.5) / double(1ull << 53);
    };
    auto record = [&](Record *r, double slower) {
        *r = Record{};
        for (int k = 0; k < 44; k++) {
            double cost = std::pow(10.0, k / 11.0 - 1);  // 0.1 to 900 ns
            double offset = 1 + 0.015 * (2 * uniform() - 1);
            std::vector<double> runs;
            for (int j = 0; j < RUNS; j++) {
                double scatter = -0.002 * std::log(uniform());
                if (uniform() < 0.1)
                    scatter += 0.02 + 0.08 * uniform();
                runs.push_back(cost * offset * slower * (1 + scatter));
            }
            r->rows[k] = with_runs(runs);
            std::snprintf(r->rows[k].label, sizeof r->rows[k].label, "row %d", k);
        }
        r->n_rows = 44;
    };
    static Record a, b;
    static RowPair p[2 * MAX_ROWS];
    int most = 0, tested = 0, found = 0;
    for (int n = 0; n < 50; n++) {
        record(&a, 1);
        record(&b, 1);
        ASSERT_EQ(pair_rows(a, b, p), 44);
        int starred = 0;
        for (int k = 0; k < 44; k++) {
            starred += p[k].ns_real || p[k].cycles_real;
            tested += p[k].p_ns >= 0;
            found += p[k].p_ns >= 0 && p[k].p_ns < DIFFERENCE_LEVEL;
        }
        most = std::max(most, starred);
    }
    EXPECT_LE(most, 2);
    EXPECT_EQ(tested, 50 * 44);
    // the offsets are there for the test to find: without the minimum
    // effect they would be starred
    EXPECT_GT(found, 50 * 44 / 4);
    record(&a, 1);
    record(&b, 1.10);
    ASSERT_EQ(pair_rows(a, b, p), 44);
    for (int k = 0; k < 44; k++)
        EXPECT_TRUE(p[k].ns_real && p[k].cycles_real) << p[k].a->label;
}

// The compare's lines for rows with too few runs and a record of version
// 1: the warning names the rows, the note names the record.
TEST(Compare, SaysWhatItCouldNotTest)
{
    static Record a, b;
    a = sample();
    b = sample();
    for (Record *r : {&a, &b})
        r->rows[1].runs = r->rows[2].runs = 3;
    std::string pa = temp_file("a.json"), pb = temp_file("b.json");
    char err[ERR_SIZE];
    ASSERT_TRUE(write_record(pa.c_str(), a, err)) << err;
    ASSERT_TRUE(write_record(pb.c_str(), b, err)) << err;
    ChildResult cmp = opbench({"--compare", pa, pb});
    EXPECT_EQ(cmp.status, 0) << cmp.err;
    EXPECT_NE(cmp.out.find("\nwarning: too few runs for the test to find a difference at p < 0.05, not tested: "
                           "int++, dbl=sqrt(dbl)\n"),
              std::string::npos)
        << cmp.out;
    EXPECT_NE(cmp.out.find("with 5 runs each the smallest p the test can give is 0.0079\n"), std::string::npos)
        << cmp.out;

    std::string fixture = RECORD_FIXTURES "/asm.json";
    cmp = opbench({"--compare", fixture, pb});
    EXPECT_EQ(cmp.status, 0) << cmp.err;
    EXPECT_NE(cmp.out.find("\nA (" + fixture + ") keeps no runs, as a record of schema version 1: no row is tested or starred\n"),
              std::string::npos)
        << cmp.out;
    // sprintf: 100 ns against 366 ns, and still no star
    EXPECT_NE(cmp.out.find("\n0 of 4 rows differ;"), std::string::npos) << cmp.out;
    EXPECT_EQ(cmp.out.find("0*"), std::string::npos) << cmp.out;
}

// A difference row (the mispredict's) may hold any figure from -1e9 to
// 1e9: one too small for a measurement gets no ratio, so neither its line
// nor the geometric mean is infinite.
TEST(Compare, NoRatioOfAFigureBelowAMeasurement)
{
    static Record a, b;
    a = b = sample();
    for (Record *r : {&a, &b})
        r->rows[r->n_rows++] = row("mispredict", "op_branch_random", "miss", 1, 4.0, 0);
    Row &tiny = a.rows[a.n_rows - 1], &huge = b.rows[b.n_rows - 1];
    tiny.count = huge.count = 0;
    tiny.best_ns = tiny.median_ns = tiny.best_cycles = tiny.median_cycles = 5e-324;
    huge.best_ns = huge.median_ns = huge.best_cycles = huge.median_cycles = MAX_FIGURE;
    std::string pa = temp_file("a.json"), pb = temp_file("b.json");
    char err[ERR_SIZE];
    ASSERT_TRUE(write_record(pa.c_str(), a, err)) << err;
    ASSERT_TRUE(write_record(pb.c_str(), b, err)) << err;
    static RowPair p[2 * MAX_ROWS];
    ASSERT_EQ(pair_rows(a, b, p), a.n_rows);
    EXPECT_EQ(p[a.n_rows - 1].ns_ratio, 0);
    EXPECT_EQ(p[a.n_rows - 1].cycles_ratio, 0);
    ChildResult cmp = opbench({"--compare", pa, pb});
    EXPECT_EQ(cmp.status, 0) << cmp.err;
    EXPECT_EQ(cmp.out.find("inf"), std::string::npos) << cmp.out;
    EXPECT_NE(cmp.out.find("the geometric mean of B/A over 5 rows: 1.000 in ns"), std::string::npos) << cmp.out;
}

// A context field's two lines in the compare.
static std::string difference(const char *field, const char *a, const char *b)
{
    char text[256];
    std::snprintf(text, sizeof text, "\n  %-18s A  %s\n  %-18s B  %s\n", field, a, "", b);
    return text;
}

// Another form and clock: the contexts' differences named with both
// texts, B/A of each row, a real difference starred, rows of one record
// listed as such.
TEST(Compare, ListsWhatDiffersAndRowsOfOneRecord)
{
    static Record a, b;
    a = sample("AVX", 4.0);
    b = sample("portable C++", 3.0);
    b.rows[1] = row("int++", "op_int_inc", "op", 0.2437 * 1.5, 3.0, 1.3);  // 1.5 times the ns, 1.125 the cycles
    b.rows[2] = row("dbl=exp(dbl)", "op_dbl_exp", "op", 5, 3.0, 1);
    b.rows[4].marks = MARK_STEAL | MARK_SWITCHES | MARK_WALL;  // what took its core, each named
    // a threaded row: the threads each record's ran on, and their pinning
    a.rows[3].threads = 13;
    b.rows[3].threads = 15;
    b.rows[3].marks |= MARK_UNPINNED;
    std::string pa = temp_file("a.json"), pb = temp_file("b.json");
    char err[ERR_SIZE];
    ASSERT_TRUE(write_record(pa.c_str(), a, err)) << err;
    ASSERT_TRUE(write_record(pb.c_str(), b, err)) << err;

    ContextDiff d[CONTEXT_FIELDS];
    ASSERT_EQ(context_diffs(a.context, b.context, d), 2);
    EXPECT_STREQ(d[0].field, "clock");
    EXPECT_STREQ(d[1].field, "form");
    EXPECT_STREQ(d[1].a, "AVX");
    EXPECT_STREQ(d[1].b, "portable C++");

    // clocks count as differing beyond CLOCK_MOVED only
    static Record near;
    near = sample("AVX", 4.0 * 1.01);
    EXPECT_EQ(context_diffs(a.context, near.context, d), 0);
    near = sample("AVX", 4.0 * 1.03);
    ASSERT_EQ(context_diffs(a.context, near.context, d), 1);
    EXPECT_STREQ(d[0].field, "clock");

    ChildResult cmp = opbench({"--compare", pa, pb});
    EXPECT_EQ(cmp.status, 0) << cmp.err;
    std::map<std::string, std::string> lines;
    for (const std::string &line : split_lines(cmp.out))
        lines[line.substr(0, line.find("  "))] = line;
    EXPECT_NE(cmp.out.find(difference("clock", "3.998 GHz", "2.998 GHz")), std::string::npos) << cmp.out;
    EXPECT_NE(cmp.out.find(difference("form", "AVX", "portable C++")), std::string::npos) << cmp.out;
    EXPECT_NE(lines["int++"].find("1.500*"), std::string::npos) << lines["int++"];
    EXPECT_NE(lines["int++"].find("1.125*"), std::string::npos) << lines["int++"];
    EXPECT_NE(lines["dbl=sqrt(dbl)"].find("only in A"), std::string::npos) << cmp.out;
    EXPECT_NE(lines["dbl=exp(dbl)"].find("only in B"), std::string::npos) << cmp.out;
    // every mark by its name, as the record keeps it
    EXPECT_NE(lines["by column"].find("B: steal switched out wall time"), std::string::npos) << lines["by column"];
    EXPECT_NE(lines["sprintf"].find("A: 13 threads clock moved spread  B: 15 threads clock moved spread unpinned"),
              std::string::npos)
        << cmp.out;
    EXPECT_NE(cmp.out.find("2 rows in one record only"), std::string::npos) << cmp.out;
    // by column differs in cycles only (the same ns at 4 and 3 GHz), nop
    // and sprintf in ns only: each counts
    EXPECT_NE(lines["by column"].find("1.000 "), std::string::npos) << lines["by column"];
    EXPECT_NE(lines["by column"].find("0.750*"), std::string::npos) << lines["by column"];
    EXPECT_NE(lines["nop"].find("1.333*"), std::string::npos) << lines["nop"];
    EXPECT_NE(lines["nop"].find("1.000"), std::string::npos) << lines["nop"];
    EXPECT_NE(cmp.out.find("\n4 of 4 rows differ; the geometric mean of B/A over 4 rows: 1.278 in ns, 0.958 in cycles\n"),
              std::string::npos)
        << cmp.out;
    // B's own row among the rows of its unit, under one heading
    std::string order;
    for (const std::string &line : split_lines(cmp.out))
        if (line.rfind("per ", 0) == 0 || line.find(" only in ") != std::string::npos)
            order += line.substr(0, line.find(' ')) + ";";
    EXPECT_EQ(order, "per;dbl=sqrt(dbl);dbl=exp(dbl);per;") << cmp.out;
}

// Each bad input: one line on standard error naming the fault, its status,
// nothing measured, nothing written.
TEST(CommandLine, BadInputs)
{
    measured = sample();
    const std::string good = record_text(sample());
    const std::string in = temp_file("in.json"), other = temp_file("other.json");
    write_text(other, good);
    const std::string out = temp_file("out.svg");
    const std::string chase = record_text(with_costs());
    const std::string fifo = temp_file("fifo");
    fs::remove(fifo);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        const char *what;
        std::string text;  // in.json's, where the case reads it
        std::vector<std::string> args;
        int status;
        std::string message;  // part of the line on standard error
    };
    const Case cases[] = {
        {"truncated", good.substr(0, good.size() / 2), {"--compare", in, other}, 1, in + " is cut short after"},
        {"another schema version",
         replaced(good, "\"schema_version\": 3", "\"schema_version\": 4"),
         {"--chart", out, in},
         1,
         in + " is a record of schema version 4; this opbench (1.1) reads versions 1 to 3"},
        {"a missing field",
         replaced(good, "\"median_cycles\"", "\"median_cycle\""),
         {"--compare", other, in},
         1,
         in + ": row 1 (nop) has no field \"median_cycles\""},
        {"NaN as JSON has none",
         replaced(good, "\"spread\": 1.3", "\"spread\": NaN"),
         {"--compare", in, other},
         1,
         in + " is not JSON: parse error at line"},
        {"NaN written as null",
         replaced(good, "\"spread\": 1.3", "\"spread\": null"),
         {"--compare", in, other},
         1,
         in + ": row 2 (int++): \"spread\" is not a finite number (null)"},
        {"a figure as text",
         replaced(good, "\"ghz_before\": 4.1", "\"ghz_before\": \"4.1\""),
         {"--compare", in, other},
         1,
         in + ": the context: \"ghz_before\" is a text, not a number"},
        {"an unknown mark",
         replaced(good, "\"spread\"\n", "\"spred\"\n"),
         {"--compare", in, other},
         1,
         in + ": row 3 (dbl=sqrt(dbl)): \"spred\" is not a mark"},
        {"a field twice", replaced(good, "\"best_ns\": 0.2437", "\"best_ns\": 0.2437, \"best_ns\": 9"),
         {"--compare", in, other}, 1, in + " has the key \"best_ns\" twice in one object: not an opbench record"},
        {"the record's kind twice", replaced(good, "\"record\": \"opbench\"", "\"record\": \"other\", \"record\": \"opbench\""),
         {"--compare", in, other}, 1, in + " has the key \"record\" twice in one object"},
        {"a long key twice", replaced(good, "\"record\"", "\"" + std::string(100, 'k') + "\": 1, \"" + std::string(100, 'k') + "\": 2, \"record\""),
         {"--compare", in, other}, 1, in + " has a key twice in one object: not an opbench record"},
        {"a label twice",
         replaced(good, "\"label\": \"int++\"", "\"label\": \"nop\""),
         {"--compare", in, other},
         1,
         in + ": rows 1 and 2 are both \"nop\""},
        {"JSON, not a record",
         "{\"rows\": []}",
         {"--compare", in, other},
         1,
         in + " is JSON but not an opbench record"},
        {"not JSON", "opbench: what each operation costs\n", {"--chart", out, in}, 1, in + " is not JSON"},
        {"empty", "", {"--compare", in, other}, 1, in + " is empty: not an opbench record"},
        {"no such file", "", {"--compare", other, in + ".none"}, 1, "cannot read " + in + ".none: No such file"},
        {"a directory", "", {"--compare", other, fs::temp_directory_path().string()}, 1, "cannot read"},
        {"an unwritable chart",
         good,
         {"--chart", "/nonexistent-dir/c.svg", in},
         1,
         "cannot write /nonexistent-dir/c.svg: No such file or directory, making a file in its directory"},
        {"an unwritable record, before measuring",
         good,
         {"--json", "/nonexistent-dir/a.json"},
         1,
         "cannot write /nonexistent-dir/a.json: No such file or directory, making a file in its directory"},
        {"a directory as the record",
         good,
         {"--json", fs::temp_directory_path().string()},
         1,
         "cannot write " + fs::temp_directory_path().string() + ": it is a directory; opbench writes only a new file or over a regular one"},
        // hostile records: each refused with its line, never a crash, a
        // hang or an unbounded read
        {"1e309 in a figure", replaced(good, "\"best_ns\": 0.2437", "\"best_ns\": 1e309"), {"--compare", in, other}, 1,
         in + ": the number 1e309 is out of range"},
        {"-1e309 in a figure", replaced(good, "\"best_ns\": 0.2437", "\"best_ns\": -1e309"), {"--chart", out, in}, 1,
         in + ": the number -1e309 is out of range"},
        {"1e999 in a count", replaced(good, "\"runs\": 5", "\"runs\": 1e999"), {"--compare", in, other}, 1,
         in + ": the number 1e999 is out of range"},
        {"nested 100,000 deep",
         replaced(good, "\"opbench\": \"1.1\"", "\"opbench\": \"1.1\", \"deep\": " + std::string(100000, '[') + std::string(100000, ']')),
         {"--compare", in, other}, 1, in + " nests deeper than 8 levels: not an opbench record"},
        {"a mark nested deep", replaced(good, "\"marks\": []", "\"marks\": [" + std::string(50, '[') + std::string(50, ']') + "]"),
         {"--compare", in, other}, 1, in + " nests deeper than 8 levels"},
        {"a mark that is a list", replaced(good, "\"marks\": []", "\"marks\": [[[\"spread\"]]]"), {"--compare", in, other}, 1,
         in + ": row 1 (nop): a mark is a list, not one of \"clock moved\", \"spread\""},
        {"a figure beyond any measurement", replaced(good, "\"best_ns\": 0.2437", "\"best_ns\": 1e300"), {"--compare", in, other},
         1, in + ": row 2 (int++): \"best_ns\" is 1e+300, outside 1e-06 to 1e+09"},
        {"a figure just past its range", replaced(good, "\"ghz_before\": 4.1", "\"ghz_before\": 100.0001"), {"--compare", in, other},
         1, in + ": the context: \"ghz_before\" is 100.0001, outside 0.001 to 100"},
        {"a median just below the best", replaced(good, "\"median_ns\": 0.24686809999999998", "\"median_ns\": 0.24369999"), {"--compare", in, other}, 1,
         in + ": row 2 (int++): \"median_ns\" 0.24369999 is below \"best_ns\" 0.2437"},
        {"a count of 2^64", replaced(good, "\"count\": 1000", "\"count\": 18446744073709551616"), {"--compare", in, other}, 1,
         in + ": row 1 (nop): \"count\" is 1.8446744073709552e+19, outside 1 to 18446744073709551615"},
        {"a count with a fraction", replaced(good, "\"count\": 1000", "\"count\": 1000.5"), {"--compare", in, other}, 1,
         in + ": row 1 (nop): \"count\" is a number with a fraction, not a whole number"},
        {"a device", "", {"--compare", "/dev/zero", other}, 1, "cannot read /dev/zero: it is a device, not a regular file"},
        {"a FIFO", "", {"--compare", fifo, other}, 1, "cannot read " + fifo + ": it is a FIFO, not a regular file"},
        {"larger than a record may be", good + std::string(MAX_RECORD_BYTES, ' '), {"--compare", in, other}, 1,
         in + " is " + std::to_string(good.size() + MAX_RECORD_BYTES) + " bytes, more than the 1048576 a record may be"},
        {"a control character in a label", replaced(good, "\"label\": \"int++\"", "\"label\": \"int\\u0001++\""),
         {"--chart", out, in}, 1, in + ": row 2: \"label\" holds a control character"},
        {"U+FFFF in the processor", replaced(good, "Test & <Co>", "Test \\uffff"), {"--chart", out, in}, 1,
         in + ": the context: \"processor\" holds a control character or a code point that is no character"},
        {"a C1 control in the form", replaced(good, "\"form\": \"AVX\"", "\"form\": \"AVX\\u009b\""), {"--chart", out, in}, 1,
         in + ": the context: \"form\" holds a control character"},
        {"a raw control byte", replaced(good, "Test & <Co>", "Test \x01"), {"--chart", out, in}, 1,
         in + " is not JSON: parse error at line"},
        {"a byte that is no UTF-8", replaced(good, "Test & <Co>", "Test \xff"), {"--chart", out, in}, 1,
         in + " is not JSON: parse error at line"},
        {"a NUL, and a record after it", std::string("{\"a\": 1}") + '\0' + good, {"--compare", in, other}, 1,
         in + " has a NUL byte at byte 8: not an opbench record"},
        {"a NUL at the end", good + '\0', {"--compare", in, other}, 1,
         in + " has a NUL byte at byte " + std::to_string(good.size())},
        {"a time of 0", replaced(good, "\"best_ns\": 0.2437", "\"best_ns\": 0"), {"--compare", in, other}, 1,
         in + ": row 2 (int++): \"best_ns\" is 0, outside 1e-06 to 1e+09"},
        {"a negative time", replaced(good, "\"best_ns\": 0.2437", "\"best_ns\": -1"), {"--compare", in, other}, 1,
         in + ": row 2 (int++): \"best_ns\" is -1, outside 1e-06 to 1e+09"},
        {"a median below the best", replaced(good, "\"median_ns\": 0.24686809999999998", "\"median_ns\": 0.2"), {"--compare", in, other}, 1,
         in + ": row 2 (int++): \"median_ns\" 0.2 is below \"best_ns\" 0.2437"},
        {"a negative spread", replaced(good, "\"spread\": 1.3", "\"spread\": -1.3"), {"--compare", in, other}, 1,
         in + ": row 2 (int++): \"spread\" is -1.3, outside 0 to 1e+06"},
        {"a clock of 0", replaced(good, "\"ghz_before\": 4.1", "\"ghz_before\": 0"), {"--compare", in, other}, 1,
         in + ": the context: \"ghz_before\" is 0, outside 0.001 to 100"},
        {"0 runs", replaced(good, "\"runs\": 5", "\"runs\": 0"), {"--compare", in, other}, 1,
         in + ": row 1 (nop): \"runs\" is 0, outside 1 to 5"},
        {"a negative count", replaced(good, "\"count\": 1000", "\"count\": -1000"), {"--compare", in, other}, 1,
         in + ": row 1 (nop): \"count\" is -1000, below 1"},
        {"a count of 0 for a measured row", replaced(good, "\"count\": 1000", "\"count\": 0"), {"--compare", in, other}, 1,
         in + ": row 1 (nop): \"count\" is 0, outside 1 to"},
        {"a run too many", replaced(good, "\"run_seconds\": [", "\"run_seconds\": [1e-6, "), {"--compare", in, other}, 1,
         in + ": row 1 (nop): \"run_seconds\" has 6 runs, not 5"},
        {"a run that is no number", replaced(good, "\"run_ghz\": [", "\"run_ghz\": [\"4.1\", "), {"--compare", in, other}, 1,
         in + ": row 1 (nop): \"run_ghz\" run 1 is a text, not a number"},
        {"no runs in a version 2 record", replaced(good, "\"run_seconds\"", "\"run_second\""), {"--compare", in, other}, 1,
         in + ": row 1 (nop) has no field \"run_seconds\""},
        {"no rows", replaced(good, "\"rows\": [", "\"rows\": [], \"more\": ["), {"--compare", in, other}, 1,
         in + ": \"rows\" is an empty list: a record has at least one row"},
        {"another kind of record", replaced(good, "\"record\": \"opbench\"", "\"record\": \"other\""), {"--compare", in, other}, 1,
         in + " is JSON but not an opbench record"},
        {"NaN in the context's clock", replaced(good, "\"ghz_before\": 4.1", "\"ghz_before\": null"), {"--compare", in, other}, 1,
         in + ": the context: \"ghz_before\" is not a finite number (null)"},
        {"the schema version as a text", replaced(good, "\"schema_version\": 3", "\"schema_version\": \"3\""),
         {"--compare", in, other}, 1, in + ": the record's \"schema_version\" is a text, not a whole number"},
        {"a row's clock neither of the two", replaced(good, "\"clock\": \"cpu\"", "\"clock\": \"wall\""),
         {"--compare", in, other}, 1, in + ": row 1 (nop): \"clock\" is \"wall\", not \"cpu\" or \"steady\""},
        {"a row of no threads", replaced(good, "\"threads\": 1", "\"threads\": 0"),
         {"--compare", in, other}, 1, in + ": row 1 (nop): \"threads\" is 0, outside 1 to 4096"},
        {"a row of version 3 without its clock", replaced(good, "\"clock\": \"cpu\"", "\"timer\": \"cpu\""),
         {"--compare", in, other}, 1, in + ": row 1 (nop) has no field \"clock\""},
        {"a label of 32 characters", replaced(good, "\"label\": \"int++\"", "\"label\": \"abcdefghijklmnopqrstuvwxyz012345\""),
         {"--compare", in, other}, 1, in + ": row 2: \"label\" is longer than 31 bytes of UTF-8"},
        {"a label of 16 characters in 32 bytes", replaced(good, "\"label\": \"int++\"", "\"label\": \"\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\""),
         {"--compare", in, other}, 1, in + ": row 2: \"label\" is longer than 31 bytes of UTF-8"},
        {"a label that is a number", replaced(good, "\"label\": \"int++\"", "\"label\": 7"), {"--compare", in, other}, 1,
         in + ": row 2: \"label\" is a whole number, not a text"},
        {"the writer's version as a number", replaced(good, "\"opbench\": \"1.1\"", "\"opbench\": 1.1"), {"--compare", in, other},
         1, in + ": the record: \"opbench\" is a number with a fraction, not a text"},
        {"a count over a million", replaced(good, "\"redone\": 0", "\"redone\": 2000000"), {"--compare", in, other}, 1,
         in + ": row 1 (nop): \"redone\" is 2000000, outside 0 to 1000000"},
        {"a chase label whose size overflows", replaced(chase, "\"label\": \"load 4 KiB\"", "\"label\": \"load 4294967296 GiB\""),
         {"--chart", out, in}, 1,
         in + ": row 9 (load 4294967296 GiB): a chase row's label names no working set (\"load 64 KiB\", at most 1024 TiB)"},
        {"a chase label with no size", replaced(chase, "\"label\": \"load 4 KiB\"", "\"label\": \"load lots\""), {"--chart", out, in},
         1, in + ": row 9 (load lots): a chase row's label names no working set"},
        // the caches, as the record names them: L1d 48 KiB, L1i 32 KiB,
        // L2 1 MiB, L3 32 MiB
        {"caches that are no list", replaced(chase, "\"caches\": [", "\"caches\": 7, \"list\": ["), {"--chart", out, in}, 1,
         in + ": the context: \"caches\" is a whole number, not a list"},
        {"more caches than a record holds",
         replaced(chase, "\"caches\": [", "\"caches\": [" + [] {
             std::string more;
             for (int k = 0; k < 5; k++)
                 more += "{\"level\": 1, \"type\": \"data\", \"bytes\": 4096}, ";
             return more;
         }()),
         {"--chart", out, in}, 1, in + ": the context has 9 caches, more than the 8 a record holds"},
        {"a cache that is a list", replaced(chase, "\"caches\": [", "\"caches\": [[1], "), {"--chart", out, in}, 1,
         in + ": the context: cache 1 is a list, not an object"},
        {"a cache of level 0", replaced(chase, "\"level\": 3", "\"level\": 0"), {"--chart", out, in}, 1,
         in + ": the context: cache 4: \"level\" is 0, outside 1 to 4"},
        {"a cache of level 5", replaced(chase, "\"level\": 3", "\"level\": 5"), {"--compare", in, other}, 1,
         in + ": the context: cache 4: \"level\" is 5, outside 1 to 4"},
        {"a cache of a negative level", replaced(chase, "\"level\": 3", "\"level\": -3"), {"--compare", in, other}, 1,
         in + ": the context: cache 4: \"level\" is -3, below 1"},
        {"a cache of no known type", replaced(chase, "\"type\": \"data\"", "\"type\": \"trace\""), {"--chart", out, in}, 1,
         in + ": the context: cache 1: \"type\" is \"trace\", not \"data\", \"instruction\" or \"unified\""},
        {"a cache's type that is a number", replaced(chase, "\"type\": \"data\"", "\"type\": 1"), {"--chart", out, in}, 1,
         in + ": the context: cache 1: \"type\" is a whole number, not a text"},
        {"a cache of 0 bytes", replaced(chase, "\"bytes\": 49152", "\"bytes\": 0"), {"--chart", out, in}, 1,
         in + ": the context: cache 1: \"bytes\" is 0, outside 256 to 1099511627776"},
        {"a cache of 2 TiB", replaced(chase, "\"bytes\": 49152", "\"bytes\": 2199023255552"), {"--chart", out, in}, 1,
         in + ": the context: cache 1: \"bytes\" is 2199023255552, outside 256 to 1099511627776"},
        {"a cache's size as text", replaced(chase, "\"bytes\": 49152", "\"bytes\": \"48 KiB\""), {"--chart", out, in}, 1,
         in + ": the context: cache 1: \"bytes\" is a text, not a whole number"},
        {"a cache with no size", replaced(chase, "\"bytes\": 49152", "\"size\": 49152"), {"--chart", out, in}, 1,
         in + ": the context: cache 1 has no field \"bytes\""},
        {"a cache's level and type twice", replaced(chase, "\"type\": \"instruction\"", "\"type\": \"data\""),
         {"--chart", out, in}, 1, in + ": the context: caches 1 and 2 are both level 1 data"},
        {"an unknown option", good, {"--jsn", in}, 2, "unknown option --jsn (opbench --help lists the options)"},
        {"an argument", good, {"a.json"}, 2, "unknown argument a.json"},
        {"--compare with one record", good, {"--compare", in}, 2, "--compare takes two records"},
        {"--chart with no record", good, {"--chart", out}, 2, "--chart takes the chart and one or two records"},
        {"--json with no file", good, {"--json"}, 2, "--json takes one file"},
        {"--version with more", good, {"--version", "x"}, 2, "--version takes nothing after it: x"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        write_text(in, c.text);
        fs::remove(out);
        ChildResult r = opbench(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, "");  // nothing measured, nothing printed
        EXPECT_EQ(r.err.rfind("opbench: " + c.message, 0), 0u) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_FALSE(fs::exists(out));
        // no temporary file left behind either
        for (const auto &e : fs::directory_iterator(fs::path(in).parent_path()))
            EXPECT_NE(e.path().filename().string()[0], '.') << e.path();
    }
}

// A record that cannot be written whole leaves the file that was there.
TEST(CommandLine, AFigureThatIsNoNumberLeavesTheOldRecord)
{
    measured = sample();
    measured.rows[3].median_cycles = NAN;
    std::string path = temp_file("a.json");
    write_text(path, "the old record\n");
    ChildResult r = opbench({"--json", path});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "measured\n");
    EXPECT_EQ(r.err,
              "opbench: " + path + " not written: row 4 (sprintf) has a median_cycles that is not a finite number\n");
    EXPECT_EQ(read_text(path), "the old record\n");
    EXPECT_FALSE(fs::exists(path + ".tmp"));
}

// The files of a directory whose names start with a dot: a temporary
// file left behind.
static std::vector<std::string> hidden_files(const std::string &dir)
{
    std::vector<std::string> names;
    for (const auto &e : fs::directory_iterator(dir))
        if (e.path().filename().string()[0] == '.')
            names.push_back(e.path().filename().string());
    return names;
}

// An output that is no regular file, or one of the inputs, is refused with
// its line before anything is read, measured or written, and stays as it
// was.
TEST(CommandLine, WritesOnlyWhereItMay)
{
    measured = sample();
    const std::string a = temp_file("a.json"), dir = fs::path(a).parent_path().string();
    const std::string good = record_text(sample());
    write_text(a, good);
    const std::string link = temp_file("link.svg"), fifo = temp_file("fifo.svg"), sub = temp_file("sub"),
                      hard = temp_file("hard.json"), target = temp_file("target.txt");
    for (const std::string &f : {link, fifo, hard})
        fs::remove(f);
    write_text(target, "the link's own file\n");
    fs::create_symlink(target, link);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    fs::create_directories(sub);
    fs::create_hard_link(a, hard);
    const std::string rule = "; opbench writes only a new file or over a regular one\n";
    struct Case {
        const char *what;
        std::vector<std::string> args;
        std::string err;
    };
    const Case cases[] = {
        {"a symbolic link", {"--chart", link, a}, "cannot write " + link + ": it is a symbolic link" + rule},
        {"a FIFO", {"--chart", fifo, a}, "cannot write " + fifo + ": it is a FIFO" + rule},
        {"a directory", {"--chart", sub, a}, "cannot write " + sub + ": it is a directory" + rule},
        {"the record drawn", {"--chart", a, a}, "cannot write " + a + ": it is the record " + a + ", which it would replace\n"},
        {"the second record drawn", {"--chart", hard, temp_file("none.json"), a},
         "cannot write " + hard + ": it is the record " + a + ", which it would replace\n"},
        {"a record to a symbolic link", {"--json", link}, "cannot write " + link + ": it is a symbolic link" + rule},
        {"a record to a FIFO", {"--json", fifo}, "cannot write " + fifo + ": it is a FIFO" + rule},
        {"a record to an empty path", {"--json", ""}, "cannot write \"\": an empty path names no file\n"},
        {"a chart to an empty path", {"--chart", "", a}, "cannot write \"\": an empty path names no file\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ChildResult r = opbench(c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");  // nothing measured
        EXPECT_EQ(r.err, "opbench: " + c.err);
        EXPECT_EQ(read_text(a), good);
        EXPECT_EQ(read_text(target), "the link's own file\n");
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_TRUE(fs::is_fifo(fifo));
        EXPECT_TRUE(fs::is_directory(sub));
        EXPECT_TRUE(fs::is_empty(sub));
        EXPECT_EQ(hidden_files(dir), std::vector<std::string>{});
    }

    // A name of 254 bytes, of which the temporary file's takes a part.
    const std::string longest = temp_file((std::string(250, 'x') + ".svg").c_str());
    ChildResult made = opbench({"--chart", longest, a});
    EXPECT_EQ(made.status, 0) << made.err;
    EXPECT_NE(read_text(longest).find("<svg"), std::string::npos);
    EXPECT_EQ(hidden_files(dir), std::vector<std::string>{});

    // A user's own FILE.tmp is none of opbench's business.
    const std::string out = temp_file("out.svg");
    write_text(out + ".tmp", "mine\n");
    ChildResult r = opbench({"--chart", out, a});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_text(out + ".tmp"), "mine\n");
    EXPECT_NE(read_text(out).find("<svg"), std::string::npos);
    EXPECT_EQ(hidden_files(dir), std::vector<std::string>{});
}

// A kill between the last byte and the rename leaves no temporary file; a
// full disk (here a file size limit) keeps the old file and says where the
// new one could not go; a probe that cannot write a record's worth fails
// before measuring; a standard output that takes nothing is said.
TEST(CommandLine, FailedWritesLeaveTheOldFile)
{
    measured = sample();
    const std::string a = temp_file("a.json"), out = temp_file("out.svg"), dir = fs::path(a).parent_path().string();
    write_text(a, record_text(sample()));
    write_text(out, "the old chart\n");

    ChildResult killed = opbench({"--chart", out, a}, [] { before_rename = [](const char *) { std::raise(SIGTERM); }; });
    EXPECT_EQ(killed.status, 128 + SIGTERM);
    EXPECT_EQ(read_text(out), "the old chart\n");
    EXPECT_EQ(hidden_files(dir), std::vector<std::string>{});
    // a signal the process ignores (as under nohup) ends nothing, and so
    // takes nothing away: the chart is written
    ChildResult ignored = opbench({"--chart", out, a}, [] {
        std::signal(SIGHUP, SIG_IGN);
        before_rename = [](const char *) { std::raise(SIGHUP); };
    });
    EXPECT_EQ(ignored.status, 0) << ignored.err;
    EXPECT_NE(read_text(out).find("<svg"), std::string::npos);
    EXPECT_EQ(hidden_files(dir), std::vector<std::string>{});
    write_text(out, "the old chart\n");

    auto small_disk = [] {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = {1024, 1024};  // less than the chart's 3 KB
        setrlimit(RLIMIT_FSIZE, &limit);
    };
    ChildResult full = opbench({"--chart", out, a}, small_disk);
    EXPECT_EQ(full.status, 1);
    const std::string start = "opbench: cannot write " + out + ": File too large; the new one could not go to " + dir + "/.out.svg.";
    EXPECT_EQ(full.err.rfind(start, 0), 0u) << full.err;
    EXPECT_NE(full.err.find(".tmp, and " + out + " is as it was\n"), std::string::npos) << full.err;
    EXPECT_EQ(read_text(out), "the old chart\n");
    EXPECT_EQ(hidden_files(dir), std::vector<std::string>{});

    ChildResult probe = opbench({"--json", a}, small_disk);
    EXPECT_EQ(probe.status, 1);
    EXPECT_EQ(probe.out, "");  // nothing measured
    EXPECT_EQ(probe.err, "opbench: cannot write " + a + ": File too large (a trial file of 65536 bytes in its directory)\n");
    EXPECT_EQ(hidden_files(dir), std::vector<std::string>{});

    ChildResult no_stdout = opbench({"--compare", a, a}, [] { ::close(1); });
    EXPECT_EQ(no_stdout.status, 74);
    EXPECT_EQ(no_stdout.err, "opbench: cannot write the standard output: Bad file descriptor\n");
}

TEST(CommandLine, HelpVersionAndNoArguments)
{
    measured = sample();
    ChildResult help = opbench({"--help"});
    EXPECT_EQ(help.status, 0);
    for (const char *option : {"--json FILE", "--compare A B", "--chart OUT.svg A [B]", "--version"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    ChildResult version = opbench({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "opbench 1.1, records of schema version 3\n");
    for (const char *rule : {"Mann-Whitney U", "p < 0.05", "3% or more", "smallest p the test gives is 0.0079"})
        EXPECT_NE(help.out.find(rule), std::string::npos) << rule;
    ChildResult run = opbench({});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "measured\n");
}

// The chart's bars, by row and record, and its ticks' positions.
struct Bar {
    double x, width;
};
struct Chart {
    std::map<std::string, Bar> bars;  // "A int++"
    std::map<std::string, double> ticks;
    std::string text;
};

// The value of attribute name in the tag that starts at `at`.
static std::string attribute(const std::string &svg, std::size_t at, const std::string &name)
{
    std::size_t end = svg.find('>', at);
    std::size_t p = svg.find(" " + name + "=\"", at);
    if (p == std::string::npos || p > end)
        return "";
    p += name.size() + 3;
    return svg.substr(p, svg.find('"', p) - p);
}

static Chart parse_chart(const std::string &svg)
{
    Chart c;
    c.text = svg;
    for (std::size_t at = 0; (at = svg.find("<rect class=\"bar\"", at)) != std::string::npos; at++)
        c.bars[attribute(svg, at, "data-record") + " " + attribute(svg, at, "data-row")] = {
            std::stod(attribute(svg, at, "x")), std::stod(attribute(svg, at, "width"))};
    for (std::size_t at = 0; (at = svg.find("<text class=\"tick\"", at)) != std::string::npos; at++) {
        std::size_t text = svg.find('>', at) + 1;
        c.ticks[svg.substr(text, svg.find('<', text) - text)] = std::stod(attribute(svg, at, "x"));
    }
    return c;
}

// The label as the SVG writes it.
static std::string xml(const std::string &s)
{
    std::string x;
    for (char ch : s)
        x += ch == '&' ? "&amp;" : ch == '<' ? "&lt;" : ch == '>' ? "&gt;" : std::string(1, ch);
    return x;
}

// Every bar ends at log10 of its cycles on the axis the ticks mark, to
// within a pixel: one record, and two with a row each of their own and
// figures beyond 0.1 and 1000.
TEST(Chart, BarsAreLog10OfTheCycles)
{
    static Record a, b;
    a = sample("AVX", 4.0);
    b = sample("portable C++", 3.0);
    b.rows[2] = row("dbl=exp(dbl)", "op_dbl_exp", "op", 5, 3.0, 1);
    for (const Record *second : {(const Record *)nullptr, (const Record *)&b}) {
        SCOPED_TRACE(second ? "two records" : "one record");
        Chart c = parse_chart(chart_svg("a.json", a, "b.json", second));
        // 0.05 and 1500 cycles widen the axis to 0.01 and 10000
        for (const char *t : {"0.01", "0.1", "1", "10", "100", "1000", "10000"})
            EXPECT_TRUE(c.ticks.count(t)) << t;
        double per_decade = (c.ticks["1000"] - c.ticks["0.1"]) / 4;
        ASSERT_GT(per_decade, 50);
        EXPECT_NEAR(c.ticks["10000"] - c.ticks["0.01"], 6 * per_decade, 1);
        int bars = 0;
        for (const Record *r : {(const Record *)&a, second}) {
            if (!r)
                continue;
            std::string tag = r == &a ? "A " : "B ";
            for (int k = 0; k < r->n_rows; k++, bars++) {
                const Row &row = r->rows[k];
                SCOPED_TRACE(tag + row.label);
                ASSERT_TRUE(c.bars.count(tag + xml(row.label)));
                const Bar &bar = c.bars[tag + xml(row.label)];
                EXPECT_NEAR(bar.x, c.ticks["0.01"], 1);
                double end = c.ticks["0.1"] + (std::log10(row.best_cycles) + 1) * per_decade;
                EXPECT_NEAR(bar.x + bar.width, end, 1);
            }
        }
        EXPECT_EQ(int(c.bars.size()), bars);
        // the title: processor, clock and compiler of each record
        EXPECT_NE(c.text.find("a.json: Test &amp; &lt;Co&gt; processor, 4.00 GHz, g++ 12.2.0"), std::string::npos);
        if (second) {
            EXPECT_NE(c.text.find("B: b.json: Test &amp; &lt;Co&gt; processor, 3.00 GHz, g++ 12.2.0"),
                      std::string::npos);
            EXPECT_NE(c.text.find("only in A"), std::string::npos);
            EXPECT_NE(c.text.find("only in B"), std::string::npos);
            // B/A of the cycles beside each pair's bars, starred as the
            // compare stars it: the same ns at 3 GHz against 4
            EXPECT_NE(c.text.find("data-row=\"int++\" x=\"952.0\""), std::string::npos);
            EXPECT_NE(c.text.find(">0.750*</text>"), std::string::npos);
            EXPECT_EQ(c.text.find("data-row=\"dbl=exp(dbl)\" x=\"952.0\""), std::string::npos);
            EXPECT_NE(c.text.find("AVX, 2026-12-24 18:30 UTC</text>"), std::string::npos);
        } else {
            EXPECT_EQ(c.text.find("class=\"ratio\""), std::string::npos);
        }
    }
}

// A figure of B beyond A's decades widens the axis for both; its last
// tick is the plot's right edge, where the longest bar may end and no
// further, and the axis line ends there too.
TEST(Chart, AxisCoversBothRecordsToItsRightEdge)
{
    static Record a, b;
    a = sample("AVX", 4.0);
    b = sample("AVX", 4.0);
    b.rows[3] = row("sprintf", "op_sprintf", "op", 50000 / 4.0, 4.0, 0.7);  // 50000 cycles
    b.rows[0] = row("nop", "op_nop", "op", 0.002 / 4.0, 4.0, 0.4);        // 0.002 cycles
    Chart one = parse_chart(chart_svg("a.json", a, nullptr, nullptr));
    Chart two = parse_chart(chart_svg("a.json", a, "b.json", &b));
    EXPECT_FALSE(one.ticks.count("100000"));
    EXPECT_FALSE(one.ticks.count("0.001"));
    ASSERT_TRUE(two.ticks.count("100000"));
    ASSERT_TRUE(two.ticks.count("0.001"));
    for (const Chart *c : {&one, &two}) {
        double right = 0, left = 1e9;
        for (const auto &t : c->ticks) {
            right = std::max(right, t.second);
            left = std::min(left, t.second);
        }
        EXPECT_EQ(right, 860);
        EXPECT_EQ(left, 200);
        for (const auto &bar : c->bars) {
            EXPECT_GE(bar.second.x, left) << bar.first;
            EXPECT_LE(bar.second.x + bar.second.width, right + 0.05) << bar.first;
        }
        EXPECT_NE(c->text.find("<line x1=\"200.0\" y1=\"" ), std::string::npos);
    }
    EXPECT_NEAR(two.bars["B sprintf"].x + two.bars["B sprintf"].width, 860 - (860 - 200) / 8.0 * std::log10(2), 0.1);
}

// opbench's rows beyond the operation list: a division, the branch rows
// and their mispredict, a chase from 4 KiB to 256 MiB whose latency rises
// from 1 to 100 ns, and its tail's load per page and load in windows.
static Record with_costs()
{
    Record r = sample("AVX", 4.0);
    r.context.caches = machine_caches();
    r.rows[r.n_rows++] = row("i64=i64%i64", "op_i64_rem", "op", 4.1, 4.0, 0.5);
    r.rows[r.n_rows++] = row("branch random", "op_branch_random", "branch", 2.3, 4.0, 0.9);
    r.rows[r.n_rows++] = row("mispredict", "op_branch_random", "miss", 4.2, 4.0, 2.1);
    double ns = 1;
    for (long long kib = 4; kib <= 256 * 1024; kib *= 2, ns *= std::pow(100.0, 1.0 / 16)) {
        char label[24];
        std::snprintf(label, sizeof label, kib < 1024 ? "load %lld KiB" : "load %lld MiB",
                      kib < 1024 ? kib : kib / 1024);
        r.rows[r.n_rows++] = row(label, "op_chase", "load", ns, 4.0, 1.0);
    }
    // the largest set's tail split: loads, but of no working set
    r.rows[r.n_rows++] = row("load per page", "op_chase", "page", 27.3, 4.0, 1.0);
    r.rows[r.n_rows++] = row("load in windows", "op_chase", "line", 132.0, 4.0, 1.0);
    return r;
}

// The bandwidth rows: read, write and copy from 16 KiB to 256 MiB, their
// GB/s falling from 200 to 2 (read), 100 to 1 (write), 50 to 0.5 (copy),
// and the read on 1 and 2 threads, of no working set.
static Record with_bandwidth()
{
    Record r = sample("AVX", 4.0);
    r.context.caches = machine_caches();
    const struct {
        const char *kind;
        double top;
    } kinds[] = {{"read", 200}, {"write", 100}, {"copy", 50}};
    for (const auto &k : kinds) {
        double gbs = k.top;
        for (long long kib = 16; kib <= 256 * 1024; kib *= 2, gbs /= std::pow(100.0, 1.0 / 14)) {
            char label[24];
            std::snprintf(label, sizeof label, kib < 1024 ? "%s %lld KiB" : "%s %lld MiB", k.kind,
                          kib < 1024 ? kib : kib / 1024);
            r.rows[r.n_rows++] = row(label, "op_stream_read", "byte", 1 / gbs, 4.0, 1.0);
        }
    }
    r.rows[r.n_rows++] = row("1 thread", "op_stream_read", "byte", 1 / 20.0, 4.0, 1.0);
    r.rows[r.n_rows++] = row("2 threads", "op_stream_read", "byte", 1 / 35.0, 4.0, 1.0);
    return r;
}

// The points of a polyline of the chart, after at.
static std::vector<std::pair<double, double>> polyline_points(const std::string &svg, std::size_t at)
{
    std::istringstream points(attribute(svg, at, "points"));
    std::vector<std::pair<double, double>> xy;
    double x, y;
    char comma;
    while (points >> x >> comma >> y)
        xy.push_back({x, y});
    return xy;
}

// Kept and read back like every row, and drawn as the latency curve is: a
// line per kind and record on log-log axes, the x of each point stepping
// evenly per doubling of the set, its y evenly per decade of GB/s; the
// thread rows, of no set, only as bars.
TEST(Chart, BandwidthCurve)
{
    static Record r, back;
    r = with_bandwidth();
    std::string path = temp_file("bandwidth.json");
    char err[ERR_SIZE];
    ASSERT_TRUE(write_record(path.c_str(), r, err)) << err;
    ASSERT_TRUE(read_record(path.c_str(), &back, err)) << err;
    expect_same(r, back);
    const int first = sample("AVX", 4.0).n_rows;
    EXPECT_EQ(stream_working_set(back.rows[first]), 16 << 10);
    EXPECT_EQ(stream_working_set(back.rows[first + 14]), 256ll << 20);
    EXPECT_EQ(stream_working_set(back.rows[back.n_rows - 1]), 0);  // "2 threads"
    EXPECT_EQ(working_set(back.rows[first]), 0) << "no point of the latency curve";

    std::string svg = chart_svg("bandwidth.json", back, nullptr, nullptr);
    Chart c = parse_chart(svg);
    EXPECT_EQ(int(c.bars.size()), back.n_rows);
    EXPECT_EQ(svg.find("<polyline class=\"latency\""), std::string::npos);
    EXPECT_NE(svg.find(">bandwidth (per byte read, written or copied)</text>"), std::string::npos);
    const char *dashes[] = {"", "6,4", "2,3"};
    int k = 0;
    for (const char *kind : {"read", "write", "copy"}) {
        std::string tag = std::string("<polyline class=\"bandwidth\" data-record=\"A\" data-kind=\"") + kind;
        std::size_t at = svg.find(tag);
        ASSERT_NE(at, std::string::npos) << kind << svg;
        EXPECT_EQ(svg.find(tag, at + 1), std::string::npos) << "one line of " << kind;
        std::vector<std::pair<double, double>> xy = polyline_points(svg, at);
        ASSERT_EQ(xy.size(), 15u) << kind;
        double step = xy[1].first - xy[0].first, fall = xy[14].second - xy[0].second;
        EXPECT_GT(step, 10);
        EXPECT_GT(fall, 50) << "GB/s falls down the plot";
        for (std::size_t p = 1; p < xy.size(); p++) {
            EXPECT_NEAR(xy[p].first - xy[p - 1].first, step, 0.15) << kind << p;
            EXPECT_NEAR(xy[p].second - xy[p - 1].second, fall / 14, 0.15) << kind << p;
        }
        std::size_t end = svg.find("/>", at);
        EXPECT_EQ(svg.substr(at, end - at).find("stroke-dasharray"),
                  dashes[k][0] ? svg.substr(at, end - at).find(std::string("stroke-dasharray=\"") + dashes[k])
                               : std::string::npos)
            << kind;
        k++;
    }
    // the three kinds one decade apart at each set: read's line a decade
    // above copy's at 200 and 50 GB/s is log10(4) of a decade
    std::vector<std::pair<double, double>> read = polyline_points(svg, svg.find("data-kind=\"read\" points")),
                                           copy = polyline_points(svg, svg.find("data-kind=\"copy\" points"));
    std::vector<double> decades;
    for (std::size_t p = 0; (p = svg.find("<text class=\"gbs-tick\"", p)) != std::string::npos; p++) {
        std::size_t text = svg.find('>', p) + 1;
        decades.push_back(std::stod(svg.substr(text)));
    }
    ASSERT_EQ(decades, (std::vector<double>{0.1, 1, 10, 100, 1000}));
    double per_decade = (copy[14].second - copy[0].second) / 2;  // 50 to 0.5 GB/s
    EXPECT_NEAR(copy[0].second - read[0].second, per_decade * std::log10(4.0), 0.2);
    // a point on each of the 45, none in the legend
    std::size_t markers = 0;
    for (std::size_t p = 0; (p = svg.find("<circle class=\"bw-point\" data-record=\"A\"", p)) != std::string::npos; p++)
        markers++;
    EXPECT_EQ(markers, 45u);
    // two records: a line of each kind for each, B's in its own colour
    std::string both = chart_svg("a.json", back, "b.json", &back);
    for (const char *kind : {"read", "write", "copy"}) {
        std::size_t at = both.find(std::string("<polyline class=\"bandwidth\" data-record=\"B\" data-kind=\"") + kind);
        ASSERT_NE(at, std::string::npos) << kind;
        EXPECT_EQ(attribute(both, at, "stroke"), "#e07b12") << kind;
        EXPECT_EQ(polyline_points(both, at).size(), 15u) << kind;
    }
}

// Side by side, a bandwidth row shows its rate, GB/s and bytes per cycle,
// and the ratio of the rates: B at twice A's bandwidth is 2, not 0.5.
TEST(Compare, BandwidthAsRates)
{
    static Record a, b;
    a = with_bandwidth();
    b = a;
    for (int k = 0; k < b.n_rows; k++)
        if (std::strcmp(b.rows[k].unit, "byte") == 0) {
            Row &r = b.rows[k];
            r.best_ns /= 2, r.median_ns /= 2, r.best_cycles /= 2, r.median_cycles /= 2;
            for (double &t : r.run_seconds)
                t /= 2;
        }
    std::FILE *f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    print_compare(f, "a.json", a, "b.json", b);
    std::rewind(f);
    std::string out;
    for (int c; (c = std::fgetc(f)) != EOF;)
        out += char(c);
    std::fclose(f);
    EXPECT_NE(out.find("\nper byte            A GB/s     B GB/s      B/A  A B/cycle B B/cycle      B/A\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("\nread 16 KiB         200.00     400.00    2.000*      50.0       100    2.000*\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("\n2 threads            35.00      70.00    2.000*      8.75      17.5    2.000*\n"),
              std::string::npos)
        << out;
}

// A bandwidth row belongs to records of version 3 on: in an older one it
// is refused, by its place and its unit.
TEST(Record, BandwidthRowsOnlyFromVersionThree)
{
    static Record r, back;
    r = with_bandwidth();
    std::string text = record_text(r);
    char err[ERR_SIZE];
    ASSERT_TRUE(parse_record(text.data(), text.size(), "b.json", &back, err)) << err;
    std::string v2 = replaced(text, "\"schema_version\": 3", "\"schema_version\": 2");
    EXPECT_FALSE(parse_record(v2.data(), v2.size(), "b.json", &back, err));
    char want[128];
    std::snprintf(want, sizeof want, "b.json: row %d (read 16 KiB) is a bandwidth row (unit \"byte\")",
                  sample("AVX", 4.0).n_rows + 1);
    EXPECT_NE(std::string(err).find(want), std::string::npos) << err;
}

// They are kept and read back like every row, pair with themselves, get a
// bar each, and the chase rows a latency curve on log-log axes: the x of
// each point steps evenly per doubling of the working set, its y evenly
// per decade of ns.
TEST(Chart, CostRowsAndTheLatencyCurve)
{
    static Record r, back;
    r = with_costs();
    ASSERT_EQ(r.n_rows, 5 + 3 + 17 + 2);
    std::string path = temp_file("costs.json");
    char err[ERR_SIZE];
    ASSERT_TRUE(write_record(path.c_str(), r, err)) << err;
    ASSERT_TRUE(read_record(path.c_str(), &back, err)) << err;
    expect_same(r, back);
    static RowPair pairs[2 * MAX_ROWS];
    EXPECT_EQ(pair_rows(back, back, pairs), back.n_rows);
    EXPECT_EQ(working_set(back.rows[8]), 4096);
    EXPECT_EQ(working_set(back.rows[back.n_rows - 3]), 256ll << 20);
    EXPECT_EQ(working_set(back.rows[6]), 0);
    EXPECT_EQ(working_set(back.rows[back.n_rows - 1]), 0);  // no point of the curve

    std::string svg = chart_svg("costs.json", back, nullptr, nullptr);
    Chart c = parse_chart(svg);
    EXPECT_EQ(int(c.bars.size()), back.n_rows);
    EXPECT_NE(svg.find("mispredict (per miss)"), std::string::npos);
    std::size_t at = svg.find("<polyline class=\"latency\"");
    ASSERT_NE(at, std::string::npos) << svg;
    std::istringstream points(attribute(svg, at, "points"));
    std::vector<std::pair<double, double>> xy;
    double x, y;
    char comma;
    while (points >> x >> comma >> y)
        xy.push_back({x, y});
    ASSERT_EQ(xy.size(), 17u);
    double step = xy[1].first - xy[0].first, rise = xy[0].second - xy[16].second;
    EXPECT_GT(step, 10);
    EXPECT_GT(rise, 100);
    for (std::size_t k = 1; k < xy.size(); k++) {
        EXPECT_NEAR(xy[k].first - xy[k - 1].first, step, 0.15) << k;
        EXPECT_NEAR(xy[k - 1].second - xy[k].second, rise / 16, 0.15) << k;
    }
    // a title over each group of rows of one unit
    std::size_t groups = 0;
    for (std::size_t p = 0; (p = svg.find("<text class=\"group\"", p)) != std::string::npos; p++)
        groups++;
    EXPECT_EQ(groups, 8u);  // op, elem, op (the division), branch, miss, load, page, line
    EXPECT_NE(svg.find(">chase (per load)</text>"), std::string::npos);
    // a marker at each point
    std::size_t markers = 0;
    for (std::size_t p = 0; (p = svg.find("<circle class=\"point\" data-record=\"A\"", p)) != std::string::npos; p++)
        markers++;
    EXPECT_EQ(markers, 17u + 1);  // and one in the legend
    // the working set's ticks name whole powers of two, bytes among them,
    // wherever the smallest working set lies
    static Record small;
    small = sample();
    for (const char *label : {"load 96 bytes", "load 3 KiB", "load 40 KiB"})
        small.rows[small.n_rows++] = row(label, "op_chase", "load", 1, 4.0, 1.0);
    std::string ticks;
    std::string small_svg = chart_svg("small.json", small, nullptr, nullptr);
    for (std::size_t p = 0; (p = small_svg.find("<text class=\"ws-tick\"", p)) != std::string::npos; p++) {
        std::size_t text = small_svg.find('>', p) + 1;
        ticks += small_svg.substr(text, small_svg.find('<', text) - text) + ";";
    }
    EXPECT_EQ(ticks, "128 bytes;512 bytes;2 KiB;8 KiB;32 KiB;");
    // a legend line longer than the picture is drawn smaller to fit it,
    // its date at the end included; a short one as it is
    std::string long_name = "/home/alice/opcost/records/" + std::string(60, 'r') + ".json";
    std::string fitted = chart_svg(long_name.c_str(), back, "b.json", &back);
    std::size_t line = fitted.find(long_name);
    ASSERT_NE(line, std::string::npos);
    std::size_t tag = fitted.rfind("<text ", line);
    std::size_t start = fitted.find('>', tag) + 1;
    std::string text = fitted.substr(start, fitted.find("</text>", line) - start);
    for (const char *entity : {"&amp;", "&lt;", "&gt;"})
        for (std::size_t at; (at = text.find(entity)) != std::string::npos;)
            text.replace(at, std::strlen(entity), "x");
    double size = std::stod(attribute(fitted, tag, "font-size"));
    EXPECT_LT(size, 12);
    // at 0.6 of the font size a character, within the 914 px after the
    // legend's marker, to a tenth of a pixel of the font size
    EXPECT_LE(0.6 * size * double(text.size()), 960 - 38 - 8) << text;
    EXPECT_GT(0.6 * (size + 0.1) * double(text.size()), 960 - 38 - 8) << text;
    tag = fitted.rfind("<text ", fitted.find("B: b.json"));
    EXPECT_EQ(attribute(fitted, tag, "font-size"), "12.0");
    // a record without chase rows draws no curve
    EXPECT_EQ(chart_svg("a.json", sample(), nullptr, nullptr).find("id=\"latency\""), std::string::npos);
}

// The x of each cache's mark ("A L2 1 MiB"), and that it is a vertical line.
static std::map<std::string, double> cache_marks(const std::string &svg)
{
    std::map<std::string, double> marks;
    for (std::size_t at = 0; (at = svg.find("<line class=\"cache\"", at)) != std::string::npos; at++) {
        EXPECT_EQ(attribute(svg, at, "x1"), attribute(svg, at, "x2"));
        marks[attribute(svg, at, "data-record") + " " + attribute(svg, at, "data-cache")] =
            std::stod(attribute(svg, at, "x1"));
    }
    return marks;
}

// Each data or unified cache of the first record is marked on the latency
// curve's working-set axis at log2 of its size, to within a pixel, with its
// name; an instruction cache and one outside the axis are not. Where the
// second record's caches differ, its own are marked too and each name says
// whose; where one record names none, a note says so.
TEST(Chart, MarksTheCachesOnTheWorkingSetAxis)
{
    static Record a, b;
    a = with_costs();
    a.context.caches.cache[a.context.caches.n++] = {4, "unified", 512 << 20};  // past the axis' end
    a.context.caches.cache[a.context.caches.n++] = {1, "unified", 2 << 10};    // before its start
    std::string svg = chart_svg("a.json", a, nullptr, nullptr);
    std::size_t at = svg.find("<polyline class=\"latency\"");
    ASSERT_NE(at, std::string::npos);
    std::istringstream points(attribute(svg, at, "points"));
    double x0, y, x1;
    char comma;
    ASSERT_TRUE(points >> x0 >> comma >> y >> x1);
    double per_doubling = x1 - x0;  // from 4 KiB to 8 KiB
    ASSERT_GT(per_doubling, 10);
    auto x_of = [&](double bytes) { return x0 + std::log2(bytes / 4096) * per_doubling; };
    const std::map<std::string, double> one = {
        {"A L1d 48 KiB", x_of(48 << 10)}, {"A L2 1 MiB", x_of(1 << 20)}, {"A L3 32 MiB", x_of(32 << 20)}};
    std::map<std::string, double> marks = cache_marks(svg);
    ASSERT_EQ(marks.size(), one.size()) << svg;
    for (const auto &m : one) {
        ASSERT_TRUE(marks.count(m.first)) << m.first;
        EXPECT_NEAR(marks[m.first], m.second, 1) << m.first;
        EXPECT_NE(svg.find(">" + m.first.substr(2) + "</text>"), std::string::npos) << m.first;
    }
    EXPECT_EQ(svg.find("cache-note"), std::string::npos);

    // two records of the same caches: A's marks alone, named as before
    b = a;
    svg = chart_svg("a.json", a, "b.json", &b);
    EXPECT_EQ(cache_marks(svg).size(), one.size());
    EXPECT_NE(svg.find(">L2 1 MiB</text>"), std::string::npos);
    // B's L2 of 2 MiB: marked too, at its own size, each name with its record
    b.context.caches = machine_caches(2 << 20);
    svg = chart_svg("a.json", a, "b.json", &b);
    marks = cache_marks(svg);
    EXPECT_EQ(marks.size(), one.size() + 1);
    ASSERT_TRUE(marks.count("B L2 2 MiB")) << svg;
    EXPECT_NEAR(marks["B L2 2 MiB"], x_of(2 << 20), 1);
    EXPECT_NEAR(marks["A L2 1 MiB"], x_of(1 << 20), 1);
    EXPECT_NE(svg.find(">A: L2 1 MiB</text>"), std::string::npos);
    EXPECT_NE(svg.find(">B: L2 2 MiB</text>"), std::string::npos);
    EXPECT_EQ(svg.find(">L2 1 MiB</text>"), std::string::npos);
    // a record that names none beside one that does: the other's marks
    // and a note
    b.context.caches.n = 0;
    svg = chart_svg("a.json", a, "b.json", &b);
    EXPECT_EQ(cache_marks(svg).size(), one.size());
    EXPECT_NE(svg.find(">caches: A's; B's record names none</text>"), std::string::npos);
    svg = chart_svg("b.json", b, "a.json", &a);
    marks = cache_marks(svg);
    EXPECT_EQ(marks.size(), one.size());
    EXPECT_TRUE(marks.count("B L1d 48 KiB"));
    EXPECT_NE(svg.find(">caches: B's; A's record names none</text>"), std::string::npos);
}

static std::string tool_output(const std::string &command, int *status)
{
    std::string text;
    std::FILE *p = popen((command + " 2>&1").c_str(), "r");
    char buf[4096];
    std::size_t got;
    while (p && (got = std::fread(buf, 1, sizeof buf, p)) > 0)
        text.append(buf, got);
    *status = p ? pclose(p) : -1;
    return text;
}

// The chart as opbench --chart writes it, for the XML parser and the
// renderer.
static std::string written_chart()
{
    static Record a, b;
    a = with_costs();  // the latency curve and the caches' marks too
    three_processor_matrix(&a.cores);  // and the heat map
    b = sample("portable C++", 3.0);
    b.context.caches = machine_caches(2 << 20);
    std::string pa = temp_file("a.json"), pb = temp_file("b.json"), svg = temp_file("c.svg");
    char err[ERR_SIZE];
    EXPECT_TRUE(write_record(pa.c_str(), a, err)) << err;
    EXPECT_TRUE(write_record(pb.c_str(), b, err)) << err;
    ChildResult r = opbench({"--chart", svg, pa, pb});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out + r.err, "");
    return svg;
}

TEST(Chart, IsWellFormedXml)
{
#ifndef XMLLINT
    GTEST_SKIP() << "xmllint not found at configure (Debian: libxml2-utils)";
#else
    std::string svg = written_chart();
    int status;
    std::string said = tool_output(std::string(XMLLINT) + " --noout '" + svg + "'", &status);
    EXPECT_EQ(status, 0) << said;
    EXPECT_EQ(said, "");
    // a record whose file name has a control character, an ampersand, a
    // byte that is no UTF-8 and a character cut short
    std::string odd = temp_file("a\x01&\xff\xc3.json"), out = temp_file("odd.svg");
    write_text(odd, record_text(sample()));
    ChildResult r = opbench({"--chart", out, odd});
    ASSERT_EQ(r.status, 0) << r.err;
    said = tool_output(std::string(XMLLINT) + " --noout '" + out + "'", &status);
    EXPECT_EQ(status, 0) << said;
    EXPECT_EQ(said, "");
    EXPECT_NE(read_text(out).find("a\xEF\xBF\xBD&amp;\xEF\xBF\xBD\xEF\xBF\xBD.json"), std::string::npos);
#endif
}

// Rendered, the chart is not the blank page of its size and background:
// the two PNGs of one renderer differ only where some pixel does.
TEST(Chart, RendersToAPictureThatIsNotBlank)
{
#ifndef RSVG_CONVERT
    GTEST_SKIP() << "rsvg-convert not found at configure (Debian: librsvg2-bin)";
#else
    std::string svg = written_chart();
    std::string text = read_text(svg);
    std::size_t tag = text.find("<svg ");
    ASSERT_NE(tag, std::string::npos);
    std::string width = attribute(text, tag, "width"), height = attribute(text, tag, "height");
    ASSERT_NE(width, "");
    ASSERT_NE(height, "");
    std::string blank = temp_file("blank.svg");
    write_text(blank, "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + width + "\" height=\"" + height +
                          "\"><rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/></svg>\n");
    std::string png = temp_file("c.png"), blank_png = temp_file("blank.png");
    int status;
    std::string said = tool_output(std::string(RSVG_CONVERT) + " -o '" + png + "' '" + svg + "'", &status);
    ASSERT_EQ(status, 0) << said;
    said = tool_output(std::string(RSVG_CONVERT) + " -o '" + blank_png + "' '" + blank + "'", &status);
    ASSERT_EQ(status, 0) << said;
    std::string picture = read_text(png), nothing = read_text(blank_png);
    ASSERT_GT(nothing.size(), 8u);
    EXPECT_EQ(picture.substr(0, 8), "\x89PNG\r\n\x1a\n");
    EXPECT_EQ(picture.substr(16, 8), nothing.substr(16, 8));  // the same width and height
    EXPECT_NE(picture, nothing);
#endif
}

// The core-to-core heat map: a square per pair, coloured on one scale for
// both records, the diagonal and the pairs not measured apart, the scale
// with its figures; a skipped matrix's reason in its place.
static int count_of(const std::string &text, const std::string &what)
{
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        n++;
    return n;
}

static std::string fill_of(const std::string &svg, const std::string &id)
{
    std::size_t at = svg.find("id=\"" + id + "\"");
    EXPECT_NE(at, std::string::npos) << id;
    return at == std::string::npos ? "" : attribute(svg, svg.rfind('<', at), "fill");
}

TEST(Chart, CoreMatrixAsAHeatMap)
{
    static Record a, b;
    a = sample();
    three_processor_matrix(&a.cores);
    std::string svg = chart_svg("a.json", a, nullptr, nullptr);
    EXPECT_EQ(count_of(svg, "class=\"cell\""), 4) << svg;
    EXPECT_EQ(count_of(svg, "class=\"diagonal\""), 3);
    EXPECT_EQ(count_of(svg, "class=\"unmeasured\""), 2);
    EXPECT_NE(svg.find("<title>cpu 2 to cpu 5: not measured</title>"), std::string::npos);
    EXPECT_NE(svg.find("<title>cpu 0 to cpu 5: 150.2 ns one way</title>"), std::string::npos) << svg;
    // the fastest pair the palest, the slowest the darkest, on one scale
    EXPECT_EQ(fill_of(svg, "cell-A-0-1"), heat_colour(0));
    EXPECT_EQ(fill_of(svg, "cell-A-1-0"), heat_colour(0));
    EXPECT_EQ(fill_of(svg, "cell-A-0-2"), heat_colour(1));
    EXPECT_EQ(heat_colour(0), "#ffffcc");
    EXPECT_EQ(heat_colour(1), "#800026");
    EXPECT_EQ(heat_colour(0.5), "#fd8d3c");
    EXPECT_EQ(fill_of(svg, "heat-scale-A-0"), heat_colour(0));
    EXPECT_EQ(fill_of(svg, "heat-scale-A-9"), heat_colour(1));
    EXPECT_NE(svg.find(">20.5 ns</text>"), std::string::npos);
    EXPECT_NE(svg.find(">150.2 ns</text>"), std::string::npos);
    // sqrt(20.5 * 150.25), the scale's middle on its logarithmic axis
    EXPECT_NE(svg.find(">55.5 ns</text>"), std::string::npos);
    EXPECT_NE(svg.find("; not every thread was pinned"), std::string::npos);

    // B slower: A's slowest pair is no longer the darkest
    b = a;
    for (int x = 0; x < 3; x++)
        for (int y = 0; y < 3; y++)
            if (b.cores.best_ns[x][y] > 0)
                b.cores.best_ns[x][y] = b.cores.median_ns[x][y] = 2 * a.cores.best_ns[x][y];
    svg = chart_svg("a.json", a, "b.json", &b);
    EXPECT_EQ(count_of(svg, "class=\"cell\""), 8);
    EXPECT_NE(svg.find("one core to another (A)"), std::string::npos);
    EXPECT_NE(svg.find("one core to another (B)"), std::string::npos);
    EXPECT_EQ(fill_of(svg, "cell-A-0-1"), heat_colour(0));
    EXPECT_EQ(fill_of(svg, "cell-B-0-2"), heat_colour(1));
    EXPECT_NE(fill_of(svg, "cell-A-0-2"), heat_colour(1));
    EXPECT_NE(fill_of(svg, "cell-A-0-2"), heat_colour(0));

    // skipped: its reason; no matrix at all: nothing
    std::memset(&b.cores, 0, sizeof b.cores);
    std::snprintf(b.cores.why, sizeof b.cores.why, "only logical processor 3 is usable");
    svg = chart_svg("b.json", b, nullptr, nullptr);
    EXPECT_NE(svg.find("one core to another: skipped, only logical processor 3 is usable"), std::string::npos);
    EXPECT_EQ(count_of(svg, "class=\"cell\""), 0);
    std::memset(&b.cores, 0, sizeof b.cores);
    // (the latency numbers' line of the same name is no heat map's title)
    EXPECT_EQ(chart_svg("b.json", b, nullptr, nullptr).find("font-weight=\"bold\">one core to another"),
              std::string::npos);
}

// Rendered: each square and each end of the scale is its colour, as a
// square of that colour alone renders.
TEST(Chart, HeatMapRendersItsColours)
{
#ifndef RSVG_CONVERT
    GTEST_SKIP() << "rsvg-convert not found at configure (Debian: librsvg2-bin)";
#else
    static Record a;
    a = sample();
    three_processor_matrix(&a.cores);
    std::string path = temp_file("heat.json"), svg = temp_file("heat.svg");
    char err[ERR_SIZE];
    ASSERT_TRUE(write_record(path.c_str(), a, err)) << err;
    ChildResult r = opbench({"--chart", svg, path});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string text = read_text(svg);
    auto render = [](const std::string &file, const char *id) {
        std::string png = temp_file("part.png");
        std::filesystem::remove(png);
        int status;
        std::string said = tool_output(std::string(RSVG_CONVERT) + (id ? std::string(" -i ") + id : "") + " -o '" +
                                           png + "' '" + file + "'",
                                       &status);
        EXPECT_EQ(status, 0) << said;
        return read_text(png);
    };
    struct Part {
        const char *id;
        std::string colour;
    };
    for (const Part &p : {Part{"cell-A-0-1", heat_colour(0)}, Part{"cell-A-2-0", heat_colour(1)},
                          Part{"cell-A-1-1", "#dddddd"}, Part{"heat-scale-A-0", heat_colour(0)},
                          Part{"heat-scale-A-9", heat_colour(1)}}) {
        SCOPED_TRACE(p.id);
        std::size_t at = text.rfind('<', text.find(std::string("id=\"") + p.id + "\""));
        std::string w = attribute(text, at, "width"), h = attribute(text, at, "height");
        std::string square = temp_file("square.svg");
        write_text(square, "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + w + "\" height=\"" + h +
                               "\"><rect width=\"" + w + "\" height=\"" + h + "\" fill=\"" + p.colour +
                               "\"/></svg>\n");
        std::string part = render(svg, p.id), alone = render(square, nullptr);
        ASSERT_GT(alone.size(), 8u);
        EXPECT_EQ(part, alone);
    }
    // and the palest and the darkest squares are not the same picture
    EXPECT_NE(render(svg, "cell-A-0-1"), render(svg, "cell-A-0-2"));
#endif
}

// A seeded mutation loop over the reader: records with bytes changed,
// tokens put in, spans cut or doubled, each read (and, where it reads,
// compared and charted) without a crash, each refusal one line naming the
// file, each record read within the reader's rules. Fixed seeds, a fixed
// number of cases: the same cases on every run, a bounded time.
TEST(Record, MutatedRecordsAreReadOrRefusedInOneLine)
{
    const std::string seeds[] = {record_text(with_costs()), read_text(RECORD_FIXTURES "/asm.json")};
    ASSERT_FALSE(seeds[1].empty());
    const char *const tokens[] = {"{",    "}",      "[",          "]",          "\"",      ",",         ":",
                                  "-",    "1e309",  "-1e309",     "\\u0000",    "\\uffff", "\\ud800",   "null",
                                  "0",    "-1",     "1e-400",     "\xff",       "\x01",    "\xc3",      "[[[[[[[[[[",
                                  "true", "\"\"",   "18446744073709551616", "\"load 9 GiB\"", "2", "1.5", "{}"};
    std::uint64_t state = 0x9e3779b97f4a7c15ull;
    auto next = [&](std::uint64_t bound) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return bound ? state % bound : 0;
    };
    static Record r, other;
    other = sample();
    std::FILE *sink = scratch_file();
    ASSERT_NE(sink, nullptr);
    int read = 0, refused = 0;
    for (int n = 0; n < 10000; n++) {
        std::string text = seeds[n % 2];
        for (int m = 1 + int(next(4)); m > 0 && !text.empty(); m--) {
            std::size_t at = next(text.size());
            switch (next(5)) {
            case 0:
                text[at] = char(next(256));
                break;
            case 1:
                text.insert(at, tokens[next(std::size(tokens))]);
                break;
            case 2:
                text.erase(at, next(64));
                break;
            case 3:
                text.insert(at, text.substr(at, next(256)));
                break;
            default:
                text.resize(at);
            }
        }
        char err[ERR_SIZE] = "";
        if (!parse_record(text.data(), text.size(), "m.json", &r, err)) {
            refused++;
            EXPECT_EQ(std::string(err).rfind("m.json", 0), 0u) << err;
            EXPECT_EQ(std::strchr(err, '\n'), nullptr) << err;
            continue;
        }
        read++;
        ASSERT_GE(r.n_rows, 1);
        ASSERT_LE(r.n_rows, MAX_ROWS);
        EXPECT_TRUE(clean_text(r.context.processor));
        ASSERT_LE(r.context.caches.n, MAX_CACHES);
        for (int k = 0; k < r.context.caches.n; k++)
            EXPECT_TRUE(cache_possible(r.context.caches.cache[k])) << k;
        for (int k = 0; k < r.n_rows; k++) {
            const Row &row = r.rows[k];
            EXPECT_TRUE(clean_text(row.label) && clean_text(row.unit)) << row.label;
            EXPECT_TRUE(std::isfinite(row.best_ns) && std::fabs(row.best_ns) <= MAX_FIGURE) << row.label;
            EXPECT_GE(row.runs, 1);
            EXPECT_LE(row.runs, RUNS);
        }
        print_compare(sink, "m.json", r, "o.json", other);
        print_compare(sink, "o.json", other, "m.json", r);
        EXPECT_NE(chart_svg("m.json", r, "o.json", &other).find("</svg>"), std::string::npos);
    }
    std::fclose(sink);
    // the loop reached both sides of the reader
    EXPECT_GT(read, 100);
    EXPECT_GT(refused, 5000);
}

// This machine's latency numbers under the curve: a bar per line and
// record on one logarithmic axis in ns, a line a record lacks said so.
TEST(Chart, LatencyNumbersABarPerLineAndRecord)
{
    Record a = sample(), b = sample();
    auto add = [](Record *r, const char *label, double ns) {
        Row &x = r->rows[r->n_rows++];
        x = row(label, "op_chase", "load", ns, 4.1, 0.5);
    };
    add(&a, "load 16 KiB", 1);
    add(&b, "load 16 KiB", 2);
    add(&a, "syscall getppid", 100);
    std::string svg = chart_svg("a.json", a, "b.json", &b);
    std::map<std::string, double> width;
    for (std::size_t at = 0; (at = svg.find("<rect class=\"number\"", at)) != std::string::npos; at++)
        width[attribute(svg, at, "data-record") + " " + attribute(svg, at, "data-line")] =
            std::stod(attribute(svg, at, "width"));
    ASSERT_EQ(width.size(), 3u) << svg;
    // 1 ns, 2 ns and 100 ns on one axis of decades: a factor is a length
    EXPECT_NEAR(width["B L1 hit"] - width["A L1 hit"], std::log10(2.0) / 2 * (width["A system call"] - width["A L1 hit"]),
                0.2);
    EXPECT_NE(svg.find("syscall getppid: not in B"), std::string::npos);
    EXPECT_NE(svg.find("switch, 1 processor: not in A"), std::string::npos);
}

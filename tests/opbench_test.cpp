// opbench's clock estimate, its best-of-runs and its cycle figures, driven
// by stand-ins for the clock chain and the runs.
#include "../bench/opbench.h"
#include "../common/disturbed.h"
#include "child.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

// A processor at `ghz` runs the chain at one add per cycle.
static double ghz;
static double chain_at_ghz(std::uint64_t n, std::uint32_t *end)
{
    *end = 0;
    return n * double(CHAIN_ADDS) / (ghz * 1e9);
}

TEST(CoreGhz, IsAddsPerSecond)
{
    for (double g : {0.001, 1.0, 4.4, 6.0, 20.0}) {
        ghz = g;
        EXPECT_DOUBLE_EQ(core_ghz(chain_at_ghz), g);
    }
}

// The chain really makes its 16 adds per iteration: its end value counts
// them, modulo 2^32.
TEST(ClockChain, AddsSixteenPerIteration)
{
    for (std::uint64_t n : {0ull, 1ull, 1000ull, 1ull << 27}) {
        std::uint32_t end = 1;
        double t = clock_chain(n, &end);
        EXPECT_EQ(end, static_cast<std::uint32_t>(16 * n)) << n;
        EXPECT_GE(t, 0.0);
    }
}

// Scripted runs and clock readings: the seconds of each call of run(n) and
// the GHz of each chain reading, in order.
static std::vector<double> run_seconds, rates;
static int runs, readings;
static double scripted_run(std::uint64_t)
{
    return runs < int(run_seconds.size()) ? run_seconds[runs++] : (runs++, run_seconds.back());
}
static double scripted_ghz()
{
    return readings < int(rates.size()) ? rates[readings++] : (readings++, rates.back());
}

TEST(ReadGhz, TakesTheFastestReading)
{
    rates = {4.0, 2.5, 4.2, 1.0};
    readings = 0;
    EXPECT_DOUBLE_EQ(read_ghz(scripted_ghz), 4.2);
    EXPECT_EQ(readings, CLOCK_READINGS);
}

// A row of n = 1000 iterations of 8 operations after a search whose
// accepted run took 0.5 s: 0.5 s is 62500 ns per operation. The clock is
// read CLOCK_READINGS times before the runs and as many after them.
TEST(MeasureRow, BestMedianSpreadMarksAndRedoneRuns)
{
    std::vector<double> steady(CLOCK_READINGS * 2, 3.0);
    std::vector<double> moving(CLOCK_READINGS, 3.0);
    moving.insert(moving.end(), CLOCK_READINGS, 2.7);  // 10% slower after
    struct Case {
        const char *what;
        std::vector<double> seconds, ghz;
        double best_ns, median_ns, cycles_rate;  // cycles = ns * cycles_rate
        double spread;
        unsigned marks;
        int redone;
    };
    const Case cases[] = {
        {"steady", {0.5, 0.502, 0.505, 0.503, 0.5}, steady, 62500, 62750, 3.0, 0.4, 0, 0},
        {"noisy", {0.5, 0.6, 0.55, 0.7, 0.52}, steady, 62500, 68750, 3.0, 10, MARK_SPREAD, 0},
        {"clock change mid-row", {0.5, 0.5, 0.5, 0.55, 0.55}, moving, 62500, 62500, 2.85, 0, MARK_CLOCK, 0},
        // a run of 2 s (a neighbour's burst) is run again and never counted
        {"one disturbed run", {0.5, 2.0, 0.5, 0.5, 0.51, 0.5}, steady, 62500, 62500, 3.0, 0, 0, 1},
        // a run disturbed four times in a row: its shortest attempt stands
        {"a run disturbed at every attempt", {0.5, 2, 2, 2, 2, 0.5, 0.5, 0.5}, steady, 62500, 62500, 3.0, 0, 0,
         MAX_REDOS},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        run_seconds = c.seconds;
        rates = c.ghz;
        runs = readings = 0;
        Row row;
        measure_row(&row, scripted_run, 1000, 0.5, 8, scripted_ghz);
        EXPECT_EQ(runs, RUNS + c.redone);
        EXPECT_EQ(readings, 2 * CLOCK_READINGS);
        EXPECT_EQ(row.runs, RUNS);
        EXPECT_EQ(row.redone, c.redone);
        EXPECT_DOUBLE_EQ(row.best_ns, c.best_ns);
        EXPECT_DOUBLE_EQ(row.median_ns, c.median_ns);
        EXPECT_DOUBLE_EQ(row.best_cycles, c.best_ns * c.cycles_rate);
        EXPECT_DOUBLE_EQ(row.median_cycles, c.median_ns * c.cycles_rate);
        EXPECT_NEAR(row.spread, c.spread, 1e-9);
        EXPECT_EQ(row.marks, c.marks);
    }
}

// Without a search (matsweep's column order) a first run predicts the rest;
// it is not one of them.
TEST(MeasureRow, WithoutASearchAFirstRunPredicts)
{
    run_seconds = {0.8, 0.8, 0.8, 3.0, 0.8, 0.8, 0.8};
    rates = {2.0};
    runs = readings = 0;
    Row row;
    measure_row(&row, scripted_run, 4, 0, 1, scripted_ghz);
    EXPECT_EQ(runs, 1 + RUNS + 1);
    EXPECT_EQ(row.redone, 1);
    EXPECT_DOUBLE_EQ(row.median_ns, 0.8e9 / 4);
}

// A row of figures that all differ: 2.5 and 2.55 ns, 10.75 and 10.965
// cycles, a spread of 2%.
static Row exp_row()
{
    Row row = {};
    name_row(&row, "dbl=exp(dbl)", "op_dbl_exp", "op");
    row.best_ns = 2.5;
    row.median_ns = 2.55;
    row.best_cycles = 10.75;
    row.median_cycles = 10.965;
    row.spread = 2.0;
    return row;
}

TEST(RowLine, FiguresAndMarks)
{
    Row row = exp_row();
    char buf[256];
    EXPECT_STREQ(row_line(row, buf, sizeof buf), "dbl=exp(dbl)        2.5000     2.5500          10.8          11.0    2.0%");
    row.marks = MARK_CLOCK | MARK_SPREAD;
    row.ghz_before = 4.3;
    row.ghz_after = 4.1;
    row.redone = 2;
    EXPECT_STREQ(row_line(row, buf, sizeof buf),
                 "dbl=exp(dbl)        2.5000     2.5500          10.8          11.0    2.0%  ! clock 4.30->4.10 GHz spread, 2 redone");
}

// Under each title of the header stands its figure: the fields are right
// aligned, so a title and its figure end in the same column.
// Each figure ends where its title does, in every block: the units' titles
// ("cycles/branch") are the widest.
TEST(RowLine, EachFigureUnderItsTitle)
{
    // the word of text that ends just before column end, or "" if none does
    auto word_ending_at = [](const std::string &text, std::size_t end) {
        if (end == 0 || end > text.size() || text[end - 1] == ' ' || (end < text.size() && text[end] != ' '))
            return std::string();
        std::size_t space = text.rfind(' ', end - 1);
        std::size_t start = space == std::string::npos ? 0 : space + 1;
        return text.substr(start, end - start);
    };
    for (const char *unit : {"op", "elem", "branch", "miss", "load"}) {
        Row row = exp_row();
        std::snprintf(row.unit, sizeof row.unit, "%s", unit);
        char buf[256];
        std::string line = row_line(row, buf, sizeof buf);
        ChildResult header = run_child([unit] { print_row_header("rows", unit); });
        ASSERT_EQ(header.status, 0);
        std::string titles = header.out.substr(0, header.out.find('\n'));
        std::string ns = std::string("ns/") + unit, cycles = std::string("cycles/") + unit;
        struct Column {
            const char *title;
            const char *figure;
            int nth;  // of the titles that read so
        };
        const Column columns[] = {
            {ns.c_str(), "2.5000", 0}, {"median", "2.5500", 0}, {cycles.c_str(), "10.8", 0},
            {"median", "11.0", 1},     {"spread", "2.0%", 0},
        };
        for (const Column &c : columns) {
            std::size_t at = std::string::npos;
            for (int k = 0; k <= c.nth; k++)
                at = titles.find(std::string(" ") + c.title, at == std::string::npos ? 0 : at + 1);
            ASSERT_NE(at, std::string::npos) << c.title << " in: " << titles;
            std::size_t end = at + 1 + std::strlen(c.title);
            EXPECT_EQ(word_ending_at(line, end), c.figure) << c.title << "\n" << titles << "\n" << line;
        }
    }
}

TEST(ThreeDigits, ShowsThreeSignificantDigitsWithoutExponent)
{
    struct Case {
        double cycles;
        const char *text;
    };
    const Case cases[] = {
        {0.539, "0.539"}, {0.52, "0.520"}, {0.0466, "0.0466"}, {1.0, "1.00"},  {8.55, "8.55"},
        {36.81, "36.8"},  {103.2, "103"},  {1035.4, "1035"},   {0.0, "0.000"},
    };
    for (const Case &c : cases) {
        char buf[32];
        EXPECT_STREQ(three_digits(c.cycles, buf), c.text) << c.cycles;
    }
}

// The context and the warnings, read from fixture trees laid out as the
// machine's /proc and /sys are.
#include "../bench/context.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

static std::string fixture_text(const char *name)
{
    std::ifstream f(std::string(MC_FIXTURES) + "/" + name);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

TEST(Context, ProcessorFromCpuinfoOrMidr)
{
    char buf[80];
    cpuinfo_processor(fixture_text("cpuinfo_x86_64.txt").c_str(), buf, sizeof buf);
    EXPECT_STREQ(buf, "AMD EPYC");
    cpuinfo_processor(fixture_text("cpuinfo_aarch64.txt").c_str(), buf, sizeof buf);
    EXPECT_STREQ(buf, "Arm Neoverse-N1 (MIDR 0x413fd0c1)");
    cpuinfo_processor("processor\t: 0\n", buf, sizeof buf);
    EXPECT_STREQ(buf, "");
    midr_processor(0x610f0230, buf, sizeof buf);  // an implementer's part not in the table
    EXPECT_STREQ(buf, "Apple part 0x023 (MIDR 0x610f0230)");
    midr_processor(0x990f0010, buf, sizeof buf);  // an implementer not known here
    EXPECT_STREQ(buf, "");
    const char *const vendors[][2] = {
        {"KVMKVMKVM\0\0\0", "KVM"}, {"Microsoft Hv", "Hyper-V"}, {"VMwareVMware", "VMware"}, {"NewVisor    ", "NewVisor"}};
    for (const auto &v : vendors) {
        hypervisor_name(v[0], buf, sizeof buf);
        EXPECT_STREQ(buf, v[1]);
    }
}

// A /proc and /sys tree in a temporary directory: files by path and text.
struct FixtureFile {
    const char *path, *text;
};
static std::vector<std::filesystem::path> trees;
static void remove_trees()
{
    for (const auto &t : trees)
        std::filesystem::remove_all(t);
    trees.clear();
}
static std::string make_tree(const char *name, std::initializer_list<FixtureFile> files)
{
    // a name of this process's own, so that test programs running side by
    // side do not write into each other's trees
    static const std::string stamp = std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
    std::filesystem::path root = std::filesystem::temp_directory_path() / (std::string(name) + "." + stamp);
    std::filesystem::remove_all(root);
    trees.push_back(root);
    for (const FixtureFile &f : files) {
        std::filesystem::path p = root / (f.path + 1);
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p) << f.text;
    }
    return root.string();
}

static Record steady_record()
{
    Record r = {};
    r.context.ghz_before = r.context.ghz_after = 3.0;
    r.n_rows = 2;
    for (int k = 0; k < 2; k++) {
        name_row(&r.rows[k], k ? "int++" : "nop", k ? "op_int_inc" : "op_nop", "op");
        r.rows[k].ghz_before = r.rows[k].ghz_after = 3.0;
    }
    return r;
}

static std::string warnings_of(const Machine &m, const Record &r)
{
    std::FILE *f = std::tmpfile();
    print_warnings(f, m, r);
    std::rewind(f);
    std::string text;
    for (int c; (c = std::fgetc(f)) != EOF;)
        text += char(c);
    std::fclose(f);
    return text;
}

TEST(Warnings, EachSourceSaysWhatAndWhatToDoAndAQuietMachineGetsNone)
{
    std::string cpuinfo = fixture_text("cpuinfo_x86_64.txt");
    std::string quiet = make_tree("opbench_quiet", {
        {"/proc/loadavg", "1.02 0.80 0.40 1/240 5000\n"},
        {"/proc/cpuinfo", cpuinfo.c_str()},
        {"/sys/devices/system/cpu/cpu0/cpufreq/scaling_governor", "performance\n"},
        {"/sys/devices/system/cpu/cpu1/cpufreq/scaling_governor", "performance\n"},
        {"/sys/devices/system/cpu/cpufreq/boost", "0\n"},
    });
    std::string busy = make_tree("opbench_busy", {
        {"/proc/loadavg", "15.90 9.10 4.00 16/260 6000\n"},
        {"/proc/cpuinfo", cpuinfo.c_str()},
        {"/sys/devices/system/cpu/cpu0/cpufreq/scaling_governor", "performance\n"},
        {"/sys/devices/system/cpu/cpu1/cpufreq/scaling_governor", "schedutil\n"},
        {"/sys/devices/system/cpu/intel_pstate/no_turbo", "0\n"},
        {"/sys/hypervisor/type", "xen\n"},
    });

    Machine m;
    read_machine(quiet.c_str(), &m);
    EXPECT_EQ(m.logical, 2);
    EXPECT_EQ(m.runnable, 1);
    EXPECT_STREQ(m.governor, "performance");
    EXPECT_EQ(m.boost, 0);
    EXPECT_STREQ(m.hypervisor, "");
    EXPECT_EQ(warnings_of(m, steady_record()), "");

    read_machine(busy.c_str(), &m);
    EXPECT_STREQ(m.governor, "schedutil");
    EXPECT_EQ(m.boost, 1);
    std::string w = warnings_of(m, steady_record());
    for (const char *says : {"load average 15.90, 15 other processes ready to run on 2 logical processors",
                             "Stop them", "governor is \"schedutil\"", "cpupower frequency-set -g performance",
                             "boost is on", "no_turbo", "virtual machine (xen)"})
        EXPECT_NE(w.find(says), std::string::npos) << says << " in:\n" << w;

    // an empty tree: nothing is known, so nothing is said
    read_machine(make_tree("opbench_empty", {}).c_str(), &m);
    EXPECT_EQ(m.load1, -1);
    EXPECT_EQ(m.boost, -1);
    EXPECT_EQ(warnings_of(m, steady_record()), "");

    // marked rows and a clock that moved over the run
    read_machine(quiet.c_str(), &m);
    Record r = steady_record();
    r.rows[1].marks = MARK_SPREAD;
    r.rows[1].ghz_after = 3.3;
    w = warnings_of(m, r);
    EXPECT_NE(w.find("1 row is marked (int++)"), std::string::npos) << w;
    EXPECT_NE(w.find("ranged from 3.000 to 3.300 GHz over the run (10.0%)"), std::string::npos) << w;
    remove_trees();
}

TEST(Context, ReadFromATree)
{
    std::string root = make_tree("opbench_arm", {
        {"/proc/cpuinfo", fixture_text("cpuinfo_aarch64.txt").c_str()},
    });
    Context c;
    read_context(root.c_str(), &c);
    EXPECT_STREQ(c.processor, "Arm Neoverse-N1 (MIDR 0x413fd0c1)");
    EXPECT_EQ(c.logical_processors, 2);
    EXPECT_NE(c.compiler[0], 0);
    EXPECT_NE(c.form[0], 0);
    EXPECT_NE(std::string(c.date).find(" UTC"), std::string::npos);
    std::string midr_only = make_tree("opbench_midr", {
        {"/sys/devices/system/cpu/cpu0/regs/identification/midr_el1", "0x00000000410fd4f0\n"},
    });
    read_context(midr_only.c_str(), &c);
    EXPECT_STREQ(c.processor, "Arm Neoverse-V2 (MIDR 0x410fd4f0)");
    read_context(make_tree("opbench_none", {}).c_str(), &c);
    EXPECT_STREQ(c.processor, "unknown");
    remove_trees();
}

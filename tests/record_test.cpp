// opbench's records, compare and chart, on records made here: nothing is
// measured. The command line runs in a child process, so that its status,
// standard output and standard error are what a user gets.
#include "../bench/record.h"
#include "child.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>  // getpid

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

// opbench's command line in a child, measuring with a stand-in that says
// so on standard output and fills the record with sample().
static Record measured;
static int stand_in(Record *r)
{
    std::printf("measured\n");
    *r = measured;
    return 0;
}
static ChildResult opbench(std::vector<std::string> args)
{
    args.insert(args.begin(), "opbench");
    return run_child([&] {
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
    EXPECT_NE(cmp.out.find("(0 of 5 rows)"), std::string::npos) << cmp.out;
    EXPECT_EQ(cmp.out.find("only in"), std::string::npos) << cmp.out;
}

// A record as the README describes it, written by hand: what an earlier
// opbench wrote must read the same until the schema version changes.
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
}

// A difference is real only where it is larger than both rows' spreads.
TEST(Compare, RealOnlyBeyondBothSpreads)
{
    struct Case {
        double b_over_a, spread_a, spread_b;
        bool real;
    };
    const Case cases[] = {
        {1.10, 1, 1, true},  {0.90, 1, 1, true},     {1.02, 3, 1, false},
        {1.04, 1, 5, false}, {1.05, 4.9, 4.9, true}, {1.0, 0, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.b_over_a);
        static Record a, b;
        a = b = Record{};
        a.rows[0] = row("int++", "op_int_inc", "op", 1.0, 4.0, c.spread_a);
        b.rows[0] = row("int++", "op_int_inc", "op", c.b_over_a, 4.0, c.spread_b);
        a.n_rows = b.n_rows = 1;
        RowPair p[2];
        ASSERT_EQ(pair_rows(a, b, p), 1);
        EXPECT_DOUBLE_EQ(p[0].ns_ratio, c.b_over_a);
        EXPECT_DOUBLE_EQ(p[0].cycles_ratio, c.b_over_a);
        EXPECT_EQ(p[0].ns_real, c.real);
        EXPECT_EQ(p[0].cycles_real, c.real);
    }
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
    b.rows[1].best_ns *= 1.5;  // int++: 1.5 times the ns, 1.125 the cycles
    b.rows[1].best_cycles = b.rows[1].best_ns * 3.0;
    b.rows[2] = row("dbl=exp(dbl)", "op_dbl_exp", "op", 5, 3.0, 1);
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
    EXPECT_NE(lines["sprintf"].find("A: clock moved spread"), std::string::npos) << cmp.out;
    EXPECT_NE(cmp.out.find("2 rows in one record only"), std::string::npos) << cmp.out;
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
         replaced(good, "\"schema_version\": 1", "\"schema_version\": 2"),
         {"--chart", out, in},
         1,
         in + " is a record of schema version 2; this opbench (1.0) reads version 1 only"},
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
         in + ": row 2 (int++): \"spread\" is not a finite number"},
        {"a figure as text",
         replaced(good, "\"ghz_before\": 4.1", "\"ghz_before\": \"4.1\""),
         {"--compare", in, other},
         1,
         in + ": the context: \"ghz_before\" is not a finite number"},
        {"an unknown mark",
         replaced(good, "\"spread\"\n", "\"spred\"\n"),
         {"--compare", in, other},
         1,
         in + ": row 3 (dbl=sqrt(dbl)): \"spred\" is not a mark"},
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
         "cannot write /nonexistent-dir/c.svg.tmp: No such file or directory"},
        {"an unwritable record, before measuring",
         good,
         {"--json", "/nonexistent-dir/a.json"},
         1,
         "cannot write /nonexistent-dir/a.json.tmp: No such file or directory"},
        {"a directory as the record",
         good,
         {"--json", fs::temp_directory_path().string()},
         1,
         "cannot write " + fs::temp_directory_path().string() + ": it is a directory"},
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
        EXPECT_FALSE(fs::exists(out + ".tmp"));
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

TEST(CommandLine, HelpVersionAndNoArguments)
{
    measured = sample();
    ChildResult help = opbench({"--help"});
    EXPECT_EQ(help.status, 0);
    for (const char *option : {"--json FILE", "--compare A B", "--chart OUT.svg A [B]", "--version"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    ChildResult version = opbench({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "opbench 1.0, records of schema version 1\n");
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
        }
    }
}

// opbench's rows beyond the operation list: a division, the branch rows
// and their mispredict, and a chase from 4 KiB to 256 MiB whose latency
// rises from 1 to 100 ns.
static Record with_costs()
{
    Record r = sample("AVX", 4.0);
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
    return r;
}

// They are kept and read back like every row, pair with themselves, get a
// bar each, and the chase rows a latency curve on log-log axes: the x of
// each point steps evenly per doubling of the working set, its y evenly
// per decade of ns.
TEST(Chart, CostRowsAndTheLatencyCurve)
{
    static Record r, back;
    r = with_costs();
    ASSERT_EQ(r.n_rows, 5 + 3 + 17);
    std::string path = temp_file("costs.json");
    char err[ERR_SIZE];
    ASSERT_TRUE(write_record(path.c_str(), r, err)) << err;
    ASSERT_TRUE(read_record(path.c_str(), &back, err)) << err;
    expect_same(r, back);
    static RowPair pairs[2 * MAX_ROWS];
    EXPECT_EQ(pair_rows(back, back, pairs), back.n_rows);
    EXPECT_EQ(working_set(back.rows[8]), 4096);
    EXPECT_EQ(working_set(back.rows[back.n_rows - 1]), 256ll << 20);
    EXPECT_EQ(working_set(back.rows[6]), 0);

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
    // a record without chase rows draws no curve
    EXPECT_EQ(chart_svg("a.json", sample(), nullptr, nullptr).find("latency"), std::string::npos);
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
    a = with_costs();  // the latency curve too
    b = sample("portable C++", 3.0);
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

// Reads the machine code of the built programs and judges every timed loop
// with the build's own check, on the path the build takes (check/program.h),
// each kernel of each program shown on its own (one test per program and
// kernel), so that one fault never hides another. The rules themselves are
// tested in check_test.cpp.
//
// The programs' listings are the ones the build wrote beside them after
// each link (PROGRAM.objdump). A build that does not check its programs
// (OPCOST_NOT_FOR_MEASURING, a processor without rules) writes none, and
// these cases are skipped with its reason.
#include "disassembly.h"
#include "exe_file.h"
#include "program.h"

#include "../bench/cost_table.h"
#include "../bench/shape_table.h"
#include "../profiler/operations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#if defined(OPCOST_PORTABLE) && OPCOST_PORTABLE
static const bool PORTABLE = true;
#else
static const bool PORTABLE = false;
#endif

namespace {

// The kernels judged are op_nop, the operation table's rows, opbench's
// cost rows and the latency and throughput kernels of each row of the shape
// table, in order, and the ones judged in two forms on x86-64 are their
// FP_ROW rows: no other list decides it.
TEST(MachineCodeTable, KernelsAndFormsFollowTheOperationTable)
{
#define OPCOST_NAME(label, kernel, check) #kernel,
#define COST_NAME(label, kernel, block, unit, rows, check) #kernel,
#define SHAPE_NAMES(label, of, latency, throughput, check) #latency, #throughput,
    const std::vector<std::string> rows = {"op_nop", OPERATIONS(OPCOST_NAME) COSTS(COST_NAME) SHAPES(SHAPE_NAMES)};
    const std::vector<std::string> fp_rows = {FP_FORM_OPERATIONS(OPCOST_NAME) FP_FORM_COSTS(COST_NAME)
                                                  FP_FORM_SHAPES(SHAPE_NAMES)};
#undef OPCOST_NAME
#undef COST_NAME
#undef SHAPE_NAMES
    for (const std::string machine : {"x86-64", "AArch64"}) {
        std::vector<std::string> expected;
        for (const std::string &k : rows) {
            bool two = machine == "x86-64" && std::find(fp_rows.begin(), fp_rows.end(), k) != fp_rows.end();
            for (const char *form : two ? std::vector<const char *>{"sse::", "avx::"} : std::vector<const char *>{""})
                expected.push_back(form + k);
        }
        std::vector<std::string> found;
        for (const KernelCase &c : kernel_cases(machine, false))
            found.push_back(c.function());
        EXPECT_EQ(found, expected) << machine;
        for (const KernelCase &c : kernel_cases(machine, true))
            EXPECT_EQ(c.form, "") << machine << " portable: " << c.kernel;
    }
}

struct Program {
    const char *name;
    const char *path;
};

const Program PROGRAMS[] = {
    {"opcost2", OPCOST2_EXE}, {"opcost21", OPCOST21_EXE}, {"matsweep", MATSWEEP_EXE}, {"opbench", OPBENCH_EXE}};

// A program read and judged as the build judges it.
struct Judged {
    Binary bin;
    Judgement judgement;
    // The verdict on a function (a kernel in its form, a kernel's forms'
    // dispatcher, a sweep, the clock chain), or nullptr.
    const Verdict *on(const std::string &what) const
    {
        for (const Verdict &v : judgement.verdicts)
            if (v.what == what)
                return &v;
        return nullptr;
    }
};

// The program and its listing, read and judged once for all its cases;
// nullptr with *skip set where this build checks no program.
const Judged *program(const Program &p, std::string *skip)
{
#ifdef MC_UNCHECKED
    (void)p;
    *skip = MC_UNCHECKED;
    return nullptr;
#else
    skip->clear();
    static std::map<std::string, std::unique_ptr<Judged>> cache;
    std::unique_ptr<Judged> &j = cache[p.path];
    if (!j) {
        Binary bin = load_program(p.path, p.path + std::string(".objdump"));
        Judgement judgement = judged(bin, plan_of(p.name, bin.machine, PORTABLE));
        j = std::make_unique<Judged>(Judged{bin, judgement});
    }
    return j.get();
#endif
}

struct Case {
    Program program;
    KernelCase kernel;
};

// gtest prints a parameter with its failures: the program and the kernel.
void PrintTo(const Case &c, std::ostream *os)
{
    *os << c.program.name << " " << c.kernel.function();
}

std::vector<Case> cases()
{
    std::string target;
#if defined(__x86_64__) || defined(_M_X64)
    target = "x86-64";
#endif
    std::vector<Case> r;
    for (const Program &p : PROGRAMS)
        for (const KernelCase &k : kernel_cases(target, PORTABLE))
            if (std::string(p.name) != "matsweep" && (!k.facts->cost || std::string(p.name) == "opbench"))
                r.push_back({p, k});
    return r;
}

std::string case_name(const testing::TestParamInfo<Case> &info)
{
    const Case &c = info.param;
    return std::string(c.program.name) + "_" + (c.kernel.form.empty() ? "" : c.kernel.form + "_") +
           c.kernel.facts->kernel;
}

class Kernels : public testing::TestWithParam<Case> {};

TEST_P(Kernels, TimedLoopAndSetUp)
{
    const Case &c = GetParam();
    std::string skip;
    const Judged *j = program(c.program, &skip);
    if (!j)
        GTEST_SKIP() << skip;
    ASSERT_EQ(j->judgement.program, std::vector<std::string>{});
    ASSERT_TRUE(j->judgement.loops_judged);
    const Verdict *v = j->on(c.kernel.function());
    if (!v)
        GTEST_SKIP() << c.kernel.kernel << " is not called by " << c.program.name << " and is not in it";
    SCOPED_TRACE("the timed loop of " + c.kernel.function() + " in " + c.program.path + ":\n" + v->code);
    for (const std::string &f : v->faults)
        ADD_FAILURE() << f;
}

INSTANTIATE_TEST_SUITE_P(MachineCode, Kernels, testing::ValuesIn(cases()), case_name);

// The sweeps and the clock chain, and what every program must not carry.
TEST(Sweeps, OneScalarAddPerElementInItsOrder)
{
    for (const Program &p : PROGRAMS) {
        if (std::string(p.name) != "matsweep" && std::string(p.name) != "opbench")
            continue;
        std::string skip;
        const Judged *j = program(p, &skip);
        if (!j)
            GTEST_SKIP() << skip;
        ASSERT_TRUE(j->judgement.loops_judged) << testing::PrintToString(j->judgement.program);
        for (const SweepFacts &w : SWEEPS) {
            const Verdict *v = j->on(w.sweep);
            ASSERT_NE(v, nullptr) << p.path << " " << w.sweep;
            for (const std::string &f : v->faults)
                ADD_FAILURE() << p.path << " " << w.sweep << ": " << f;
        }
    }
}

// Where a kernel has two forms, the function of its row runs either, as the
// processor says at run time.
TEST(Dispatchers, ReachBothForms)
{
    for (const Program &p : PROGRAMS) {
        std::string skip;
        const Judged *j = program(p, &skip);
        if (!j)
            GTEST_SKIP() << skip;
        ASSERT_TRUE(j->judgement.loops_judged) << testing::PrintToString(j->judgement.program);
        for (const KernelCase &k : kernel_cases(j->bin.machine, PORTABLE))
            if (const Verdict *v = k.form == "avx" && j->on(k.function()) ? j->on(k.kernel) : nullptr)
                for (const std::string &f : v->faults)
                    ADD_FAILURE() << p.path << " " << k.kernel << ": " << f;
    }
}

TEST(ClockChain, SixteenAddsAndTheCounter)
{
    std::string skip;
    const Judged *j = program(PROGRAMS[3], &skip);
    if (!j)
        GTEST_SKIP() << skip;
    const Verdict *v = j->on("clock_chain");
    ASSERT_NE(v, nullptr) << testing::PrintToString(j->judgement.program);
    for (const std::string &f : v->faults)
        ADD_FAILURE() << f << "\n" << v->code;
}

TEST(Programs, CarryNoInstrumentation)
{
    for (const Program &p : PROGRAMS) {
        std::string skip;
        const Judged *j = program(p, &skip);
        if (!j)
            GTEST_SKIP() << skip;
        EXPECT_EQ(instrumentation_faults(j->bin.names), std::vector<std::string>{}) << p.path;
        EXPECT_TRUE(j->bin.has_symbols) << p.path;
    }
}

// An IFUNC is a function of the program: its symbol names the resolver's
// address, which the IRELATIVE slot of its calls holds.
TEST(ElfReader, NamesAnIfuncThroughItsSlot)
{
#ifndef IFUNC_PROBE
    GTEST_SKIP() << "no ELF program with an IFUNC in this build (a Windows program has none)";
#else
    Binary bin;
    ASSERT_EQ(read_exe(IFUNC_PROBE, &bin), "");
    ASSERT_EQ(bin.irelative.size(), 1u);
    std::set<std::string> names;
    auto range = bin.symbols.equal_range(bin.irelative.begin()->second);
    for (auto it = range.first; it != range.second; ++it)
        names.insert(it->second);
    EXPECT_TRUE(names.count("probe_ifunc")) << testing::PrintToString(names);
#endif
}

}  // namespace

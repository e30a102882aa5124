// Reads the machine code of the built programs and judges every timed loop
// with the build's own check (check/verdicts.h), each kernel of each
// program on its own (one test per program and kernel), so that one fault
// never hides another. The rules themselves are tested in check_test.cpp.
//
// The programs' listings are the ones the build wrote beside them after
// each link (PROGRAM.objdump). A build that does not check its programs
// (OPCOST_NOT_FOR_MEASURING, a processor without rules) writes none, and
// these cases are skipped with its reason.
#include "disassembly.h"
#include "exe_file.h"
#include "functions.h"
#include "program.h"

#include "../bench/cost_table.h"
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

// The kernels judged are op_nop, the operation table's rows and then
// opbench's cost rows, in order, and the ones judged in two forms on x86-64
// are their FP_ROW rows: no other list decides it.
TEST(MachineCodeTable, KernelsAndFormsFollowTheOperationTable)
{
#define OPCOST_NAME(label, kernel, check) #kernel,
#define COST_NAME(label, kernel, block, unit, rows, check) #kernel,
    const std::vector<std::string> rows = {"op_nop", OPERATIONS(OPCOST_NAME) COSTS(COST_NAME)};
    const std::vector<std::string> fp_rows = {FP_FORM_OPERATIONS(OPCOST_NAME) FP_FORM_COSTS(COST_NAME)};
#undef OPCOST_NAME
#undef COST_NAME
    for (const char *machine : {"x86-64", "AArch64"}) {
        Binary bin;
        bin.machine = machine;
        std::vector<std::string> expected;
        for (const std::string &k : rows) {
            bool two = bin.machine == "x86-64" && std::find(fp_rows.begin(), fp_rows.end(), k) != fp_rows.end();
            for (const char *form : two ? std::vector<const char *>{"sse::", "avx::"} : std::vector<const char *>{""})
                expected.push_back(form + k);
        }
        std::vector<std::string> found;
        for (const KernelCase &c : kernel_cases(bin, false))
            found.push_back(c.function());
        EXPECT_EQ(found, expected) << machine;
        for (const KernelCase &c : kernel_cases(bin, true))
            EXPECT_EQ(c.form, "") << machine << " portable: " << c.kernel;
    }
}

struct Program {
    const char *name;
    const char *path;
};

const Program PROGRAMS[] = {{"opcost2", OPCOST2_EXE}, {"opcost21", OPCOST21_EXE}, {"opbench", OPBENCH_EXE}};

// The program and its listing, read once for all its cases; nullptr with
// *skip set where this build checks no program.
const Binary *program(const std::string &path, std::string *skip)
{
#ifdef MC_UNCHECKED
    (void)path;
    *skip = MC_UNCHECKED;
    return nullptr;
#else
    skip->clear();
    static std::map<std::string, std::unique_ptr<Binary>> cache;
    std::unique_ptr<Binary> &b = cache[path];
    if (!b)
        b = std::make_unique<Binary>(load_program(path, path + ".objdump"));
    return b.get();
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
    Binary target;
#if defined(__x86_64__) || defined(_M_X64)
    target.machine = "x86-64";
#endif
    std::vector<Case> r;
    for (const Program &p : PROGRAMS)
        for (const KernelCase &k : kernel_cases(target, PORTABLE))
            if (!k.facts->cost || std::string(p.name) == "opbench")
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
    const Binary *bin = program(c.program.path, &skip);
    if (!bin)
        GTEST_SKIP() << skip;
    ASSERT_EQ(bin->error, "");
    const ArchRules *r = rules_named(bin->machine);
    ASSERT_NE(r, nullptr) << "no rules for " << bin->machine;
    std::string name = c.program.name;
    if (may_lack(*bin, name, *c.kernel.facts))
        GTEST_SKIP() << c.kernel.kernel << " is not called by " << name << " and is not in it";
    Build build = build_of(name, PORTABLE);
    std::string code;
    std::vector<std::string> faults = kernel_faults(*bin, *r, *c.kernel.facts, c.kernel.form, build, &code);
    SCOPED_TRACE("the timed loop of " + c.kernel.function() + " in " + c.program.path + ":\n" + code);
    for (const std::string &f : faults)
        ADD_FAILURE() << f;
}

INSTANTIATE_TEST_SUITE_P(MachineCode, Kernels, testing::ValuesIn(cases()), case_name);

// The sweeps and the clock chain, and what every program must not carry.
TEST(Sweeps, OneScalarAddPerElementInItsOrder)
{
    for (const char *path : {MATSWEEP_EXE, OPBENCH_EXE}) {
        std::string skip;
        const Binary *bin = program(path, &skip);
        if (!bin)
            GTEST_SKIP() << skip;
        ASSERT_EQ(bin->error, "");
        const ArchRules *r = rules_named(bin->machine);
        ASSERT_NE(r, nullptr);
        for (const SweepFacts &w : SWEEPS)
            for (const std::string &f : sweep_faults(*bin, *r, w.sweep, w.step))
                ADD_FAILURE() << path << " " << w.sweep << ": " << f;
    }
}

// Where a kernel has two forms, the function of its row runs either, as the
// processor says at run time.
TEST(Dispatchers, ReachBothForms)
{
    for (const Program &p : PROGRAMS) {
        std::string skip;
        const Binary *bin = program(p.path, &skip);
        if (!bin)
            GTEST_SKIP() << skip;
        ASSERT_EQ(bin->error, "");
        for (const KernelCase &k : kernel_cases(*bin, PORTABLE))
            if (k.form == "avx" && !may_lack(*bin, p.name, *k.facts))
                for (const std::string &f : dispatcher_faults(*bin, *rules_named(bin->machine), k.kernel))
                    ADD_FAILURE() << p.path << " " << k.kernel << ": " << f;
    }
}

TEST(ClockChain, SixteenAddsAndTheCounter)
{
    std::string skip, code;
    const Binary *bin = program(OPBENCH_EXE, &skip);
    if (!bin)
        GTEST_SKIP() << skip;
    ASSERT_EQ(bin->error, "");
    for (const std::string &f : chain_faults(*bin, *rules_named(bin->machine), &code))
        ADD_FAILURE() << f << "\n" << code;
}

TEST(Programs, CarryNoInstrumentation)
{
    for (const char *path : {OPCOST2_EXE, OPCOST21_EXE, MATSWEEP_EXE, OPBENCH_EXE}) {
        std::string skip;
        const Binary *bin = program(path, &skip);
        if (!bin)
            GTEST_SKIP() << skip;
        EXPECT_EQ(instrumentation_faults(*bin), std::vector<std::string>{}) << path;
        EXPECT_TRUE(bin->has_symbols) << path;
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
    EXPECT_TRUE(names.count("probe_ifunc")) << describe(names);
#endif
}

}  // namespace

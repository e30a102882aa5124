// Reads the machine code of the built programs and judges every timed loop,
// each kernel of each program on its own (one test per program and kernel),
// so that one fault never hides another.
//
// The timed loop of a kernel is found from its two clock() calls: the loop
// between them that holds the operations. Judged there:
//   op_nop            the loop is the counter alone: add 1, compare, branch
//   arithmetic        eight of the operation, register copies, the counter;
//                     no memory operand (the loops are inline assembly: this
//                     guards against edits, and against the compiler
//                     duplicating or dropping them)
//   math, sprintf     eight calls of the function and no other call, nothing
//                     packed; the stack traffic around the calls is the
//                     ABI's (x86-64 saves no xmm register across a call), so
//                     loads and stores of the stack frame are allowed, no
//                     other. opcost21's sqrt may be eight square-root
//                     instructions instead, and then with no memory operand
//   set-up            the start values' calls (atan, exp, log) are made
//                     before the first clock() call
//   matsweep          scalar adds, each of one element read from memory, in
//                     loops; the inner loop steps 8 bytes per element by row
//                     and 8192 (a row, MAT_N doubles) by column
//
// The instruction forms are in one table per architecture
// (machine_code.cpp); the target's is chosen at build time.
#include "machine_code.h"
#include "../profiler/operations.h"

#include <gtest/gtest.h>
#include <gtest/gtest-spi.h>

#include <algorithm>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#if defined(OPCOST_PORTABLE) && OPCOST_PORTABLE
static const bool PORTABLE = true;
#else
static const bool PORTABLE = false;
#endif

// x86-64's float and double kernels come in two forms, sse:: and avx::,
// both in every program (the processor picks one at start-up): both are
// judged, each by its own encoding.
#if defined(__x86_64__)
static const bool FP_FORMS = !PORTABLE;
#else
static const bool FP_FORMS = false;
#endif

namespace {

enum Kind { NOP, ARITH, MATH };

struct KernelRow {
    const char *kernel;
    Kind kind;
    ArithOp op;              // ARITH: the row of ArchRules::arith
    const char *function;    // MATH: the function called in the loop
    const char *set_up[2];   // the calls the set-up makes before the first clock()
};

const KernelRow KERNELS[] = {
    {"op_nop", NOP, INT_INC, "", {}},
    {"op_int_inc", ARITH, INT_INC, "", {}},
    {"op_int_add", ARITH, INT_ADD, "", {}},
    {"op_int_mul", ARITH, INT_MUL, "", {}},
    {"op_flt_inc", ARITH, FLT_INC, "", {"atan"}},
    {"op_flt_add", ARITH, FLT_ADD, "", {"exp"}},
    {"op_flt_mul", ARITH, FLT_MUL, "", {"exp"}},
    {"op_dbl_inc", ARITH, DBL_INC, "", {"exp"}},
    {"op_dbl_add", ARITH, DBL_ADD, "", {"exp"}},
    {"op_dbl_mul", ARITH, DBL_MUL, "", {"exp"}},
    {"op_dbl_sqrt", MATH, INT_INC, "sqrt", {"atan"}},
    {"op_dbl_log", MATH, INT_INC, "log", {"atan"}},
    {"op_dbl_exp", MATH, INT_INC, "exp", {"atan", "log"}},
    {"op_dbl_sin", MATH, INT_INC, "sin", {"exp"}},
    {"op_dbl_cos", MATH, INT_INC, "cos", {}},
    {"op_sprintf", MATH, INT_INC, "sprintf", {"atan"}},
};

// The facts above are the test's own; the operations are the programs'
// list: each of them needs its row, so that none escapes the check.
TEST(MachineCodeTable, HasARowForEveryOperation)
{
#define OPCOST_NAME(label, kernel) #kernel,
    const char *const names[] = {OPCOST_NAME("", op_nop) OPERATIONS(OPCOST_NAME)};
#undef OPCOST_NAME
    for (const char *name : names) {
        bool found = false;
        for (const KernelRow &k : KERNELS)
            found |= std::string(k.kernel) == name;
        EXPECT_TRUE(found) << name << " has no row in KERNELS";
    }
    EXPECT_EQ(sizeof KERNELS / sizeof KERNELS[0], sizeof names / sizeof names[0]);
}

struct Program {
    const char *name;
    const char *path;
};

const Program PROGRAMS[] = {{"opcost2", OPCOST2_EXE}, {"opcost21", OPCOST21_EXE}};

bool is_fp(ArithOp op)
{
    return op >= FLT_INC && op <= DBL_MUL;
}

struct Case {
    Program program;
    KernelRow row;
    std::string form;  // "sse" or "avx" for a kernel with forms, else ""

    // The kernel's function name: "op_dbl_sin", "avx::op_flt_add".
    std::string function() const { return form.empty() ? row.kernel : form + "::" + row.kernel; }
};

// gtest prints a parameter with its failures: the program and the kernel.
void PrintTo(const Case &c, std::ostream *os)
{
    *os << c.program.name << " " << c.function();
}

std::vector<Case> cases(bool with_set_up_only)
{
    std::vector<Case> r;
    for (const Program &p : PROGRAMS)
        for (const KernelRow &k : KERNELS) {
            if (with_set_up_only && !k.set_up[0])
                continue;
            if (FP_FORMS && k.kind == ARITH && is_fp(k.op)) {
                r.push_back({p, k, "sse"});
                r.push_back({p, k, "avx"});
            } else {
                r.push_back({p, k, ""});
            }
        }
    return r;
}

std::string case_name(const testing::TestParamInfo<Case> &info)
{
    const Case &c = info.param;
    return std::string(c.program.name) + "_" + (c.form.empty() ? "" : c.form + "_") + c.row.kernel;
}

// The checks record their verdicts with ADD_FAILURE, never ASSERT: every
// fault of a kernel is reported.
struct Found {
    const Binary *bin = nullptr;
    const ArchRules *rules = nullptr;
    std::vector<int> parts;
    bool usable = false;
};

// The kernel's code in its program, or why there is none. An op_nop that
// the variant never calls may be absent.
Found find_kernel(const Case &c, bool *skip)
{
    Found f;
    *skip = false;
    f.rules = target_rules();
    if (!f.rules) {
        *skip = true;
        return f;
    }
    f.bin = &load_binary(c.program.path);
    if (!f.bin->error.empty()) {
        ADD_FAILURE() << f.bin->error;
        return f;
    }
    f.parts = f.bin->find_functions(c.function() + "(");
    if (f.parts.empty()) {
        if (std::string(c.row.kernel) == "op_nop" && std::string(c.program.name) == "opcost21") {
            *skip = true;
            return f;
        }
        ADD_FAILURE() << c.function() << " is not in " << c.program.name
                      << " (" << c.program.path << "): inlined into its caller or dropped, so its "
                      << "timed loop cannot be judged";
        return f;
    }
    f.usable = true;
    return f;
}

bool matches(const Binary &bin, long k, const std::regex &re)
{
    return std::regex_search(bin.code[k].form(), re);
}

// The loop that holds the most instructions satisfying pred, the smallest of
// those on a tie; nullptr if the region has no loop.
template <class Pred>
const Loop *pick_loop(const Kernel &kern, Pred pred)
{
    const Loop *best = nullptr;
    int best_n = -1;
    for (const Loop &l : kern.loops) {
        int n = 0;
        for (long k : l.body)
            n += pred(k) ? 1 : 0;
        if (n > best_n || (n == best_n && l.body.size() < best->body.size())) {
            best = &l;
            best_n = n;
        }
    }
    return best;
}

void check_nop(const Found &f, const Loop &loop)
{
    const Binary &bin = *f.bin;
    const ArchRules &r = *f.rules;
    for (long k : loop.body)
        if (matches(bin, k, r.memory))
            ADD_FAILURE() << "a memory operand in the loop: " << bin.code[k].text;
    if (loop.body.size() != 3)
        ADD_FAILURE() << "the loop has " << loop.body.size()
                      << " instructions, not the counter's 3 (add 1, compare, branch)";
    else if (!matches(bin, loop.body[0], r.counter_add) || !matches(bin, loop.body[1], r.counter_cmp) ||
             !matches(bin, loop.body[2], r.counter_branch))
        ADD_FAILURE() << "the loop is not the counter: add 1, compare, branch";
}

// The SSE form is two-operand (no VEX encoding, which a processor without
// AVX cannot run); the AVX form is one VEX three-operand instruction per
// statement, so it has no register copies.
void check_arith(const Found &f, const Case &c, const Loop &loop)
{
    const KernelRow &row = c.row;
    const Binary &bin = *f.bin;
    const ArchRules &r = *f.rules;
    const std::vector<long> &body = loop.body;
    std::size_t n = body.size();
    bool counter = n >= 3 && matches(bin, body[n - 3], r.counter_add) &&
                   matches(bin, body[n - 2], r.counter_cmp) && matches(bin, body[n - 1], r.counter_branch);
    if (!counter) {
        ADD_FAILURE() << "the loop does not end in the counter's add 1, compare, branch";
    } else {
        std::string reg = r.counter_reg(bin.code[body[n - 3]]);
        if (bin.code[body[n - 2]].operands.find(reg) == std::string::npos)
            ADD_FAILURE() << "the compare does not test the counter " << reg << ": "
                          << bin.code[body[n - 2]].text;
    }
    int ops = 0;
    for (std::size_t j = 0; j < n; j++) {
        long k = body[j];
        const Insn &in = bin.code[k];
        if (matches(bin, k, r.memory))
            ADD_FAILURE() << "a memory operand in the loop: " << in.text;
        if (matches(bin, k, r.packed))
            ADD_FAILURE() << "a packed (vector) operation in the loop: " << in.text;
        if (counter && j + 3 >= n)
            continue;
        if (matches(bin, k, r.arith[row.op])) {
            ops++;
            bool vex = in.mnemonic[0] == 'v';
            if (c.form == "sse" && vex)
                ADD_FAILURE() << "a VEX instruction in the SSE form: " << in.text;
            if (c.form == "avx" && (!vex || std::count(in.operands.begin(), in.operands.end(), ',') != 2))
                ADD_FAILURE() << "not the VEX three-operand form in the AVX form: " << in.text;
        } else if (c.form == "avx" && matches(bin, k, r.reg_copy)) {
            ADD_FAILURE() << "a register copy in the AVX form, which needs none: " << in.text;
        } else if (!matches(bin, k, r.reg_copy))
            ADD_FAILURE() << "an instruction that is neither the operation, a register copy nor the counter: "
                          << in.text;
    }
    if (ops != 8)
        ADD_FAILURE() << ops << " of the operation in the loop, not 8";
}

void check_math(const Found &f, const Case &c, const Loop &loop)
{
    const Binary &bin = *f.bin;
    const ArchRules &r = *f.rules;
    const std::string function = c.row.function;
    bool sqrt_inline_ok = function == "sqrt" && std::string(c.program.name) == "opcost21";
    int calls = 0, inline_ops = 0;
    std::vector<std::string> others, memory;
    for (long k : loop.body) {
        const Insn &in = bin.code[k];
        if (matches(bin, k, r.packed))
            ADD_FAILURE() << "a packed (vector) operation in the loop: " << in.text;
        if (matches(bin, k, r.memory) && !matches(bin, k, r.call)) {
            memory.push_back(in.text);
            if (!matches(bin, k, r.frame))
                ADD_FAILURE() << "a memory operand outside the stack frame: " << in.text;
        }
        if (matches(bin, k, r.inline_sqrt))
            inline_ops++;
        if (!matches(bin, k, r.call))
            continue;
        std::set<std::string> names = call_names(bin, r, k);
        if (names_function(names, function))
            calls++;
        else
            others.push_back(in.text + "   (reaches " + describe(names) + ")");
    }
    for (const std::string &o : others)
        ADD_FAILURE() << "a call that is not " << function << ": " << o;
    if (sqrt_inline_ok && inline_ops > 0) {
        if (inline_ops != 8)
            ADD_FAILURE() << inline_ops << " square-root instructions in the loop, not 8";
        if (calls != 0)
            ADD_FAILURE() << "calls of sqrt beside the square-root instructions: " << calls;
        // With no call in the loop, no register needs saving: any memory
        // access is the harness's own.
        for (const std::string &m : memory)
            ADD_FAILURE() << "a memory operand in a loop of square-root instructions: " << m;
        // Beside the square roots, only what hands each its argument: a
        // register copy, clang's zeroing of the destination first, and the
        // counter, whose add 1 the compiler may write as an increment (inc
        // on x86-64, for -march=native).
        for (long k : loop.body)
            if (!matches(bin, k, r.memory) && !matches(bin, k, r.inline_sqrt) && !matches(bin, k, r.reg_copy) &&
                !matches(bin, k, r.zero_idiom) && !matches(bin, k, r.counter_add) &&
                !matches(bin, k, r.arith[INT_INC]) && !matches(bin, k, r.counter_cmp) &&
                !matches(bin, k, r.counter_branch))
                ADD_FAILURE() << "an instruction that is neither a square root, a register copy, a zeroing "
                              << "nor the counter: " << bin.code[k].text;
    } else {
        if (inline_ops > 0 && function == "sqrt")
            ADD_FAILURE() << inline_ops << " square-root instructions in a variant that must call sqrt";
        if (calls != 8)
            ADD_FAILURE() << calls << " calls of " << function << " in the loop, not 8";
    }
}

class Loops : public testing::TestWithParam<Case> {};
class StartValues : public testing::TestWithParam<Case> {};

TEST_P(Loops, TimedLoop)
{
    const Case &c = GetParam();
    bool skip;
    Found f = find_kernel(c, &skip);
    if (skip && !f.rules)
        GTEST_SKIP() << "no machine-code rules for this architecture";
    if (skip)
        GTEST_SKIP() << c.function() << " is not called by " << c.program.name << " and is not in it";
    if (!f.usable)
        return;
    if (PORTABLE && c.row.kind != MATH)
        GTEST_SKIP() << "the portable C++ form of the assembly loops is not checked";
    const Binary &bin = *f.bin;
    const ArchRules &r = *f.rules;
    Kernel kern = analyse_kernel(bin, r, f.parts);
    for (const std::string &fault : kern.faults)
        ADD_FAILURE() << fault;
    if (!kern.faults.empty())
        return;
    const Loop *loop = nullptr;
    switch (c.row.kind) {
    case NOP:
        loop = pick_loop(kern, [](long) { return false; });
        break;
    case ARITH:
        loop = pick_loop(kern, [&](long k) { return matches(bin, k, r.arith[c.row.op]); });
        break;
    case MATH:
        loop = pick_loop(kern, [&](long k) {
            return matches(bin, k, r.inline_sqrt) ||
                   (matches(bin, k, r.call) && names_function(call_names(bin, r, k), c.row.function));
        });
        break;
    }
    if (!loop) {
        ADD_FAILURE() << "no loop between the two clock() calls; the timed region is:\n"
                      << listing(bin, kern.timed);
        return;
    }
    SCOPED_TRACE("the timed loop of " + bin.functions[f.parts[0]].name + " in " + c.program.path +
                 ":\n" + listing(bin, loop->body));
    switch (c.row.kind) {
    case NOP:
        check_nop(f, *loop);
        break;
    case ARITH:
        check_arith(f, c, *loop);
        break;
    case MATH:
        check_math(f, c, *loop);
        break;
    }
}

TEST_P(StartValues, MadeBeforeTheClock)
{
    const Case &c = GetParam();
    bool skip;
    Found f = find_kernel(c, &skip);
    if (skip && !f.rules)
        GTEST_SKIP() << "no machine-code rules for this architecture";
    if (!f.usable)
        return;
    const Binary &bin = *f.bin;
    const ArchRules &r = *f.rules;
    Kernel kern = analyse_kernel(bin, r, f.parts);
    if (kern.set_up.empty() && !kern.faults.empty()) {
        ADD_FAILURE() << kern.faults[0];
        return;
    }
    std::string made;
    for (long k : kern.set_up)
        if (matches(bin, k, r.call))
            made += "\n  " + bin.code[k].text + "   (reaches " + describe(call_names(bin, r, k)) + ")";
    for (const char *fn : c.row.set_up) {
        if (!fn)
            continue;
        bool called = false;
        for (long k : kern.set_up)
            called |= matches(bin, k, r.call) && names_function(call_names(bin, r, k), fn);
        if (!called)
            ADD_FAILURE() << "the set-up makes no call of " << fn << " before the first clock() call"
                          << " (folded into a constant at build time?); its calls:"
                          << (made.empty() ? " none" : made);
    }
}

INSTANTIATE_TEST_SUITE_P(MachineCode, Loops, testing::ValuesIn(cases(false)), case_name);
INSTANTIATE_TEST_SUITE_P(MachineCode, StartValues, testing::ValuesIn(cases(true)), case_name);

// matsweep: one scalar double add per element, each of an element read from
// memory, inside a loop; nothing packed in the function; the inner loop steps
// 8 bytes per element by row and 8192 (MAT_N doubles) by column.
struct Sweep {
    const char *kernel;
    long step;
};

void PrintTo(const Sweep &s, std::ostream *os)
{
    *os << "matsweep " << s.kernel;
}

// What is wrong with a sweep kernel's machine code: one line per fault, none
// for a sweep that is one scalar add per element in its order.
std::vector<std::string> sweep_faults(const Binary &bin, const ArchRules &r, const Sweep &s)
{
    std::vector<std::string> faults;
    std::vector<int> parts = bin.find_functions(std::string(s.kernel) + "(");
    if (parts.empty())
        return {std::string(s.kernel) + " is not in " + bin.path};
    const Function &fn = bin.functions[parts[0]];
    std::vector<Loop> loops = function_loops(bin, r, parts);
    int adds = 0;
    for (std::size_t k = fn.begin; k < fn.end; k++) {
        const Insn &in = bin.code[k];
        if (matches(bin, k, r.packed))
            faults.push_back("a packed (vector) operation: " + in.text);
        if (matches(bin, k, r.call))
            faults.push_back("a call: " + in.text);
        if (!matches(bin, k, r.sweep_add))
            continue;
        adds++;
        ArchRules::Access a;
        r.element_access(in, &a);
        if (std::string(r.name) == "x86-64" && a.elems == 0)
            faults.push_back("an add of no element read from memory: " + in.text);
        bool in_loop = false;
        for (const Loop &l : loops)
            in_loop |= std::binary_search(l.body.begin(), l.body.end(), static_cast<long>(k));
        if (!in_loop)
            faults.push_back("an add outside every loop: " + in.text);
    }
    if (adds == 0)
        faults.push_back("no scalar double add at all");
    std::vector<SweepLoop> inner = sweep_loops(bin, r, parts);
    if (inner.empty())
        faults.push_back("no inner loop holds an add");
    for (const SweepLoop &l : inner) {
        std::ostringstream at;
        at << "inner loop at " << std::hex << bin.code[l.body.front()].addr << std::dec << ": ";
        if (!l.fault.empty())
            faults.push_back(at.str() + l.fault);
        else if (l.step != s.step)
            faults.push_back(at.str() + "steps " + std::to_string(l.step) + " bytes per element, not " +
                             std::to_string(s.step) +
                             (s.step == 8 ? " (the row walk is no longer along the row)"
                                          : " (the column walk was interchanged or blocked)"));
    }
    return faults;
}

class Sweeps : public testing::TestWithParam<Sweep> {};

TEST_P(Sweeps, ScalarAddsInTheirOrder)
{
    const Sweep &s = GetParam();
    const ArchRules *rp = target_rules();
    if (!rp)
        GTEST_SKIP() << "no machine-code rules for this architecture";
    const Binary &bin = load_binary(MATSWEEP_EXE);
    if (!bin.error.empty()) {
        ADD_FAILURE() << bin.error;
        return;
    }
    std::vector<int> parts = bin.find_functions(std::string(s.kernel) + "(");
    if (!parts.empty()) {
        const Function &fn = bin.functions[parts[0]];
        std::vector<long> all;
        for (std::size_t k = fn.begin; k < fn.end; k++)
            all.push_back(static_cast<long>(k));
        SCOPED_TRACE(fn.name + " in " + MATSWEEP_EXE + ":\n" + listing(bin, all));
    }
    for (const std::string &fault : sweep_faults(bin, *rp, s))
        ADD_FAILURE() << fault;
}

INSTANTIATE_TEST_SUITE_P(MachineCode, Sweeps,
                         testing::Values(Sweep{"sum_by_row", 8}, Sweep{"sum_by_col", 8192}),
                         [](const testing::TestParamInfo<Sweep> &info) {
                             return std::string("matsweep_") + info.param.kernel;
                         });

}  // namespace

// The rules themselves, on machine code that a compiler really made and that
// they must reject, kept as objdump listings in tests/fixtures/.
namespace {

std::string fixture(const char *name)
{
    std::ifstream in(std::string(MC_FIXTURES) + "/" + name);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool any_mentions(const std::vector<std::string> &faults, const std::string &what)
{
    for (const std::string &f : faults)
        if (f.find(what) != std::string::npos)
            return true;
    return false;
}

// clang for an SVE processor made the row sweep, before its sum had a
// barrier, into ld1d and fadda: a vector of elements loaded and summed per
// instruction, an ordered sum but not the scalar walk.
TEST(SweepRules, RejectAnSveFaddaSweep)
{
    Binary bin;
    bin.path = "sve_fadda_sweep.txt";
    read_listing(fixture("sve_fadda_sweep.txt"), *rules_named("AArch64"), &bin);
    ASSERT_EQ(bin.error, "");
    std::vector<std::string> faults = sweep_faults(bin, *rules_named("AArch64"), Sweep{"sum_by_row", 8});
    EXPECT_TRUE(any_mentions(faults, "packed (vector) operation: ") && any_mentions(faults, "fadda") &&
                any_mentions(faults, "ld1d"))
        << testing::PrintToString(faults);
}

// What check_math records for opcost21's square-root loop in a fixture:
// the loop found as in a program, between its two clock() calls.
std::vector<std::string> sqrt_loop_faults(const char *file)
{
    const ArchRules &r = *rules_named("x86-64");
    Binary bin;
    bin.path = file;
    read_listing(fixture(file), r, &bin);
    if (!bin.error.empty())
        return {bin.error};
    Found f;
    f.bin = &bin;
    f.rules = &r;
    f.parts = bin.find_functions("op_dbl_sqrt(");
    f.usable = true;
    if (f.parts.empty())
        return {std::string("no op_dbl_sqrt in ") + file};
    Kernel kern = analyse_kernel(bin, r, f.parts);
    if (!kern.faults.empty())
        return kern.faults;
    const Loop *loop = pick_loop(kern, [&](long k) { return matches(bin, k, r.inline_sqrt); });
    if (!loop)
        return {"no loop between the clock() calls"};
    const KernelRow *row = nullptr;
    for (const KernelRow &k : KERNELS)
        if (std::string(k.kernel) == "op_dbl_sqrt")
            row = &k;
    testing::TestPartResultArray results;
    {
        testing::ScopedFakeTestPartResultReporter only_here(
            testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
        check_math(f, Case{Program{"opcost21", file}, *row, ""}, *loop);
    }
    std::vector<std::string> faults;
    for (int k = 0; k < results.size(); k++)
        faults.push_back(results.GetTestPartResult(k).message());
    return faults;
}

// The square-root loop as the MinGW-w64 compilers made it for Windows x64.
// g++ copies each argument with movupd, a register copy like movapd. clang,
// while the kernel's eight results still had to outlive the clock() call
// after the loop (so, under the Windows convention, in the registers a call
// preserves), needed one register more than there are beside the eight
// arguments and read an argument from the stack in every iteration: the
// loop then timed a load with each pass.
TEST(SqrtRules, WindowsLoopsOfBothCompilers)
{
    EXPECT_EQ(sqrt_loop_faults("mingw_gcc_sqrt_movupd.txt"), std::vector<std::string>{});
    std::vector<std::string> faults = sqrt_loop_faults("mingw_clang_sqrt_stack_read.txt");
    EXPECT_TRUE(any_mentions(faults, "a memory operand in a loop of square-root instructions") &&
                any_mentions(faults, "movsd  0x58(%rsp),%xmm0"))
        << testing::PrintToString(faults);
}

}  // namespace

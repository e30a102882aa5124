// What is judged, kernel by kernel, in the timed loop found between its two
// clock() calls:
//   op_nop            the counter alone: add 1, compare, branch
//   arithmetic        eight of the operation, register copies, the counter;
//                     no memory operand; the loop starts on a 64-byte line
//                     where the assembly asks for one
//   math, sprintf     eight calls of the function per pass of the counter
//                     and no other call; nothing packed; saves and restores
//                     (stack frame, integer registers) only for the values
//                     that live across the calls. opcost21's sqrt may be
//                     eight square-root
//                     instructions instead, and then touches no memory
//   set-up            the start values' calls (atan, exp, log) are made
//                     before the first clock() call
// and of every program: no run-time instrumentation, a symbol table to find
// the kernels by, a processor with rules.
#include "verdicts.h"
#include "loops.h"

#include "../bench/opbench.h"
#include "../matsweep/matsweep.h"
#include "../profiler/operations.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

// The facts of every kernel, from the operation table's check column.
// clang-format off
#define CHECK_INSN(...) ARITH, "", 0, false, {__VA_ARGS__}
#define CHECK_CALLS(function, saves, ...) MATH, function, saves, false, {__VA_ARGS__}
#define CHECK_CHAIN(function, saves, ...) MATH, function, saves, true, {__VA_ARGS__}
#define CHECK_ROW(label, kernel, check) {#kernel, check, false},
#define CHECK_FP_ROW(label, kernel, check) {#kernel, check, true},
const KernelFacts KERNEL_FACTS[] = {
    {"op_nop", NOP, "", 0, false, {}, false},
    OPERATION_TABLE(CHECK_ROW, CHECK_FP_ROW)
};
#undef CHECK_INSN
#undef CHECK_CALLS
#undef CHECK_CHAIN
#undef CHECK_ROW
#undef CHECK_FP_ROW
// clang-format on
const int N_KERNEL_FACTS = sizeof KERNEL_FACTS / sizeof KERNEL_FACTS[0];

const SweepFacts SWEEPS[2] = {{"sum_by_row", 8}, {"sum_by_col", 8L * MAT_N}};

Build build_of(const std::string &program, bool portable)
{
    return {program == "opcost2", portable};
}

bool may_lack(const Binary &bin, const std::string &program, const KernelFacts &k)
{
    return program != "opcost2" && k.kind == NOP && bin.find_functions(std::string(k.kernel) + "(").empty();
}

const KernelFacts *facts_of(const std::string &kernel)
{
    for (const KernelFacts &k : KERNEL_FACTS)
        if (kernel == k.kernel)
            return &k;
    return nullptr;
}

std::string KernelCase::function() const
{
    return form.empty() ? kernel : form + "::" + kernel;
}

namespace {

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

// The assembly loops start with .p2align 6: the loop's first instruction,
// the target of its back branch, is on a 64-byte line.
void check_alignment(const Binary &bin, const Loop &loop, std::vector<std::string> *faults)
{
    std::uint64_t head = bin.code[loop.back].target;
    if (head % 64 != 0) {
        char buf[96];
        std::snprintf(buf, sizeof buf, "the loop starts at %llx, off the 64-byte line its assembly asks for",
                      static_cast<unsigned long long>(head));
        faults->push_back(buf);
    }
}

void check_nop(const Binary &bin, const ArchRules &r, const Loop &loop, std::vector<std::string> *faults)
{
    for (long k : loop.body)
        if (matches(bin, k, r.memory))
            faults->push_back("a memory operand in the loop: " + bin.code[k].text);
    if (loop.body.size() != 3)
        faults->push_back("the loop has " + std::to_string(loop.body.size()) +
                          " instructions, not the counter's 3 (add 1, compare, branch)");
    else if (!matches(bin, loop.body[0], r.counter_add) || !matches(bin, loop.body[1], r.counter_cmp) ||
             !matches(bin, loop.body[2], r.counter_branch))
        faults->push_back("the loop is not the counter: add 1, compare, branch");
    check_alignment(bin, loop, faults);
}

// The SSE form is two-operand (no VEX encoding, which a processor without
// AVX cannot run); the AVX form is one VEX three-operand instruction per
// statement, so it has no register copies.
void check_arith(const Binary &bin, const ArchRules &r, const std::regex &op, const std::string &form, const Loop &loop,
                 std::vector<std::string> *faults)
{
    const std::vector<long> &body = loop.body;
    std::size_t n = body.size();
    bool counter = n >= 3 && matches(bin, body[n - 3], r.counter_add) && matches(bin, body[n - 2], r.counter_cmp) &&
                   matches(bin, body[n - 1], r.counter_branch);
    if (!counter) {
        faults->push_back("the loop does not end in the counter's add 1, compare, branch");
    } else {
        std::string reg = r.counter_reg(bin.code[body[n - 3]]);
        if (bin.code[body[n - 2]].operands.find(reg) == std::string::npos)
            faults->push_back("the compare does not test the counter " + reg + ": " + bin.code[body[n - 2]].text);
    }
    int ops = 0;
    for (std::size_t j = 0; j < n; j++) {
        long k = body[j];
        const Insn &in = bin.code[k];
        if (matches(bin, k, r.memory))
            faults->push_back("a memory operand in the loop: " + in.text);
        if (matches(bin, k, r.packed))
            faults->push_back("a packed (vector) operation in the loop: " + in.text);
        if (counter && j + 3 >= n)
            continue;
        if (matches(bin, k, op)) {
            ops++;
            bool vex = in.mnemonic[0] == 'v';
            if (form == "sse" && vex)
                faults->push_back("a VEX instruction in the SSE form: " + in.text);
            if (form == "avx" && (!vex || std::count(in.operands.begin(), in.operands.end(), ',') != 2))
                faults->push_back("not the VEX three-operand form in the AVX form: " + in.text);
        } else if (form == "avx" && matches(bin, k, r.reg_copy)) {
            faults->push_back("a register copy in the AVX form, which needs none: " + in.text);
        } else if (!matches(bin, k, r.reg_copy)) {
            faults->push_back("an instruction that is neither the operation, a register copy nor the counter: " +
                              in.text);
        }
    }
    if (ops != 8)
        faults->push_back(std::to_string(ops) + " of the operation in the loop, not 8");
    check_alignment(bin, loop, faults);
}

// The passes of the counter in one trip round the loop: 1, or more where
// the compiler unrolled the loop and kept the counter's add and exit test
// in each copy (-funroll-all-loops). Counted as the counter's adds of 1;
// other is an add of 1 that is the loop's work (opbench's chain), or null.
int passes(const Binary &bin, const ArchRules &r, const Loop &loop, const std::regex *other)
{
    int adds = 0;
    for (long k : loop.body)
        if ((matches(bin, k, r.counter_add) || matches(bin, k, r.counter_inc)) && !(other && matches(bin, k, *other)))
            adds++;
    return adds > 0 ? adds : 1;
}

// The branches that leave a loop, its back branch included: one per pass
// of the test of an unrolled sweep.
int exits(const Binary &bin, const ArchRules &r, const std::vector<long> &body)
{
    int n = 0;
    for (std::size_t j = 0; j < body.size(); j++) {
        const Insn &in = bin.code[body[j]];
        if (!matches(bin, body[j], r.cond_branch) || in.target == 0)
            continue;
        long t = bin.at(in.target);
        if (j + 1 == body.size() || !std::binary_search(body.begin(), body.end(), t))
            n++;
    }
    return n > 0 ? n : 1;
}

// The counter's test: one compare per pass, and every conditional branch
// after a compare made since the branch before it. A second compare
// (-fharden-conditional-branches tests the counter again, branching to a
// trap) or a branch on another condition (an overflow's jo) is named. A
// sweep may also count down and branch on its step's flags (clang's
// add $-1; jne): steps true.
void check_counter_tests(const Binary &bin, const ArchRules &r, const Loop &loop, int passes, bool steps,
                         std::vector<std::string> *faults)
{
    int compares = 0;
    bool tested = false;
    for (long k : loop.body) {
        std::string reg;
        long delta = 0;
        if (matches(bin, k, r.compare)) {
            tested = true;
            if (++compares > passes)
                faults->push_back("a second compare of the counter in a pass of the loop: " + bin.code[k].text);
        } else if (steps && r.reg_step(bin.code[k], &reg, &delta)) {
            tested = true;
        }
        if (!matches(bin, k, r.cond_branch))
            continue;
        if (!tested)
            faults->push_back("a conditional branch that follows no compare of the counter: " + bin.code[k].text);
        tested = false;
    }
}

void check_math(const Binary &bin, const ArchRules &r, const KernelFacts &row, const Build &build, const Loop &loop,
                std::vector<std::string> *faults)
{
    const std::string function = row.function;
    bool sqrt_inline = function == "sqrt" && !build.calls_sqrt;
    int calls = 0, inline_ops = 0, saves = 0, copies = passes(bin, r, loop, nullptr);
    std::vector<std::string> others, memory;
    for (long k : loop.body) {
        const Insn &in = bin.code[k];
        if (matches(bin, k, r.packed))
            faults->push_back("a packed (vector) operation in the loop: " + in.text);
        if (matches(bin, k, r.fp_gpr_move))
            saves++;
        if (matches(bin, k, r.legacy_fp))
            faults->push_back("an x87 floating-point instruction: " + in.text);
        if (matches(bin, k, r.memory) && !matches(bin, k, r.call)) {
            memory.push_back(in.text);
            if (!matches(bin, k, r.frame))
                faults->push_back("a memory operand outside the stack frame: " + in.text);
            else
                saves++;
        }
        if (matches(bin, k, r.inline_sqrt))
            inline_ops++;
        if (!matches(bin, k, r.call))
            continue;
        std::set<std::string> names = call_names(bin, r, k);
        bool thunk = false, interceptor = false;
        for (const std::string &nm : names) {
            thunk |= nm.rfind("__x86_indirect_thunk", 0) == 0 || nm.rfind("__llvm_retpoline", 0) == 0;
            interceptor |= nm.find("__interceptor_") != std::string::npos;
        }
        if (thunk)
            faults->push_back("a call through a retpoline thunk, an indirect branch made slow on purpose: " + in.text +
                              "   (reaches " + describe(names) + ")");
        if (interceptor)
            faults->push_back("a call that reaches a sanitizer's interceptor, not the library's function: " + in.text +
                              "   (reaches " + describe(names) + ")");
        if (names_function(names, function))
            calls++;
        else
            others.push_back(in.text + "   (reaches " + describe(names) + ")");
    }
    for (const std::string &o : others)
        faults->push_back("a call that is not " + function + ": " + o);
    check_counter_tests(bin, r, loop, copies, false, faults);
    if (sqrt_inline && inline_ops == 0) {
        faults->push_back(std::to_string(calls) +
                          " calls of sqrt and no square-root instruction, in the variant "
                          "whose sqrt is the processor's instruction (built with -fno-builtin or math errno?)");
        return;
    }
    if (sqrt_inline) {
        if (inline_ops != 8 * copies)
            faults->push_back(std::to_string(inline_ops) + " square-root instructions in the loop, not 8");
        if (calls != 0)
            faults->push_back("calls of sqrt beside the square-root instructions: " + std::to_string(calls));
        // With no call in the loop, no register needs saving: any memory
        // access is the harness's own.
        for (const std::string &m : memory)
            faults->push_back("a memory operand in a loop of square-root instructions: " + m);
        // Beside the square roots, only what hands each its argument: a
        // register copy, clang's zeroing of the destination first, and the
        // counter, whose add 1 the compiler may write as an increment (inc
        // on x86-64, for -march=native), with a test in each copy of an
        // unrolled loop.
        for (long k : loop.body)
            if (!matches(bin, k, r.memory) && !matches(bin, k, r.inline_sqrt) && !matches(bin, k, r.reg_copy) &&
                !matches(bin, k, r.zero_idiom) && !matches(bin, k, r.counter_add) && !matches(bin, k, r.counter_inc) &&
                !matches(bin, k, r.counter_cmp) && !matches(bin, k, r.cond_branch))
                faults->push_back(
                    "an instruction that is neither a square root, a register copy, a zeroing "
                    "nor the counter: " +
                    bin.code[k].text);
        return;
    }
    if (inline_ops > 0 && function == "sqrt")
        faults->push_back(std::to_string(inline_ops) + " square-root instructions in a variant that must call sqrt");
    // Beside the calls, only what hands them their arguments and keeps what
    // lives across them: register copies and zeroings, moves between
    // floating-point and integer registers, a constant or an address set in
    // a register, saves and restores in the frame (memory, judged above),
    // in a chained row the doubling of a chain's result, nops, and the
    // counter with its jumps.
    int doublings = 0;
    for (long k : loop.body)
        doublings += row.chained && matches(bin, k, r.doubling) ? 1 : 0;
    if (doublings > calls / 2)
        faults->push_back(std::to_string(doublings) + " doublings of a chain's result in the loop, more than its " +
                          std::to_string(calls / 2) + " chains of two calls");
    for (long k : loop.body)
        if (!matches(bin, k, r.call) && !matches(bin, k, r.memory) && !matches(bin, k, r.reg_copy) &&
            !matches(bin, k, r.zero_idiom) && !matches(bin, k, r.fp_gpr_move) && !matches(bin, k, r.arg_set) &&
            !(row.chained && matches(bin, k, r.doubling)) && !matches(bin, k, r.nop) && !matches(bin, k, r.counter_add) &&
            !matches(bin, k, r.counter_inc) && !matches(bin, k, r.compare) && !matches(bin, k, r.cond_branch) &&
            !matches(bin, k, r.jump))
            faults->push_back(
                "an instruction that is neither a call, an argument's move, a save or restore nor "
                "the counter: " +
                bin.code[k].text);
    if (calls != 8 * copies)
        faults->push_back(std::to_string(calls) + " calls of " + function + " in the loop, not 8" +
                          (copies > 1 ? " per pass of the counter (" + std::to_string(copies) + " passes)" : ""));
    // No floating-point register survives a call on x86-64 Linux, and only
    // the low halves of some on AArch64: what lives across a call is saved
    // in the stack frame or in an integer register that the call keeps,
    // as many times per call as the kernel's facts say, and the counter a
    // save and a restore per pass; more is traffic that the operation does
    // not need.
    int bound = row.saves * calls + 2 * copies;
    if (saves > bound)
        faults->push_back(std::to_string(saves) +
                          " saves and restores in the loop (stack frame loads and stores, "
                          "moves between floating-point and integer registers), more than the " +
                          std::to_string(bound) + " that the live values of its calls need");
}

// The kinds of kernel loop, one row each: the instructions that mark the
// kind's loop in the timed region (the loop holding the most of them is
// the one judged), whether the portable C++ form of the loops is judged
// too, and the judge. A new kind of loop is a CHECK_ macro in the
// operation table, a Kind, its judge with the classes of instruction it
// allows, and one row here.
struct KindRules {
    Kind kind;
    bool portable;
    bool (*marks)(const Binary &bin, const ArchRules &r, const KernelFacts &row, long k);
    void (*judge)(const Binary &bin, const ArchRules &r, const KernelFacts &row, const std::string &form,
                  const Build &build, const Loop &loop, std::vector<std::string> *faults);
};

const KindRules KINDS[] = {
    {NOP, false, [](const Binary &, const ArchRules &, const KernelFacts &, long) { return false; },
     [](const Binary &bin, const ArchRules &r, const KernelFacts &, const std::string &, const Build &,
        const Loop &loop, std::vector<std::string> *faults) { check_nop(bin, r, loop, faults); }},
    {ARITH, false,
     [](const Binary &bin, const ArchRules &r, const KernelFacts &row, long k) {
         return matches(bin, k, *op_pattern(r, row.kernel));
     },
     [](const Binary &bin, const ArchRules &r, const KernelFacts &row, const std::string &form, const Build &,
        const Loop &loop, std::vector<std::string> *faults) {
         check_arith(bin, r, *op_pattern(r, row.kernel), form, loop, faults);
     }},
    {MATH, true,
     [](const Binary &bin, const ArchRules &r, const KernelFacts &row, long k) {
         return matches(bin, k, r.inline_sqrt) ||
                (matches(bin, k, r.call) && names_function(call_names(bin, r, k), row.function));
     },
     [](const Binary &bin, const ArchRules &r, const KernelFacts &row, const std::string &, const Build &build,
        const Loop &loop, std::vector<std::string> *faults) { check_math(bin, r, row, build, loop, faults); }},
};

static_assert(sizeof KINDS / sizeof KINDS[0] == MATH + 1, "a row of KINDS for every Kind");

const KindRules *kind_rules(Kind kind)
{
    for (const KindRules &k : KINDS)
        if (k.kind == kind)
            return &k;
    return nullptr;
}

// The names of the instrumentation that a sanitizer, a coverage or
// profiling build or function tracing puts in a program, by what it is,
// and of crtfastmath, which changes how the processor computes. One rule
// for all of them: the runtime's presence is the fault, whether or not a
// timed loop reaches its hooks. A runtime runs around the loops (its
// start-up, its allocator, its interceptors of clock() and printf), and a
// build made for one is not made for measuring.
struct Hook {
    const char *prefix;
    const char *what;
    bool runtime = true;  // instrumentation's runtime, not crtfastmath
};
const Hook HOOKS[] = {
    {"__asan_", "AddressSanitizer"},
    {"__hwasan_", "HWAddressSanitizer"},
    {"__msan_", "MemorySanitizer"},
    {"__tsan_", "ThreadSanitizer"},
    {"__ubsan_", "UndefinedBehaviorSanitizer"},
    {"__lsan_", "LeakSanitizer"},
    {"__dfsan_", "DataFlowSanitizer"},
    {"__safestack_", "SafeStack (-fsanitize=safe-stack)"},
    {"__sanitizer_cov_", "sanitizer coverage"},
    {"__sanitizer_", "a sanitizer runtime"},
    {"__interceptor_", "a sanitizer's interceptors"},
    {"___interceptor_", "a sanitizer's interceptors"},
    {"__gcov_", "gcov coverage (--coverage)"},
    {"__llvm_gcov_", "gcov coverage (--coverage)"},
    {"__llvm_profile_", "clang's profile counters (-fprofile-instr-generate)"},
    {"__profc_", "clang's profile counters (-fprofile-instr-generate)"},
    {"mcount", "profiling (-pg)"},
    {"_mcount", "profiling (-pg)"},
    {"__mcount", "profiling (-pg)"},
    {"__gnu_mcount_nc", "profiling (-pg)"},
    {"__fentry__", "profiling (-pg -mfentry)"},
    {"__cyg_profile_func_", "function tracing (-finstrument-functions)"},
    {"__xray_", "XRay tracing"},
    {"set_fast_math", "crtfastmath's start-up switch to flushing denormals to zero (-ffast-math at link time)", false},
};

// A hook's name is a prefix where it ends in _ ("__asan_"), else whole.
bool hooked(const Hook &h, const std::string &name)
{
    std::string p = h.prefix;
    return p.back() == '_' ? name.rfind(p, 0) == 0 : name == p;
}

}  // namespace

std::vector<std::string> instrumentation_faults(const Binary &bin)
{
    std::vector<const Hook *> kinds;
    std::vector<std::string> examples;
    for (const std::string &raw : bin.names) {
        std::string n = raw.substr(0, raw.find('@'));
        for (const Hook &h : HOOKS) {
            if (!hooked(h, n))
                continue;
            bool seen = false;
            for (const Hook *k : kinds)
                seen |= std::string(k->what) == h.what;
            if (!seen) {
                kinds.push_back(&h);
                examples.push_back(n);
            }
            break;
        }
    }
    std::vector<std::string> faults;
    for (std::size_t k = 0; k < kinds.size(); k++)
        faults.push_back("the program carries " + std::string(kinds[k]->what) + " (" + examples[k] + ")" +
                         (kinds[k]->runtime ? "; every sanitizer, coverage, profiling or tracing runtime is "
                                              "refused, whether or not a timed loop reaches it"
                                            : ": its figures would not be the operations' alone"));
    return faults;
}

std::vector<std::string> kernel_faults(const Binary &bin, const ArchRules &r, const KernelFacts &row,
                                       const std::string &form, const Build &build, std::string *code)
{
    std::vector<std::string> faults;
    std::string name = form.empty() ? row.kernel : form + "::" + row.kernel;
    std::vector<int> parts = bin.find_functions(name + "(");
    if (parts.empty())
        return {name +
                " is not in the program: inlined into its caller or dropped, so its timed loop cannot "
                "be judged"};
    Kernel kern = analyse_kernel(bin, r, parts);
    if (!kern.set_up.empty()) {
        std::string made;
        for (long k : kern.set_up)
            if (matches(bin, k, r.call))
                made += "\n  " + bin.code[k].text + "   (reaches " + describe(call_names(bin, r, k)) + ")";
        for (const char *fn : row.set_up) {
            if (!fn)
                continue;
            bool called = false;
            for (long k : kern.set_up)
                called |= matches(bin, k, r.call) && names_function(call_names(bin, r, k), fn);
            if (!called)
                faults.push_back(std::string("the set-up makes no call of ") + fn +
                                 " before the first clock() call (folded into a constant at build time?); its "
                                 "calls:" +
                                 (made.empty() ? " none" : made));
        }
    }
    for (const std::string &f : kern.faults)
        faults.push_back(f);
    if (!kern.faults.empty())
        return faults;
    if (build.portable && row.kind != MATH)
        return faults;  // the portable C++ form of the assembly loops: set-up only
    const KindRules *kind = kind_rules(row.kind);
    if (build.portable && !kind->portable)
        return faults;  // the portable C++ form of the assembly loops: set-up only
    if (row.kind == ARITH && !op_pattern(r, row.kernel)) {
        faults.push_back(std::string("the check's ") + r.name + " rules have no instruction for " + row.kernel +
                         " (its pattern in check/arch/), so its loop cannot be judged");
        return faults;
    }
    const Loop *loop = pick_loop(kern, [&](long k) { return kind->marks(bin, r, row, k); });
    if (!loop) {
        faults.push_back("no loop between the two clock() calls; the timed region is:\n" + listing(bin, kern.timed));
        return faults;
    }
    *code = listing(bin, loop->body);
    kind->judge(bin, r, row, form, build, *loop, &faults);
    return faults;
}

std::vector<std::string> sweep_faults(const Binary &bin, const ArchRules &r, const char *sweep, long step)
{
    std::vector<std::string> faults;
    std::vector<int> parts = bin.find_functions(std::string(sweep) + "(");
    if (parts.empty())
        return {std::string(sweep) + " is not in the program: inlined into its caller or dropped"};
    std::string entry = entry_fault(bin, r, parts);
    if (!entry.empty())
        return {entry};
    std::vector<Loop> loops = function_loops(bin, r, parts);
    auto in_a_loop = [&](long k) {
        for (const Loop &l : loops)
            if (std::binary_search(l.body.begin(), l.body.end(), k))
                return true;
        return false;
    };
    int adds = 0;
    for (int p : parts) {
        const Function &fn = bin.functions[p];
        for (std::size_t j = fn.begin; j < fn.end; j++) {
            long k = static_cast<long>(j);
            const Insn &in = bin.code[k];
            if (matches(bin, k, r.packed))
                faults.push_back("a packed (vector) operation: " + in.text);
            if (matches(bin, k, r.legacy_fp) && in_a_loop(k))
                faults.push_back("an x87 floating-point instruction in a loop: " + in.text);
            if (matches(bin, k, r.call) && in_a_loop(k))
                faults.push_back("a call in a loop: " + in.text);
            if (!matches(bin, k, r.sweep_add))
                continue;
            adds++;
            ArchRules::Access a;
            r.element_access(in, &a);
            if (std::string(r.name) == "x86-64" && a.elems == 0)
                faults.push_back("an add of no element read from memory: " + in.text);
            if (!in_a_loop(k))
                faults.push_back("an add outside every loop: " + in.text);
        }
    }
    if (adds == 0)
        faults.push_back("no scalar double add at all");
    std::vector<SweepLoop> inner = sweep_loops(bin, r, parts);
    if (inner.empty())
        faults.push_back("no inner loop holds an add");
    for (const SweepLoop &l : inner) {
        char at[64];
        std::snprintf(at, sizeof at,
                      "inner loop at %llx: ", static_cast<unsigned long long>(bin.code[l.body.front()].addr));
        // Only the element's load and add, the step (address and index
        // registers moved or derived), the counter's compare and branch and
        // nops; the adds into one accumulator.
        std::string acc;
        for (long k : l.body) {
            const Insn &in = bin.code[k];
            ArchRules::Access a;
            ArchRules::Derive d;
            std::string reg;
            long delta = 0;
            bool mem = matches(bin, k, r.memory) && !matches(bin, k, r.call);
            bool element = mem && r.element_access(in, &a) && a.elems > 0;
            if (matches(bin, k, r.fp_gpr_move))
                faults.push_back(at + std::string("a floating-point value moved through an integer register: ") +
                                 in.text);
            else if (mem && r.element_access(in, &a) && a.elems == 0)
                faults.push_back(at + std::string("a load or store besides the elements: ") + in.text);
            else if (matches(bin, k, r.sweep_add)) {
                std::string dst = r.dest_reg(in);
                if (acc.empty())
                    acc = dst;
                else if (dst != acc)
                    faults.push_back(at + std::string("a second accumulator (") + dst + " beside " + acc +
                                     "): " + in.text);
            } else if (!element && !r.reg_step(in, &reg, &delta) && !r.reg_derive(in, &d) &&
                       !matches(bin, k, r.compare) && !matches(bin, k, r.cond_branch) && !matches(bin, k, r.jump) &&
                       !matches(bin, k, r.nop))
                faults.push_back(at +
                                 std::string("an instruction that is neither an element's load or add nor "
                                             "the step: ") +
                                 in.text);
        }
        check_counter_tests(bin, r, Loop{l.body, -1}, exits(bin, r, l.body), true, &faults);
        if (!l.fault.empty())
            faults.push_back(at + l.fault);
        else if (l.step != step)
            faults.push_back(at + std::string("steps ") + std::to_string(l.step) + " bytes per element, not " +
                             std::to_string(step) +
                             (step == 8 ? " (the row walk is no longer along the row)"
                                        : " (the column walk was interchanged or blocked)"));
    }
    return faults;
}

std::vector<std::string> chain_faults(const Binary &bin, const ArchRules &r, std::string *code)
{
    std::vector<int> parts = bin.find_functions("clock_chain(");
    if (parts.empty())
        return {"clock_chain is not in the program: inlined into its caller or dropped"};
    Kernel kern = analyse_kernel(bin, r, parts);
    if (!kern.faults.empty())
        return kern.faults;
    const Loop *loop = pick_loop(kern, [&](long k) { return matches(bin, k, r.chain_add); });
    if (!loop)
        return {"no loop between the two clock() calls"};
    *code = listing(bin, loop->body);
    std::vector<std::string> faults;
    int adds = 0, copies = passes(bin, r, *loop, &r.chain_add);
    for (long k : loop->body) {
        const Insn &in = bin.code[k];
        if (matches(bin, k, r.memory))
            faults.push_back("a memory operand in the loop: " + in.text);
        else if (matches(bin, k, r.chain_add))
            adds++;
        else if (!matches(bin, k, r.counter_add) && !matches(bin, k, r.counter_inc) &&
                 !matches(bin, k, r.counter_cmp) && !matches(bin, k, r.cond_branch))
            faults.push_back("an instruction that is neither an add of the chain nor the counter: " + in.text);
    }
    check_counter_tests(bin, r, *loop, copies, false, &faults);
    if (adds != CHAIN_ADDS * copies)
        faults.push_back(
            std::to_string(adds) + " adds of the chain in the loop, not " + std::to_string(CHAIN_ADDS * copies) +
            (copies > 1 ? " (" + std::to_string(CHAIN_ADDS) + " in each of its " + std::to_string(copies) + " passes)"
                        : ""));
    return faults;
}

std::vector<KernelCase> kernel_cases(const Binary &bin, bool portable)
{
    bool forms = bin.machine == "x86-64" && !portable;
    std::vector<KernelCase> r;
    for (const KernelFacts &k : KERNEL_FACTS) {
        if (forms && k.forms) {
            r.push_back({k.kernel, &k, "sse"});
            r.push_back({k.kernel, &k, "avx"});
        } else {
            r.push_back({k.kernel, &k, ""});
        }
    }
    return r;
}

std::vector<std::string> program_faults(const Binary &bin, const std::string &program, bool portable)
{
    if (!bin.error.empty())
        return {bin.error};
    std::vector<std::string> faults = instrumentation_faults(bin);
    const ArchRules *r = rules_named(bin.machine);
    if (!r) {
        faults.push_back("a " + bin.machine +
                         " program: the check has rules for x86-64 and AArch64 only, "
                         "so its timed loops cannot be judged");
        return faults;
    }
    if (!bin.has_symbols) {
        faults.push_back(
            "the program has no symbol table (stripped at link time, -s?), so its kernels "
            "cannot be found: link it with its symbols and strip it when installing "
            "(cmake --install --strip)");
        return faults;
    }
    auto add = [&](const std::string &what, const std::vector<std::string> &found, const std::string &code) {
        for (const std::string &f : found)
            faults.push_back(what + ": " + f);
        if (!found.empty() && !code.empty())
            faults.push_back(what + ": the loop:\n" + code);
    };
    bool kernels = program == "opcost2" || program == "opcost21" || program == "opbench";
    bool sweeps = program == "matsweep" || program == "opbench";
    if (kernels) {
        Build build = build_of(program, portable);
        for (const KernelCase &c : kernel_cases(bin, portable)) {
            if (may_lack(bin, program, *c.facts))
                continue;
            std::string code;
            std::vector<std::string> found = kernel_faults(bin, *r, *c.facts, c.form, build, &code);
            add(c.function(), found, code);
        }
    }
    if (sweeps) {
        for (const SweepFacts &w : SWEEPS)
            add(w.sweep, sweep_faults(bin, *r, w.sweep, w.step), "");
    }
    if (program == "opbench") {
        std::string code;
        std::vector<std::string> found = chain_faults(bin, *r, &code);
        add("clock_chain", found, code);
    }
    if (!kernels && !sweeps)
        faults.push_back("no program of this name has rules: " + program);
    return faults;
}

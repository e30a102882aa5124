// What is judged, kernel by kernel, in the timed loop found between its two
// clock() calls:
//   op_nop            the counter alone: add 1, compare, branch
//   arithmetic        eight of the operation, register copies, the counter;
//                     no memory operand; the loop starts on a 64-byte line
//                     where the assembly asks for one. opbench's latency
//                     kernels: the eight one chain; its throughput kernels:
//                     24, none reading another's result
//   math, sprintf     eight calls of the function per pass of the counter
//                     and no other call; nothing packed; saves and restores
//                     (stack frame, integer registers) only for the values
//                     that live across the calls. opcost21's sqrt may be
//                     eight square-root
//                     instructions instead, and then touches no memory
//   branch            (opbench) eight conditional branches on bits of the
//                     data, each after its test, one load of the data,
//                     its index's step, adds of 1, the counter; no cmov,
//                     no setcc
//   chase             (opbench) eight loads, each from the address the one
//                     before it loaded, the counter; nothing else
//   read, write       (opbench) eight loads (stores) of whole vector
//                     registers of one width at consecutive offsets from
//                     one address, its index stepped by the eight and
//                     wrapped, the counter; a read's folds of registers into
//                     its accumulators; nothing else in memory. Every loop
//                     of the timed region that holds such an access is
//                     judged (one per width the processor may run)
//   ping-pong         (opbench, one side of the core-to-core pair) a spin
//                     on loads of one line, one compare-and-swap of it
//                     (x86-64's lock cmpxchg, AArch64's cas or its
//                     exclusive pair), their compares and branches, the
//                     value's step, the counter; nothing else
//   atomic            (opbench) eight of the row's read-modify-writes of one
//                     word, at an address no instruction of the loop moves
//                     (an exclusive pair's retry branch with it), register
//                     arithmetic and copies, the counter; no other load or
//                     store, atomic or not
//   call loop         (opbench) eight calls of the row's function per pass
//                     of the counter, at most as many of its companions
//                     (munmap after mmap, waitpid after fork), and only
//                     their arguments' moves, saves and restores in the
//                     frame, tests of their results and the counter: a
//                     call the build inlined away or replaced (a vDSO's
//                     answer instead of the kernel's) is named
//   page touch        (opbench) eight stores, each to an address of its
//                     own, the address moved on to fresh pages, the counter
//   set-up            the start values' calls (atan, exp, log) are made
//                     before the first clock() call
// and of every program: no run-time instrumentation, a symbol table to find
// the kernels by, a processor with rules.
#include "verdicts.h"

#include "../bench/cost_table.h"
#include "../bench/opbench.h"
#include "../bench/shape_table.h"
#define CHECK_READS() STREAM, "", 0, false, {}
#define CHECK_WRITES() STREAM, "", 0, true, {}
#include "../matsweep/matsweep.h"
#include "../profiler/operations.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <iterator>
#include <map>
#include <set>
#include <sstream>

// The facts of every kernel, from the operation table's check column.
// clang-format off
#define CHECK_INSN(...) ARITH, "", 0, false, {__VA_ARGS__}
#define CHECK_CALLS(function, saves, ...) MATH, function, saves, false, {__VA_ARGS__}
#define CHECK_CHAIN(function, saves, ...) MATH, function, saves, true, {__VA_ARGS__}
#define CHECK_BRANCH() BRANCH, "", 0, false, {}
#define CHECK_BRANCH_LOADED() BRANCH, "", 0, true, {}
#define CHECK_CHASE() CHASE, "", 0, false, {}
#define CHECK_PINGPONG() PINGPONG, "", 0, false, {}
#define CHECK_ATOMIC() ATOMIC, "", 0, false, {}
#define CHECK_CALL(functions) CALL_LOOP, functions, 0, false, {}
#define CHECK_TOUCH() TOUCH, "", 0, false, {}
#define CHECK_ROW(label, kernel, check) {#kernel, check, false, false},
#define CHECK_FP_ROW(label, kernel, check) {#kernel, check, true, false},
#define CHECK_COST_ROW(label, kernel, block, unit, rows, check) {#kernel, check, false, true},
#define CHECK_COST_FP_ROW(label, kernel, block, unit, rows, check) {#kernel, check, true, true},
#define CHECK_SHAPE_ROW(label, of, latency, throughput, check) \
    {#latency, check, false, true, #of, ONE_CHAIN}, {#throughput, check, false, true, #of, INDEPENDENT},
#define CHECK_SHAPE_FP_ROW(label, of, latency, throughput, check) \
    {#latency, check, true, true, #of, ONE_CHAIN}, {#throughput, check, true, true, #of, INDEPENDENT},
const KernelFacts KERNEL_FACTS[] = {
    {"op_nop", NOP, "", 0, false, {}, false, false},
    OPERATION_TABLE(CHECK_ROW, CHECK_FP_ROW)
    COST_TABLE(CHECK_COST_ROW, CHECK_COST_FP_ROW)
    SHAPE_TABLE(CHECK_SHAPE_ROW, CHECK_SHAPE_FP_ROW)
};
#undef CHECK_INSN
#undef CHECK_CALLS
#undef CHECK_CHAIN
#undef CHECK_BRANCH
#undef CHECK_BRANCH_LOADED
#undef CHECK_CHASE
#undef CHECK_PINGPONG
#undef CHECK_ATOMIC
#undef CHECK_CALL
#undef CHECK_TOUCH
#undef CHECK_READS
#undef CHECK_WRITES
#undef CHECK_ROW
#undef CHECK_FP_ROW
#undef CHECK_COST_ROW
#undef CHECK_COST_FP_ROW
#undef CHECK_SHAPE_ROW
#undef CHECK_SHAPE_FP_ROW
// clang-format on
const int N_KERNEL_FACTS = sizeof KERNEL_FACTS / sizeof KERNEL_FACTS[0];

const SweepFacts SWEEPS[2] = {{"sum_by_row", 8}, {"sum_by_col", 8L * MAT_N}};

namespace {

// The function of opbench that runs the rows of COST_TABLE (bench/costs.cpp).
// Where the program holds it, it runs them and they must be there; where it
// does not, they are judged where they are and may be gone, as a link that
// drops what nothing calls (-flto) drops them.
bool runs_costs(const ProgramSummary &p)
{
    auto it = p.functions.lower_bound("run_costs(");
    return it != p.functions.end() && it->rfind("run_costs(", 0) == 0;
}

// Whether a program of this name may lack a kernel (found false): op_nop
// is opcost2's calibration, which the other programs need not hold, and the
// rows of COST_TABLE are opbench's, and there only where it runs them. A
// plan of no program's (a test's) lacks nothing.
bool may_lack(const ProgramSummary &p, const std::string &program, const KernelFacts &k, bool found)
{
    if (found || program.empty())
        return false;
    if (k.cost)
        return program != "opbench" || !runs_costs(p);
    return program != "opcost2" && k.kind == NOP;
}

// A system row's kernel on a system without its calls (fork on Windows)
// is a stand-in that reads no clock and calls none of them: its row says
// there is none and runs nothing. A kernel that reads a clock, or calls
// one of its row's functions, is judged: a call inlined away, or a clock
// gone, is a fault.
bool stand_in(const KernelFacts &k, const KernelSummary &s)
{
    if ((k.kind != CALL_LOOP && k.kind != TOUCH) || !s.found || s.faults.empty() ||
        s.faults[0].rfind("no clock() call", 0) != 0)
        return false;
    std::istringstream words(k.function);
    for (std::string w; words >> w;)
        for (const InsnSummary &in : s.set_up_calls)
            if (in.callees.count(w))
                return false;
    return true;
}

// The names for a message: "sin@plt" or "sin, __sin" or "an unknown target".
std::string describe(const std::set<std::string> &names)
{
    if (names.empty())
        return "an unknown target";
    std::string r;
    for (const std::string &n : names)  // mangled names only if there is nothing else
        if (n.compare(0, 2, "_Z") != 0 || names.size() == 1)
            r += (r.empty() ? "" : ", ") + n;
    return r.empty() ? *names.begin() : r;
}

// The loop that holds the most instructions satisfying pred, the smallest of
// those on a tie; nullptr if the region has no loop.
template <class Pred>
const LoopSummary *pick_loop(const KernelSummary &kern, Pred pred)
{
    const LoopSummary *best = nullptr;
    int best_n = -1;
    for (const LoopSummary &l : kern.loops) {
        int n = 0;
        for (const InsnSummary &in : l.insns)
            n += pred(in) ? 1 : 0;
        if (n > best_n || (n == best_n && l.insns.size() < best->insns.size())) {
            best = &l;
            best_n = n;
        }
    }
    return best;
}

// The assembly loops start with .p2align 6: the loop's first instruction,
// the target of its back branch, is on a 64-byte line.
void check_alignment(const LoopSummary &loop, std::vector<std::string> *faults)
{
    std::uint64_t head = loop.head;
    if (head % 64 != 0) {
        char buf[96];
        std::snprintf(buf, sizeof buf, "the loop starts at %llx, off the 64-byte line its assembly asks for",
                      static_cast<unsigned long long>(head));
        faults->push_back(buf);
    }
}

// Whether operands name reg as a whole register ("%rdi" in
// "(%r12,%rdi,1),%ecx", "x2" in "w3,[x1,x2]" but not in "[x20]").
bool reads_register(const std::string &operands, const std::string &reg)
{
    for (std::size_t at = operands.find(reg); at != std::string::npos; at = operands.find(reg, at + 1)) {
        std::size_t after = at + reg.size();
        bool starts = at == 0 || !std::isalnum(static_cast<unsigned char>(operands[at - 1]));
        bool ends = after == operands.size() || !std::isalnum(static_cast<unsigned char>(operands[after]));
        if (starts && ends)
            return true;
    }
    return false;
}

void check_nop(const KernelFacts &, const std::string &, const Build &, const LoopSummary &loop,
               std::vector<std::string> *faults)
{
    const std::vector<InsnSummary> &body = loop.insns;
    for (const InsnSummary &in : body)
        if (in.is(MEMORY))
            faults->push_back("a memory operand in the loop: " + in.text);
    if (body.size() != 3)
        faults->push_back("the loop has " + std::to_string(body.size()) +
                          " instructions, not the counter's 3 (add 1, compare, branch)");
    else if (!body[0].is(COUNTER_ADD) || !body[1].is(COUNTER_CMP) || !body[2].is(COUNTER_BRANCH))
        faults->push_back("the loop is not the counter: add 1, compare, branch");
    else if (!reads_register(body[1].operands, body[0].counter))
        faults->push_back("the compare does not test the counter " + body[0].counter + ": " + body[1].text);
    check_alignment(loop, faults);
}

// The counter at the loop's end, as ASM_LOOP_END writes it: add 1, a
// compare of that register, the branch back. True if it is there.
bool counter_at_end(const LoopSummary &loop, std::vector<std::string> *faults)
{
    const std::vector<InsnSummary> &body = loop.insns;
    std::size_t n = body.size();
    bool counter = n >= 3 && body[n - 3].is(COUNTER_ADD) && body[n - 2].is(COUNTER_CMP) && body[n - 1].is(COUNTER_BRANCH);
    if (!counter) {
        faults->push_back("the loop does not end in the counter's add 1, compare, branch");
    } else {
        const std::string &reg = body[n - 3].counter;
        if (!reads_register(body[n - 2].operands, reg))
            faults->push_back("the compare does not test the counter " + reg + ": " + body[n - 2].text);
    }
    return counter;
}

// The operations of a loop (the instructions of its kernel's pattern, in
// the loop's order) and, for each, the
// operations whose results it reads: in this pass or, for what a register
// still holds at the loop's end, in the pass before. A value passes through
// copies and through what is neither an operation nor the counter (a
// division's dividend moved into rax, its sign into rdx by cltd, an msub
// after an sdiv) as everything those instructions read.
struct OpDependencies {
    std::vector<std::size_t> at;           // each operation's index in the loop
    std::vector<std::set<std::size_t>> on; // the operations it reads, by number
};

OpDependencies op_dependencies(const KernelFacts &row, const LoopSummary &loop, std::size_t end)
{
    OpDependencies d;
    std::map<std::string, std::set<std::size_t>> made_of;  // a register's value, by the operations it comes from
    for (int pass = 0; pass < 2; pass++) {
        std::size_t op = 0;
        for (std::size_t j = 0; j < end; j++) {
            const InsnSummary &in = loop.insns[j];
            std::set<std::size_t> from;
            for (const std::string &r : in.reads) {
                auto it = made_of.find(r);
                if (it != made_of.end())
                    from.insert(it->second.begin(), it->second.end());
            }
            if (in.is_op_of(row.op_kernel())) {
                if (pass == 1) {
                    d.at.push_back(j);
                    d.on.push_back(from);
                }
                from = {op++};
            }
            for (const std::string &w : in.writes)
                made_of[w] = from;
        }
    }
    return d;
}

// A latency kernel's operations are one chain: each reads the result of
// the one before it, the first that of the last of the pass before, so
// each waits for all before it. A throughput kernel's are independent: none
// reads another's result, in its pass or the one before (an operation may
// read its own of the pass before, an accumulator), so nothing but the
// units bounds how many run at once.
void check_shape(const KernelFacts &row, const LoopSummary &loop, std::size_t end, std::vector<std::string> *faults)
{
    OpDependencies d = op_dependencies(row, loop, end);
    std::size_t n = d.at.size();
    for (std::size_t k = 0; k < n; k++) {
        const std::string &text = loop.insns[d.at[k]].text;
        if (row.shape == ONE_CHAIN && !d.on[k].count((k + n - 1) % n))
            faults->push_back("the latency chain is broken: operation " + std::to_string(k + 1) +
                              " does not read the result of the one before it: " + text);
        if (row.shape == INDEPENDENT)
            for (std::size_t other : d.on[k])
                if (other != k)
                    faults->push_back("operation " + std::to_string(k + 1) + " reads the result of operation " +
                                      std::to_string(other + 1) +
                                      ", in a throughput loop whose operations must be independent: " + text);
    }
}

// The SSE form is two-operand (no VEX encoding, which a processor without
// AVX cannot run); the AVX form is one VEX three-operand instruction per
// statement, so it has no register copies. A division may take a companion
// per operation (its pattern's), a copy into or out of the registers it
// divides in.
void check_arith(const KernelFacts &row, const std::string &form, const Build &, const LoopSummary &loop,
                 std::vector<std::string> *faults)
{
    const std::vector<InsnSummary> &body = loop.insns;
    std::size_t n = body.size();
    bool counter = counter_at_end(loop, faults);
    int ops = 0, companions = 0;
    for (std::size_t j = 0; j < n; j++) {
        const InsnSummary &in = body[j];
        if (in.is(MEMORY))
            faults->push_back("a memory operand in the loop: " + in.text);
        if (in.is(PACKED))
            faults->push_back("a packed (vector) operation in the loop: " + in.text);
        if (counter && j + 3 >= n)
            continue;
        if (in.is_op_of(row.op_kernel())) {
            ops++;
            bool vex = in.mnemonic[0] == 'v';
            if (form == "sse" && vex)
                faults->push_back("a VEX instruction in the SSE form: " + in.text);
            if (form == "avx" && (!vex || std::count(in.operands.begin(), in.operands.end(), ',') != 2))
                faults->push_back("not the VEX three-operand form in the AVX form: " + in.text);
        } else if (in.is_companion_of(row.op_kernel())) {
            companions++;
        } else if (form == "avx" && in.is(REG_COPY)) {
            faults->push_back("a register copy in the AVX form, which needs none: " + in.text);
        } else if (!in.is(REG_COPY)) {
            faults->push_back("an instruction that is neither the operation, a register copy nor the counter: " +
                              in.text);
        }
    }
    // eight per iteration; a throughput kernel's eight three times over
    int want = row.shape == INDEPENDENT ? SHAPE_THROUGHPUT_OPS : 8;
    if (ops != want)
        faults->push_back(std::to_string(ops) + " of the operation in the loop, not " + std::to_string(want));
    else if (row.shape != ANY_SHAPE)
        check_shape(row, loop, counter ? n - 3 : n, faults);
    if (companions > ops)
        faults->push_back(std::to_string(companions) + " instructions that belong to the operation, more than its " +
                          std::to_string(ops));
    check_alignment(loop, faults);
}

// opbench's branch loop: the data's byte loaded once per iteration, its
// index stepped and wrapped, then eight steps, each a conditional branch
// forward on one bit of that byte (after its test, where the branch does
// not test the bit itself) over an add of 1; and the counter. A cmov or a
// setcc would leave the predictor nothing to learn: anything else is named.
// The loaded form (CHECK_BRANCH_LOADED) loads the byte again in every step,
// after the branch before it, so that each branch waits for its own load
// when a miss restarts the pipeline: eight loads, all at the index.
void check_branch(const KernelFacts &row, const std::string &, const Build &, const LoopSummary &loop,
                  std::vector<std::string> *faults)
{
    const bool loaded = row.chained;
    const std::vector<InsnSummary> &body = loop.insns;
    std::size_t n = body.size();
    bool counter = counter_at_end(loop, faults);
    std::size_t end = counter ? n - 3 : n;
    int loads = 0, masks = 0, branches = 0;
    std::vector<const InsnSummary *> load_insns;
    bool fresh = false;  // a load since the last branch
    std::string data;    // the register the byte is loaded into
    std::string index;   // the register the mask wraps: the byte's index
    std::set<std::string> stepped;  // the registers added 1 to
    std::set<int> bits;             // the bits the branches test
    for (std::size_t j = 0; j < n; j++) {
        const InsnSummary &in = body[j];
        if (in.is(PACKED))
            faults->push_back("a packed (vector) operation in the loop: " + in.text);
        if (j >= end)
            continue;
        if (in.is(MEMORY)) {
            if (++loads > (loaded ? 8 : 1)) {
                faults->push_back(loaded ? "a memory operand besides the steps' eight loads of the data: " + in.text
                                         : "a memory operand besides the data's load: " + in.text);
            } else {
                data = in.dest;
                load_insns.push_back(&in);
                fresh = true;
            }
        } else if (in.is(COND_BRANCH)) {
            bool tested = in.is(TEST_BRANCH) ? in.dest == data : j > 0 && body[j - 1].is(BIT_TEST);
            int bit = in.is(TEST_BRANCH) ? in.bit : j > 0 ? body[j - 1].bit : -1;
            // the step it decides: jump over the one add of 1 after it, or not
            bool over_add = j + 2 < n && body[j + 1].is(COUNTER_ADD) && body[j + 2].addr == in.target;
            if (!in.forward)
                faults->push_back("a conditional branch out of the loop or back in it: " + in.text);
            else if (!tested)
                faults->push_back("a conditional branch that follows no test of a bit of the data: " + in.text);
            else if (bit < 0)
                faults->push_back("a conditional branch on a test of more than one bit of the data: " + in.text);
            else if (!bits.insert(bit).second)
                faults->push_back("a second branch on bit " + std::to_string(bit) +
                                  " of the data, which the one before it predicts: " + in.text);
            else if (!over_add)
                faults->push_back("a conditional branch that does not jump over just the add of 1 after it: " +
                                  in.text);
            else if (loaded && !fresh)
                faults->push_back("a branch on a byte no load since the branch before it read, already in a "
                                  "register when a miss restarts the pipeline: " +
                                  in.text);
            else
                branches++;
            fresh = false;
        } else if (in.is(BIT_TEST)) {
            if (in.dest != data)
                faults->push_back("a test of another register than the data's " + data + ": " + in.text);
            if (j + 1 >= n || !body[j + 1].is(COND_BRANCH))
                faults->push_back("a test whose result no branch takes: " + in.text);
        } else if (in.is(INDEX_MASK)) {
            if (++masks > 1)
                faults->push_back("a second wrap of the index: " + in.text);
            else
                index = in.dest;
        } else if (in.is(COUNTER_ADD) || in.is(COUNTER_INC)) {
            stepped.insert(in.counter.empty() ? in.dest : in.counter);
        } else if (!in.is(NOP_INSN)) {
            faults->push_back(
                "an instruction that is neither the data's load, a bit's test and branch, an add of 1 nor the "
                "counter: " +
                in.text);
        }
    }
    if (loads == 0)
        faults->push_back("no load of the data in the loop");
    // Each iteration reads the next byte: the load's index is stepped by
    // one and wrapped, or every pass reads the same byte, which a
    // predictor learns.
    if (masks == 0) {
        faults->push_back("no wrap of the index into the data (an and with the mask)");
    } else if (!stepped.count(index)) {
        faults->push_back("the index into the data, " + index + ", is not stepped by one in the loop");
    } else {
        for (const InsnSummary *load : load_insns)
            if (!reads_register(load->operands, index))
                faults->push_back("the data's load does not read at the index " + index + ": " + load->text);
    }
    if (branches != 8)
        faults->push_back(std::to_string(branches) + " conditional branches on the data in the loop, not 8");
    check_alignment(loop, faults);
}

// opbench's chase: eight loads, each from the address that the load before
// it (the last one of the iteration before, for the first) put in its
// register; the counter; nothing else, so that the loop's time is the
// loads' latency.
void check_chase(const KernelFacts &, const std::string &, const Build &, const LoopSummary &loop,
                 std::vector<std::string> *faults)
{
    const std::vector<InsnSummary> &body = loop.insns;
    std::size_t n = body.size();
    bool counter = counter_at_end(loop, faults);
    std::size_t end = counter ? n - 3 : n;
    std::string last;  // what the previous load wrote: the last one's, at the start
    for (std::size_t j = 0; j < end; j++)
        if (body[j].is(POINTER_LOAD))
            last = body[j].dest;
    int loads = 0;
    for (std::size_t j = 0; j < end; j++) {
        const InsnSummary &in = body[j];
        if (in.is(POINTER_LOAD) && in.base == last) {
            loads++;
            last = in.dest;
        } else if (in.is(MEMORY)) {
            faults->push_back("a memory access whose address is not the previous load's result: " + in.text);
        } else if (!in.is(NOP_INSN)) {
            faults->push_back("an instruction that is neither a load of the chain nor the counter: " + in.text);
        }
    }
    if (loads != 8)
        faults->push_back(std::to_string(loads) + " loads of the chain in the loop, not 8");
    check_alignment(loop, faults);
}

// One side of the core-to-core ping-pong: loads of the line it spins on,
// one compare-and-swap of the same line (atomic: x86-64's cmpxchg with its
// lock, AArch64's cas or an exclusive load and store), their compares and
// branches, the value's step (an add of a constant, a copy), the counter;
// no other memory access and nothing else, so that the loop's time is the
// line's trips between the two cores.
void check_pingpong(const KernelFacts &, const std::string &, const Build &, const LoopSummary &loop,
                    std::vector<std::string> *faults)
{
    const std::vector<InsnSummary> &body = loop.insns;
    bool counter = counter_at_end(loop, faults);
    std::size_t end = counter ? body.size() - 3 : body.size();
    std::string line;  // the register that holds the line's address
    int cas = 0, spins = 0, exclusive_loads = 0, exclusive_stores = 0;
    for (std::size_t j = 0; j < end; j++) {
        const InsnSummary &in = body[j];
        if (in.is(PLAIN_CAS)) {
            faults->push_back("a compare-and-swap without its lock prefix, which no other core waits for: " +
                              in.text);
            continue;
        }
        bool of_line = in.is(ATOMIC_CAS) || in.is(EXCLUSIVE_LOAD) || in.is(EXCLUSIVE_STORE) || in.is(POINTER_LOAD);
        if (of_line) {
            if (line.empty())
                line = in.base;
            if (in.base != line) {
                faults->push_back("a memory access of another address than the line's (" + line + "): " + in.text);
                continue;
            }
        }
        if (in.is(ATOMIC_CAS))
            cas++;
        else if (in.is(EXCLUSIVE_LOAD))
            exclusive_loads++;
        else if (in.is(EXCLUSIVE_STORE))
            exclusive_stores++;
        else if (in.is(POINTER_LOAD))
            spins++;
        else if (in.is(MEMORY))
            faults->push_back("a memory access that is neither a load of the line nor its compare-and-swap: " +
                              in.text);
        else if (in.is(CALL))
            faults->push_back("a call in the loop: " + in.text);
        else if (!(in.is(COMPARE) || in.is(COND_BRANCH) || in.is(JUMP) || in.is(REG_COPY) || in.is(STEP) ||
                   in.is(DERIVE) || in.is(COUNTER_INC) || in.is(ARG_SET) || in.is(NOP_INSN)))
            faults->push_back("an instruction that is neither the spin, the compare-and-swap, the value's step nor "
                              "the counter: " +
                              in.text);
    }
    int swaps = cas + std::min(exclusive_loads, exclusive_stores);
    if (swaps != 1 || exclusive_loads != exclusive_stores)
        faults->push_back(std::to_string(swaps) + " compare-and-swaps of the line in the loop" +
                          (exclusive_loads != exclusive_stores ? " (an exclusive load without its store, or a store "
                                                                 "without its load)"
                                                               : "") +
                          ", not 1");
    if (spins == 0)
        faults->push_back("no load of the line to spin on before the compare-and-swap");
    check_alignment(loop, faults);
}

// opbench's atomic rows: eight of the row's read-modify-writes of one word
// (a lock-prefixed instruction, an LSE atomic, the store of an exclusive
// pair after its load; for the plain row, the same without atomicity), all
// at one address whose register the loop never writes, so that each waits
// for the one before it on the same line; between them only register
// arithmetic and copies, compares and the branches of an exclusive pair
// (back to its load when its store failed, forward over it where a
// compare-and-swap finds another value), and the counter. Any other load or
// store, atomic or not, is named: an atomic row's operation turned plain
// (its lock dropped) is then a load or store that is not the row's, and the
// count of the row's operations falls short of eight.
void check_atomic(const KernelFacts &row, const std::string &, const Build &, const LoopSummary &loop,
                  std::vector<std::string> *faults)
{
    const std::vector<InsnSummary> &body = loop.insns;
    std::size_t n = body.size();
    bool counter = counter_at_end(loop, faults);
    std::size_t end = counter ? n - 3 : n;
    // the address an instruction names: inside its parentheses or brackets
    auto address = [](const std::string &operands) {
        std::size_t open = operands.find_first_of("([");
        std::size_t close = open == std::string::npos ? open : operands.find_first_of(")]", open);
        return close == std::string::npos ? std::string() : operands.substr(open + 1, close - open - 1);
    };
    // the loop's one address: the one most of the row's instructions name
    std::map<std::string, int> named;
    std::string at;
    for (std::size_t j = 0; j < end; j++)
        if (body[j].is_op_of(row.kernel) || body[j].is_companion_of(row.kernel))
            if (++named[address(body[j].operands)] > named[at])
                at = address(body[j].operands);
    int ops = 0;
    for (std::size_t j = 0; j < end; j++) {
        const InsnSummary &in = body[j];
        bool op = in.is_op_of(row.kernel), with = in.is_companion_of(row.kernel);
        if (op || with) {
            std::string a = address(in.operands);
            if (a != at)
                faults->push_back("a read-modify-write at " + a + ", not at the loop's one address " + at + ": " +
                                  in.text);
            ops += op ? 1 : 0;
        } else if (in.is(ATOMIC_RMW)) {
            faults->push_back("an atomic operation that is not the row's own: " + in.text);
        } else if (in.is(MEMORY)) {
            faults->push_back("a load or store that is not the row's operation (an atomic one made plain?): " +
                              in.text);
        } else if (in.is(COND_BRANCH)) {
            // forward inside the loop, or back to the row's own load (an
            // exclusive pair retried)
            bool back_to_load = false;
            for (std::size_t k = 0; k < j; k++)
                back_to_load |= body[k].addr == in.target && body[k].is_companion_of(row.kernel);
            if (!in.forward && !back_to_load)
                faults->push_back("a conditional branch out of the loop, or back to another place than an "
                                  "exclusive load: " +
                                  in.text);
        } else if (!in.is(REG_COPY) && !in.is(DERIVE) && !in.is(STEP) && !in.is(COMPARE) && !in.is(NOP_INSN)) {
            faults->push_back("an instruction that is neither the row's operation, register arithmetic, a "
                              "compare nor the counter: " +
                              in.text);
        }
    }
    // the address stays put: its register is written by no instruction
    std::string base = at;
    base.erase(std::remove(base.begin(), base.end(), '%'), base.end());
    for (std::size_t j = 0; j < n && !base.empty(); j++)
        for (const std::string &w : body[j].writes)
            if (w == base)
                faults->push_back("the address register " + base +
                                  " is written in the loop, so the operations do not all go to one word: " +
                                  body[j].text);
    if (ops != 8)
        faults->push_back(std::to_string(ops) + " of the row's operation in the loop, not 8");
    check_alignment(loop, faults);
}

// opbench's bandwidth loops: eight loads (CHECK_READS) or stores
// (CHECK_WRITES) of whole vector registers, all of one width at one
// address, at offsets 0, 1, ... 7 widths; the index the address reads
// stepped by the eight widths and wrapped by an and with the mask; the
// counter. A read may fold each loaded register into an accumulator, and
// an address may be made from the index first (AArch64 has no address of
// two registers and an offset). Anything else is named.
void check_stream(const KernelFacts &row, const std::string &, const Build &, const LoopSummary &loop,
                  std::vector<std::string> *faults)
{
    const bool store = row.chained;
    const char *what = store ? "stores" : "loads";
    const std::vector<InsnSummary> &body = loop.insns;
    std::size_t n = body.size();
    bool counter = counter_at_end(loop, faults);
    std::size_t end = counter ? n - 3 : n;
    std::vector<const InsnSummary *> access;
    std::vector<const InsnSummary *> steps, masks, derived;
    for (std::size_t j = 0; j < end; j++) {
        const InsnSummary &in = body[j];
        if (in.is(store ? VECTOR_STORE : VECTOR_LOAD))
            access.push_back(&in);
        else if (in.is(store ? VECTOR_LOAD : VECTOR_STORE))
            faults->push_back(std::string(store ? "a load in the write loop: " : "a store in the read loop: ") +
                              in.text);
        else if (in.is(MEMORY))
            faults->push_back(std::string(store ? "a store that is not of a whole vector register (a scalar's?) "
                                                  "or another memory access: "
                                                : "a memory operand besides the loads of whole vector registers: ") +
                              in.text);
        else if (in.is(INDEX_MASK))
            masks.push_back(&in);
        else if (in.is(STEP))
            steps.push_back(&in);
        else if (in.is(DERIVE))
            derived.push_back(&in);
        else if (!(in.is(VECTOR_FOLD) && !store) && !in.is(NOP_INSN))
            faults->push_back(std::string("an instruction that is neither one of the ") + what +
                              ", the index's step nor the counter: " + in.text);
    }
    if (access.size() != 8) {
        faults->push_back(std::to_string(access.size()) + " " + what + " of whole vector registers in the loop, not 8");
        check_alignment(loop, faults);
        return;
    }
    const int width = access[0]->vector_bytes;
    std::vector<long> offsets;
    for (const InsnSummary *a : access) {
        if (a->vector_bytes != width)
            faults->push_back("a " + std::string(store ? "store" : "load") + " of " +
                              std::to_string(a->vector_bytes) + " bytes beside those of " + std::to_string(width) +
                              ": " + a->text);
        if (a->vector_address != access[0]->vector_address)
            faults->push_back(std::string("a ") + (store ? "store" : "load") + " at another address than " +
                              access[0]->vector_address + ": " + a->text);
        offsets.push_back(a->vector_offset);
    }
    std::sort(offsets.begin(), offsets.end());
    for (std::size_t k = 0; k < offsets.size(); k++)
        if (offsets[k] != offsets[0] + static_cast<long>(k) * width) {
            std::string list;
            for (long o : offsets)
                list += (list.empty() ? "" : ", ") + std::to_string(o);
            faults->push_back(std::string("the ") + what + " are not at consecutive offsets of " +
                              std::to_string(width) + " bytes: " + list);
            break;
        }
    // The index: the one register the mask wraps, which the step moves by
    // the eight vectors and the accesses read (or their address is made of).
    if (masks.size() != 1) {
        faults->push_back(masks.empty() ? "no wrap of the index into the working set (an and with the mask)"
                                        : "a second wrap of the index: " + masks[1]->text);
        check_alignment(loop, faults);
        return;
    }
    const std::string index = masks[0]->writes.empty() ? "" : masks[0]->writes[0];
    int stepped = 0;
    for (const InsnSummary *s : steps) {
        if (s->step_reg == index && s->step_delta == 8L * width)
            stepped++;
        else
            faults->push_back("a step that is not the index's by the eight " + std::string(what) + " (" +
                              std::to_string(8 * width) + " bytes): " + s->text);
    }
    if (stepped != 1)
        faults->push_back("the index " + index + " is not stepped once by " + std::to_string(8 * width) +
                          " bytes in the loop");
    std::set<std::string> from_index;  // registers made from the index
    for (const InsnSummary *d : derived) {
        bool reads = std::find(d->reads.begin(), d->reads.end(), index) != d->reads.end();
        if (reads && !d->writes.empty())
            from_index.insert(d->writes[0]);
        else
            faults->push_back(std::string("an instruction that is neither one of the ") + what +
                              ", the index's step nor the counter: " + d->text);
    }
    const std::string &address = access[0]->vector_address;
    bool at_index = false;
    std::stringstream regs(address);
    for (std::string r; std::getline(regs, r, ',');)
        at_index |= r == index || from_index.count(r) > 0;
    if (!at_index)
        faults->push_back(std::string("the ") + what + " are not at the index " + index + ": " + access[0]->text);
    check_alignment(loop, faults);
}

// The passes of the counter in one trip round the loop: 1, or more where
// the compiler unrolled the loop and kept the counter's add and exit test
// in each copy (-funroll-all-loops). Counted as the counter's adds of 1;
// but_chain: an add of 1 that is the loop's work (opbench's chain) is not
// the counter's.
int passes(const LoopSummary &loop, bool but_chain)
{
    int adds = 0;
    for (const InsnSummary &in : loop.insns)
        if ((in.is(COUNTER_ADD) || in.is(COUNTER_INC)) && !(but_chain && in.is(CHAIN_ADD)))
            adds++;
    return adds > 0 ? adds : 1;
}

// The counter's test: one compare per pass, and every conditional branch
// after a compare made since the branch before it. A second compare
// (-fharden-conditional-branches tests the counter again, branching to a
// trap) or a branch on another condition (an overflow's jo) is named. A
// sweep may also count down and branch on its step's flags (clang's
// add $-1; jne): steps true.
void check_counter_tests(const LoopSummary &loop, int passes, bool steps, std::vector<std::string> *faults)
{
    int compares = 0;
    bool tested = false;
    for (const InsnSummary &in : loop.insns) {
        if (in.is(COMPARE)) {
            tested = true;
            if (++compares > passes)
                faults->push_back("a second compare of the counter in a pass of the loop: " + in.text);
        } else if (steps && in.is(STEP)) {
            tested = true;
        }
        if (!in.is(COND_BRANCH))
            continue;
        if (!tested)
            faults->push_back("a conditional branch that follows no compare of the counter: " + in.text);
        tested = false;
    }
}

// The functions a call loop's row names (KernelFacts::function, blank-separated).
std::vector<std::string> call_names(const KernelFacts &row)
{
    std::vector<std::string> names;
    std::istringstream words(row.function);
    for (std::string w; words >> w;)
        names.push_back(w);
    return names;
}

// The name of the row's function a call reaches, or "".
std::string named_call(const std::vector<std::string> &names, const InsnSummary &in)
{
    for (const std::string &n : names)
        if (in.callees.count(n))
            return n;
    return "";
}

// opbench's rows of what the system does: eight calls of the row's first
// function per pass of the counter, its companions at most as often (a
// companion on a path off the loop, as a child's _exit, is not on it), and
// beside them only what hands them their arguments and tests their
// results: register copies and constants, saves and restores in the
// frame, compares and branches, nops and the counter. The calls are what
// the row times, so a call of anything else (a vDSO's function that
// answers in user space, a wrapper the build put in) and a memory access
// outside the frame (a store to a global, which the calls' own work does
// not need) are named.
void check_call(const KernelFacts &row, const std::string &, const Build &, const LoopSummary &loop,
                std::vector<std::string> *faults)
{
    const std::vector<std::string> names = call_names(row);
    std::string all;
    for (const std::string &n : names)
        all += (all.empty() ? "" : " or ") + n;
    std::map<std::string, int> calls;
    int copies = passes(loop, false);
    for (const InsnSummary &in : loop.insns) {
        if (in.is(PACKED))
            faults->push_back("a packed (vector) operation in the loop: " + in.text);
        if (in.is(CALL)) {
            std::string n = named_call(names, in);
            if (n.empty())
                faults->push_back("a call that is not " + all + ": " + in.text + "   (reaches " +
                                  describe(in.reaches) + ")");
            else
                calls[n]++;
        } else if (in.is(MEMORY)) {
            if (!in.is(FRAME))
                faults->push_back("a memory operand outside the stack frame: " + in.text);
        } else if (!in.is(REG_COPY) && !in.is(ZERO_IDIOM) && !in.is(ARG_SET) && !in.is(NOP_INSN) &&
                   !in.is(COUNTER_ADD) && !in.is(COUNTER_INC) && !in.is(COMPARE) && !in.is(COND_BRANCH) &&
                   !in.is(JUMP)) {
            faults->push_back("an instruction that is neither a call of " + all +
                              ", an argument's move, a save or restore, a test of a result nor the counter: " +
                              in.text);
        }
    }
    const int want = 8 * copies;
    const std::string per = copies > 1 ? " per pass of the counter (" + std::to_string(copies) + " passes)" : "";
    if (names.empty())
        faults->push_back("the row names no function for its call loop");
    else if (calls[names[0]] == 0)
        faults->push_back("no call of " + names[0] +
                          " in the loop: the build inlined it away or replaced it, and the row would time "
                          "something else");
    else if (calls[names[0]] != want)
        faults->push_back(std::to_string(calls[names[0]]) + " calls of " + names[0] + " in the loop, not 8" + per);
    for (std::size_t k = 1; k < names.size(); k++)
        if (calls[names[k]] > want)
            faults->push_back(std::to_string(calls[names[k]]) + " calls of " + names[k] + " in the loop, more than " +
                              "the 8" + per + " of " + names[0]);
}

// The memory operand of an instruction, as written ("0x1000(%rdx)",
// "[x0,#0x1000]"), or "".
std::string memory_operand(const InsnSummary &in)
{
    for (const auto &brackets : {std::make_pair('(', ')'), std::make_pair('[', ']')})
        for (const std::string &op : split_operands(in.operands, brackets.first, brackets.second))
            if (op.find(brackets.first) != std::string::npos)
                return op;
    return "";
}

// A register's value in a straight run of a loop, as its instructions
// compute it: a constant plus the values registers held at the run's start,
// each times a factor (wrapping, as the machine's adds do); unknown once
// something the check does not follow wrote it.
struct Linear {
    bool known = true;
    std::map<std::string, std::uint64_t> terms;
    std::uint64_t k = 0;
};

// a + b * times
Linear plus(Linear a, const Linear &b, std::uint64_t times)
{
    if (!a.known || !b.known)
        return Linear{false, {}, 0};
    for (const auto &[r, c] : b.terms)
        if ((a.terms[r] += c * times) == 0)
            a.terms.erase(r);
    a.k += b.k * times;
    return a;
}

Linear constant(std::uint64_t k)
{
    Linear v;
    v.k = k;
    return v;
}

// "r15", "x19", "rax+8*rcx": the registers of an address, less its constant.
std::string terms_text(const Linear &v)
{
    // appended piece by piece: g++ 12 sees an overlap that cannot be in
    // the temporaries of one sum of strings (-Wrestrict)
    std::string r;
    for (const auto &[reg, c] : v.terms) {
        if (!r.empty())
            r += '+';
        if (c != 1) {
            r += std::to_string(static_cast<std::int64_t>(c));
            r += '*';
        }
        r += reg;
    }
    return r.empty() ? "no register" : r;
}

// opbench's page faults: eight stores per pass, each to an address of its
// own (a page of its own, as the kernel steps them), the address moved on
// to fresh pages, and the counter. The loop is one straight run, its exits
// aside, so each register's value is followed through it: an address made
// in another register (AArch64 computes each page's address into a
// register of its own, reusing them; g++'s unrolled copies each step a
// register of their own from the one before) is still the same address.
// A second store to one address (a page already in, which costs no fault)
// is named; so is a loop whose stores do not all move on by one amount,
// past the pages of the pass before (one that never moves on faults only
// in its first pass). Beside them only adds that make the addresses, and
// the counter.
void check_touch(const KernelFacts &, const std::string &, const Build &, const LoopSummary &loop,
                 std::vector<std::string> *faults)
{
    const int copies = passes(loop, false);
    int stores = 0;
    std::map<std::string, Linear> value;  // each register written so far
    auto of = [&](const std::string &r) {
        if (r.empty())
            return Linear();
        auto v = value.find(r);
        if (v != value.end())
            return v->second;
        Linear start;
        start.terms[r] = 1;
        return start;
    };
    struct Touch {
        const InsnSummary *in;
        Linear at;
    };
    std::vector<Touch> touches;
    for (const InsnSummary &in : loop.insns) {
        bool counter = in.is(COUNTER_ADD) || in.is(COUNTER_INC);
        bool address_add = (in.mnemonic == "add" || in.mnemonic == "lea") && !in.is(MEMORY) && !counter;
        if (in.is(CALL)) {
            faults->push_back("a call in the loop: " + in.text);
        } else if (in.forward) {
            faults->push_back("a branch within the loop: the check follows its addresses along one straight run: " +
                              in.text);
        } else if (!in.is(MEMORY) && !in.is(STEP) && !address_add && !in.is(REG_COPY) && !in.is(DERIVE) &&
                   !in.is(ARG_SET) && !in.is(NOP_INSN) && !counter && !in.is(COMPARE) && !in.is(COND_BRANCH) &&
                   !in.is(JUMP)) {
            faults->push_back("an instruction that is neither a touch of a page, the step to the next ones nor the "
                              "counter: " +
                              in.text);
        }
        // what it writes, as far as it can be told
        std::map<std::string, Linear> set;
        if (in.is(MEMORY) && !in.is(CALL)) {
            stores++;
            Linear at{false, {}, 0};
            if (in.addressed) {
                const ArchRules::Access &a = in.address;
                at = plus(plus(constant(static_cast<std::uint64_t>(a.disp)), of(a.base), 1), of(a.index),
                          static_cast<std::uint64_t>(a.scale));
                if (a.post != 0)
                    set[a.base] = plus(of(a.base), constant(static_cast<std::uint64_t>(a.post)), 1);
            }
            touches.push_back({&in, at});
        } else if (in.is(STEP)) {
            set[in.step_reg] = plus(of(in.step_reg), constant(static_cast<std::uint64_t>(in.step_delta)), 1);
        } else if (in.is(DERIVE)) {
            const ArchRules::Derive &d = in.derive;
            set[d.dst] = plus(
                plus(constant(static_cast<std::uint64_t>(d.offset)), of(d.src), static_cast<std::uint64_t>(d.mult)),
                of(d.other), 1);
        } else if (in.is(ZERO_IDIOM)) {
            for (const std::string &w : in.writes)
                set[w] = Linear();
        }
        for (const std::string &w : in.writes)
            if (!set.count(w))
                set[w] = Linear{false, {}, 0};
        for (auto &[r, v] : set)
            value[r] = v;
    }
    if (stores != 8 * copies)
        faults->push_back(std::to_string(stores) + " touches of a page in the loop, not " +
                          std::to_string(8 * copies));

    // Each touch's address in the next pass: every register in it replaced
    // by what the pass left there. The difference must be the same for
    // every touch and not zero: a constant, which must carry the pass past
    // every page it touched, or a register the loop does not change (the
    // step set before the loop, as AArch64's g++ adds 16 MiB).
    std::set<std::string> seen;
    bool unknown = false, unshown = false, stays = false, uneven = false, apart = false;
    Linear step;
    std::int64_t low = 0, high = 0;
    const Touch *first = nullptr;
    for (const Touch &t : touches) {
        std::string at = memory_operand(*t.in);
        if (!t.at.known) {
            if (!unknown)
                faults->push_back("a touch at an address the check cannot follow through the loop: " + t.in->text);
            unknown = true;
            continue;
        }
        if (!seen.insert(terms_text(t.at) + "+" + std::to_string(static_cast<std::int64_t>(t.at.k))).second)
            faults->push_back("a second touch of " + at + ", a page already in, which costs no fault: " + t.in->text);
        Linear next = constant(t.at.k);
        for (const auto &[r, c] : t.at.terms)
            next = plus(next, of(r), c);
        Linear moved = plus(next, t.at, ~std::uint64_t(0));
        bool shown = moved.known;
        for (const auto &term : moved.terms)
            shown &= !value.count(term.first);
        if (!shown) {
            if (!unshown)
                faults->push_back("a touch whose address moves by an amount the loop does not show: " + t.in->text);
            unshown = true;
            continue;
        }
        std::int64_t off = static_cast<std::int64_t>(t.at.k);
        if (moved.terms.empty() && moved.k == 0) {
            stays = true;
            continue;
        }
        if (!first) {
            first = &t;
            step = moved;
            low = high = off;
            continue;
        }
        uneven |= moved.terms != step.terms || moved.k != step.k;
        apart |= t.at.terms != first->at.terms;
        low = std::min(low, off);
        high = std::max(high, off);
    }
    std::int64_t by = static_cast<std::int64_t>(step.k);
    if (stays && !first)
        faults->push_back("no step of the address to fresh pages: every pass touches the pages of the first");
    else if (stays || uneven)
        faults->push_back("the touches move on by different amounts in a pass: some reach pages others touched");
    else if (apart)
        faults->push_back("touches at addresses made from different registers (" + terms_text(first->at) +
                          " and others): the check cannot tell their pages apart");
    else if (first && step.terms.empty() && (by > 0 ? by : -by) <= high - low)
        faults->push_back("the address moves on by " + std::to_string(by) + " bytes a pass, within the " +
                          std::to_string(high - low) +
                          " bytes its touches span: each pass touches pages of the one before");
}

// Math errno (-fmath-errno): the square root of a negative number must set
// errno, so the compiler compares each argument and branches, by where it
// lies, to a call of the library's sqrt (its error path) or to the
// instruction: the path is the branch's target (x86-64's ja, rejoining the
// loop by a jump back) or what it jumps over (AArch64's b.pl over the call
// and the jump past the instruction). The branches that choose such a path,
// as indices into the loop; *path gets the indices of each one's compare,
// the branch itself and its path.
std::vector<std::size_t> errno_branches(const LoopSummary &loop, const std::string &function,
                                        std::set<std::size_t> *path)
{
    const std::vector<InsnSummary> &body = loop.insns;
    // the instructions from body[from] up to the next jump or branch: true
    // if they call function
    auto calls_on = [&](std::size_t from, std::set<std::size_t> *on) {
        bool calls = false;
        for (std::size_t k = from; k < body.size(); k++) {
            on->insert(k);
            if (body[k].is(CALL) && body[k].callees.count(function))
                calls = true;
            if (body[k].is(JUMP) || body[k].is(COND_BRANCH))
                break;
        }
        return calls;
    };
    std::vector<std::size_t> r;
    for (std::size_t j = 0; j < body.size(); j++) {
        if (!body[j].is(COND_BRANCH) || !body[j].forward)
            continue;
        std::size_t t = 0;
        while (t < body.size() && body[t].addr != body[j].target)
            t++;
        std::set<std::size_t> taken, over;
        bool to_target = calls_on(t, &taken);
        bool jumped_over = !to_target && calls_on(j + 1, &over);
        if (!to_target && !jumped_over)
            continue;
        r.push_back(j);
        path->insert(j);
        if (j > 0 && body[j - 1].is(FP_COMPARE))
            path->insert(j - 1);
        for (std::size_t k : to_target ? taken : over)
            path->insert(k);
    }
    return r;
}

void check_math(const KernelFacts &row, const std::string &form, const Build &build, const LoopSummary &loop,
                std::vector<std::string> *faults)
{
    const std::string function = row.function;
    bool sqrt_inline = function == "sqrt" && !build.calls_sqrt;
    std::set<std::size_t> errno_path;
    std::vector<std::size_t> errno_at = sqrt_inline ? errno_branches(loop, function, &errno_path)
                                                 : std::vector<std::size_t>();
    if (!errno_at.empty()) {
        // named as what they are; the rest of the loop judged without them
        for (std::size_t j : errno_at)
            faults->push_back("an errno branch, to the library's error path (a call of " + function +
                              ", which sets errno for an argument out of its range) beside the instruction: "
                              "math errno is on (-fmath-errno?), and this variant's " +
                              function + " must be the instruction alone: " + loop.insns[j].text);
        LoopSummary rest = loop;
        rest.insns.clear();
        std::fill(std::begin(rest.counts), std::end(rest.counts), 0);
        for (std::size_t j = 0; j < loop.insns.size(); j++) {
            if (errno_path.count(j))
                continue;
            rest.insns.push_back(loop.insns[j]);
            for (int c = 0; c < N_CLASSES; c++)
                rest.counts[c] += loop.insns[j].is(static_cast<InsnClass>(c)) ? 1 : 0;
        }
        check_math(row, form, build, rest, faults);
        return;
    }
    int calls = 0, inline_ops = 0, saves = 0, copies = passes(loop, false);
    std::vector<std::string> others, memory;
    for (const InsnSummary &in : loop.insns) {
        if (in.is(PACKED))
            faults->push_back("a packed (vector) operation in the loop: " + in.text);
        if (in.is(FP_GPR_MOVE))
            saves++;
        if (in.is(LEGACY_FP))
            faults->push_back("an x87 floating-point instruction: " + in.text);
        if (in.is(MEMORY) && !in.is(CALL)) {
            memory.push_back(in.text);
            if (!in.is(FRAME))
                faults->push_back("a memory operand outside the stack frame: " + in.text);
            else
                saves++;
        }
        if (in.is(INLINE_SQRT))
            inline_ops++;
        if (!in.is(CALL))
            continue;
        const std::set<std::string> &names = in.reaches;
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
        if (in.callees.count(function))
            calls++;
        else
            others.push_back(in.text + "   (reaches " + describe(names) + ")");
    }
    for (const std::string &o : others)
        faults->push_back("a call that is not " + function + ": " + o);
    check_counter_tests(loop, copies, false, faults);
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
        for (const InsnSummary &in : loop.insns)
            if (!in.is(MEMORY) && !in.is(INLINE_SQRT) && !in.is(REG_COPY) && !in.is(ZERO_IDIOM) &&
                !in.is(COUNTER_ADD) && !in.is(COUNTER_INC) && !in.is(COUNTER_CMP) && !in.is(COND_BRANCH))
                faults->push_back(
                    "an instruction that is neither a square root, a register copy, a zeroing "
                    "nor the counter: " +
                    in.text);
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
    int doublings = row.chained ? loop.counts[DOUBLING] : 0;
    if (doublings > calls / 2)
        faults->push_back(std::to_string(doublings) + " doublings of a chain's result in the loop, more than its " +
                          std::to_string(calls / 2) + " chains of two calls");
    for (const InsnSummary &in : loop.insns)
        if (!in.is(CALL) && !in.is(MEMORY) && !in.is(REG_COPY) && !in.is(ZERO_IDIOM) && !in.is(FP_GPR_MOVE) &&
            !in.is(ARG_SET) && !(row.chained && in.is(DOUBLING)) && !in.is(NOP_INSN) && !in.is(COUNTER_ADD) &&
            !in.is(COUNTER_INC) && !in.is(COMPARE) && !in.is(COND_BRANCH) && !in.is(JUMP))
            faults->push_back(
                "an instruction that is neither a call, an argument's move, a save or restore nor "
                "the counter: " +
                in.text);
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
    bool (*marks)(const KernelFacts &row, const InsnSummary &in);
    void (*judge)(const KernelFacts &row, const std::string &form, const Build &build, const LoopSummary &loop,
                  std::vector<std::string> *faults);
};

const KindRules KINDS[] = {
    {NOP, false, [](const KernelFacts &, const InsnSummary &) { return false; }, check_nop},
    {ARITH, false, [](const KernelFacts &row, const InsnSummary &in) { return in.is_op_of(row.op_kernel()); }, check_arith},
    {BRANCH, false, [](const KernelFacts &, const InsnSummary &in) { return in.is(COND_BRANCH); }, check_branch},
    {CHASE, false, [](const KernelFacts &, const InsnSummary &in) { return in.is(MEMORY); }, check_chase},
    // the counter too: of the loops through the compare-and-swap (its own
    // retry's and the counter's), the one of the whole pass
    {PINGPONG, false,
     [](const KernelFacts &, const InsnSummary &in) {
         return in.is(ATOMIC_CAS) || in.is(PLAIN_CAS) || in.is(EXCLUSIVE_STORE) || in.is(COUNTER_ADD);
     },
     check_pingpong},
    {ATOMIC, false, [](const KernelFacts &row, const InsnSummary &in) { return in.is_op_of(row.kernel); }, check_atomic},
    {CALL_LOOP, true, [](const KernelFacts &, const InsnSummary &in) { return in.is(CALL); },
     check_call},
    {TOUCH, true, [](const KernelFacts &, const InsnSummary &in) { return in.is(MEMORY); }, check_touch},
    {STREAM, false,
     [](const KernelFacts &row, const InsnSummary &in) { return in.is(row.chained ? VECTOR_STORE : VECTOR_LOAD); },
     check_stream},
    {MATH, true,
     [](const KernelFacts &row, const InsnSummary &in) {
         return in.is(INLINE_SQRT) || (in.is(CALL) && in.callees.count(row.function));
     },
     check_math},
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

std::vector<std::string> instrumentation_faults(const std::set<std::string> &names)
{
    std::vector<const Hook *> kinds;
    std::vector<std::string> examples;
    for (const std::string &raw : names) {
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

namespace {

std::vector<std::string> judge_program(const ProgramSummary &p, bool *loops_judged)
{
    *loops_judged = false;
    if (!p.error.empty())
        return {p.error};
    std::vector<std::string> faults = instrumentation_faults(p.names);
    if (!p.has_rules) {
        faults.push_back("a " + p.machine +
                         " program: the check has rules for x86-64 and AArch64 only, "
                         "so its timed loops cannot be judged");
        return faults;
    }
    if (!p.has_symbols) {
        faults.push_back(
            "the program has no symbol table (stripped at link time, -s?), so its kernels "
            "cannot be found: link it with its symbols and strip it when installing "
            "(cmake --install --strip)");
        return faults;
    }
    *loops_judged = true;
    return faults;
}

std::vector<std::string> judge_kernel(const KernelSummary &s, const KernelFacts &row, const std::string &form,
                                      const Build &build, std::string *code)
{
    std::vector<std::string> faults;
    if (!s.found)
        return {s.function +
                " is not in the program: inlined into its caller or dropped, so its timed loop cannot "
                "be judged"};
    if (s.set_up_reached) {
        std::string made;
        for (const InsnSummary &in : s.set_up_calls)
            made += "\n  " + in.text + "   (reaches " + describe(in.reaches) + ")";
        for (const char *fn : row.set_up) {
            if (!fn)
                continue;
            bool called = false;
            for (const InsnSummary &in : s.set_up_calls)
                called |= in.callees.count(fn) > 0;
            if (!called)
                faults.push_back(std::string("the set-up makes no call of ") + fn +
                                 " before the first clock() call (folded into a constant at build time?); its "
                                 "calls:" +
                                 (made.empty() ? " none" : made));
        }
    }
    for (const std::string &f : s.faults)
        faults.push_back(f);
    if (!s.faults.empty())
        return faults;
    const KindRules *kind = kind_rules(row.kind);
    if (build.portable && !kind->portable)
        return faults;  // the portable C++ form of the assembly loops: set-up only
    if (row.kind == ARITH && !s.patterns.count(row.op_kernel())) {
        faults.push_back("the check's " + s.machine + " rules have no instruction for " + row.op_kernel() +
                         " (its pattern in check/arch/), so its loop cannot be judged");
        return faults;
    }
    const LoopSummary *loop = pick_loop(s, [&](const InsnSummary &in) { return kind->marks(row, in); });
    if (!loop) {
        faults.push_back("no loop between the two clock() calls; the timed region is:\n" + s.timed);
        return faults;
    }
    *code = loop->listing();
    kind->judge(row, form, build, *loop, &faults);
    // A kernel of a loop per width holds one loop each: every other loop
    // with the kind's accesses is judged too.
    if (row.kind == STREAM)
        for (const LoopSummary &other : s.loops)
            if (&other != loop &&
                std::any_of(other.insns.begin(), other.insns.end(), [&](const InsnSummary &in) { return kind->marks(row, in); })) {
                *code += "\n" + other.listing();
                kind->judge(row, form, build, other, &faults);
            }
    return faults;
}

std::vector<std::string> judge_sweep(const SweepSummary &s, long step)
{
    std::vector<std::string> faults;
    if (!s.found)
        return {s.function + " is not in the program: inlined into its caller or dropped"};
    if (!s.entry_fault.empty())
        return {s.entry_fault};
    int adds = 0;
    for (const InsnSummary &in : s.insns) {
        if (in.is(PACKED))
            faults.push_back("a packed (vector) operation: " + in.text);
        if (in.is(LEGACY_FP) && in.in_loop)
            faults.push_back("an x87 floating-point instruction in a loop: " + in.text);
        if (in.is(CALL) && in.in_loop)
            faults.push_back("a call in a loop: " + in.text);
        if (!in.is(SWEEP_ADD))
            continue;
        adds++;
        if (s.machine == "x86-64" && !in.is(ELEMENTS))
            faults.push_back("an add of no element read from memory: " + in.text);
        if (!in.in_loop)
            faults.push_back("an add outside every loop: " + in.text);
    }
    if (adds == 0)
        faults.push_back("no scalar double add at all");
    if (s.inner.empty())
        faults.push_back("no inner loop holds an add");
    for (const LoopSummary &l : s.inner) {
        char at[64];
        std::snprintf(at, sizeof at, "inner loop at %llx: ", static_cast<unsigned long long>(l.insns.front().addr));
        // Only the element's load and add, the step (address and index
        // registers moved or derived), the counter's compare and branch and
        // nops; the adds into one accumulator.
        std::string acc;
        for (const InsnSummary &in : l.insns) {
            bool mem = in.is(MEMORY) && !in.is(CALL);
            bool element = mem && in.is(ELEMENTS);
            if (in.is(FP_GPR_MOVE))
                faults.push_back(at + std::string("a floating-point value moved through an integer register: ") +
                                 in.text);
            else if (mem && in.is(NO_ELEMENT))
                faults.push_back(at + std::string("a load or store besides the elements: ") + in.text);
            else if (in.is(SWEEP_ADD)) {
                if (acc.empty())
                    acc = in.dest;
                else if (in.dest != acc)
                    faults.push_back(at + std::string("a second accumulator (") + in.dest + " beside " + acc +
                                     "): " + in.text);
            } else if (!element && !in.is(STEP) && !in.is(DERIVE) && !in.is(COMPARE) && !in.is(COND_BRANCH) &&
                       !in.is(JUMP) && !in.is(NOP_INSN))
                faults.push_back(at +
                                 std::string("an instruction that is neither an element's load or add nor "
                                             "the step: ") +
                                 in.text);
        }
        check_counter_tests(l, l.exits, true, &faults);
        if (!l.step_fault.empty())
            faults.push_back(at + l.step_fault);
        else if (l.step != step)
            faults.push_back(at + std::string("steps ") + std::to_string(l.step) + " bytes per element, not " +
                             std::to_string(step) +
                             (step == 8 ? " (the row walk is no longer along the row)"
                                        : " (the column walk was interchanged or blocked)"));
    }
    return faults;
}

std::vector<std::string> judge_dispatcher(const DispatchSummary &s, const std::vector<std::string> &form_names)
{
    if (!s.found)
        return {s.function + ", which runs the form the processor has, is not in the program"};
    // a form it does not reach by a branch whose target is known may be the
    // target of one that is not known (the large code model's jumps through
    // a slot of the GOT), one form each
    std::vector<std::string> missing;
    for (const std::string &form : form_names) {
        bool reached = false;
        for (const std::string &n : s.reaches)
            reached |= n.rfind(form + "(", 0) == 0;
        if (!reached)
            missing.push_back(form);
    }
    std::vector<std::string> faults;
    if (static_cast<int>(missing.size()) <= s.unknown)
        return faults;
    for (const std::string &form : missing)
        faults.push_back("the function that runs the form the processor has never runs " + form +
                         ", whatever the processor reports: its row would time the other form only (it reaches " +
                         describe(s.reaches) + ")");
    return faults;
}

std::vector<std::string> judge_chain(const KernelSummary &s, std::string *code)
{
    if (!s.found)
        return {"clock_chain is not in the program: inlined into its caller or dropped"};
    if (!s.faults.empty())
        return s.faults;
    const LoopSummary *loop = pick_loop(s, [](const InsnSummary &in) { return in.is(CHAIN_ADD); });
    if (!loop)
        return {"no loop between the two clock() calls"};
    *code = loop->listing();
    std::vector<std::string> faults;
    int adds = 0, copies = passes(*loop, true);
    for (const InsnSummary &in : loop->insns) {
        if (in.is(MEMORY))
            faults.push_back("a memory operand in the loop: " + in.text);
        else if (in.is(CHAIN_ADD))
            adds++;
        else if (!in.is(COUNTER_ADD) && !in.is(COUNTER_INC) && !in.is(COUNTER_CMP) && !in.is(COND_BRANCH))
            faults.push_back("an instruction that is neither an add of the chain nor the counter: " + in.text);
    }
    check_counter_tests(*loop, copies, false, &faults);
    if (adds != CHAIN_ADDS * copies)
        faults.push_back(
            std::to_string(adds) + " adds of the chain in the loop, not " + std::to_string(CHAIN_ADDS * copies) +
            (copies > 1 ? " (" + std::to_string(CHAIN_ADDS) + " in each of its " + std::to_string(copies) + " passes)"
                        : ""));
    return faults;
}

}  // namespace

Judgement judge(const ProgramSummary &p, const CheckPlan &plan)
{
    Judgement j;
    j.program = judge_program(p, &j.loops_judged);
    if (!j.loops_judged)
        return j;
    for (const KernelCase &c : plan.kernels) {
        const KernelSummary &s = p.timed.at(c.function());
        if (may_lack(p, plan.program, *c.facts, s.found) || stand_in(*c.facts, s))
            continue;
        Verdict v{c.function(), {}, ""};
        v.faults = judge_kernel(s, *c.facts, c.form, plan.build, &v.code);
        j.verdicts.push_back(v);
        // once per kernel in two forms, where its forms are
        if (c.form == "avx") {
            std::string k = c.kernel;
            j.verdicts.push_back({k, judge_dispatcher(p.dispatchers.at(k), {"sse::" + k, "avx::" + k}), ""});
        }
    }
    for (const SweepFacts &w : plan.sweeps)
        j.verdicts.push_back({w.sweep, judge_sweep(p.sweeps.at(w.sweep), w.step), ""});
    if (plan.chain) {
        Verdict v{"clock_chain", {}, ""};
        v.faults = judge_chain(p.timed.at("clock_chain"), &v.code);
        j.verdicts.push_back(v);
    }
    return j;
}

const KernelFacts *facts_of(const std::string &kernel)
{
    for (const KernelFacts &k : KERNEL_FACTS)
        if (kernel == k.kernel)
            return &k;
    return nullptr;
}

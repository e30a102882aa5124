// The check's rules on machine code that they must pass or reject: small
// listings written here from lines of assembly, each an intact kernel with
// one fault planted in it (so that a loosened rule fails its row), and
// listings that compilers really made, in tests/fixtures/.
#include "disassembly.h"
#include "functions.h"
#include "program.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

// A listing as objdump -d -C --no-show-raw-insn prints it, from lines of
// assembly, four bytes an instruction from 0x1000: "<name>" starts a
// function, "L:" names the next address, ".align" moves it to the next
// 64-byte line, "@50b0" to that address, and "^L" in an operand is L's
// address.
std::string listing_of(const std::vector<std::string> &lines)
{
    std::map<std::string, std::uint64_t> labels;
    std::uint64_t addr = 0x1000;
    for (int pass = 0; pass < 2; pass++) {
        std::string out = "\nDisassembly of section .text:\n";
        addr = 0x1000;
        for (const std::string &l : lines) {
            char buf[64];
            if (l == ".align") {
                addr = (addr + 63) / 64 * 64;
            } else if (l[0] == '@') {
                addr = std::strtoull(l.c_str() + 1, nullptr, 16);
            } else if (l[0] == '<') {
                addr = (addr + 15) / 16 * 16;
                std::snprintf(buf, sizeof buf, "\n%016llx ", static_cast<unsigned long long>(addr));
                out += buf + l + ":\n";
            } else if (l.back() == ':') {
                labels[l.substr(0, l.size() - 1)] = addr;
            } else {
                std::string text = l;
                std::size_t at = text.find('^');
                if (at != std::string::npos) {
                    std::snprintf(buf, sizeof buf, "%llx <f>",
                                  static_cast<unsigned long long>(labels[text.substr(at + 1)]));
                    text = text.substr(0, at) + buf;
                }
                std::size_t sp = text.find(' ');
                if (sp != std::string::npos)
                    text = text.substr(0, sp) + std::string(sp < 7 ? 7 - sp : 1, ' ') + text.substr(sp + 1);
                std::snprintf(buf, sizeof buf, "%8llx:\t", static_cast<unsigned long long>(addr));
                out += buf + text + "\n";
                addr += 4;
            }
        }
        if (pass == 1)
            return out;
    }
    return "";
}

// An edit of a listing: the lines equal to from (the first, or all) become
// the lines of to.
struct Edit {
    std::string from;
    std::vector<std::string> to;
    bool all = false;
};

std::vector<std::string> edited(std::vector<std::string> lines, const Edit &e)
{
    if (e.from.empty())
        return lines;
    std::vector<std::string> r;
    bool done = false;
    for (const std::string &l : lines) {
        if (l == e.from && (e.all || !done)) {
            r.insert(r.end(), e.to.begin(), e.to.end());
            done = true;
        } else {
            r.push_back(l);
        }
    }
    EXPECT_TRUE(done) << "no line " << e.from;
    return r;
}

// The fixtures' library functions, where their calls reach them, by
// their names in the symbol table (the program's own steady clock, a C++
// function, mangled).
const std::map<std::uint64_t, std::string> LIBRARY = {
    {0x5000, "clock"}, {0x5010, "atan"}, {0x5020, "log"}, {0x5030, "exp"},
    {0x5090, "syscall"}, {0x50a0, "__vdso_getcpu"}, {0x50b0, "_Z12thread_clockv"}, {0x50c0, "fork"}, {0x50d0, "waitpid"},
    {0x50e0, "_exit"}};
// The GOT slots of the large code model's fixtures, from a base at 0x9000:
// the library's by their symbols, the program's own by the address each
// holds (a RELATIVE relocation).
const std::map<std::uint64_t, std::string> SLOTS = {
    {0x9100, "clock"}, {0x9108, "malloc"}, {0x9110, "memset"}, {0x9118, "free"}};
const std::map<std::uint64_t, std::uint64_t> OWN_SLOTS = {{0x9120, 0x50b0}};

// The fixtures' import table, as a PE file's names the slots of its
// imports: a MinGW-w64 call of a DLL's function goes to a stub that jumps
// through the function's slot.
const std::map<std::uint64_t, std::string> IMPORTS = {{0x9000, "NtTestAlert"}, {0x9008, "GetCurrentProcessId"}};

Binary read(const std::vector<std::string> &lines, const char *arch = "x86-64")
{
    Binary bin;
    bin.path = "fixture";
    bin.machine = arch;
    bin.has_symbols = true;
    for (const auto &f : LIBRARY)
        bin.symbols.emplace(f.first, f.second);
    for (const auto &f : IMPORTS)
        bin.slot_symbol.emplace(f.first, f.second);
    for (const auto &slot : SLOTS)
        bin.slot_symbol.emplace(slot.first, slot.second);
    bin.relative.insert(OWN_SLOTS.begin(), OWN_SLOTS.end());
    read_listing(listing_of(lines), *rules_named(arch), &bin);
    return bin;
}

// The build's path on a plan of one function (what): its verdict's faults,
// or the program's where its loops cannot be judged. *code gets the loop.
std::vector<std::string> verdict_on(const Binary &bin, const CheckPlan &plan, const std::string &what,
                                    std::string *code)
{
    Judgement j = judged(bin, plan);
    for (const Verdict &v : j.verdicts)
        if (v.what == what) {
            if (code)
                *code = v.code;
            return v.faults;
        }
    return j.program;
}

std::vector<std::string> kernel_faults(const Binary &bin, const KernelFacts &k, const std::string &form,
                                       const Build &build, std::string *code)
{
    KernelCase c{k.kernel, &k, form};
    return verdict_on(bin, {"", build, {c}, {}, false}, c.function(), code);
}

std::vector<std::string> sweep_faults(const Binary &bin, const char *sweep, long step)
{
    return verdict_on(bin, {"", {false, false}, {}, {{sweep, step}}, false}, sweep, nullptr);
}

std::vector<std::string> chain_faults(const Binary &bin, std::string *code)
{
    return verdict_on(bin, {"", {false, false}, {}, {}, true}, "clock_chain", code);
}

std::vector<std::string> dispatcher_faults(const Binary &bin, const std::string &kernel)
{
    const KernelFacts &k = *facts_of(kernel);
    return verdict_on(bin, {"", {false, false}, {{k.kernel, &k, "avx"}}, {}, false}, kernel, nullptr);
}

// Whether a program of this name may lack the kernel and does.
bool lacks(const Binary &bin, const std::string &program, const KernelFacts &k)
{
    KernelCase c{k.kernel, &k, ""};
    Judgement j = judged(bin, {program, {false, false}, {c}, {}, false});
    return j.loops_judged && j.verdicts.empty();
}

std::string joined(const std::vector<std::string> &faults)
{
    std::string r;
    for (const std::string &f : faults)
        r += f + "\n";
    return r;
}

std::vector<std::string> repeat(int n, const std::vector<std::string> &lines)
{
    std::vector<std::string> r;
    for (int k = 0; k < n; k++)
        r.insert(r.end(), lines.begin(), lines.end());
    return r;
}

std::vector<std::string> cat(std::initializer_list<std::vector<std::string>> parts)
{
    std::vector<std::string> r;
    for (const std::vector<std::string> &p : parts)
        r.insert(r.end(), p.begin(), p.end());
    return r;
}

// clang-format off
// op_int_add as the assembly makes it: the eight lea on a 64-byte line.
const std::vector<std::string> INT_ADD = cat({
    {"<op_int_add(unsigned long)>", "push %rbx", "call 5000 <clock@plt>", "cmp %rbp,%r10", "je ^E", ".align", "L:"},
    repeat(8, {"lea (%rbx,%rbx,1),%eax"}),
    {"add $0x1,%r10", "cmp %rbp,%r10", "jne ^L", "E:", "call 5000 <clock@plt>", "pop %rbx", "ret"},
});

// op_flt_inc: its start value from atan, before the clock.
const std::vector<std::string> FLT_INC = cat({
    {"<op_flt_inc(unsigned long)>", "call 5010 <atan@plt>", "call 5000 <clock@plt>", "cmp %rbp,%rbx", "je ^E",
     ".align", "L:"},
    repeat(8, {"addss %xmm8,%xmm0"}),
    {"add $0x1,%rbx", "cmp %rbp,%rbx", "jne ^L", "E:", "call 5000 <clock@plt>", "ret"},
});

// op_dbl_log: each argument brought back from the stack frame for its call.
const std::vector<std::string> LOG = cat({
    {"<op_dbl_log(unsigned long)>", "call 5010 <atan@plt>", "call 5000 <clock@plt>", "L:"},
    repeat(8, {"movsd 0x10(%rsp),%xmm0", "call 5020 <log@plt>"}),
    {"add $0x1,%rbp", "cmp %rbx,%rbp", "jne ^L", "call 5000 <clock@plt>", "ret"},
});

// The same loop unrolled by the compiler with the exit test kept in each
// copy (-funroll-all-loops): two passes of the counter per trip.
const std::vector<std::string> LOG_UNROLLED = cat({
    {"<op_dbl_log(unsigned long)>", "call 5010 <atan@plt>", "call 5000 <clock@plt>", "L:"},
    repeat(8, {"movsd 0x10(%rsp),%xmm0", "call 5020 <log@plt>"}),
    {"add $0x1,%rbp", "cmp %rbx,%rbp", "je ^E"},
    repeat(8, {"movsd 0x10(%rsp),%xmm0", "call 5020 <log@plt>"}),
    {"add $0x1,%rbp", "cmp %rbx,%rbp", "jne ^L", "E:", "call 5000 <clock@plt>", "ret"},
});
// clang-format on

// op_nop: the counter alone, on its line.
const std::vector<std::string> NOP_LOOP = {"<op_nop(unsigned long)>",
                                           "call 5000 <clock@plt>",
                                           "cmp %rbp,%rbx",
                                           "je ^E",
                                           ".align",
                                           "L:",
                                           "add $0x1,%rbx",
                                           "cmp %rbp,%rbx",
                                           "jne ^L",
                                           "E:",
                                           "call 5000 <clock@plt>",
                                           "ret"};

// op_dbl_sqrt as calls of the library's sqrt: opcost2's form.
const std::vector<std::string> SQRT_CALLS = cat({
    {"<op_dbl_sqrt(unsigned long)>", "call 5010 <atan@plt>", "call 5000 <clock@plt>", "L:"},
    repeat(8, {"movsd 0x10(%rsp),%xmm0", "call 5070 <sqrt@plt>"}),
    {"add $0x1,%rbp", "cmp %rbx,%rbp", "jne ^L", "call 5000 <clock@plt>", "ret"},
});

// op_dbl_sqrt as opcost21's square-root instructions, each argument copied
// from the register that holds it.
const std::vector<std::string> SQRT_INLINE = cat({
    {"<op_dbl_sqrt(unsigned long)>", "call 5010 <atan@plt>", "call 5000 <clock@plt>", "L:"},
    repeat(8, {"movapd %xmm8,%xmm0", "sqrtsd %xmm0,%xmm1"}),
    {"add $0x1,%rbp", "cmp %rbx,%rbp", "jne ^L", "call 5000 <clock@plt>", "ret"},
});

// op_dbl_sqrt built with math errno: each argument compared with zero and,
// below it, a branch to a call of the library's sqrt (its error path, which
// sets errno) and back.
std::vector<std::string> sqrt_errno()
{
    std::vector<std::string> r = {"<op_dbl_sqrt(unsigned long)>", "call 5010 <atan@plt>", "call 5000 <clock@plt>",
                                  "L:"};
    for (int k = 0; k < 8; k++) {
        std::string n = std::to_string(k);
        r.insert(r.end(), {"movapd %xmm8,%xmm0", "ucomisd %xmm0,%xmm9", "ja ^X" + n, "sqrtsd %xmm0,%xmm1", "B" + n + ":"});
    }
    r.insert(r.end(), {"add $0x1,%rbp", "cmp %rbx,%rbp", "jne ^L", "call 5000 <clock@plt>", "ret"});
    for (int k = 0; k < 8; k++) {
        std::string n = std::to_string(k);
        r.insert(r.end(), {"X" + n + ":", "movsd %xmm8,0x10(%rsp)", "call 5070 <sqrt@plt>", "movsd 0x10(%rsp),%xmm8",
                           "pxor %xmm9,%xmm9", "jmp ^B" + n});
    }
    return r;
}
const std::vector<std::string> SQRT_ERRNO = sqrt_errno();

// The same on AArch64 (g++): a branch over the error path, to the
// instruction.
std::vector<std::string> sqrt_errno_a64()
{
    std::vector<std::string> r = {"<op_dbl_sqrt(unsigned long)>", "bl 5010 <atan@plt>", "bl 5000 <clock@plt>", "L:"};
    for (int k = 0; k < 8; k++) {
        std::string n = std::to_string(k);
        r.insert(r.end(), {"fmov d0,d10", "fcmp d0,#0.0", "b.pl ^I" + n, "bl 5070 <sqrt@plt>", "b ^B" + n, "I" + n + ":",
                           "fsqrt d0,d0", "B" + n + ":"});
    }
    r.insert(r.end(), {"add x19,x19,#0x1", "cmp x19,x20", "b.ne ^L", "bl 5000 <clock@plt>", "ret"});
    return r;
}
const std::vector<std::string> SQRT_ERRNO_A64 = sqrt_errno_a64();

// op_flt_inc in the AVX form: one VEX three-operand add each.
const std::vector<std::string> FLT_INC_AVX = cat({
    {"<avx::op_flt_inc(unsigned long)>", "call 5010 <atan@plt>", "call 5000 <clock@plt>", "cmp %rbp,%rbx", "je ^E",
     ".align", "L:"},
    repeat(8, {"vaddss %xmm8,%xmm0,%xmm0"}),
    {"add $0x1,%rbx", "cmp %rbp,%rbx", "jne ^L", "E:", "call 5000 <clock@plt>", "ret"},
});

// op_dbl_cos: four chains of two calls, the second of each fed by the
// first's result doubled.
const std::vector<std::string> COS = cat({
    {"<op_dbl_cos(unsigned long)>", "call 5000 <clock@plt>", "L:"},
    repeat(4, {"movsd 0x10(%rsp),%xmm0", "call 5080 <cos@plt>"}),
    repeat(4, {"addsd %xmm0,%xmm0", "call 5080 <cos@plt>"}),
    {"add $0x1,%rbp", "cmp %rbx,%rbp", "jne ^L", "call 5000 <clock@plt>", "ret"},
});

// op_dbl_log on AArch64: each argument brought back from the frame.
const std::vector<std::string> LOG_A64 = cat({
    {"<op_dbl_log(unsigned long)>", "bl 5010 <atan@plt>", "bl 5000 <clock@plt>", "L:"},
    repeat(8, {"ldr d0,[sp,#16]", "bl 5020 <log@plt>"}),
    {"add x19,x19,#0x1", "cmp x19,x20", "b.ne ^L", "bl 5000 <clock@plt>", "ret"},
});

// op_int_add on AArch64: eight three-operand adds, the counter in x
// registers.
const std::vector<std::string> INT_ADD_A64 = cat({
    {"<op_int_add(unsigned long)>", "bl 5000 <clock@plt>", "cmp x9,x10", "b.eq ^E", ".align", "L:"},
    repeat(8, {"add w0,w1,w1"}),
    {"add x9,x9,#0x1", "cmp x9,x10", "b.ne ^L", "E:", "bl 5000 <clock@plt>", "ret"},
});

// An x = x + k kernel on its line: eight statements from fmt, the i-th with
// i for each %d, each into its own register (a chain per register), its
// start value from set_up (a function of LIBRARY) or none.
std::vector<std::string> inc_loop(const char *arch, const char *function, const char *set_up, const char *fmt)
{
    bool a64 = std::string(arch) == "AArch64";
    const char *call = a64 ? "bl" : "call";
    std::vector<std::string> r = {std::string("<") + function + "(unsigned long)>"};
    for (const auto &f : LIBRARY)
        if (set_up && f.second == set_up) {
            char line[64];
            std::snprintf(line, sizeof line, "%s %llx <%s@plt>", call, static_cast<unsigned long long>(f.first),
                          set_up);
            r.push_back(line);
        }
    r.push_back(std::string(call) + " 5000 <clock@plt>");
    r.insert(r.end(), {a64 ? "cmp x9,x10" : "cmp %rbp,%rbx", a64 ? "b.eq ^E" : "je ^E", ".align", "L:"});
    for (int i = 0; i < 8; i++) {
        char line[64];
        std::snprintf(line, sizeof line, fmt, i, i);
        r.push_back(line);
    }
    if (a64)
        r.insert(r.end(), {"add x9,x9,#0x1", "cmp x9,x10", "b.ne ^L"});
    else
        r.insert(r.end(), {"add $0x1,%rbx", "cmp %rbp,%rbx", "jne ^L"});
    r.insert(r.end(), {"E:", std::string(call) + " 5000 <clock@plt>", "ret"});
    return r;
}
const std::vector<std::string> INT_INC_A64 = inc_loop("AArch64", "op_int_inc", nullptr, "add w%d,w%d,#0x1");
const std::vector<std::string> FLT_INC_A64 = inc_loop("AArch64", "op_flt_inc", "atan", "fadd s%d,s%d,s8");
const std::vector<std::string> DBL_INC_A64 = inc_loop("AArch64", "op_dbl_inc", "exp", "fadd d%d,d%d,d8");
const std::vector<std::string> DBL_INC_AVX = inc_loop("x86-64", "avx::op_dbl_inc", "exp", "vaddsd %%xmm8,%%xmm%d,%%xmm%d");

// op_int_div: each division the dividend into eax, its sign into edx, the
// idiv and the quotient out, on its line.
const std::vector<std::string> INT_DIV = cat({
    {"<op_int_div(unsigned long)>", "call 5000 <clock@plt>", "cmp %r8,%rbx", "je ^E", ".align", "L:"},
    repeat(8, {"mov %r14d,%eax", "cltd", "idiv %edi", "mov %eax,%r9d"}),
    {"add $0x1,%rbx", "cmp %r8,%rbx", "jne ^L", "E:", "call 5000 <clock@plt>", "ret"},
});

// op_i64_rem on AArch64: four remainders (sdiv, then msub), four divisions.
const std::vector<std::string> I64_REM_A64 = cat({
    {"<op_i64_rem(unsigned long)>", "bl 5000 <clock@plt>", "cmp x19,x9", "b.eq ^E", ".align", "L:"},
    repeat(4, {"sdiv x5,x27,x8", "msub x5,x5,x8,x27"}),
    repeat(4, {"sdiv x8,x28,x5"}),
    {"add x19,x19,#0x1", "cmp x19,x9", "b.ne ^L", "E:", "bl 5000 <clock@plt>", "ret"},
});

// The latency and throughput kernels (bench/shapes.h): a loop on its line
// in function fn, its set-up's calls first, then body.
std::vector<std::string> shape_loop(const char *arch, const std::string &fn,
                                    const std::vector<std::string> &set_up,
                                    const std::vector<std::string> &body)
{
    bool x86 = std::string(arch) == "x86-64";
    std::vector<std::string> r = {"<" + fn + "(unsigned long)>"};
    r.insert(r.end(), set_up.begin(), set_up.end());
    if (x86)
        r.insert(r.end(), {"call 5000 <clock@plt>", "cmp %rbp,%rbx", "je ^E", ".align", "L:"});
    else
        r.insert(r.end(), {"bl 5000 <clock@plt>", "cmp x19,x20", "b.eq ^E", ".align", "L:"});
    r.insert(r.end(), body.begin(), body.end());
    if (x86)
        r.insert(r.end(), {"add $0x1,%rbx", "cmp %rbp,%rbx", "jne ^L", "E:", "call 5000 <clock@plt>", "ret"});
    else
        r.insert(r.end(), {"add x19,x19,#0x1", "cmp x19,x20", "b.ne ^L", "E:", "bl 5000 <clock@plt>", "ret"});
    return r;
}

// lat_int_div: one chain, a = k / b; b = k / a four times over, through
// ecx and esi.
const std::vector<std::string> LAT_INT_DIV = shape_loop("x86-64", "lat_int_div", {},
    repeat(4, {"mov %r14d,%eax", "cltd", "idiv %esi", "mov %eax,%ecx",
               "mov %r14d,%eax", "cltd", "idiv %ecx", "mov %eax,%esi"}));

// avx::lat_flt_add: one chain, a = b + b; b = a + k four times over.
const std::vector<std::string> LAT_FLT_ADD_AVX = shape_loop("x86-64", "avx::lat_flt_add", {"call 5030 <exp@plt>"},
    repeat(4, {"vaddss %xmm1,%xmm1,%xmm0", "vaddss %xmm8,%xmm0,%xmm1"}));

// sse::tput_dbl_div: a..h = k / j three times over, each k copied into
// its register first.
const std::vector<std::string> TPUT_DBL_DIV_SSE = shape_loop("x86-64", "sse::tput_dbl_div",
    {"call 5030 <exp@plt>", "call 5010 <atan@plt>"},
    repeat(3, {"movapd %xmm0,%xmm1", "divsd %xmm6,%xmm1", "movapd %xmm0,%xmm2", "divsd %xmm6,%xmm2",
               "movapd %xmm0,%xmm3", "divsd %xmm6,%xmm3", "movapd %xmm0,%xmm4", "divsd %xmm6,%xmm4",
               "movapd %xmm0,%xmm5", "divsd %xmm6,%xmm5", "movapd %xmm0,%xmm7", "divsd %xmm6,%xmm7",
               "movapd %xmm0,%xmm8", "divsd %xmm6,%xmm8", "movapd %xmm0,%xmm9", "divsd %xmm6,%xmm9"}));

// The same with the eight statements once, as a row's loop has them.
const std::vector<std::string> TPUT_DBL_DIV_SSE_EIGHT = shape_loop("x86-64", "sse::tput_dbl_div",
    {"call 5030 <exp@plt>", "call 5010 <atan@plt>"},
    {"movapd %xmm0,%xmm1", "divsd %xmm6,%xmm1", "movapd %xmm0,%xmm2", "divsd %xmm6,%xmm2",
     "movapd %xmm0,%xmm3", "divsd %xmm6,%xmm3", "movapd %xmm0,%xmm4", "divsd %xmm6,%xmm4",
     "movapd %xmm0,%xmm5", "divsd %xmm6,%xmm5", "movapd %xmm0,%xmm7", "divsd %xmm6,%xmm7",
     "movapd %xmm0,%xmm8", "divsd %xmm6,%xmm8", "movapd %xmm0,%xmm9", "divsd %xmm6,%xmm9"});

// tput_dbl_add on AArch64 written as 24 accumulators, x = x + k: each
// reads its own result of the pass before, and no other.
std::vector<std::string> accumulators_a64()
{
    std::vector<std::string> body;
    for (int r = 0; r < 24; r++)
        body.push_back("fadd d" + std::to_string(r) + ",d" + std::to_string(r) + ",d31");
    return shape_loop("AArch64", "tput_dbl_add", {"bl 5030 <exp@plt>"}, body);
}
const std::vector<std::string> TPUT_DBL_ADD_ACCUMULATORS = accumulators_a64();

// lat_flt_mul on AArch64: one chain, a = b * b; b = a * k.
const std::vector<std::string> LAT_FLT_MUL_A64 = shape_loop("AArch64", "lat_flt_mul", {"bl 5030 <exp@plt>"},
    repeat(4, {"fmul s0,s1,s1", "fmul s1,s0,s8"}));

// tput_i64_rem on AArch64: a..h = k % j three times over, each an sdiv
// and its msub.
const std::vector<std::string> TPUT_I64_REM_A64 = shape_loop("AArch64", "tput_i64_rem", {},
    repeat(3, {"sdiv x0,x27,x8", "msub x0,x0,x8,x27", "sdiv x1,x27,x8", "msub x1,x1,x8,x27",
               "sdiv x2,x27,x8", "msub x2,x2,x8,x27", "sdiv x3,x27,x8", "msub x3,x3,x8,x27",
               "sdiv x4,x27,x8", "msub x4,x4,x8,x27", "sdiv x5,x27,x8", "msub x5,x5,x8,x27",
               "sdiv x6,x27,x8", "msub x6,x6,x8,x27", "sdiv x7,x27,x8", "msub x7,x7,x8,x27"}));

// op_branch_random: the byte loaded, its index stepped and wrapped, then a
// test of each bit and a branch over an add of 1; in the loaded form each
// step loads the byte again before its test.
std::vector<std::string> branch_steps(bool loaded = false)
{
    std::vector<std::string> r;
    for (int bit = 0; bit < 8; bit++) {
        char test[32];
        std::snprintf(test, sizeof test, "test $0x%x,%%ecx", 1 << bit);
        std::string label = "S" + std::to_string(bit);
        if (loaded)
            r.push_back("movzbl (%r12,%rdi,1),%ecx");
        r.insert(r.end(), {test, "je ^" + label, "add $0x1,%rbx", label + ":"});
    }
    return r;
}
const std::vector<std::string> BRANCH_ON_DATA = cat({
    {"<op_branch_random(unsigned long)>", "call 5000 <clock@plt>", "cmp %rbp,%r13", "je ^E", ".align", "L:",
     "movzbl (%r12,%rdi,1),%ecx", "add $0x1,%rdi", "and %rax,%rdi"},
    branch_steps(),
    {"add $0x1,%r13", "cmp %rbp,%r13", "jne ^L", "E:", "call 5000 <clock@plt>", "ret"},
});

// op_branch_random_loaded: the index stepped and wrapped after the eight
// steps.
const std::vector<std::string> BRANCH_LOADED = cat({
    {"<op_branch_random_loaded(unsigned long)>", "call 5000 <clock@plt>", "cmp %rbp,%r13", "je ^E", ".align", "L:"},
    branch_steps(true),
    {"add $0x1,%rdi", "and %rax,%rdi", "add $0x1,%r13", "cmp %rbp,%r13", "jne ^L", "E:", "call 5000 <clock@plt>",
     "ret"},
});

// op_chase: each load from the address the one before it loaded.
const std::vector<std::string> CHASE = cat({
    {"<op_chase(unsigned long)>", "call 5000 <clock@plt>", "cmp %r12,%rbp", "je ^E", ".align", "L:"},
    repeat(8, {"mov (%rbx),%rbx"}),
    {"add $0x1,%rbp", "cmp %r12,%rbp", "jne ^L", "E:", "call 5000 <clock@plt>", "ret"},
});

// op_pingpong, one side of the core-to-core pair: spin on loads of the
// line until it holds this side's value, then hand it on with a
// compare-and-swap; timed by the steady clock (thread_clock), not clock().
const std::vector<std::string> PINGPONG = {
    "<op_pingpong(unsigned long)>", "call 6000 <thread_clock()>", "cmp %r12,%rbp", "je ^E", ".align", "L:",
    "mov (%rdx),%rax", "cmp %rbx,%rax", "jne ^L", "lea 0x1(%rbx),%rcx", "lock cmpxchg %rcx,(%rdx)", "jne ^L",
    "add $0x2,%rbx", "add $0x1,%rbp", "cmp %r12,%rbp", "jne ^L", "E:", "call 6000 <thread_clock()>", "ret"};
// AArch64 with LSE: casal; without: the exclusive pair, which may fail.
const std::vector<std::string> PINGPONG_LSE = {
    "<op_pingpong(unsigned long)>", "bl 6000 <thread_clock()>", "cmp x19,x20", "b.eq ^E", ".align", "L:",
    "ldr x3,[x0]", "cmp x3,x1", "b.ne ^L", "mov x3,x1", "add x4,x1,#0x1", "casal x3,x4,[x0]", "cmp x3,x1",
    "b.ne ^L", "add x1,x1,#0x2", "add x19,x19,#0x1", "cmp x19,x20", "b.ne ^L", "E:", "bl 6000 <thread_clock()>",
    "ret"};
const std::vector<std::string> PINGPONG_EXCLUSIVE = {
    "<op_pingpong(unsigned long)>", "bl 6000 <thread_clock()>", "cmp x19,x20", "b.eq ^E", ".align", "L:",
    "ldr x3,[x0]", "cmp x3,x1", "b.ne ^L", "add x4,x1,#0x1", "ldaxr x3,[x0]", "cmp x3,x1", "b.ne ^L",
    "stlxr w5,x4,[x0]", "cbnz w5,^L", "add x1,x1,#0x2", "add x19,x19,#0x1", "cmp x19,x20", "b.ne ^L", "E:",
    "bl 6000 <thread_clock()>", "ret"};
// opbench's atomic rows: eight read-modify-writes of the word at (%rbx),
// each handing its result on to the next (an add that returns the old
// value, a compare-and-swap whose new value is the next one's expected).
std::vector<std::string> atomic_loop(const char *kernel, const char *arch, const std::vector<std::string> &step)
{
    bool x86 = std::string(arch) == "x86-64";
    std::vector<std::string> body;
    for (int k = 0; k < 8; k++)
        for (const std::string &line : step) {
            // a step's own labels ("X:", "^X") numbered per step
            std::string l = line;
            for (std::size_t at = l.find('X'); at != std::string::npos; at = l.find('X', at + 2))
                if ((at == 0 && l.size() > 1 && l[1] == ':') || (at > 0 && l[at - 1] == '^'))
                    l.replace(at, 1, "X" + std::to_string(k));
            body.push_back(l);
        }
    return cat({x86 ? std::vector<std::string>{std::string("<") + kernel + "(unsigned long)>", "call 5000 <clock@plt>",
                                               "cmp %r12,%rbp", "je ^E", ".align", "L:"}
                    : std::vector<std::string>{std::string("<") + kernel + "(unsigned long)>", "bl 5000 <clock@plt>",
                                               "cmp x19,x20", "b.eq ^E", ".align", "L:"},
                body,
                x86 ? std::vector<std::string>{"add $0x1,%rbp", "cmp %r12,%rbp", "jne ^L", "E:",
                                               "call 5000 <clock@plt>", "ret"}
                    : std::vector<std::string>{"add x19,x19,#0x1", "cmp x19,x20", "b.ne ^L", "E:",
                                               "bl 5000 <clock@plt>", "ret"}});
}
const std::vector<std::string> ATOMIC_ADD = atomic_loop("op_atomic_add", "x86-64", {"lock xadd %rax,(%rbx)"});
const std::vector<std::string> PLAIN_ADD = atomic_loop(
    "op_plain_add", "x86-64", {"mov (%rbx),%rcx", "lea (%rcx,%rax,1),%rdx", "mov %rdx,(%rbx)", "mov %rcx,%rax"});
const std::vector<std::string> ATOMIC_CAS =
    atomic_loop("op_atomic_cas", "x86-64", {"lea 0x1(%rax),%rdx", "lock cmpxchg %rdx,(%rbx)", "mov %rdx,%rax"});
// AArch64 without LSE: each add an exclusive pair, retried until its store holds.
const std::vector<std::string> ATOMIC_ADD_EXCLUSIVE_A64 = atomic_loop(
    "op_atomic_add", "AArch64",
    {"X:", "ldaxr x2,[x0]", "add x3,x2,x1", "stlxr w4,x3,[x0]", "cbnz w4,^X", "mov x1,x2"});
// with LSE: one instruction each
const std::vector<std::string> ATOMIC_CAS_LSE_A64 =
    atomic_loop("op_atomic_cas", "AArch64", {"add x2,x1,#0x1", "casal x1,x2,[x0]", "mov x1,x2"});
const std::vector<std::string> PLAIN_ADD_A64 =
    atomic_loop("op_plain_add", "AArch64", {"ldr x2,[x0]", "add x3,x2,x1", "str x3,[x0]", "mov x1,x2"});
// opbench's system call: eight calls of syscall, each with its number
// copied in and its varargs count zeroed.
const std::vector<std::string> SYSCALL = cat({
    {"<op_sys_getppid(unsigned long)>", "call 5000 <clock@plt>", "L:"},
    repeat(8, {"mov %rbx,%rdi", "xor %eax,%eax", "call 5090 <syscall@plt>"}),
    {"mov %rbp,%rax", "lea 0x1(%rax),%rbp", "cmp %r12,%rbp", "jne ^L", "call 5000 <clock@plt>", "ret"},
});
const std::vector<std::string> SYSCALL_A64 = cat({
    {"<op_sys_getppid(unsigned long)>", "bl 5000 <clock@plt>", "L:"},
    repeat(8, {"mov x0,x21", "bl 5090 <syscall@plt>"}),
    {"add x19,x19,#0x1", "cmp x19,x20", "b.ne ^L", "bl 5000 <clock@plt>", "ret"},
});
// Windows' system call, as MinGW-w64's g++ makes it: eight calls of
// NtTestAlert's stub, which only the import table names (each stub's
// label is an offset into .text), and the counter.
const std::vector<std::string> NT_SYSCALL = cat({
    {"<op_sys_nttestalert(unsigned long long)>", "call 5000 <clock>", "xor %ebx,%ebx", "L:"},
    repeat(8, {"call 5200 <.text+0x4200>"}),
    {"mov %rbx,%rax", "lea 0x1(%rax),%rbx", "cmp %rsi,%rbx", "jne ^L", "call 5000 <clock>", "ret"},
    // the stubs: NtTestAlert's slot at 0x9000, GetCurrentProcessId's at 0x9008
    {"@5200", "<.text>", "jmp *0x3dfc(%rip)", "nop", "nop", "<.text>", "jmp *0x3df4(%rip)", "nop", "nop"},
});
// fork, the child's _exit off the loop, the parent's waitpid, on the
// steady clock.
const std::vector<std::string> FORK = cat({
    {"<op_fork(unsigned long)>", "call 50b0 <thread_clock()>", "L:"},
    repeat(8, {"call 50c0 <fork@plt>", "mov %eax,%edi", "test %eax,%eax", "je ^X", "js ^F", "xor %edx,%edx",
               "mov %rbx,%rsi", "call 50d0 <waitpid@plt>"}),
    {"add $0x1,%rbp", "cmp %r12,%rbp", "jne ^L", "call 50b0 <thread_clock()>", "ret", "X:", "xor %edi,%edi",
     "call 50e0 <_exit@plt>", "F:", "ret"},
});
// The same as g++ -mcmodel=large makes it: the GOT's base made from the
// function's own address (a lea of rip) and an offset, the steady clock's
// address from the base, kept in r13 across the loop; the failure path
// with its epilogue laid out between the loop and the second call, which
// only the loop's exit reaches.
const std::vector<std::string> FORK_LARGE = cat({
    {"<op_fork(unsigned long)>", "lea -0x4(%rip),%r15", "movabs $0x8000,%r11", "add %r11,%r15",
     "movabs $0xffffffffffffc0b0,%r13", "add %r15,%r13", "call *%r13", "L:"},
    repeat(8, {"call 50c0 <fork@plt>", "mov %eax,%edi", "test %eax,%eax", "je ^X", "js ^F", "xor %edx,%edx",
               "mov %rbx,%rsi", "call 50d0 <waitpid@plt>"}),
    {"add $0x1,%rbp", "cmp %r12,%rbp", "jne ^L", "jmp ^D", "F:", "pop %r13", "pop %r15", "ret", "D:", "call *%r13",
     "ret", "X:", "xor %edi,%edi", "call 50e0 <_exit@plt>", "@50b0", "<thread_clock()>", "ret"},
});
// op_malloc_large as clang++ -mcmodel=large makes it: the GOT's base kept
// in the frame, clock() called through its slot off the base, the loop's
// callees loaded from their slots before the loop, and memset's, out of
// registers, kept in a frame slot that the loop calls through.
const std::vector<std::string> MALLOC_LARGE = cat({
    {"<op_malloc_large(unsigned long)>", "lea -0x4(%rip),%rax", "movabs $0x8000,%rcx", "add %rax,%rcx",
     "mov %rcx,(%rsp)", "movabs $0x100,%rax", "call *(%rcx,%rax,1)", "mov %rax,0x20(%rsp)", "mov (%rsp),%rcx",
     "movabs $0x108,%rax", "mov (%rcx,%rax,1),%r15", "movabs $0x110,%rax", "mov (%rcx,%rax,1),%rax",
     "mov %rax,0x10(%rsp)", "movabs $0x118,%rax", "mov (%rcx,%rax,1),%r14", "xor %ebx,%ebx", "L:"},
    repeat(8, {"mov %r13,%rdi", "call *%r15", "test %rax,%rax", "je ^F", "mov %rax,%rbp", "mov %rax,%rdi",
               "mov $0x1,%esi", "mov %r13,%rdx", "call *0x10(%rsp)", "mov %rbp,%rdi", "call *%r14"}),
    {"add $0x1,%rbx", "cmp %r12,%rbx", "jne ^L", "mov (%rsp),%rbx", "movabs $0x100,%rax", "call *(%rbx,%rax,1)",
     "ret", "F:", "ret"},
});

// The page faults: eight stores a page apart, the address moved on by
// eight pages.
const std::vector<std::string> PAGE_TOUCH = cat({
    {"<op_page_fault(unsigned long)>", "call 5000 <clock@plt>", "L:", "mov %bpl,(%rbx)", "add $0x8000,%rbx"},
    {"mov %bpl,-0x7000(%rbx)", "mov %bpl,-0x6000(%rbx)", "mov %bpl,-0x5000(%rbx)", "mov %bpl,-0x4000(%rbx)",
     "mov %bpl,-0x3000(%rbx)", "mov %bpl,-0x2000(%rbx)", "mov %bpl,-0x1000(%rbx)"},
    {"mov %r12,%rax", "lea 0x1(%rax),%r12", "cmp %r12,%r15", "jne ^L", "call 5000 <clock@plt>", "ret"},
});

// The huge pages' loop as g++ unrolls it (-funroll-all-loops): four copies
// of the pass, each touching its eight pages off a register of its own,
// made from the one before by eight pages, copied back into %r15 and
// leaving the loop at its own test of the counter.
std::vector<std::string> huge_touch_unrolled()
{
    const char *regs[] = {"%r15", "%rax", "%rdx", "%rcx", "%r15"};
    std::vector<std::string> r = {"<op_huge_fault(unsigned long)>", "call 5000 <clock@plt>", "L:"};
    for (int c = 0; c < 4; c++) {
        std::string at = regs[c], next = regs[c + 1];
        r.push_back("mov %bl,(" + at + ")");
        r.push_back("lea 0x1000000(" + at + ")," + next);
        for (int page = 1; page < 8; page++) {
            char store[64];
            std::snprintf(store, sizeof store, "mov %%bl,0x%x(%s)", page << 21, at.c_str());
            r.push_back(store);
        }
        if (c < 3)
            r.push_back("mov " + next + ",%r15");
        r.insert(r.end(), {"add $0x1,%rbp", "cmp %rbp,%r14", c < 3 ? "je ^E" : "jne ^L"});
    }
    r.insert(r.end(), {"E:", "call 5000 <clock@plt>", "ret"});
    return r;
}
const std::vector<std::string> HUGE_TOUCH_UNROLLED = huge_touch_unrolled();

// The same on AArch64: each page's address made into a register of its
// own, two registers used twice, the base moved on by eight pages.
const std::vector<std::string> PAGE_TOUCH_A64 = {
    "<op_page_fault(unsigned long)>", "bl 5000 <clock@plt>", "L:",
    "add x2,x19,#0x1,lsl #12", "add x1,x19,#0x2,lsl #12", "add x5,x19,#0x3,lsl #12", "strb w20,[x19]",
    "add x4,x19,#0x4,lsl #12", "add x3,x19,#0x5,lsl #12", "strb w20,[x2]", "add x2,x19,#0x6,lsl #12",
    "strb w20,[x1]", "add x1,x19,#0x7,lsl #12", "strb w20,[x5]", "add x19,x19,#0x8,lsl #12", "strb w20,[x4]",
    "strb w20,[x3]", "strb w20,[x2]", "strb w20,[x1]",
    "add x21,x21,#0x1", "cmp x23,x21", "b.ne ^L", "bl 5000 <clock@plt>", "ret"};
// op_stream_read and op_stream_write on x86-64: a loop per width, each
// eight loads folded into their accumulators (stores of one register) at
// consecutive offsets from %r12 + %rsi, the index stepped by the eight
// and wrapped, the counter.
std::vector<std::string> stream_loop(int width, bool store, const std::string &label)
{
    const char *reg = width == 64 ? "zmm" : width == 32 ? "ymm" : "xmm";
    const char *op = store ? (width == 64 ? "vmovdqa64" : width == 32 ? "vmovaps" : "movaps")
                           : (width == 64 ? "vpxorq" : width == 32 ? "vxorps" : "xorps");
    std::vector<std::string> r = {".align", label + ":"};
    for (int k = 0; k < 8; k++) {
        char at[48], line[96];
        std::snprintf(at, sizeof at, k ? "0x%x(%%r12,%%rsi,1)" : "(%%r12,%%rsi,1)", k * width);
        if (store)
            std::snprintf(line, sizeof line, "%s %%%s0,%s", op, reg, at);
        else if (width == 16)
            std::snprintf(line, sizeof line, "%s %s,%%%s%d", op, at, reg, k);
        else
            std::snprintf(line, sizeof line, "%s %s,%%%s%d,%%%s%d", op, at, reg, k, reg, k);
        r.push_back(line);
    }
    char step[32];
    std::snprintf(step, sizeof step, "add $0x%x,%%rsi", 8 * width);
    r.insert(r.end(), {step, "and %rbp,%rsi", "add $0x1,%rax", "cmp %rbx,%rax", "jne ^" + label});
    return r;
}
std::vector<std::string> stream_kernel(const std::vector<int> &widths, bool store)
{
    // the width's loop chosen at run time: a compare and branch to each
    std::vector<std::vector<std::string>> parts = {
        {store ? "<op_stream_write(unsigned long)>" : "<op_stream_read(unsigned long)>", "call 5000 <clock@plt>"}};
    for (std::size_t k = 0; k + 1 < widths.size(); k++)
        parts.push_back({"cmp $0x" + std::to_string(k) + ",%ecx", "je ^P" + std::to_string(k)});
    if (widths.size() > 1)
        parts.push_back({"jmp ^P" + std::to_string(widths.size() - 1)});
    for (std::size_t k = 0; k < widths.size(); k++) {
        std::string l = "L" + std::to_string(k);
        parts.push_back({"P" + std::to_string(k) + ":", "xor %eax,%eax", "cmp %rbx,%rax", "je ^E"});
        parts.push_back(stream_loop(widths[k], store, l));
        parts.push_back({"jmp ^E"});
    }
    parts.push_back({"E:", "call 5000 <clock@plt>", "ret"});
    std::vector<std::string> r;
    for (const std::vector<std::string> &p : parts)
        r.insert(r.end(), p.begin(), p.end());
    return r;
}
const std::vector<std::string> READ_AVX = stream_kernel({32}, false);
const std::vector<std::string> READ_SSE = stream_kernel({16}, false);
const std::vector<std::string> READ_AVX512 = stream_kernel({64}, false);
const std::vector<std::string> READ_EVERY_WIDTH = stream_kernel({64, 32, 16}, false);
const std::vector<std::string> WRITE_AVX = stream_kernel({32}, true);
const std::vector<std::string> WRITE_EVERY_WIDTH = stream_kernel({64, 32, 16}, true);

// The same on AArch64: the address made from the index, eight q registers
// loaded from it and each folded into its accumulator (stored from one).
std::vector<std::string> stream_a64(bool store)
{
    std::vector<std::string> r = {store ? "<op_stream_write(unsigned long)>" : "<op_stream_read(unsigned long)>",
                                  "bl 5000 <clock@plt>", "cmp x2,x3", "b.eq ^E", ".align", "L:",
                                  "add x9,x0,x1"};
    for (int k = 0; k < 8; k++) {
        // the offset in hex, as the listing's normalised form has it
        char line[64];
        if (k)
            std::snprintf(line, sizeof line, "%s q%d,[x9,#0x%x]", store ? "str" : "ldr", store ? 0 : 16 + k, 16 * k);
        else
            std::snprintf(line, sizeof line, "%s q%d,[x9]", store ? "str" : "ldr", store ? 0 : 16);
        r.push_back(line);
    }
    if (!store)
        for (int k = 0; k < 8; k++)
            r.push_back("eor v" + std::to_string(k) + ".16b,v" + std::to_string(k) + ".16b,v" +
                        std::to_string(16 + k) + ".16b");
    r.insert(r.end(), {"add x1,x1,#0x80", "and x1,x1,x4", "add x2,x2,#0x1", "cmp x2,x3", "b.ne ^L", "E:",
                       "bl 5000 <clock@plt>", "ret"});
    return r;
}
const std::vector<std::string> READ_A64 = stream_a64(false);
const std::vector<std::string> WRITE_A64 = stream_a64(true);

// op_stream_copy: eight calls of memcpy per pass, its three arguments
// copied into place from the registers that keep them.
std::vector<std::string> copy_loop()
{
    std::vector<std::string> r = {"<op_stream_copy(unsigned long)>", "call 5000 <clock@plt>", "xor %ebx,%ebx",
                                  "cmp %rbp,%rbx", "je ^E", ".align", "L:"};
    for (int k = 0; k < 8; k++)
        r.insert(r.end(), {"mov %r14,%rdx", "mov %r13,%rsi", "mov %r12,%rdi", "call 5060 <memcpy@plt>"});
    r.insert(r.end(), {"add $0x1,%rbx", "cmp %rbp,%rbx", "jne ^L", "E:", "call 5000 <clock@plt>", "ret"});
    return r;
}
const std::vector<std::string> COPY = copy_loop();

// A row's verdict: no fault at all, or a fault that says what it must. An
// instruction a fault names is matched without its address ("...: lfence"),
// so that a row does not depend on where its fixture puts it.
void expect_verdict(const std::string &faults, const char *fault, const std::vector<std::string> &code)
{
    static const std::regex ADDRESS(": +[0-9a-f]+:\t");
    std::string found = std::regex_replace(faults, ADDRESS, ": ");
    if (fault[0] == '\0')
        EXPECT_EQ(faults, "") << listing_of(code);
    else
        EXPECT_NE(found.find(fault), std::string::npos) << "wanted: " << fault << "\ngot:\n"
                                                        << found << listing_of(code);
}

struct KernelRow {
    const char *name;
    const std::vector<std::string> *code;
    const char *kernel;
    Edit edit;
    const char *fault;  // what a fault must say, or "" for none at all
    const char *arch = "x86-64";
    const char *form = "";         // "sse" or "avx", for those forms' rules
    Build build = {false, false};  // opcost21's, unless the row says
};

// clang-format off
const KernelRow KERNEL_ROWS[] = {
    {"IntAddIntact", &INT_ADD, "op_int_add", {}, ""},
    {"SevenOps", &INT_ADD, "op_int_add", {"lea (%rbx,%rbx,1),%eax", {"mov %ebx,%eax"}}, "7 of the operation in the loop"},
    {"NineOps", &INT_ADD, "op_int_add", {"add $0x1,%r10", {"lea (%rbx,%rbx,1),%eax", "add $0x1,%r10"}},
     "9 of the operation in the loop"},
    {"PackedOp", &INT_ADD, "op_int_add", {"lea (%rbx,%rbx,1),%eax", {"lea (%rbx,%rbx,1),%eax", "paddd %xmm1,%xmm0"}},
     "a packed (vector) operation"},
    {"StoreInArith", &INT_ADD, "op_int_add", {"add $0x1,%r10", {"mov %eax,0x10(%rsp)", "add $0x1,%r10"}},
     "a memory operand in the loop"},
    {"LoopOffItsLine", &INT_ADD, "op_int_add", {".align", {}}, "off the 64-byte line"},
    {"FltIncIntact", &FLT_INC, "op_flt_inc", {}, ""},
    {"MissingSetUpCall", &FLT_INC, "op_flt_inc", {"call 5010 <atan@plt>", {"nop"}}, "makes no call of atan"},
    {"LogIntact", &LOG, "op_dbl_log", {}, ""},
    {"LogUnrolledWithExitTests", &LOG_UNROLLED, "op_dbl_log", {}, ""},
    {"SevenCalls", &LOG, "op_dbl_log", {"call 5020 <log@plt>", {"nop"}}, "7 calls of log in the loop, not 8"},
    {"CallTooMany", &LOG, "op_dbl_log", {"call 5020 <log@plt>", {"call 5020 <log@plt>", "call 5020 <log@plt>"}},
     "9 calls of log in the loop, not 8"},
    {"OtherCall", &LOG, "op_dbl_log", {"call 5020 <log@plt>", {"call 5030 <exp@plt>"}}, "a call that is not log"},
    {"LoadOutsideTheFrame", &LOG, "op_dbl_log", {"movsd 0x10(%rsp),%xmm0", {"movsd 0x2000(%rip),%xmm0"}},
     "a memory operand outside the stack frame"},
    {"PackedInCallLoop", &LOG, "op_dbl_log", {"call 5020 <log@plt>", {"call 5020 <log@plt>", "addpd %xmm1,%xmm0"}},
     "a packed (vector) operation"},
    // the floating-point barrier as "+r": each value through an integer register
    {"ThroughIntegerRegisters", &LOG, "op_dbl_log",
     {"call 5020 <log@plt>", {"call 5020 <log@plt>", "movq %xmm0,%rax", "movq %rax,%xmm1"}, true},
     "24 saves and restores in the loop"},
    {"StackTrafficBeyondTheLiveValues", &LOG, "op_dbl_log",
     {"call 5020 <log@plt>", {"call 5020 <log@plt>", "movsd %xmm0,0x18(%rsp)", "movsd 0x18(%rsp),%xmm1"}, true},
     "24 saves and restores in the loop"},
    {"RetpolineThunk", &LOG, "op_dbl_log", {"call 5020 <log@plt>", {"call 5040 <__x86_indirect_thunk_rax>"}},
     "a call through a retpoline thunk"},
    {"Interceptor", &LOG, "op_dbl_log", {"call 5020 <log@plt>", {"call 5050 <__interceptor_log>"}},
     "a sanitizer's interceptor"},
    {"X87", &LOG, "op_dbl_log", {"call 5020 <log@plt>", {"call 5020 <log@plt>", "fadd %st(0),%st"}},
     "an x87 floating-point instruction"},
    // mold names its stubs name$plt
    {"MoldStubs", &LOG, "op_dbl_log", {"call 5020 <log@plt>", {"call 5020 <log$plt>"}, true}, ""},
    // -mcmodel=large: every call through a register set to the address
    {"LargeCodeModel", &LOG, "op_dbl_log",
     {"call 5020 <log@plt>", {"movabs $0x5020,%rax", "call *%rax"}, true}, ""},
    // a retpoline thunk reaches the function in its register: the clock
    // calls are found through it, and the loop's calls are faults
    {"NopIntact", &NOP_LOOP, "op_nop", {}, ""},
    {"NopWithMore", &NOP_LOOP, "op_nop", {"add $0x1,%rbx", {"nop", "add $0x1,%rbx"}}, "not the counter's 3"},
    {"SqrtCallsInOpcost2", &SQRT_CALLS, "op_dbl_sqrt", {}, "", "x86-64", "", {true, false}},
    {"SqrtCallsInOpcost21", &SQRT_CALLS, "op_dbl_sqrt", {}, "calls of sqrt and no square-root instruction"},
    {"SqrtInstructionsIntact", &SQRT_INLINE, "op_dbl_sqrt", {}, ""},
    {"SqrtInstructionsInOpcost2", &SQRT_INLINE, "op_dbl_sqrt", {}, "square-root instructions in a variant that must call sqrt", "x86-64", "", {true, false}},
    {"SevenSquareRoots", &SQRT_INLINE, "op_dbl_sqrt", {"sqrtsd %xmm0,%xmm1", {"movapd %xmm0,%xmm1"}}, "7 square-root instructions in the loop"},
    {"LoadInASquareRootLoop", &SQRT_INLINE, "op_dbl_sqrt", {"movapd %xmm8,%xmm0", {"movsd 0x10(%rsp),%xmm0"}}, "a memory operand in a loop of square-root instructions"},
    {"OneSaveTooManyPerCall", &LOG, "op_dbl_log", {"call 5020 <log@plt>", {"call 5020 <log@plt>", "movsd %xmm0,0x18(%rsp)"}, true}, "16 saves and restores in the loop"},
    {"AvxIntact", &FLT_INC_AVX, "op_flt_inc", {}, "", "x86-64", "avx"},
    {"AvxWithACopy", &FLT_INC_AVX, "op_flt_inc", {"add $0x1,%rbx", {"vmovaps %xmm1,%xmm2", "add $0x1,%rbx"}}, "a register copy in the AVX form", "x86-64", "avx"},
    {"AvxTwoOperand", &FLT_INC_AVX, "op_flt_inc", {"vaddss %xmm8,%xmm0,%xmm0", {"addss %xmm8,%xmm0"}}, "not the VEX three-operand form", "x86-64", "avx"},
    {"VexInTheSseForm", &FLT_INC_AVX, "op_flt_inc", {"<avx::op_flt_inc(unsigned long)>", {"<sse::op_flt_inc(unsigned long)>"}}, "a VEX instruction in the SSE form", "x86-64", "sse"},
    {"ArithOtherInstruction", &INT_ADD, "op_int_add", {"add $0x1,%r10", {"shl $0x1,%eax", "add $0x1,%r10"}}, "neither the operation, a register copy nor the counter"},
    {"A64IntAddIntact", &INT_ADD_A64, "op_int_add", {}, "", "AArch64"},
    {"A64SevenOps", &INT_ADD_A64, "op_int_add", {"add w0,w1,w1", {"mov w0,w1"}}, "7 of the operation in the loop", "AArch64"},
    {"A64Packed", &INT_ADD_A64, "op_int_add", {"add w0,w1,w1", {"add v0.4s,v1.4s,v1.4s"}}, "a packed (vector) operation", "AArch64"},
    {"A64Store", &INT_ADD_A64, "op_int_add", {"add x9,x9,#0x1", {"str w0,[sp,#16]", "add x9,x9,#0x1"}}, "a memory operand in the loop", "AArch64"},
    {"RetpolineThunkedCalls", &LOG, "op_dbl_log",
     {"call 5020 <log@plt>", {"movabs $0x5020,%r11", "call 5040 <__llvm_retpoline_r11>"}, true},
     "a call through a retpoline thunk"},
    // Only the classes a loop's kind allows: anything else is named by its
    // instruction, whatever the counts say.
    {"ArithLfence", &INT_ADD, "op_int_add", {"add $0x1,%r10", {"lfence", "add $0x1,%r10"}}, "neither the operation, a register copy nor the counter: lfence"},
    {"ArithPush", &INT_ADD, "op_int_add", {"add $0x1,%r10", {"push %rbx", "add $0x1,%r10"}}, "neither the operation, a register copy nor the counter: push"},
    {"ArithSecondCompare", &INT_ADD, "op_int_add", {"add $0x1,%r10", {"cmp %rbp,%r10", "add $0x1,%r10"}}, "neither the operation, a register copy nor the counter: cmp"},
    {"CallLoopLfence", &LOG, "op_dbl_log", {"call 5020 <log@plt>", {"lfence", "call 5020 <log@plt>"}}, "neither a call, an argument's move, a save or restore nor the counter: lfence"},
    {"CallLoopPush", &LOG, "op_dbl_log", {"call 5020 <log@plt>", {"push %rax", "call 5020 <log@plt>"}}, "neither a call, an argument's move, a save or restore nor the counter: push"},
    {"CallLoopCmovMask", &LOG, "op_dbl_log", {"call 5020 <log@plt>", {"cmove %r14,%rcx", "call 5020 <log@plt>"}}, "neither a call, an argument's move, a save or restore nor the counter: cmove"},
    {"CallLoopOverflowBranch", &LOG, "op_dbl_log", {"add $0x1,%rbp", {"add $0x1,%rbp", "jo ^E"}}, "a conditional branch that follows no compare of the counter: jo"},
    {"CallLoopCounterComparedTwice", &LOG, "op_dbl_log", {"L:", {"L:", "cmp %rbx,%rbp", "je ^E"}}, "a second compare of the counter in a pass of the loop: cmp"},
    // The doubling of a chain's result: in a chained row's loop only, one
    // per chain, and only of a register to itself.
    {"CosChainsIntact", &COS, "op_dbl_cos", {}, ""},
    {"CosOneDoublingTooMany", &COS, "op_dbl_cos", {"movsd 0x10(%rsp),%xmm0", {"addsd %xmm0,%xmm0"}}, "5 doublings of a chain's result in the loop, more than its 4"},
    {"CosAddOfAnotherRegister", &COS, "op_dbl_cos", {"addsd %xmm0,%xmm0", {"addsd %xmm1,%xmm0"}}, "neither a call, an argument's move, a save or restore nor the counter: addsd"},
    {"LogWithAnAdd", &LOG, "op_dbl_log", {"call 5020 <log@plt>", {"addsd %xmm0,%xmm0", "call 5020 <log@plt>"}}, "neither a call, an argument's move, a save or restore nor the counter: addsd"},
    {"A64LogIntact", &LOG_A64, "op_dbl_log", {}, "", "AArch64"},
    // a flag-setting subtract is the counter's test only as its step by one
    {"A64SubsOfTwoRegisters", &LOG_A64, "op_dbl_log", {"cmp x19,x20", {"subs x1,x19,x20"}}, "nor the counter: subs", "AArch64"},
    {"PackedMultiply", &INT_ADD, "op_int_add", {"add $0x1,%r10", {"mulpd %xmm1,%xmm0", "add $0x1,%r10"}}, "a packed (vector) operation"},
    {"A64PackedMultiply", &INT_ADD_A64, "op_int_add", {"add x9,x9,#0x1", {"fmul v0.2d,v1.2d,v1.2d", "add x9,x9,#0x1"}}, "a packed (vector) operation", "AArch64"},
    // the counter steps by one, in every kind of loop
    {"NopCounterStepsByTwo", &NOP_LOOP, "op_nop", {"add $0x1,%rbx", {"add $0x2,%rbx"}}, "not the counter: add 1, compare, branch"},
    {"ArithCounterStepsByTwo", &INT_ADD, "op_int_add", {"add $0x1,%r10", {"add $0x2,%r10"}}, "does not end in the counter's add 1"},
    {"CallLoopCounterStepsByTwo", &LOG, "op_dbl_log", {"add $0x1,%rbp", {"add $0x2,%rbp"}}, "nor the counter: add"},
    // a call into the middle of a function is no call of it
    {"CallIntoAFunction", &LOG, "op_dbl_log", {"call 5020 <log@plt>", {"call 5024 <log+0x4>"}}, "a call that is not log"},
    {"SqrtInstructionsLfence", &SQRT_INLINE, "op_dbl_sqrt", {"sqrtsd %xmm0,%xmm1", {"sqrtsd %xmm0,%xmm1", "lfence"}}, "neither a square root, a register copy, a zeroing nor the counter"},
    // opbench's division, branch and chase loops, each with one fault
    {"DivIntact", &INT_DIV, "op_int_div", {}, ""},
    {"DivTurnedIntoAMultiply", &INT_DIV, "op_int_div", {"idiv %edi", {"imul %edi,%eax"}}, "7 of the operation in the loop, not 8"},
    {"A64RemIntact", &I64_REM_A64, "op_i64_rem", {}, "", "AArch64"},
    {"A64RemTurnedIntoAMultiply", &I64_REM_A64, "op_i64_rem", {"sdiv x8,x28,x5", {"mul x8,x28,x5"}}, "nor the counter: mul", "AArch64"},
    {"BranchIntact", &BRANCH_ON_DATA, "op_branch_random", {}, ""},
    {"BranchTurnedIntoACmov", &BRANCH_ON_DATA, "op_branch_random", {"je ^S3", {"cmovne %rdx,%rbx"}}, "an add of 1 nor the counter: cmovne"},
    {"BranchIndexNeverSteps", &BRANCH_ON_DATA, "op_branch_random", {"add $0x1,%rdi", {}}, "the index into the data, %rdi, is not stepped by one"},
    {"BranchIndexNeverWraps", &BRANCH_ON_DATA, "op_branch_random", {"and %rax,%rdi", {}}, "no wrap of the index into the data"},
    {"BranchLoadWithoutTheIndex", &BRANCH_ON_DATA, "op_branch_random", {"movzbl (%r12,%rdi,1),%ecx", {"movzbl (%r12),%ecx"}}, "the data's load does not read at the index %rdi"},
    {"BranchOnOneBitTwice", &BRANCH_ON_DATA, "op_branch_random", {"test $0x2,%ecx", {"test $0x1,%ecx"}}, "a second branch on bit 0 of the data"},
    {"BranchOnTwoBits", &BRANCH_ON_DATA, "op_branch_random", {"test $0x2,%ecx", {"test $0x3,%ecx"}}, "a test of more than one bit"},
    {"BranchOverMoreThanItsAdd", &BRANCH_ON_DATA, "op_branch_random", {"je ^S3", {"je ^S4"}}, "does not jump over just the add of 1 after it: je"},
    // the loaded form: a load off the index; the eight loads merged into
    // one (the register form's loop judged as the loaded kernel); the
    // loaded loop judged as the register kernel; a ninth load
    {"BranchLoadedIntact", &BRANCH_LOADED, "op_branch_random_loaded", {}, ""},
    {"BranchLoadedOffTheIndex", &BRANCH_LOADED, "op_branch_random_loaded", {"movzbl (%r12,%rdi,1),%ecx", {"movzbl (%r12),%ecx"}}, "the data's load does not read at the index %rdi: movzbl (%r12),%ecx"},
    {"BranchLoadedInTheRegisterForm", &BRANCH_ON_DATA, "op_branch_random_loaded", {"<op_branch_random(unsigned long)>", {"<op_branch_random_loaded(unsigned long)>"}}, "a branch on a byte no load since the branch before it read"},
    {"BranchRegisterFormLoadingPerStep", &BRANCH_LOADED, "op_branch_random", {"<op_branch_random_loaded(unsigned long)>", {"<op_branch_random(unsigned long)>"}}, "a memory operand besides the data's load"},
    {"BranchLoadedNinthLoad", &BRANCH_LOADED, "op_branch_random_loaded", {"add $0x1,%rdi", {"movzbl (%r12,%rdi,1),%edx", "add $0x1,%rdi"}}, "a memory operand besides the steps' eight loads of the data"},
    {"ChaseIntact", &CHASE, "op_chase", {}, ""},
    // one side of the core-to-core ping-pong: its spin, one atomic
    // compare-and-swap of the line, nothing else
    {"PingpongIntact", &PINGPONG, "op_pingpong", {}, ""},
    // llvm-objdump lists the prefix as a line of its own
    {"PingpongLockOnItsOwnLine", &PINGPONG, "op_pingpong", {"lock cmpxchg %rcx,(%rdx)", {"lock", "cmpxchgq %rcx,(%rdx)"}}, ""},
    {"PingpongLockOfAnotherInstruction", &PINGPONG, "op_pingpong", {"lock cmpxchg %rcx,(%rdx)", {"cmpxchgq %rcx,(%rdx)", "lock", "add $0x2,%rbx"}}, "a compare-and-swap without its lock prefix"},
    {"PingpongWithoutItsLock", &PINGPONG, "op_pingpong", {"lock cmpxchg %rcx,(%rdx)", {"cmpxchg %rcx,(%rdx)"}}, "a compare-and-swap without its lock prefix, which no other core waits for: cmpxchg"},
    {"PingpongStoreForTheSwap", &PINGPONG, "op_pingpong", {"lock cmpxchg %rcx,(%rdx)", {"mov %rcx,(%rdx)"}}, "0 compare-and-swaps of the line in the loop, not 1"},
    {"PingpongTwoSwaps", &PINGPONG, "op_pingpong", {"add $0x2,%rbx", {"lock cmpxchg %rcx,(%rdx)", "add $0x2,%rbx"}}, "2 compare-and-swaps of the line in the loop, not 1"},
    {"PingpongWithoutItsSpin", &PINGPONG, "op_pingpong", {"mov (%rdx),%rax", {"mov %rbx,%rax"}}, "no load of the line to spin on"},
    {"PingpongSwapOfAnotherLine", &PINGPONG, "op_pingpong", {"lock cmpxchg %rcx,(%rdx)", {"lock cmpxchg %rcx,(%rsi)"}}, "a memory access of another address than the line's (rdx): lock"},
    {"PingpongSecondAccess", &PINGPONG, "op_pingpong", {"add $0x2,%rbx", {"mov %rbx,0x8(%rsp)", "add $0x2,%rbx"}}, "neither a load of the line nor its compare-and-swap: mov"},
    {"PingpongPause", &PINGPONG, "op_pingpong", {"jne ^L", {"pause", "jne ^L"}}, "neither the spin, the compare-and-swap, the value's step nor the counter: pause"},
    {"PingpongCall", &PINGPONG, "op_pingpong", {"add $0x2,%rbx", {"call 5030 <exp@plt>", "add $0x2,%rbx"}}, "a call in the loop"},
    {"A64PingpongLseIntact", &PINGPONG_LSE, "op_pingpong", {}, "", "AArch64"},
    {"A64PingpongLseStoreForTheSwap", &PINGPONG_LSE, "op_pingpong", {"casal x3,x4,[x0]", {"str x4,[x0]"}}, "0 compare-and-swaps of the line in the loop, not 1", "AArch64"},
    {"A64PingpongExclusiveIntact", &PINGPONG_EXCLUSIVE, "op_pingpong", {}, "", "AArch64"},
    {"A64PingpongExclusiveLoadAlone", &PINGPONG_EXCLUSIVE, "op_pingpong", {"stlxr w5,x4,[x0]", {"str x4,[x0]"}}, "an exclusive load without its store", "AArch64"},
    {"ChaseOfIndependentAddresses", &CHASE, "op_chase", {"mov (%rbx),%rbx", {"mov %rbp,%rax", "shl $0x6,%rax", "mov (%r12,%rax,1),%rbx"}}, "whose address is not the previous load's result: mov"},
    // math errno: the branches to the error path named as what they are,
    // the rest of the loop judged without them
    {"SqrtErrnoBranches", &SQRT_ERRNO, "op_dbl_sqrt", {}, "an errno branch, to the library's error path (a call of sqrt"},
    {"A64SqrtErrnoBranches", &SQRT_ERRNO_A64, "op_dbl_sqrt", {}, "an errno branch, to the library's error path (a call of sqrt", "AArch64"},
    {"A64SqrtErrnoBranchesAndAStore", &SQRT_ERRNO_A64, "op_dbl_sqrt", {"fsqrt d0,d0", {"fsqrt d0,d0", "str d0,[sp,#16]"}}, "a memory operand in a loop of square-root instructions", "AArch64"},
    {"SqrtErrnoBranchesAndAnLfence", &SQRT_ERRNO, "op_dbl_sqrt", {"sqrtsd %xmm0,%xmm1", {"sqrtsd %xmm0,%xmm1", "lfence"}}, "neither a square root, a register copy, a zeroing nor the counter: lfence"},
    // g++ -mindirect-branch=thunk-inline -fno-plt: the clock() call through
    // a retpoline inlined into the kernel
    {"InlineRetpoline", &INT_ADD, "op_int_add",
     {"call 5000 <clock@plt>", {"mov 0x2000(%rip),%r12", "jmp ^R2", "R1:", "call ^R3", "R4:", "pause", "lfence",
                                "jmp ^R4", "R3:", "mov %r12,(%rsp)", "ret", "R2:", "call ^R1"}},
     "a call through an inline retpoline (-mindirect-branch=thunk-inline)"},
    // x = x + k: each statement into the register it reads, or it is no
    // chain, and a loop of independent adds times their throughput
    {"A64IntIncIntact", &INT_INC_A64, "op_int_inc", {}, "", "AArch64"},
    {"A64IntIncIntoAnotherRegister", &INT_INC_A64, "op_int_inc", {"add w0,w0,#0x1", {"add w1,w0,#0x1"}}, "7 of the operation in the loop", "AArch64"},
    {"A64FltIncIntact", &FLT_INC_A64, "op_flt_inc", {}, "", "AArch64"},
    {"A64FltIncIntoAnotherRegister", &FLT_INC_A64, "op_flt_inc", {"fadd s0,s0,s8", {"fadd s1,s0,s8"}}, "7 of the operation in the loop", "AArch64"},
    {"A64DblIncIntact", &DBL_INC_A64, "op_dbl_inc", {}, "", "AArch64"},
    {"A64DblIncIntoAnotherRegister", &DBL_INC_A64, "op_dbl_inc", {"fadd d0,d0,d8", {"fadd d1,d0,d8"}}, "7 of the operation in the loop", "AArch64"},
    {"AvxFltIncIntoAnotherRegister", &FLT_INC_AVX, "op_flt_inc", {"vaddss %xmm8,%xmm0,%xmm0", {"vaddss %xmm8,%xmm0,%xmm1"}}, "7 of the operation in the loop", "x86-64", "avx"},
    {"AvxDblIncIntact", &DBL_INC_AVX, "op_dbl_inc", {}, "", "x86-64", "avx"},
    {"AvxDblIncIntoAnotherRegister", &DBL_INC_AVX, "op_dbl_inc", {"vaddsd %xmm8,%xmm0,%xmm0", {"vaddsd %xmm8,%xmm0,%xmm1"}}, "7 of the operation in the loop", "x86-64", "avx"},
    // eight and no more of the branches, the loads and the square roots
    {"NineBranches", &BRANCH_ON_DATA, "op_branch_random", {"add $0x1,%r13", {"test $0x100,%ecx", "je ^S8", "add $0x1,%rbx", "S8:", "add $0x1,%r13"}}, "9 conditional branches on the data in the loop, not 8"},
    {"NineChaseLoads", &CHASE, "op_chase", {"add $0x1,%rbp", {"mov (%rbx),%rbx", "add $0x1,%rbp"}}, "9 loads of the chain in the loop, not 8"},
    {"NineSquareRoots", &SQRT_INLINE, "op_dbl_sqrt", {"add $0x1,%rbp", {"movapd %xmm8,%xmm0", "sqrtsd %xmm0,%xmm1", "add $0x1,%rbp"}}, "9 square-root instructions in the loop, not 8"},
    // eight loads from one address: their throughput, not a chain's latency
    {"ChaseOfLoadsThatDoNotChain", &CHASE, "op_chase", {"mov (%rbx),%rbx", {"mov (%rbx),%rax"}, true}, "a memory access whose address is not the previous load's result: mov"},
    // the counter's compare, and of the counter's own register
    {"NopWithoutACompare", &NOP_LOOP, "op_nop", {"cmp %rbp,%rbx", {"test %rbx,%rbx"}, true}, "not the counter: add 1, compare, branch"},
    {"NopCompareOfAnotherRegister", &NOP_LOOP, "op_nop", {"add $0x1,%rbx", {"add $0x1,%rcx"}}, "the compare does not test the counter %rcx"},
    {"ArithCompareOfAnotherRegister", &INT_ADD, "op_int_add", {"add $0x1,%r10", {"add $0x1,%r11"}}, "the compare does not test the counter %r11"},
    // x1 is no part of x10
    {"A64CompareOfAnotherRegister", &INT_ADD_A64, "op_int_add", {"add x9,x9,#0x1", {"add x1,x1,#0x1"}}, "the compare does not test the counter x1", "AArch64"},
    // x87 loads and stores alone, no x87 arithmetic, within the saves' bound
    {"X87DataMovementAlone", &LOG, "op_dbl_log", {"movsd 0x10(%rsp),%xmm0", {"fldl 0x10(%rsp)", "fstpl 0x18(%rsp)"}}, "an x87 floating-point instruction: fldl"},
    // The latency kernels: one chain, each operation reading the one
    // before; the throughput kernels: no operation reading another's.
    {"LatencyChainIntact", &LAT_INT_DIV, "lat_int_div", {}, ""},
    {"LatencyChainBroken", &LAT_INT_DIV, "lat_int_div", {"idiv %ecx", {"idiv %r9d"}}, "the latency chain is broken: operation 2 does not read the result of the one before it: idiv"},
    // the chain's values through a register that the next division's sign
    // then overwrites
    {"LatencyChainThroughAClobberedRegister", &LAT_INT_DIV, "lat_int_div", {"mov %eax,%ecx", {"mov %eax,%edx"}}, "the latency chain is broken: operation 2"},
    {"AvxLatencyChainIntact", &LAT_FLT_ADD_AVX, "lat_flt_add", {}, "", "x86-64", "avx"},
    {"AvxLatencyChainBroken", &LAT_FLT_ADD_AVX, "lat_flt_add", {"vaddss %xmm8,%xmm0,%xmm1", {"vaddss %xmm8,%xmm2,%xmm1"}}, "the latency chain is broken: operation 2", "x86-64", "avx"},
    {"ThroughputIntact", &TPUT_DBL_DIV_SSE, "tput_dbl_div", {}, "", "x86-64", "sse"},
    {"ThroughputOperationsDependent", &TPUT_DBL_DIV_SSE, "tput_dbl_div", {"movapd %xmm0,%xmm2", {"movapd %xmm1,%xmm2"}}, "operation 2 reads the result of operation 1, in a throughput loop", "x86-64", "sse"},
    {"ThroughputAccumulatorsIntact", &TPUT_DBL_ADD_ACCUMULATORS, "tput_dbl_add", {}, "", "AArch64"},
    {"ThroughputAccumulatorsCrossed", &TPUT_DBL_ADD_ACCUMULATORS, "tput_dbl_add", {"fadd d3,d3,d31", {"fadd d3,d2,d31"}}, "operation 4 reads the result of operation 3", "AArch64"},
    // eight per iteration, as the rows have, is not a throughput kernel's 24
    {"ThroughputEightNotTwentyFour", &TPUT_DBL_DIV_SSE_EIGHT, "tput_dbl_div", {}, "8 of the operation in the loop, not 24", "x86-64", "sse"},
    {"A64LatencyChainIntact", &LAT_FLT_MUL_A64, "lat_flt_mul", {}, "", "AArch64"},
    {"A64LatencyChainBroken", &LAT_FLT_MUL_A64, "lat_flt_mul", {"fmul s1,s0,s8", {"fmul s1,s8,s8"}}, "the latency chain is broken: operation 2", "AArch64"},
    {"A64ThroughputIntact", &TPUT_I64_REM_A64, "tput_i64_rem", {}, "", "AArch64"},
    {"A64ThroughputOperationsDependent", &TPUT_I64_REM_A64, "tput_i64_rem", {"sdiv x1,x27,x8", {"sdiv x1,x27,x0"}}, "operation 2 reads the result of operation 1", "AArch64"},
    // opbench's atomic rows: the row's own read-modify-write, eight of them
    // at one address; the lock dropped, or the plain row's add made atomic,
    // is named as the access it becomes
    {"AtomicAddIntact", &ATOMIC_ADD, "op_atomic_add", {}, ""},
    {"AtomicCasIntact", &ATOMIC_CAS, "op_atomic_cas", {}, ""},
    // the large code model keeps the word's address in rbp: a displacement of 0
    {"AtomicCasAtRbp", &ATOMIC_CAS, "op_atomic_cas", {"lock cmpxchg %rdx,(%rbx)", {"lock cmpxchg %rdx,0x0(%rbx)"}, true}, ""},
    {"PlainAddIntact", &PLAIN_ADD, "op_plain_add", {}, ""},
    // llvm-objdump prints the prefix on a line of its own, the size after the mnemonic
    {"AtomicAddPrefixOnItsOwnLine", &ATOMIC_ADD, "op_atomic_add", {"lock xadd %rax,(%rbx)", {"lock", "xaddq %rax,(%rbx)"}, true}, ""},
    {"CasPrefixOnItsOwnLineDropped", &ATOMIC_CAS, "op_atomic_cas", {"lock cmpxchg %rdx,(%rbx)", {"cmpxchgq %rdx,(%rbx)"}}, "7 of the row's operation in the loop, not 8"},
    {"CasWithoutItsLock", &ATOMIC_CAS, "op_atomic_cas", {"lock cmpxchg %rdx,(%rbx)", {"cmpxchg %rdx,(%rbx)"}, true}, "a load or store that is not the row's operation (an atomic one made plain?): cmpxchg"},
    {"CasWithOneLockDropped", &ATOMIC_CAS, "op_atomic_cas", {"lock cmpxchg %rdx,(%rbx)", {"cmpxchg %rdx,(%rbx)"}}, "7 of the row's operation in the loop, not 8"},
    {"AtomicAddsTurnedIntoPlainAdds", &ATOMIC_ADD, "op_atomic_add", {"lock xadd %rax,(%rbx)", {"add %rax,(%rbx)"}, true}, "a load or store that is not the row's operation (an atomic one made plain?): add"},
    {"AtomicAddsWithoutTheirLock", &ATOMIC_ADD, "op_atomic_add", {"lock xadd %rax,(%rbx)", {"xadd %rax,(%rbx)"}, true}, "0 of the row's operation in the loop, not 8"},
    {"PlainAddMadeAtomic", &PLAIN_ADD, "op_plain_add", {"mov %rdx,(%rbx)", {"lock xadd %rdx,(%rbx)"}}, "an atomic operation that is not the row's own: lock"},
    {"AtomicAddOnASecondWord", &ATOMIC_ADD, "op_atomic_add", {"lock xadd %rax,(%rbx)", {"lock xadd %rax,(%rcx)"}}, "a read-modify-write at %rcx, not at the loop's one address %rbx"},
    {"AtomicAddAddressStepped", &ATOMIC_ADD, "op_atomic_add", {"add $0x1,%rbp", {"add $0x8,%rbx", "add $0x1,%rbp"}}, "the address register rbx is written in the loop"},
    {"AtomicAddBesideALoad", &ATOMIC_ADD, "op_atomic_add", {"add $0x1,%rbp", {"mov 0x8(%rbx),%rcx", "add $0x1,%rbp"}}, "a load or store that is not the row's operation (an atomic one made plain?): mov"},
    {"AtomicAddBesideAnXchg", &ATOMIC_ADD, "op_atomic_add", {"add $0x1,%rbp", {"xchg %rcx,(%rbx)", "add $0x1,%rbp"}}, "an atomic operation that is not the row's own: xchg"},
    {"AtomicAddFenced", &ATOMIC_ADD, "op_atomic_add", {"add $0x1,%rbp", {"mfence", "add $0x1,%rbp"}}, "neither the row's operation, register arithmetic, a compare nor the counter: mfence"},
    {"A64AtomicAddExclusiveIntact", &ATOMIC_ADD_EXCLUSIVE_A64, "op_atomic_add", {}, "", "AArch64"},
    {"A64CasLseIntact", &ATOMIC_CAS_LSE_A64, "op_atomic_cas", {}, "", "AArch64"},
    {"A64PlainAddIntact", &PLAIN_ADD_A64, "op_plain_add", {}, "", "AArch64"},
    {"A64ExclusivePairMadePlain", &ATOMIC_ADD_EXCLUSIVE_A64, "op_atomic_add", {"stlxr w4,x3,[x0]", {"str x3,[x0]"}, true}, "a load or store that is not the row's operation (an atomic one made plain?): str", "AArch64"},
    // relaxed ordering is another operation than the row's sequentially consistent one
    {"A64CasRelaxed", &ATOMIC_CAS_LSE_A64, "op_atomic_cas", {"casal x1,x2,[x0]", {"cas x1,x2,[x0]"}}, "an atomic operation that is not the row's own: cas", "AArch64"},
    // opbench's call loops: the calls of the row's function and nothing
    // that would time something else in their place
    {"SyscallIntact", &SYSCALL, "op_sys_getppid", {}, ""},
    {"SyscallSaveInTheFrame", &SYSCALL, "op_sys_getppid", {"call 5090 <syscall@plt>", {"call 5090 <syscall@plt>", "mov %rax,0x8(%rsp)"}}, ""},
    {"SyscallBecameAVdsoCall", &SYSCALL, "op_sys_getppid", {"call 5090 <syscall@plt>", {"call 50a0 <__vdso_getcpu>"}, true}, "no call of syscall in the loop: the build inlined it away or replaced it"},
    {"SyscallOneBecameAVdsoCall", &SYSCALL, "op_sys_getppid", {"call 5090 <syscall@plt>", {"call 50a0 <__vdso_getcpu>"}}, "<__vdso_getcpu>   (reaches __vdso_getcpu)"},
    {"SyscallThroughAPointer", &SYSCALL, "op_sys_getppid", {"call 5090 <syscall@plt>", {"call *0x2000(%rip)"}}, "*0x2000(%rip)   (reaches an unknown target)"},
    {"SyscallInlined", &SYSCALL, "op_sys_getppid", {"call 5090 <syscall@plt>", {"mov $0x6e,%eax", "syscall"}, true}, "neither a call of syscall, an argument's move, a save or restore, a test of a result nor the counter: syscall"},
    {"SyscallStoreOutsideTheFrame", &SYSCALL, "op_sys_getppid", {"call 5090 <syscall@plt>", {"call 5090 <syscall@plt>", "mov %rax,0x2000(%rip)"}}, "a memory operand outside the stack frame: mov"},
    {"SyscallSeventhOfEight", &SYSCALL, "op_sys_getppid", {"call 5090 <syscall@plt>", {}}, "7 calls of syscall in the loop, not 8"},
    {"A64SyscallIntact", &SYSCALL_A64, "op_sys_getppid", {}, "", "AArch64"},
    {"A64SyscallStoreOutsideTheFrame", &SYSCALL_A64, "op_sys_getppid", {"bl 5090 <syscall@plt>", {"bl 5090 <syscall@plt>", "str x0,[x22]"}}, "a memory operand outside the stack frame: str", "AArch64"},
    // on Windows, named through the import table; a call of kernel32's
    // GetCurrentProcessId (which reads the process's own memory) in its place
    {"WinSyscallIntact", &NT_SYSCALL, "op_sys_nttestalert", {}, ""},
    {"WinSyscallBecameAUserSpaceAnswer", &NT_SYSCALL, "op_sys_nttestalert", {"call 5200 <.text+0x4200>", {"call 5210 <.text+0x4210>"}, true}, "no call of NtTestAlert in the loop: the build inlined it away or replaced it"},
    {"WinSyscallOneBecameAUserSpaceAnswer", &NT_SYSCALL, "op_sys_nttestalert", {"call 5200 <.text+0x4200>", {"call 5210 <.text+0x4210>"}}, "(reaches GetCurrentProcessId)"},
    {"ForkIntact", &FORK, "op_fork", {}, ""},
    {"ForkWaitedTwice", &FORK, "op_fork", {"call 50d0 <waitpid@plt>", {"call 50d0 <waitpid@plt>", "call 50d0 <waitpid@plt>"}}, "9 calls of waitpid in the loop, more than the 8 of fork"},
    // the large code model's calls: the clock's address followed along
    // every path that reaches its call, and a callee's through the frame
    {"ForkLargeCodeModel", &FORK_LARGE, "op_fork", {}, ""},
    {"ForkLargeCodeModelClockOfAnotherFunction", &FORK_LARGE, "op_fork", {"movabs $0xffffffffffffc0b0,%r13", {"movabs $0xffffffffffffc0c0,%r13"}}, "no clock() call"},
    // a path to the second call on which r13 is the caller's
    {"ForkLargeCodeModelClockUnsetOnAPath", &FORK_LARGE, "op_fork", {"movabs $0xffffffffffffc0b0,%r13", {"test %rdi,%rdi", "je ^D", "movabs $0xffffffffffffc0b0,%r13"}}, "no second clock() call after the first"},
    {"MallocLargeCodeModel", &MALLOC_LARGE, "op_malloc_large", {}, ""},
    {"MallocLargeCodeModelFrameSlotOfAnotherFunction", &MALLOC_LARGE, "op_malloc_large", {"movabs $0x110,%rax", {"movabs $0x118,%rax"}}, "16 calls of free in the loop, more than the 8 of malloc"},
    // a store beside the slot leaves it as it is; one over it (of 16 bytes
    // from the slot, of the slot's 8 from another register), or the slot's
    // address handed out, makes what the loop calls unknown
    {"MallocLargeCodeModelStoreBesideTheSlot", &MALLOC_LARGE, "op_malloc_large", {"mov %rax,%rbp", {"mov %rax,%rbp", "movsd %xmm0,0x8(%rsp)"}}, ""},
    {"MallocLargeCodeModelWideStoreOverTheSlot", &MALLOC_LARGE, "op_malloc_large", {"mov %rax,%rbp", {"mov %rax,%rbp", "movaps %xmm0,0x10(%rsp)"}}, "a call that is not malloc or memset or free: call   *0x10(%rsp)   (reaches an unknown target)"},
    {"MallocLargeCodeModelFrameSlotOverwritten", &MALLOC_LARGE, "op_malloc_large", {"mov %rax,%rbp", {"mov %rax,%rbp", "mov %rbp,0x10(%rsp)"}}, "a call that is not malloc or memset or free: call   *0x10(%rsp)   (reaches an unknown target)"},
    {"MallocLargeCodeModelFrameSlotHandedOut", &MALLOC_LARGE, "op_malloc_large", {"xor %ebx,%ebx", {"lea 0x10(%rsp),%rsi", "xor %ebx,%ebx"}}, "a call that is not malloc or memset or free: call   *0x10(%rsp)   (reaches an unknown target)"},
    // the page faults: a page each, fresh ones in every pass
    {"TouchIntact", &PAGE_TOUCH, "op_page_fault", {}, ""},
    {"TouchOnePageTwice", &PAGE_TOUCH, "op_page_fault", {"mov %bpl,-0x3000(%rbx)", {"mov %bpl,-0x2000(%rbx)"}}, "a second touch of -0x2000(%rbx), a page already in"},
    {"TouchTheSamePagesInEveryPass", &PAGE_TOUCH, "op_page_fault", {"add $0x8000,%rbx", {}}, "no step of the address to fresh pages"},
    {"TouchSeventhOfEight", &PAGE_TOUCH, "op_page_fault", {"mov %bpl,-0x3000(%rbx)", {}}, "7 touches of a page in the loop, not 8"},
    {"A64TouchIntact", &PAGE_TOUCH_A64, "op_page_fault", {}, "", "AArch64"},
    // the register of page 6 not made again: page 1 touched twice
    {"A64TouchOnePageTwice", &PAGE_TOUCH_A64, "op_page_fault", {"add x2,x19,#0x6,lsl #12", {}}, "a second touch of [x2], a page already in", "AArch64"},
    {"A64TouchTheSamePagesInEveryPass", &PAGE_TOUCH_A64, "op_page_fault", {"add x19,x19,#0x8,lsl #12", {}}, "no step of the address to fresh pages", "AArch64"},
    // half a page a pass: fresh addresses, but on the pages of the pass before
    {"TouchStepOfHalfAPage", &PAGE_TOUCH, "op_page_fault", {"add $0x8000,%rbx", {"add $0x800,%rbx"}}, "the address moves on by 2048 bytes a pass, within the 26624 bytes its touches span"},
    // a second pointer moved on beside the first may point at its pages
    {"TouchOffTwoPointers", &PAGE_TOUCH, "op_page_fault", {"mov %bpl,-0x1000(%rbx)", {"mov %bpl,-0x1000(%r13)", "add $0x8000,%r13"}}, "touches at addresses made from different registers"},
    {"A64TouchStepOfHalfThePass", &PAGE_TOUCH_A64, "op_page_fault", {"add x19,x19,#0x8,lsl #12", {"add x19,x19,#0x4,lsl #12"}}, "the address moves on by 16384 bytes a pass, within the 28672 bytes its touches span", "AArch64"},
    // AArch64's g++ steps the huge pages' 16 MiB by a register set before the loop
    {"A64TouchStepByARegisterSetBefore", &PAGE_TOUCH_A64, "op_page_fault", {"add x19,x19,#0x8,lsl #12", {"add x19,x19,x6"}}, "", "AArch64"},
    {"A64TouchStepByARegisterTheLoopMoves", &PAGE_TOUCH_A64, "op_page_fault", {"add x19,x19,#0x8,lsl #12", {"add x19,x19,x6", "add x6,x6,#0x1,lsl #12"}}, "a touch whose address moves by an amount the loop does not show", "AArch64"},
    {"HugeUnrolledIntact", &HUGE_TOUCH_UNROLLED, "op_huge_fault", {}, ""},
    // the third copy's register made without the step: it touches the second's pages
    {"HugeUnrolledCopyStandsStill", &HUGE_TOUCH_UNROLLED, "op_huge_fault", {"lea 0x1000000(%rax),%rdx", {"mov %rax,%rdx"}}, "a second touch of (%rdx), a page already in"},
    // the last copy takes %r15 back to where the pass began
    {"HugeUnrolledBackToTheFirstPages", &HUGE_TOUCH_UNROLLED, "op_huge_fault", {"lea 0x1000000(%rcx),%r15", {"lea -0x3000000(%rcx),%r15"}}, "no step of the address to fresh pages"},
    // an address the check does not follow is no proof of fresh pages
    {"HugeUnrolledAddressSetToAConstant", &HUGE_TOUCH_UNROLLED, "op_huge_fault", {"lea 0x1000000(%r15),%rax", {"mov $0x1000000,%eax"}}, "a touch at an address the check cannot follow through the loop"},
    {"TouchWithACall", &PAGE_TOUCH, "op_page_fault", {"mov %bpl,-0x3000(%rbx)", {"mov %bpl,-0x3000(%rbx)", "call 5090 <syscall@plt>"}}, "a call in the loop: call"},
    {"SqrtInstructionsCounterComparedTwice", &SQRT_INLINE, "op_dbl_sqrt", {"L:", {"L:", "cmp %rbx,%rbp", "je ^E"}}, "a second compare of the counter"},
    // opbench's bandwidth loops: every width intact, and each fault the
    // judgement names; every loop of the timed region judged, not only the
    // first
    {"ReadAvxIntact", &READ_AVX, "op_stream_read", {}, ""},
    {"ReadSseIntact", &READ_SSE, "op_stream_read", {}, ""},
    {"ReadAvx512Intact", &READ_AVX512, "op_stream_read", {}, ""},
    {"ReadEveryWidthIntact", &READ_EVERY_WIDTH, "op_stream_read", {}, ""},
    {"ReadFaultInItsLastLoop", &READ_EVERY_WIDTH, "op_stream_read", {"xorps 0x30(%r12,%rsi,1),%xmm3", {"xorps 0x30(%r12,%rsi,1),%xmm3", "mov 0x8(%r13),%rdx"}}, "a memory operand besides the loads of whole vector registers: mov"},
    {"ReadWithASecondMemoryOperand", &READ_AVX, "op_stream_read", {"vxorps 0x20(%r12,%rsi,1),%ymm1,%ymm1", {"vxorps 0x20(%r13),%ymm1,%ymm1"}}, "a load at another address than r12,rsi,1: vxorps"},
    {"ReadWithAScalarLoad", &READ_AVX, "op_stream_read", {"add $0x100,%rsi", {"add 0x10(%rsp),%rdx", "add $0x100,%rsi"}}, "a memory operand besides the loads of whole vector registers: add"},
    {"ReadSevenLoads", &READ_AVX, "op_stream_read", {"vxorps 0xe0(%r12,%rsi,1),%ymm7,%ymm7", {}}, "7 loads of whole vector registers in the loop, not 8"},
    {"ReadOffsetsWithAGap", &READ_AVX, "op_stream_read", {"vxorps 0xe0(%r12,%rsi,1),%ymm7,%ymm7", {"vxorps 0x100(%r12,%rsi,1),%ymm7,%ymm7"}}, "the loads are not at consecutive offsets of 32 bytes: 0, 32, 64, 96, 128, 160, 192, 256"},
    {"ReadOfTwoWidths", &READ_AVX, "op_stream_read", {"vxorps 0xe0(%r12,%rsi,1),%ymm7,%ymm7", {"xorps 0xe0(%r12,%rsi,1),%xmm7"}}, "a load of 16 bytes beside those of 32"},
    {"ReadStepOfOneVector", &READ_AVX, "op_stream_read", {"add $0x100,%rsi", {"add $0x20,%rsi"}}, "the index rsi is not stepped once by 256 bytes"},
    {"ReadIndexNeverWraps", &READ_AVX, "op_stream_read", {"and %rbp,%rsi", {}}, "no wrap of the index into the working set"},
    {"ReadWithAStore", &READ_AVX, "op_stream_read", {"add $0x100,%rsi", {"vmovaps %ymm0,0x20(%r12,%rsi,1)", "add $0x100,%rsi"}}, "a store in the read loop: vmovaps"},
    {"ReadWithAnLfence", &READ_AVX, "op_stream_read", {"add $0x100,%rsi", {"lfence", "add $0x100,%rsi"}}, "neither one of the loads, the index's step nor the counter: lfence"},
    {"ReadOffAnotherIndex", &READ_AVX, "op_stream_read", {"and %rbp,%rsi", {"and %rbp,%rdi"}}, "the index rdi is not stepped once"},
    {"WriteAvxIntact", &WRITE_AVX, "op_stream_write", {}, ""},
    {"WriteEveryWidthIntact", &WRITE_EVERY_WIDTH, "op_stream_write", {}, ""},
    {"WriteOfScalars", &WRITE_AVX, "op_stream_write", {"vmovaps %ymm0,0x20(%r12,%rsi,1)", {"mov %rax,0x20(%r12,%rsi,1)"}}, "a store that is not of a whole vector register (a scalar's?) or another memory access: mov"},
    {"WriteWithALoad", &WRITE_AVX, "op_stream_write", {"add $0x100,%rsi", {"vmovaps 0x20(%r13),%ymm1", "add $0x100,%rsi"}}, "a load in the write loop: vmovaps"},
    // a write loop judged as the read one: its stores are no loads
    {"WriteJudgedAsRead", &WRITE_AVX, "op_stream_read", {"<op_stream_write(unsigned long)>", {"<op_stream_read(unsigned long)>"}}, "a store in the read loop"},
    {"A64ReadIntact", &READ_A64, "op_stream_read", {}, "", "AArch64"},
    {"A64WriteIntact", &WRITE_A64, "op_stream_write", {}, "", "AArch64"},
    {"A64ReadAddressOffTheIndex", &READ_A64, "op_stream_read", {"add x9,x0,x1", {"add x9,x0,x5"}}, "the loads are not at the index x1", "AArch64"},
    {"A64ReadWithAScalarLoad", &READ_A64, "op_stream_read", {"add x1,x1,#0x80", {"ldr x6,[x9,#0x80]", "add x1,x1,#0x80"}}, "a memory operand besides the loads of whole vector registers: ldr", "AArch64"},
    {"A64WriteOfScalars", &WRITE_A64, "op_stream_write", {"str q0,[x9,#0x10]", {"str x5,[x9,#0x10]"}}, "a store that is not of a whole vector register", "AArch64"},
    // a fold in the write loop is work the write does not need
    {"A64WriteWithAFold", &WRITE_A64, "op_stream_write", {"add x1,x1,#0x80", {"eor v0.16b,v0.16b,v1.16b", "add x1,x1,#0x80"}}, "neither one of the stores, the index's step nor the counter: eor", "AArch64"},
    {"CopyIntact", &COPY, "op_stream_copy", {}, ""},
    {"CopyOneCallDropped", &COPY, "op_stream_copy", {"call 5060 <memcpy@plt>", {}}, "7 calls of memcpy in the loop, not 8"},
};
// clang-format on

void PrintTo(const KernelRow &row, std::ostream *os)
{
    *os << row.name;
}

class KernelRules : public testing::TestWithParam<KernelRow> {};

TEST_P(KernelRules, JudgeTheFixture)
{
    const KernelRow &row = GetParam();
    std::vector<std::string> code = edited(*row.code, row.edit);
    Binary bin = read(code, row.arch);
    ASSERT_EQ(bin.error, "");
    std::string loop;
    expect_verdict(
        joined(kernel_faults(bin, *facts_of(row.kernel), row.form, row.build, &loop)),
        row.fault, code);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, KernelRules, testing::ValuesIn(KERNEL_ROWS),
                         [](const testing::TestParamInfo<KernelRow> &info) { return std::string(info.param.name); });

// A row of the operation table whose instruction a processor's rules do not
// know is the check's own gap, and says so rather than judging the loop by
// another kernel's instruction.
TEST(KernelRulesGap, ArithmeticKernelWithoutItsPattern)
{
    const KernelFacts fma = {"op_dbl_fma", ARITH, "", 0, false, {}, true, false};
    Binary bin = read(edited(FLT_INC, {"<op_flt_inc(unsigned long)>", {"<op_dbl_fma(unsigned long)>"}}));
    std::string loop;
    std::string faults = joined(kernel_faults(bin, fma, "", {false, false}, &loop));
    EXPECT_NE(faults.find("x86-64 rules have no instruction for op_dbl_fma"), std::string::npos) << faults;
}

// clang-format off
// sum_by_row: the inner loop adds one element read from memory and steps 8
// bytes.
const std::vector<std::string> ROW = {
    "<sum_by_row(double const*, int, int)>", "pxor %xmm0,%xmm0", "O:", "lea (%rdi,%rdx,8),%rax", "L:",
    "addsd (%rax),%xmm0", "add $0x8,%rax", "cmp %rdx,%rax", "jne ^L", "add $0x1,%ecx", "cmp %ecx,%esi",
    "jne ^O", "ret"};

// The element indexed by a sign-extended int counter (movslq).
const std::vector<std::string> ROW_INDEXED = {
    "<sum_by_row(double const*, int, int)>", "pxor %xmm0,%xmm0", "xor %ecx,%ecx", "L:", "movslq %ecx,%rdx",
    "addsd (%rdi,%rdx,8),%xmm0", "add $0x1,%ecx", "cmp %ecx,%esi", "jne ^L", "ret"};

// The next element's address made in a second register (g++ with profile
// feedback): lea 0x8 of the one read, which the next iteration reads.
const std::vector<std::string> ROW_TWO_REGISTERS = {
    "<sum_by_row(double const*, int, int)>", "pxor %xmm0,%xmm0", "L:", "addsd (%rdx),%xmm0", "lea 0x8(%rdx),%rax",
    "addsd (%rax),%xmm0", "lea 0x8(%rax),%rdx", "cmp %rdx,%rcx", "jne ^L", "ret"};

// The index made afresh from the counter in each iteration (g++
// -fno-ivopts): row base + column, sign-extended; column * 1024 + row,
// sign-extended by cltq, for a column walk.
const std::vector<std::string> ROW_LEA_INDEX = {
    "<sum_by_row(double const*, int, int)>", "mov %r9d,%r8d", "xor %eax,%eax", "shl $0xa,%r8d", "L:",
    "lea (%r8,%rax,1),%ecx", "movslq %ecx,%rcx", "addsd (%rdi,%rcx,8),%xmm0", "add $0x1,%eax", "cmp %eax,%edx",
    "jg ^L", "ret"};
const std::vector<std::string> COL_SCALED_INDEX = {
    "<sum_by_row(double const*, int, int)>", "xor %ecx,%ecx", "L:", "mov %ecx,%eax", "shl $0xa,%eax",
    "add %r8d,%eax", "cltq", "addsd (%rdi,%rax,8),%xmm0", "add $0x1,%ecx", "cmp %ecx,%esi", "jg ^L", "ret"};

// The index made by an instruction the analysis does not follow (imul by a
// register): its step cannot be told. A pointer moved by a register that
// holds the stride: neither. A base that steps with an unchanged scaled
// index: 8 bytes a step.
const std::vector<std::string> ROW_IMUL_INDEX = {
    "<sum_by_row(double const*, int, int)>", "xor %ecx,%ecx", "L:", "mov %ecx,%edx", "imul %esi,%edx",
    "movslq %edx,%rax", "addsd (%rdi,%rax,8),%xmm0", "add $0x1,%ecx", "cmp %ecx,%r9d", "jne ^L", "ret"};
const std::vector<std::string> ROW_REGISTER_STRIDE = {
    "<sum_by_row(double const*, int, int)>", "L:", "addsd (%rax),%xmm0", "add %r8,%rax", "cmp %rax,%rdx",
    "jne ^L", "ret"};
const std::vector<std::string> ROW_BASE_STEPS = {
    "<sum_by_row(double const*, int, int)>", "L:", "lea (%rsi,%rdx,8),%rax", "addsd (%rax),%xmm0",
    "add $0x8,%rsi", "cmp %rsi,%rcx", "jne ^L", "ret"};

// g++ -fno-tree-ch: the inner loop not rotated, entered once per row by a
// jump to its test, a second entry beside its head.
const std::vector<std::string> ROW_ENTERED_AT_ITS_TEST = {
    "<sum_by_row(double const*, int, int)>", "xor %r8d,%r8d", "xor %r9d,%r9d", "pxor %xmm0,%xmm0",
    "cmp %esi,%r8d", "jge ^R", "O:", "movslq %r9d,%rax", "lea (%rdi,%rax,8),%rcx", "xor %eax,%eax", "jmp ^T",
    "L:", "addsd (%rcx,%rax,8),%xmm0", "add $0x1,%rax", "T:", "cmp %eax,%edx", "jg ^L", "add $0x1,%r8d",
    "add $0x400,%r9d", "cmp %esi,%r8d", "jl ^O", "R:", "ret"};

// Unrolled with an exit test in each copy.
const std::vector<std::string> ROW_UNROLLED = {
    "<sum_by_row(double const*, int, int)>", "pxor %xmm0,%xmm0", "L:", "addsd (%rax),%xmm0", "add $0x8,%rax",
    "cmp %rdx,%rax", "je ^E", "addsd (%rax),%xmm0", "add $0x8,%rax", "cmp %rdx,%rax", "jne ^L", "E:", "ret"};
// clang-format on

struct SweepRow {
    const char *name;
    const std::vector<std::string> *code;
    long step;
    Edit edit;
    const char *fault;
};

// clang-format off
const SweepRow SWEEP_ROWS[] = {
    {"RowIntact", &ROW, 8, {}, ""},
    {"RowAsAColumn", &ROW, 8192, {}, "steps 8 bytes per element, not 8192"},
    {"WrongStride", &ROW, 8, {"add $0x8,%rax", {"add $0x10,%rax"}}, "steps 16 bytes per element, not 8"},
    {"NegativeImmediate", &ROW, 8, {"add $0x8,%rax", {"sub $0xfffffffffffffff8,%rax"}}, ""},
    {"Packed", &ROW, 8, {"addsd (%rax),%xmm0", {"addpd (%rax),%xmm0"}}, "a packed (vector) operation"},
    {"StoreInTheLoop", &ROW, 8, {"add $0x8,%rax", {"movsd %xmm0,(%rsp)", "add $0x8,%rax"}},
     "a load or store besides the elements"},
    {"CallInTheLoop", &ROW, 8, {"add $0x8,%rax", {"call 5000 <clock@plt>", "add $0x8,%rax"}}, "a call in a loop"},
    {"CallOutsideTheLoops", &ROW, 8, {"ret", {"ret", "call 5060 <__stack_chk_fail@plt>"}}, ""},
    {"IndexedBySignExtension", &ROW_INDEXED, 8, {}, ""},
    {"UnrolledWithExitTests", &ROW_UNROLLED, 8, {}, ""},
    {"EnteredAtItsTest", &ROW_ENTERED_AT_ITS_TEST, 8, {}, ""},
    {"EnteredAtItsTestWrongStride", &ROW_ENTERED_AT_ITS_TEST, 8, {"add $0x1,%rax", {"add $0x2,%rax"}},
     "steps 16 bytes per element, not 8"},
    {"StepThroughASecondRegister", &ROW_TWO_REGISTERS, 8, {}, ""},
    {"IndexFromTheCounter", &ROW_LEA_INDEX, 8, {}, ""},
    {"ColumnIndexScaledFromTheCounter", &COL_SCALED_INDEX, 8192, {}, ""},
    {"IndexByAMultiplyItCannotFollow", &ROW_IMUL_INDEX, 8, {}, "changes by an amount the loop does not show"},
    {"PointerMovedByARegister", &ROW_REGISTER_STRIDE, 8, {}, "changes by an amount the loop does not show"},
    {"BaseStepsUnderAFixedIndex", &ROW_BASE_STEPS, 8, {}, ""},
    {"ColumnIndexScaledWrongly", &COL_SCALED_INDEX, 8192, {"shl $0xa,%eax", {"shl $0x9,%eax"}},
     "steps 4096 bytes per element, not 8192"},
    // a reassociated sum: every other element into a second register
    {"SecondAccumulator", &ROW_UNROLLED, 8, {"addsd (%rax),%xmm0", {"addsd (%rax),%xmm1"}},
     "a second accumulator (%xmm0 beside %xmm1)"},
    {"SweepX87", &ROW, 8, {"addsd (%rax),%xmm0", {"faddl (%rax)"}}, "an x87 floating-point instruction in a loop"},
    {"SweepLfence", &ROW, 8, {"add $0x8,%rax", {"lfence", "add $0x8,%rax"}},
     "neither an element's load or add nor the step: lfence"},
    {"SweepCmov", &ROW, 8, {"add $0x8,%rax", {"cmove %rcx,%rax", "add $0x8,%rax"}},
     "neither an element's load or add nor the step: cmove"},
    {"SweepCounterComparedTwice", &ROW, 8, {"cmp %rdx,%rax", {"cmp %rcx,%rax", "cmp %rdx,%rax"}},
     "a second compare of the counter"},
};
// clang-format on

void PrintTo(const SweepRow &row, std::ostream *os)
{
    *os << row.name;
}

class SweepRules : public testing::TestWithParam<SweepRow> {};

TEST_P(SweepRules, JudgeTheFixture)
{
    const SweepRow &row = GetParam();
    std::vector<std::string> code = edited(*row.code, row.edit);
    Binary bin = read(code);
    ASSERT_EQ(bin.error, "");
    expect_verdict(joined(sweep_faults(bin, "sum_by_row", row.step)), row.fault, code);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, SweepRules, testing::ValuesIn(SWEEP_ROWS),
                         [](const testing::TestParamInfo<SweepRow> &info) { return std::string(info.param.name); });

// A call through -fcf-protection's stub, which starts with endbr64 before
// its jump through the GOT slot: the slot's symbol names the call, the
// stub's own label (an offset into its section) does not.
TEST(CallNames, ThroughAnEndbr64Stub)
{
    Binary bin = read({"<op_dbl_log(unsigned long)>", "call ^S", "ret", "<.plt.sec>", "S:", "endbr64",
                       "jmp *0x2ff0(%rip)", "nop"});
    long call = 0, jump = bin.at(bin.code[call].target) + 1;
    ASSERT_EQ(bin.code[jump].mnemonic, "jmp");
    bin.slot_symbol[bin.code[jump + 1].addr + 0x2ff0] = "log";
    Reach reach = call_reach(bin, *rules_named("x86-64"), call);
    EXPECT_TRUE(reach.functions.count("log")) << testing::PrintToString(reach.names);
}

// The large code model's calls of a function of the program's own, whose
// symbol is its mangled name: g++ makes its address off the GOT's base,
// clang loads it from its GOT slot, which holds it by a RELATIVE
// relocation and no symbol. Either reaches the function there, by the
// listing's name for it; an address inside a function, a slot that holds
// another's or nothing known, does not.
TEST(CallNames, LargeCodeModelOwnFunctions)
{
    const std::vector<std::string> code = {
        "<op_pingpong(unsigned long)>", "lea -0x4(%rip),%rax", "movabs $0x8000,%rbx", "add %rax,%rbx", "SET",
        "call *%r13", "ret", "@50b0", "<thread_clock()>", "nop", "ret"};
    const struct {
        Edit edit;
        const char *reaches;  // a function the call reaches, or "" for none
    } cases[] = {
        {{"SET", {"movabs $0xffffffffffffc0b0,%rax", "lea (%rbx,%rax,1),%r13"}}, "thread_clock"},
        {{"SET", {"movabs $0xffffffffffffc0b4,%rax", "lea (%rbx,%rax,1),%r13"}}, ""},
        {{"SET", {"movabs $0x120,%rax", "mov (%rbx,%rax,1),%r13"}}, "thread_clock"},
        {{"SET", {"movabs $0x108,%rax", "mov (%rbx,%rax,1),%r13"}}, "malloc"},
        {{"SET", {"movabs $0x128,%rax", "mov (%rbx,%rax,1),%r13"}}, ""},
    };
    for (const auto &c : cases) {
        std::vector<std::string> lines = edited(code, c.edit);
        Binary bin = read(lines);
        long call = 5;
        ASSERT_EQ(bin.code[call].mnemonic, "call");
        Reach reach = call_reach(bin, *rules_named("x86-64"), call);
        std::string why = testing::PrintToString(reach.names) + listing_of(lines);
        if (c.reaches[0] == '\0')
            EXPECT_TRUE(reach.functions.empty()) << why;
        else
            EXPECT_TRUE(reach.functions.count(c.reaches)) << why;
        EXPECT_EQ(reach.functions.count("thread_clock"), std::string(c.reaches) == "thread_clock" ? 1u : 0u) << why;
    }
}

// The function that runs a kernel's form (FP_FORM_DISPATCH) reaches both
// forms, the processor's flag choosing between them; one that always takes
// the same form times that form on every processor.
TEST(DispatcherRules, BothFormsReachable)
{
    const std::vector<std::string> code = {"<op_flt_inc(unsigned long)>", "cmpb $0x0,0x3741(%rip)", "je ^S",
                                           "jmp ^A", "S:", "jmp ^B", "<sse::op_flt_inc(unsigned long)>", "B:", "ret",
                                           "<avx::op_flt_inc(unsigned long)>", "A:", "ret"};
    const struct {
        Edit edit;
        const char *fault;
    } cases[] = {
        {{}, ""},
        {{"cmpb $0x0,0x3741(%rip)", {}}, ""},  // the choice made in a caller's flags: still both
        // the large code model's jump through a register whose value the
        // listing does not show: it may be the other form
        {{"jmp ^A", {"mov 0x8(%rdi),%rax", "jmp *%rax"}}, ""},
        {{"jmp ^A", {"jmp ^B"}}, "never runs avx::op_flt_inc, whatever the processor reports"},
        {{"jmp ^B", {"jmp ^A"}}, "never runs sse::op_flt_inc, whatever the processor reports"},
        {{"<op_flt_inc(unsigned long)>", {"<op_flt_inc_table>"}}, "op_flt_inc, which runs the form the processor has, is not in the program"},
    };
    for (const auto &c : cases) {
        std::vector<std::string> lines = edited(code, c.edit);
        expect_verdict(joined(dispatcher_faults(read(lines), "op_flt_inc")), c.fault, lines);
    }
}

// opbench's clock chain: sixteen adds of 1 and the counter.
TEST(ChainRules, SixteenAddsNotFifteen)
{
    std::vector<std::string> chain = cat({
        {"<clock_chain(unsigned long, unsigned int*)>", "call 5000 <clock@plt>", "L:"},
        repeat(16, {"add $0x1,%eax"}),
        {"add $0x1,%rdx", "cmp %rdx,%rbx", "jne ^L", "call 5000 <clock@plt>", "ret"},
    });
    std::string code;
    Binary bin = read(chain);
    EXPECT_EQ(joined(chain_faults(bin, &code)), "");
    bin = read(edited(chain, {"add $0x1,%eax", {"nop"}}));
    EXPECT_NE(joined(chain_faults(bin, &code)).find("15 adds of the chain"), std::string::npos);
    // -fharden-conditional-branches: the counter tested again, to a trap
    bin = read(cat({
        {"<clock_chain(unsigned long, unsigned int*)>", "call 5000 <clock@plt>", "L:"},
        repeat(16, {"add $0x1,%eax"}),
        {"cmp %rdx,%rbx", "je ^E", "add $0x1,%rdx", "cmp %rdx,%rbx", "jne ^L", "E:", "call 5000 <clock@plt>", "ret"},
    }));
    std::string faults = joined(chain_faults(bin, &code));
    EXPECT_NE(faults.find("a second compare of the counter"), std::string::npos) << faults;
    EXPECT_EQ(faults.find("adds of the chain"), std::string::npos) << faults;
}

// What a program carries, by the names in its symbol tables.
TEST(ProgramRules, InstrumentationByItsNames)
{
    const struct {
        const char *name;
        const char *kind;  // "" for none
    } cases[] = {
        {"__asan_init", "AddressSanitizer"},
        {"__tsan_read8", "ThreadSanitizer"},
        {"__lsan_init", "LeakSanitizer"},
        {"__safestack_init", "SafeStack"},
        {"__ubsan_handle_add_overflow", "UndefinedBehaviorSanitizer"},
        {"__sanitizer_cov_trace_pc_guard", "sanitizer coverage"},
        {"__gcov_merge_add", "gcov coverage"},
        {"__llvm_profile_runtime", "profile counters"},
        {"mcount@GLIBC_2.2.5", "profiling (-pg)"},
        {"__fentry__", "profiling"},
        {"__cyg_profile_func_enter", "function tracing"},
        {"set_fast_math", "flushing denormals to zero"},
        {"sqrt@GLIBC_2.2.5", ""},
        {"mcount_like_name", ""},
    };
    for (const auto &c : cases) {
        Binary bin;
        bin.names.insert(c.name);
        std::string faults = joined(instrumentation_faults(bin.names));
        if (c.kind[0] == '\0')
            EXPECT_EQ(faults, "") << c.name;
        else
            EXPECT_NE(faults.find(c.kind), std::string::npos) << c.name << ": " << faults;
    }
}

// opbench's cost rows must be in it where it holds the function that runs
// them; where it does not, a link that drops what nothing calls may drop
// them too. The other programs never hold them.
TEST(ProgramRules, CostRowsWhereOpbenchRunsThem)
{
    const KernelFacts &chase = *facts_of("op_chase");
    Binary runs = read({"<run_costs(Record*, double (*)())>", "ret"}), other = read({"<main>", "ret"});
    EXPECT_FALSE(lacks(runs, "opbench", chase));
    EXPECT_TRUE(lacks(other, "opbench", chase));
    EXPECT_TRUE(lacks(runs, "opcost21", chase));
}

// A system row's kernel on a system without its calls is a stand-in that
// reads no clock and calls none of them: not judged. One that reads a
// clock, or calls its row's function, is, and a call inlined away or a
// clock gone is its fault.
TEST(ProgramRules, SystemRowStandInOnASystemWithoutTheCall)
{
    const KernelFacts &sys = *facts_of("op_sys_getppid"), &touch = *facts_of("op_page_fault");
    Binary stand_in = read({"<op_sys_getppid(unsigned long)>", "mov $0xffffffff,%eax", "ret",
                            "<op_page_fault(unsigned long)>", "mov $0xffffffff,%eax", "ret"});
    EXPECT_TRUE(lacks(stand_in, "", sys));
    EXPECT_TRUE(lacks(stand_in, "", touch));
    Binary timed = read({"<op_sys_getppid(unsigned long)>", "call 5000 <clock@plt>", "L:", "add $0x1,%rbp",
                         "cmp %r12,%rbp", "jne ^L", "call 5000 <clock@plt>", "ret"});
    EXPECT_FALSE(lacks(timed, "", sys));
    std::string loop;
    EXPECT_NE(joined(kernel_faults(timed, sys, "", {false, false}, &loop)).find("no call of syscall"),
              std::string::npos);
    Binary unclocked = read(cat({{"<op_sys_getppid(unsigned long)>", "L:"},
                                 repeat(8, {"mov %rbx,%rdi", "xor %eax,%eax", "call 5090 <syscall@plt>"}),
                                 {"add $0x1,%rbp", "cmp %r12,%rbp", "jne ^L", "ret"}}));
    EXPECT_FALSE(lacks(unclocked, "", sys));
    EXPECT_NE(joined(kernel_faults(unclocked, sys, "", {false, false}, &loop)).find("no clock() call"),
              std::string::npos);
}

// opbench times the sweeps and the clock chain beside its kernels: both are
// judged in it, as the sweeps are in matsweep.
TEST(ProgramRules, OpbenchJudgesItsSweepsAndItsChain)
{
    Binary bin = read(cat({
        edited(ROW, {"addsd (%rax),%xmm0", {"addpd (%rax),%xmm0"}}),
        {"<clock_chain(unsigned long, unsigned int*)>", "call 5000 <clock@plt>", "C:"},
        repeat(15, {"add $0x1,%eax"}),
        {"add $0x1,%rdx", "cmp %rdx,%rbx", "jne ^C", "call 5000 <clock@plt>", "ret"},
    }));
    std::string opbench = joined(binary_faults(bin, "opbench", false));
    std::string matsweep = joined(binary_faults(bin, "matsweep", false));
    EXPECT_NE(opbench.find("sum_by_row: a packed (vector) operation"), std::string::npos) << opbench;
    EXPECT_NE(opbench.find("clock_chain: 15 adds of the chain"), std::string::npos) << opbench;
    EXPECT_NE(matsweep.find("sum_by_row: a packed (vector) operation"), std::string::npos) << matsweep;
}

// A program the check cannot read names why.
TEST(ProgramRules, NoRulesOrNoSymbolsSaySo)
{
    Binary i386;
    i386.machine = "32-bit x86";
    EXPECT_NE(joined(binary_faults(i386, "opcost2", false)).find("rules for x86-64 and AArch64 only"),
              std::string::npos);
    Binary stripped = read(LOG);
    stripped.has_symbols = false;
    EXPECT_NE(joined(binary_faults(stripped, "opcost21", false)).find("no symbol table"), std::string::npos);
}

}  // namespace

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
    bin.machine = "AArch64";
    bin.has_symbols = true;
    read_listing(fixture("sve_fadda_sweep.txt"), *rules_named("AArch64"), &bin);
    ASSERT_EQ(bin.error, "");
    std::vector<std::string> faults = sweep_faults(bin, "sum_by_row", 8);
    EXPECT_TRUE(any_mentions(faults, "packed (vector) operation: ") && any_mentions(faults, "fadda") &&
                any_mentions(faults, "ld1d"))
        << testing::PrintToString(faults);
}

// clang's -fsanitize=function puts a jump over its signature's bytes at
// every function's start (here op_int_add as llvm-objdump lists it): the
// jump is the fault, not a clock() call the misread bytes hide.
TEST(KernelRules, SanitizeFunctionPrologue)
{
    const ArchRules &r = *rules_named("x86-64");
    Binary bin;
    bin.path = "clang_sanitize_function_prologue.txt";
    bin.machine = "x86-64";
    bin.has_symbols = true;
    read_listing(fixture("clang_sanitize_function_prologue.txt"), r, &bin);
    ASSERT_EQ(bin.error, "");
    std::string code;
    std::vector<std::string> faults = kernel_faults(bin, *facts_of("op_int_add"), "", {false, false}, &code);
    EXPECT_TRUE(any_mentions(faults, "starts with a jump over data") && any_mentions(faults, "jmp\t0x31668") &&
                !any_mentions(faults, "no clock() call"))
        << testing::PrintToString(faults);
}

// A kernel's faults in a fixture, judged as in a program of the variant
// that build says.
std::vector<std::string> fixture_faults(const char *file, const char *arch, const char *kernel,
                                        Build build = {false, false}, const std::string &form = "")
{
    const ArchRules &r = *rules_named(arch);
    Binary bin;
    bin.path = file;
    bin.machine = arch;
    bin.has_symbols = true;
    read_listing(fixture(file), r, &bin);
    if (!bin.error.empty())
        return {bin.error};
    std::string code;
    return kernel_faults(bin, *facts_of(kernel), form, build, &code);
}

std::vector<std::string> sqrt_loop_faults(const char *file)
{
    return fixture_faults(file, "x86-64", "op_dbl_sqrt");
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

// x86-64 (Linux and Windows x64), in GNU objdump's AT&T syntax: "addsd
// (%rax),%xmm0", destination last.
#include "../rules.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <map>
#include <set>
#include <sstream>
#include <vector>

namespace x86 {

// rax for eax, ax, al; r8 for r8d, r8w, r8b.
std::string canonical(std::string r)
{
    if (!r.empty() && r[0] == '%')
        r = r.substr(1);
    static const std::map<std::string, std::string> legacy = {
        {"eax", "rax"}, {"ax", "rax"}, {"al", "rax"},  {"ebx", "rbx"}, {"bx", "rbx"}, {"bl", "rbx"},
        {"ecx", "rcx"}, {"cx", "rcx"}, {"cl", "rcx"},  {"edx", "rdx"}, {"dx", "rdx"}, {"dl", "rdx"},
        {"esi", "rsi"}, {"si", "rsi"}, {"sil", "rsi"}, {"edi", "rdi"}, {"di", "rdi"}, {"dil", "rdi"},
        {"ebp", "rbp"}, {"bp", "rbp"}, {"bpl", "rbp"}, {"esp", "rsp"}, {"sp", "rsp"}, {"spl", "rsp"}};
    auto it = legacy.find(r);
    if (it != legacy.end())
        return it->second;
    if (r.size() > 2 && r[0] == 'r' && std::isdigit(static_cast<unsigned char>(r[1]))) {
        while (!r.empty() && !std::isdigit(static_cast<unsigned char>(r.back())))
            r.pop_back();
    }
    return r;
}

std::string counter_reg(const Insn &add)
{
    std::size_t c = add.operands.rfind(',');
    return c == std::string::npos ? "" : add.operands.substr(c + 1);
}

const std::regex RIP_SLOT(R"(^\*(-?0x[0-9a-f]+)\(%rip\)$)");

std::uint64_t slot_of(const Binary &bin, long k)
{
    if (k >= 0 && bin.code[k].mnemonic == "endbr64")
        k++;
    if (k < 0 || k + 1 >= static_cast<long>(bin.code.size()))
        return 0;
    const Insn &in = bin.code[k];
    std::smatch m;
    if ((in.mnemonic != "jmp" && in.mnemonic != "call") || !std::regex_match(in.operands, m, RIP_SLOT))
        return 0;
    return bin.code[k + 1].addr + number(m[1].str());
}

const std::set<std::string> NO_WRITE = {"cmp",  "test", "ucomisd", "comisd", "ucomiss", "comiss", "bt",
                                        "push", "call", "jmp",     "nop",    "nopw",    "nopl",   "ret"};

std::string dest_reg(const Insn &in)
{
    return in.operands.substr(in.operands.rfind(',') + 1);  // AT&T: the last operand
}

bool writes_reg(const Insn &in, const std::string &reg)
{
    const std::string &m = in.mnemonic;
    if (NO_WRITE.count(m) || (m[0] == 'j'))
        return false;
    if ((m == "cltq" || m == "cdqe") && reg == "rax")
        return true;
    if ((m == "cqto" || m == "cltd") && reg == "rdx")
        return true;
    if ((m == "mul" || m == "div" || m == "idiv" || (m == "imul" && in.operands.find(',') == std::string::npos)) &&
        (reg == "rax" || reg == "rdx"))
        return true;
    if (m == "xchg" && in.operands.find("%") != std::string::npos) {
        std::size_t c = in.operands.find(',');
        if (c != std::string::npos && canonical(in.operands.substr(0, c)) == reg)
            return true;
    }
    // the destination is the last operand
    int depth = 0;
    std::size_t last = 0;
    for (std::size_t k = 0; k < in.operands.size(); k++) {
        char c = in.operands[k];
        if (c == '(')
            depth++;
        else if (c == ')')
            depth--;
        else if (c == ',' && depth == 0)
            last = k + 1;
    }
    std::string dst = in.operands.substr(last);
    return !dst.empty() && dst[0] == '%' && canonical(dst) == reg;
}

// The registers a call may change under both conventions (System V adds
// rsi and rdi, which Windows x64 preserves).
const std::set<std::string> CALLER_SAVED = {"rax", "rcx", "rdx", "r8", "r9", "r10", "r11"};

// Registers an instruction writes beside its destination operand: the
// time-stamp counter's halves, cpuid's answer, a system call's scratch
// registers, leave's frame base, an exchange's register, a string
// instruction's pointers and count.
bool writes_implicitly(const Insn &in, const std::string &reg)
{
    const std::string &m = in.mnemonic;
    auto any = [&](std::initializer_list<const char *> regs) {
        for (const char *r : regs)
            if (reg == r)
                return true;
        return false;
    };
    if (m == "rdtsc" || m == "xgetbv")
        return any({"rax", "rdx"});
    if (m == "rdtscp")
        return any({"rax", "rdx", "rcx"});
    if (m == "cpuid")
        return any({"rax", "rbx", "rcx", "rdx"});
    if (m == "syscall")
        return any({"rax", "rcx", "r11"});
    if (m == "leave")
        return reg == "rbp";
    if (m.find("cmpxchg") != std::string::npos)
        return reg == "rax";
    if (m.find("xadd") != std::string::npos) {
        std::size_t c = in.operands.find(',');
        return c != std::string::npos && canonical(in.operands.substr(0, c)) == reg;
    }
    if (in.operands.find("%es:") != std::string::npos || in.operands.find("%ds:(%rsi)") != std::string::npos)
        return any({"rdi", "rsi", "rcx"});
    return false;
}

// What a search back from an instruction finds a register or a frame slot
// to hold: one value on every path to it; nothing but the paths that come
// round a cycle of copies back to the question (the value is whatever the
// other paths bring); or no value that can be told.
enum Found { KNOWN, NONE, UNKNOWN };

// The questions a search is answering, outermost first: what loc holds
// before code[at], and how many sums and addresses the search had passed
// through when it asked. The same question again through copies alone is
// a cycle that brings no other value; through a sum, one whose value
// changes on every round.
struct Asked {
    long at;
    std::string loc;
    int arith;
};
struct Search {
    const Binary &bin;
    std::vector<Asked> asked;
    int arith = 0;
};

// "0x8(%rsp)": a frame slot by its offset from the stack pointer.
std::string slot_loc(long off)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, off < 0 ? "-0x%lx(%%rsp)" : "0x%lx(%%rsp)", off < 0 ? -off : off);
    return buf;
}

// The instructions that may run just before code[k]: the one before it
// in its function, unless that one never falls through, and every branch
// to it.
std::vector<long> predecessors(const Binary &bin, long k)
{
    static const std::set<std::string> NO_FALL_THROUGH = {"ret", "jmp", "ud2", "hlt"};
    std::vector<long> r;
    const Insn &in = bin.code[k];
    if (k > 0 && bin.code[k - 1].function == in.function && !NO_FALL_THROUGH.count(bin.code[k - 1].mnemonic))
        r.push_back(k - 1);
    auto range = bin.jumps_to.equal_range(in.addr);
    for (auto it = range.first; it != range.second; ++it)
        r.push_back(it->second);
    return r;
}

// Whether any part of code[k]'s function hands out an address in its
// frame that reaches the 8 bytes at off(%rsp) (a lea of the stack pointer
// at or below them, a copy of the stack pointer): a callee, or a store
// through another register, may then write the slot.
bool frame_escapes(const Binary &bin, long k, long off)
{
    static const std::regex LEA_RSP(R"(^lea (-?0x[0-9a-f]+)?\(%rsp(,[^)]*)?\),%\w+$)");
    const std::string &name = bin.functions[bin.code[k].function].name;
    std::size_t paren = name.find('(');
    std::string prefix = paren == std::string::npos ? name : name.substr(0, paren + 1);
    for (const Function &fn : bin.functions) {
        if (fn.name.compare(0, prefix.size(), prefix) != 0)
            continue;
        for (std::size_t j = fn.begin; j < fn.end; j++) {
            const Insn &in = bin.code[j];
            std::smatch m;
            std::string f = in.form();
            if (std::regex_match(f, m, LEA_RSP)) {
                if (m[2].matched || (m[1].matched ? number(m[1].str()) : 0) <= off + 7)
                    return true;
                continue;
            }
            std::vector<std::string> ops = split_operands(in.operands, '(', ')');
            for (std::size_t o = 0; o + 1 < ops.size(); o++)
                if (ops[o] == "%rsp" || ops[o] == "%esp")
                    return true;
        }
    }
    return false;
}

bool moves_stack_pointer(const Insn &in)
{
    static const std::set<std::string> STACK = {"push", "pop", "pushf", "popf", "leave", "enter"};
    return STACK.count(in.mnemonic) || writes_reg(in, "rsp");
}

// How many bytes a store by mnemonic m from operand op writes: a scalar
// move's element, a general register's size, a vector register's, 8 for
// an immediate; 64 where it cannot be told.
long store_width(const std::string &m, const std::string &op)
{
    static const std::set<std::string> EIGHT = {"movsd", "movq", "movlpd", "movlps", "movhpd", "movhps"};
    static const std::set<std::string> FOUR = {"movss", "movd"};
    std::string plain = m.size() > 1 && m[0] == 'v' ? m.substr(1) : m;
    if (op.empty())
        return 64;
    if (op[0] == '$')
        return 8;
    if (op[0] != '%')
        return 64;
    std::string r = op.substr(1);
    if (r.compare(0, 3, "xmm") == 0 && EIGHT.count(plain))
        return 8;
    if (r.compare(0, 3, "xmm") == 0 && FOUR.count(plain))
        return 4;
    if (r.compare(0, 3, "xmm") == 0)
        return 16;
    if (r.compare(0, 3, "ymm") == 0)
        return 32;
    if (r.compare(0, 3, "zmm") == 0)
        return 64;
    if (canonical(r) == r && r[0] == 'r')
        return 8;  // rax ... r15
    if (r[0] == 'e' || (r[0] == 'r' && r.back() == 'd'))
        return 4;
    if (r.back() == 'w' || r.size() == 2)
        return r.back() == 'l' ? 1 : 2;  // ax, r8w; al, bl
    return 1;                            // sil, dil, bpl, spl, r8b
}

// Whether code[j] writes the 8 bytes at off(%rsp): 0 not, 1 as a whole
// from a 64-bit register (mov %rbx,0x8(%rsp)), -1 in part or in a way
// that is not a copy of a register.
int frame_store(const Insn &in, long off)
{
    static const std::regex FRAME_AT(R"(^(-?0x[0-9a-f]+)?\(%rsp\)$)");
    const std::string &m = in.mnemonic;
    if (NO_WRITE.count(m) || m[0] == 'j' || m.rfind("prefetch", 0) == 0)
        return 0;
    std::vector<std::string> ops = split_operands(in.operands, '(', ')');
    if (ops.empty())
        return 0;
    // an exchange writes both its operands
    bool both = m.find("xchg") != std::string::npos;
    int r = 0;
    for (std::size_t o = both ? 0 : ops.size() - 1; o < ops.size(); o++) {
        const std::string &dst = ops[o];
        if (dst.find("(%rsp") == std::string::npos)
            continue;
        std::smatch at;
        if (!std::regex_match(dst, at, FRAME_AT))
            return -1;  // at an index from the stack pointer
        long s = at[1].matched ? number(at[1].str()) : 0;
        long w = store_width(m, ops.size() > 1 && o == ops.size() - 1 ? ops[0] : std::string());
        if (s + w <= off || s >= off + 8)
            continue;
        if (m == "mov" && ops.size() == 2 && o == 1 && s == off && w == 8 && ops[0][0] == '%')
            r = 1;
        else
            return -1;
    }
    return r;
}

Found defined(Search &s, long j, const std::string &reg, std::uint64_t *v, bool *loaded);

// What loc, a register by its canonical name ("rax") or a frame slot
// ("0x8(%rsp)"), holds just before code[k] runs: the value that every path
// to k brings, from the last write of loc on each. A path that goes back
// to the function's entry (its caller's value), passes a call (for a
// register the call may change) or a change of the stack pointer (for a
// frame slot), or meets a write that cannot be followed, makes it
// unknown; so do two paths that bring different values.
Found reaching(Search &s, long k, const std::string &loc, std::uint64_t *v, bool *loaded)
{
    for (const Asked &a : s.asked)
        if (a.at == k && a.loc == loc)
            return a.arith == s.arith ? NONE : UNKNOWN;
    if (k < 0 || s.asked.size() > 24)
        return UNKNOWN;
    const Binary &bin = s.bin;
    bool slot = loc.find('(') != std::string::npos;
    long off = slot ? number(loc.substr(0, loc.find('('))) : 0;
    if (slot && frame_escapes(bin, k, off))
        return UNKNOWN;
    s.asked.push_back({k, loc, s.arith});
    Found r = NONE;
    std::vector<long> work = {k};
    std::set<long> seen;
    while (!work.empty() && r != UNKNOWN) {
        long p = work.back();
        work.pop_back();
        if (bin.functions[bin.code[p].function].begin == static_cast<std::size_t>(p)) {
            r = UNKNOWN;  // what the caller left there
            break;
        }
        for (long j : predecessors(bin, p)) {
            if (!seen.insert(j).second)
                continue;
            const Insn &w = bin.code[j];
            std::uint64_t a = 0;
            bool la = false;
            Found f;
            if (slot) {
                int store = moves_stack_pointer(w) ? -1 : frame_store(w, off);
                if (store == 0) {
                    work.push_back(j);
                    continue;
                }
                f = store < 0 ? UNKNOWN : reaching(s, j, canonical(w.operands.substr(0, w.operands.find(','))), &a, &la);
            } else {
                if (w.mnemonic == "call" && CALLER_SAVED.count(loc)) {
                    r = UNKNOWN;  // what the callee left there
                    break;
                }
                if (!writes_reg(w, loc) && !writes_implicitly(w, loc)) {
                    work.push_back(j);
                    continue;
                }
                f = defined(s, j, loc, &a, &la);
            }
            if (f == UNKNOWN || (f == KNOWN && r == KNOWN && (a != *v || la != *loaded))) {
                r = UNKNOWN;
                break;
            }
            if (f == KNOWN) {
                r = KNOWN;
                *v = a;
                *loaded = la;
            }
        }
    }
    s.asked.pop_back();
    return r;
}

// What a register holds after code[j], which writes it: *v the value and
// *loaded false, or *v the address it was loaded from (a GOT slot) and
// *loaded true. Follows copies (of registers and through the frame), sums
// and the large code model's GOT base (lea of rip, movabs, add).
Found defined(Search &s, long j, const std::string &reg, std::uint64_t *v, bool *loaded)
{
    static const std::regex IMM(R"(^(?:mov|movabs) \$(-?0x[0-9a-f]+),%(\w+)$)");
    static const std::regex LEA_RIP(R"(^lea (-?0x[0-9a-f]+)\(%rip\),%(\w+)$)");
    static const std::regex LOAD_RIP(R"(^mov (-?0x[0-9a-f]+)\(%rip\),%(\w+)$)");
    static const std::regex ADDRESS(R"(^(mov|lea) (-?0x[0-9a-f]+)?\((%\w+)(?:,(%\w+)(?:,1)?)?\),%(\w+)$)");
    static const std::regex COPY(R"(^mov %(\w+),%(\w+)$)");
    static const std::regex ADD(R"(^add %(\w+),%(\w+)$)");
    static const std::regex FRAME_LOAD(R"(^mov (-?0x[0-9a-f]+)?\(%rsp\),%(\w+)$)");
    const Binary &bin = s.bin;
    const Insn &w = bin.code[j];
    std::uint64_t next = j + 1 < static_cast<long>(bin.code.size()) ? bin.code[j + 1].addr : 0;
    std::string f = w.form();
    std::smatch m;
    *loaded = false;
    if (writes_implicitly(w, reg))
        return UNKNOWN;
    if (std::regex_match(f, m, IMM)) {
        *v = static_cast<std::uint64_t>(number(m[1].str()));
        return KNOWN;
    }
    if (std::regex_match(f, m, LEA_RIP)) {
        *v = next + number(m[1].str());
        return KNOWN;
    }
    if (std::regex_match(f, m, LOAD_RIP)) {
        *v = next + number(m[1].str());
        *loaded = true;
        return KNOWN;
    }
    if (std::regex_match(f, m, COPY))
        return reaching(s, j, canonical(m[1].str()), v, loaded);
    if (std::regex_match(f, m, FRAME_LOAD))
        return reaching(s, j, slot_loc(m[1].matched ? number(m[1].str()) : 0), v, loaded);
    // a sum: of values, not of what was loaded from them
    std::uint64_t a = 0, b = 0;
    bool l1 = false, l2 = false;
    Found fa = UNKNOWN, fb = KNOWN;
    long disp = 0;
    bool load = false;
    s.arith++;
    if (std::regex_match(f, m, ADD)) {
        fa = reaching(s, j, canonical(m[1].str()), &a, &l1);
        if (fa == KNOWN)
            fb = reaching(s, j, reg, &b, &l2);
    } else if (std::regex_match(f, m, ADDRESS) && m[3] != "%rip" && m[3] != "%rsp") {
        fa = reaching(s, j, canonical(m[3].str()), &a, &l1);
        if (fa == KNOWN && m[4].matched)
            fb = reaching(s, j, canonical(m[4].str()), &b, &l2);
        disp = m[2].matched ? number(m[2].str()) : 0;
        load = m[1] == "mov";
    }
    s.arith--;
    if (fa != KNOWN || fb != KNOWN || l1 || l2)
        return UNKNOWN;
    *v = a + b + static_cast<std::uint64_t>(disp);
    *loaded = load;
    return KNOWN;
}

// What reg (or a frame slot, "0x8(%rsp)") holds when code[k] runs, as
// reaching() finds it. False if that cannot be told.
bool value_of(const Binary &bin, long k, const std::string &reg, std::uint64_t *v, bool *loaded)
{
    Search s{bin, {}, 0};
    return reaching(s, k, reg, v, loaded) == KNOWN;
}

// An indirect call's target: through a register ("call *%rax", or a
// retpoline thunk of that register, "call __x86_indirect_thunk_rax",
// "call __llvm_retpoline_r11"), through memory at a sum of registers
// ("call *(%r15,%rax)", the large code model's GOT) or through a frame
// slot ("call *0x8(%rsp)": clang's large code model, out of registers,
// keeps there an address it loaded from the GOT). Returns the GOT slot
// (*is_slot true) or the address called (*is_slot false), or 0.
std::uint64_t register_source(const Binary &bin, long call, bool *is_slot)
{
    static const std::regex THUNK(R"(^(?:__x86_indirect_thunk_|__llvm_retpoline_)(\w+)$)");
    static const std::regex VIA_MEMORY(R"(^\*(-?0x[0-9a-f]+)?\((%\w+)(?:,(%\w+)(?:,1)?)?\)$)");
    const Insn &in = bin.code[call];
    std::smatch m;
    std::string reg;
    if (in.target != 0 && std::regex_match(in.label, m, THUNK))
        reg = canonical(m[1].str());
    else if (in.operands.size() > 2 && in.operands.compare(0, 2, "*%") == 0)
        reg = canonical(in.operands.substr(1));
    std::uint64_t v = 0, a = 0, b = 0;
    bool loaded = false, l1 = false, l2 = false;
    if (!reg.empty()) {
        if (!value_of(bin, call, reg, &v, &loaded))
            return 0;
        *is_slot = loaded;
        return v;
    }
    // a frame slot, where the function put what it calls: what was stored there
    if (std::regex_match(in.operands, m, VIA_MEMORY) && m[2] == "%rsp") {
        if (m[3].matched || !value_of(bin, call, slot_loc(m[1].matched ? number(m[1].str()) : 0), &v, &loaded))
            return 0;
        *is_slot = loaded;
        return v;
    }
    if (std::regex_match(in.operands, m, VIA_MEMORY) && m[2] != "%rip") {
        if (!value_of(bin, call, canonical(m[2].str()), &a, &l1) || l1)
            return 0;
        if (m[3].matched && (!value_of(bin, call, canonical(m[3].str()), &b, &l2) || l2))
            return 0;
        *is_slot = true;
        return a + b + (m[1].matched ? number(m[1].str()) : 0);
    }
    return 0;
}

const std::regex MEM(R"((-?0x[0-9a-f]+)?\((%\w+)?(?:,(%\w+)(?:,(\d))?)?\))");

bool element_access(const Insn &in, ArchRules::Access *a)
{
    static const std::regex ADD("^v?addsd$");
    if (!std::regex_match(in.mnemonic, ADD))
        return true;
    std::smatch m;
    if (!std::regex_search(in.operands, m, MEM))
        return true;  // an add of registers: the loop then reads no element for it
    a->disp = m[1].matched ? number(m[1].str()) : 0;
    a->base = m[2].matched ? canonical(m[2].str()) : "";
    a->index = m[3].matched ? canonical(m[3].str()) : "";
    a->scale = m[4].matched ? std::atol(m[4].str().c_str()) : 1;
    if (a->base == "rip")
        a->base.clear();
    a->elems = 1;
    return true;
}

bool address(const Insn &in, ArchRules::Access *a)
{
    std::smatch m;
    if (in.mnemonic == "lea" || in.mnemonic.compare(0, 3, "nop") == 0 || in.operands.find(':') != std::string::npos ||
        !std::regex_search(in.operands, m, MEM) || (!m[2].matched && !m[3].matched))
        return false;
    *a = ArchRules::Access();
    a->disp = m[1].matched ? number(m[1].str()) : 0;
    a->base = m[2].matched ? canonical(m[2].str()) : "";
    a->index = m[3].matched ? canonical(m[3].str()) : "";
    a->scale = m[4].matched ? std::atol(m[4].str().c_str()) : 1;
    return a->base != "rip";
}

bool reg_step(const Insn &in, std::string *reg, long *delta)
{
    static const std::regex ADDSUB(R"(^(add|sub) \$(-?0x[0-9a-f]+),(%\w+)$)");
    static const std::regex LEA(R"(^lea (-?0x[0-9a-f]+)\((%\w+)\),(%\w+)$)");
    static const std::regex INCDEC(R"(^(inc|dec) (%\w+)$)");
    std::string f = in.form();
    std::smatch m;
    if (std::regex_match(f, m, ADDSUB)) {
        *reg = canonical(m[3].str());
        long v = number(m[2].str());
        *delta = m[1] == "add" ? v : -v;
        return true;
    }
    if (std::regex_match(f, m, LEA) && canonical(m[2].str()) == canonical(m[3].str())) {
        *reg = canonical(m[3].str());
        *delta = number(m[1].str());
        return true;
    }
    if (std::regex_match(f, m, INCDEC)) {
        *reg = canonical(m[2].str());
        *delta = m[1] == "inc" ? 1 : -1;
        return true;
    }
    return false;
}

bool reg_derive(const Insn &in, ArchRules::Derive *d)
{
    static const std::regex MOVE(R"(^(?:mov|movslq|movsxd|movzbl|movzwl|movsbl|movswl) %(\w+),%(\w+)$)");
    static const std::regex LEA(R"(^lea (-?0x[0-9a-f]+)?\((%\w+)?(?:,(%\w+)(?:,(\d))?)?\),%(\w+)$)");
    static const std::regex SHL(R"(^(?:shl|sal) \$(0x[0-9a-f]+),%(\w+)$)");
    static const std::regex ADD(R"(^add %(\w+),%(\w+)$)");
    static const std::regex IMUL(R"(^imul \$(0x[0-9a-f]+),%(\w+)(?:,%(\w+))?$)");
    std::smatch m;
    std::string f = in.form();
    *d = ArchRules::Derive();
    if (in.mnemonic == "cltq" || in.mnemonic == "cdqe") {
        d->dst = d->src = "rax";
    } else if (std::regex_match(f, m, MOVE)) {
        if (m[1].str().find("xmm") != std::string::npos || m[2].str().find("xmm") != std::string::npos)
            return false;
        d->src = canonical(m[1].str());
        d->dst = canonical(m[2].str());
    } else if (std::regex_match(f, m, LEA)) {
        if (!m[2].matched && !m[3].matched)
            return false;
        if (m[2] == "%rip")
            return false;
        d->offset = m[1].matched ? number(m[1].str()) : 0;
        d->dst = canonical(m[5].str());
        if (m[3].matched) {  // base + index * scale
            d->src = canonical(m[3].str());
            d->mult = m[4].matched ? std::atol(m[4].str().c_str()) : 1;
            d->other = m[2].matched ? canonical(m[2].str()) : "";
        } else {
            d->src = canonical(m[2].str());
        }
    } else if (std::regex_match(f, m, SHL)) {
        d->dst = d->src = canonical(m[2].str());
        d->mult = 1L << number(m[1].str());
    } else if (std::regex_match(f, m, ADD)) {
        d->dst = d->src = canonical(m[2].str());
        d->other = canonical(m[1].str());
    } else if (std::regex_match(f, m, IMUL)) {
        d->mult = number(m[1].str());
        d->src = canonical(m[2].str());
        d->dst = m[3].matched ? canonical(m[3].str()) : d->src;
    } else {
        return false;
    }
    return true;
}

// A register by the name its value lives under: xmm3 for ymm3 and zmm3.
std::string value_reg(const std::string &r)
{
    std::string c = canonical(r);
    if (c.size() > 3 && (c.compare(0, 3, "ymm") == 0 || c.compare(0, 3, "zmm") == 0))
        c = "xmm" + c.substr(3);
    return c;
}

void registers(const Insn &in, std::vector<std::string> *reads, std::vector<std::string> *writes)
{
    static const std::regex REG(R"(%(\w+))");
    const std::string &m = in.mnemonic;
    std::vector<std::string> ops = split_operands(in.operands, '(', ')');
    auto regs_in = [&](const std::string &op, std::vector<std::string> *to) {
        for (std::sregex_iterator it(op.begin(), op.end(), REG), e; it != e; ++it)
            if ((*it)[1] != "rip")
                to->push_back(value_reg((*it)[1].str()));
    };
    if (m == "cltd" || m == "cdq" || m == "cqto" || m == "cqo") {
        reads->push_back("rax");
        writes->push_back("rdx");
        return;
    }
    if (m == "cltq" || m == "cdqe") {
        reads->push_back("rax");
        writes->push_back("rax");
        return;
    }
    bool one_operand_muldiv = (m.rfind("idiv", 0) == 0 || m.rfind("div", 0) == 0 ||
                               ((m.rfind("mul", 0) == 0 || m.rfind("imul", 0) == 0) && ops.size() == 1)) &&
                              m.find('s') == std::string::npos;  // not divss, divsd, mulss
    if (one_operand_muldiv) {
        for (const std::string &op : ops)
            regs_in(op, reads);
        reads->insert(reads->end(), {"rax", "rdx"});
        writes->insert(writes->end(), {"rax", "rdx"});
        return;
    }
    if (ops.empty())
        return;
    bool compares = m.rfind("cmp", 0) == 0 || m.rfind("test", 0) == 0 || m.find("comis") != std::string::npos ||
                    m[0] == 'j' || m == "push" || m.rfind("call", 0) == 0;
    for (std::size_t k = 0; k + 1 < ops.size(); k++)
        regs_in(ops[k], reads);
    const std::string &last = ops.back();
    if (compares || last[0] != '%') {  // a store writes memory, whose address it reads
        regs_in(last, reads);
        return;
    }
    bool reg_source = ops.size() == 2 && ops[0][0] == '%';
    // A copy, a load, an address, a conversion into a register, a zeroing
    // and a VEX three-operand instruction do not read their destination;
    // two-operand arithmetic does (as do movss and movsd of a register,
    // which merge into it).
    bool merges = (m == "movss" || m == "movsd") && reg_source;
    bool zeroing = m.find("xor") != std::string::npos && ops[0] == last && (ops.size() == 2 || ops[1] == last);
    bool write_only = (m.rfind("mov", 0) == 0 && !merges) || m == "lea" || m.rfind("cvt", 0) == 0 ||
                      (m[0] == 'v' && ops.size() >= 3) || zeroing;
    if (zeroing)
        reads->clear();
    if (!write_only)
        regs_in(last, reads);
    writes->push_back(value_reg(last.substr(1)));
}

// A whole xmm, ymm or zmm register loaded (moved, or folded into a register
// by a logical or an add of a memory operand) or stored, at offset(regs).
bool vector_access(const Insn &in, ArchRules::VectorAccess *a)
{
    static const std::regex LOAD(R"(^v?(movaps|movapd|movups|movupd|movdqa|movdqu|movdqa32|movdqa64|movdqu8|)"
                                 R"(movdqu16|movdqu32|movdqu64|movntdqa|xorps|xorpd|pxor|pxord|pxorq|orps|por|pord|)"
                                 R"(porq|andps|pand|pandd|pandq|paddq|paddd) (-?0x[0-9a-f]+)?\(([^)]*)\),)"
                                 R"((%[xyz]mm\d+,)?%([xyz])mm\d+$)");
    static const std::regex STORE(R"(^v?(movaps|movapd|movups|movupd|movdqa|movdqu|movdqa32|movdqa64|movdqu8|)"
                                  R"(movdqu16|movdqu32|movdqu64|movntps|movntpd|movntdq) %([xyz])mm\d+,)"
                                  R"((-?0x[0-9a-f]+)?\(([^)]*)\)$)");
    std::string f = in.form();
    std::smatch m;
    std::string offset, regs, kind;
    if (std::regex_match(f, m, LOAD)) {
        offset = m[2].str();
        regs = m[3].str();
        kind = m[5].str();
        a->store = false;
    } else if (std::regex_match(f, m, STORE)) {
        kind = m[2].str();
        offset = m[3].str();
        regs = m[4].str();
        a->store = true;
    } else {
        return false;
    }
    a->bytes = kind == "x" ? 16 : kind == "y" ? 32 : 64;
    a->offset = offset.empty() ? 0 : number(offset);
    // the registers by their canonical names, the scale as it is
    std::string out, part;
    std::stringstream parts(regs);
    while (std::getline(parts, part, ',')) {
        if (!out.empty())
            out += ',';
        out += part[0] == '%' ? canonical(part) : part;
    }
    a->address = out;
    return true;
}

}  // namespace x86

const ArchRules X86_64_RULES = {
    .name = "x86-64",
    .comment = "#",
    .call = std::regex("^call "),
    .cond_branch = std::regex("^j(?!mp)[a-z]+ [0-9a-f]+$"),
    .jump = std::regex("^jmp [0-9a-f]+$"),
    .stop = std::regex("^(ret|jmp \\*|ud2|hlt)"),
    .indirect = std::regex("^(jmp|call) \\*"),
    .memory = std::regex("^(?!lea |nop)\\S+ .*\\([%,]"),
    .frame = std::regex("\\(%(rsp|rbp)\\)"),
    .packed = std::regex("^v?(add|sub|mul|div|sqrt|min|max|hadd|hsub|addsub|dp|rcp|rsqrt|round)p[sd] |"
                         "^v?f(n)?m(add|sub|addsub|subadd)(132|213|231)?p[sd] |"
                         "^v?p(add|sub|mul|madd|hadd|hsub|sad|avg|min|max|abs|sign)[a-z]* "),
    .counter_add = std::regex("^add \\$0x1,%\\w+$"),
    .counter_cmp = std::regex("^cmp %\\w+,%\\w+$"),
    .counter_branch = std::regex("^jne [0-9a-f]+$"),
    // movups and movupd: g++ for MinGW-w64 copies xmm registers with them,
    // movdqa: clang for MinGW-w64 in sprintf's loop; vmovsd of a register
    // merged with itself: g++ for AVX
    .reg_copy = std::regex(
        "^v?(mov|movaps|movapd|movups|movupd|movdqa|movdqu) %\\w+,%\\w+$|^vmovs[sd] (%xmm\\d+),\\2,%xmm\\d+$"),
    .zero_idiom = std::regex("^v?(xorps|xorpd|pxor) (%xmm\\d+),\\2(,\\2)?$"),
    .counter_inc = std::regex("^inc %\\w+$|^lea 0x1\\(%\\w+\\),%\\w+$"),
    .ops = {
        {"op_int_inc", std::regex("^inc %\\w+$")},                         // a++
        {"op_int_add", std::regex("^lea \\((%\\w+),\\1(,1)?\\),%\\w+$")},  // a = b + b
        {"op_int_mul", std::regex("^imul %\\w+,%\\w+$")},                  // a = b * b (after a copy)
        // x = x + k: the AVX form's destination the register it adds to
        {"op_flt_inc", std::regex("^addss %xmm\\d+,%xmm\\d+$|^vaddss %xmm\\d+,(%xmm\\d+),\\1$")},
        {"op_flt_add", std::regex("^v?addss %xmm\\d+,%xmm\\d+(,%xmm\\d+)?$")},
        {"op_flt_mul", std::regex("^v?mulss %xmm\\d+,%xmm\\d+(,%xmm\\d+)?$")},
        {"op_dbl_inc", std::regex("^addsd %xmm\\d+,%xmm\\d+$|^vaddsd %xmm\\d+,(%xmm\\d+),\\1$")},
        {"op_dbl_add", std::regex("^v?addsd %xmm\\d+,%xmm\\d+(,%xmm\\d+)?$")},
        {"op_dbl_mul", std::regex("^v?mulsd %xmm\\d+,%xmm\\d+(,%xmm\\d+)?$")},
        // x = k / y, x = k % y: idiv of edx:eax (rdx:rax) by y, the
        // dividend's sign into edx first; llvm-objdump adds the size
        {"op_int_div", std::regex("^idivl? (%e\\w+|%r\\d+d)$"), std::regex("^(cltd|cdq)$")},
        {"op_int_rem", std::regex("^idivl? (%e\\w+|%r\\d+d)$"), std::regex("^(cltd|cdq)$")},
        {"op_i64_div", std::regex("^idivq? %r([a-z]{2}|\\d+)$"), std::regex("^(cqto|cqo)$")},
        {"op_i64_rem", std::regex("^idivq? %r([a-z]{2}|\\d+)$"), std::regex("^(cqto|cqo)$")},
        {"op_flt_div", std::regex("^v?divss %xmm\\d+,%xmm\\d+(,%xmm\\d+)?$")},
        {"op_dbl_div", std::regex("^v?divsd %xmm\\d+,%xmm\\d+(,%xmm\\d+)?$")},
        // opcost21's square root, as opbench's latency and throughput
        // kernels write it (its own row is a C++ loop, judged by its calls)
        {"op_dbl_sqrt", std::regex("^v?sqrtsd %xmm\\d+,%xmm\\d+(,%xmm\\d+)?$")},
        // opbench's atomic rows: an add that hands the word's old value
        // back, a compare-and-swap; the plain add's store after its load
        // (an address in rbp or r13 is written with a displacement of 0)
        {"op_atomic_add", std::regex(R"(^lock xadd %\w+,(0x0)?\(%\w+\)$)")},
        {"op_plain_add", std::regex(R"(^mov %r\w+,(0x0)?\(%\w+\)$)"), std::regex(R"(^mov (0x0)?\(%\w+\),%r\w+$)")},
        {"op_contended_add", std::regex(R"(^lock xadd %\w+,(0x0)?\(%\w+\)$)")},
        {"op_atomic_cas", std::regex(R"(^lock cmpxchg %\w+,(0x0)?\(%\w+\)$)")},
    },
    .inline_sqrt = std::regex("^v?sqrtsd "),
    .sweep_add = std::regex("^v?addsd "),
    .doubling = std::regex("^addsd (%xmm\\d+),\\1$|^vaddsd (%xmm\\d+),\\2,%xmm\\d+$"),
    .fp_gpr_move = std::regex("^v?mov[dq] (%xmm\\d+,%[re]\\w+|%[re]\\w+,%xmm\\d+)$"),
    .chain_add = std::regex("^(add \\$0x1,|inc )%(e\\w+|r\\d+d)$|^lea 0x1\\(%(\\w+)\\),%(e\\w+|r\\d+d)$"),
    .legacy_fp = std::regex("^f"),  // every x87 mnemonic begins with f, no SSE one does
    .compare = std::regex("^(cmp|test) "),
    // a constant, a frame or code address (lea off the GOT's base for the
    // large code model's calls), a register zeroed for sprintf's varargs
    .arg_set = std::regex("^(mov|movabs) \\$-?0x[0-9a-f]+,%\\w+$|^lea -?(0x[0-9a-f]+)?\\(%(rsp|rbp|rip)\\),%\\w+$|"
                          "^lea \\(%\\w+,%\\w+,1\\),%\\w+$|^xor (%\\w+),\\4$"),
    .nop = std::regex("^(nop|xchg %ax,%ax)"),
    .fp_compare = std::regex("^v?u?comis[sd] "),
    .counter_reg = x86::counter_reg,
    .slot_of = x86::slot_of,
    .register_source = x86::register_source,
    .element_access = x86::element_access,
    .address = x86::address,
    .reg_step = x86::reg_step,
    .reg_derive = x86::reg_derive,
    .writes_reg = x86::writes_reg,
    .dest_reg = x86::dest_reg,
    .canonical = x86::canonical,
    .registers = x86::registers,
    .bit_test = std::regex("^test \\$0x([0-9a-f]+),%\\w+$"),
    .test_branch = std::regex("a^"),  // every conditional branch takes the flags
    .index_mask = std::regex("^and %\\w+,%\\w+$"),
    .pointer_load = std::regex(R"(^mov \((%\w+)\),%\w+$)"),
    .cas = std::regex(R"(^(?:lock )?cmpxchgq? %\w+,\((%\w+)\)$)"),
    .cas_atomic = std::regex("^lock "),
    .exclusive_load = std::regex("a^"),
    .exclusive_store = std::regex("a^"),
    .atomic = std::regex(R"(^lock |^xchg %\w+,.*\(|^xchg .*\),%\w+$)"),
    .vector_access = x86::vector_access,
    .vector_fold = std::regex("^v?(xorps|xorpd|pxor|pxord|pxorq) %[xyz]mm\\d+,%[xyz]mm\\d+(,%[xyz]mm\\d+)?$"),
};

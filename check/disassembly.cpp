#include "disassembly.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool is_hex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

std::string trim(const std::string &s)
{
    std::size_t b = s.find_first_not_of(" \t"), e = s.find_last_not_of(" \t");
    return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

std::string hex(long v)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, v < 0 ? "-0x%lx" : "0x%lx", v < 0 ? -v : v);
    return buf;
}

// Decimal immediates and displacements (llvm-objdump, and GNU's AArch64
// shifts and offsets) in hex, as GNU objdump prints them on x86-64.
std::string hex_numbers(const std::string &ops, char imm)
{
    std::string r;
    for (std::size_t k = 0; k < ops.size();) {
        // A number counts only right after the immediate sign or where an operand begins: "$-16"
        // becomes "$-0x10" and "*8(%rax)" becomes "*0x8(%rax)", while the digits of %r15 are left
        // alone.
        bool after_imm = k > 0 && ops[k - 1] == imm;
        bool start = k == 0 || ops[k - 1] == ',' || ops[k - 1] == '*';
        std::size_t j = k;
        bool neg = false;
        if ((after_imm || start) && ops[j] == '-') {
            neg = true;
            j++;
        }
        if ((after_imm || start) && j < ops.size() && std::isdigit(static_cast<unsigned char>(ops[j])) &&
            !(ops[j] == '0' && j + 1 < ops.size() && ops[j + 1] == 'x')) {
            std::size_t e = j;
            while (e < ops.size() && std::isdigit(static_cast<unsigned char>(ops[e])))
                e++;
            // Digits that run into a letter, as in 2d20, stay as they are. So does a bare 2020:
            // without the immediate sign only a number before "(" is converted, which keeps branch
            // targets, already hex, intact.
            bool ends = e == ops.size() || !(std::isalnum(static_cast<unsigned char>(ops[e])) || ops[e] == '_');
            bool displacement = e < ops.size() && ops[e] == '(';
            if (ends && (after_imm || displacement)) {
                long v = std::strtol(ops.substr(j, e - j).c_str(), nullptr, 10);
                r += hex(neg ? -v : v);
                k = e;
                continue;
            }
        }
        r += ops[k++];
    }
    return r;
}

const std::set<std::string> X86_PREFIXES = {"addr32", "data16", "data32", "cs",      "ds",    "es",    "ss",
                                            "fs",     "gs",     "bnd",    "notrack", "lock",  "rep",   "repz",
                                            "repe",   "repnz",  "repne",  "rex",     "rex.W", "rex.R", "rex.X",
                                            "rex.B",  "{vex}",  "{vex3}", "{evex}"};
const std::set<std::string> X86_SIZED = {"add", "sub",  "cmp", "inc", "dec",  "lea", "imul", "mov", "movabs", "push",
                                         "pop", "call", "jmp", "ret", "test", "xor", "and",  "or",  "shl",    "shr",
                                         "sar", "sal",  "not", "neg", "adc",  "sbb", "xchg", "nop",
                                         "xadd", "cmpxchg"};

Insn parse_insn(const std::string &line, std::uint64_t addr, std::string rest, bool x86, const char *comment)
{
    Insn in;
    in.addr = addr;
    in.text = line;
    std::size_t c = rest.find(comment);
    if (c != std::string::npos)
        rest = rest.substr(0, c);
    std::size_t lt = rest.find(" <");
    if (lt != std::string::npos) {
        std::size_t gt = rest.rfind('>');
        if (gt != std::string::npos && gt > lt)
            in.label = rest.substr(lt + 2, gt - lt - 2);
        // the target: the number just before the label
        std::string before = trim(rest.substr(0, lt));
        std::size_t sp = before.find_last_of(" \t,");
        std::string num = sp == std::string::npos ? before : before.substr(sp + 1);
        if (num.compare(0, 2, "0x") == 0)
            num = num.substr(2);
        if (!num.empty() && std::all_of(num.begin(), num.end(), is_hex))
            in.target = std::strtoull(num.c_str(), nullptr, 16);
        rest = rest.substr(0, lt);
    }
    rest = trim(rest);
    auto split = [&](void) {
        std::size_t sp = rest.find_first_of(" \t");
        in.mnemonic = rest.substr(0, sp);
        rest = sp == std::string::npos ? "" : trim(rest.substr(sp));
    };
    split();
    // The lock prefix is kept in the mnemonic ("lock xadd"): it makes the
    // instruction atomic, which is what an atomic row's check looks for.
    bool locked = false;
    while (x86 && X86_PREFIXES.count(in.mnemonic) && !rest.empty()) {
        locked |= in.mnemonic == "lock";
        split();
    }
    // operands: no blanks after commas
    std::string ops;
    for (std::size_t k = 0; k < rest.size(); k++) {
        if ((rest[k] == ' ' || rest[k] == '\t') && k > 0 && rest[k - 1] == ',')
            continue;
        ops += rest[k];
    }
    ops = trim(ops);
    // a branch target without the label: the bare number, without 0x
    if (in.target != 0) {
        std::size_t sp = ops.find_last_of(",");
        std::string head = sp == std::string::npos ? "" : ops.substr(0, sp + 1);
        char buf[32];
        std::snprintf(buf, sizeof buf, "%llx", static_cast<unsigned long long>(in.target));
        ops = head + buf;
    }
    if (x86) {
        // llvm-objdump's size suffixes: addl, callq, leaq...
        const std::string &m = in.mnemonic;
        if (m.size() > 1 && std::strchr("bwlq", m.back()) && X86_SIZED.count(m.substr(0, m.size() - 1)) &&
            !(m == "movq" && ops.find("%xmm") != std::string::npos))
            in.mnemonic = m.substr(0, m.size() - 1);
        ops = hex_numbers(ops, '$');
    } else {
        ops = hex_numbers(ops, '#');
    }
    in.operands = ops;
    if (locked)
        in.mnemonic = "lock " + in.mnemonic;
    return in;
}

}  // namespace

void read_listing(const std::string &out, const ArchRules &rules, Binary *binp)
{
    Binary &bin = *binp;
    bool x86 = std::string(rules.name) == "x86-64";
    const char *comment = rules.comment;
    std::size_t pos = 0;
    int cur = -1;
    bool locked = false;  // a lock prefix on a line of its own came before
    std::uint64_t lock_at = 0;
    while (pos < out.size()) {
        std::size_t nl = out.find('\n', pos);
        std::string line = out.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
        pos = nl == std::string::npos ? out.size() : nl + 1;
        if (line.empty())
            continue;
        if (line.compare(0, 12, "Disassembly ") == 0) {
            cur = -1;
            continue;
        }
        // a symbol: "0000000000002d20 <op_dbl_sin(unsigned int)>:"
        if (is_hex(line[0]) && line.size() > 3 && line.compare(line.size() - 2, 2, ">:") == 0) {
            std::size_t lt = line.find(" <");
            if (lt != std::string::npos) {
                Function f;
                f.name = line.substr(lt + 2, line.size() - lt - 4);
                f.begin = f.end = bin.code.size();
                bin.functions.push_back(f);
                cur = static_cast<int>(bin.functions.size()) - 1;
            }
            continue;
        }
        // an instruction: "    2d20:\tpush   %r15" (llvm: "    2d20:      \tpushq\t%r15")
        std::size_t b = line.find_first_not_of(' ');
        std::size_t colon = line.find(':', b);
        if (b == std::string::npos || colon == std::string::npos || colon == b || cur < 0)
            continue;
        if (!std::all_of(line.begin() + b, line.begin() + colon, is_hex))
            continue;
        std::string rest = trim(line.substr(colon + 1));
        if (rest.empty())
            continue;
        Insn in = parse_insn(line, std::strtoull(line.c_str() + b, nullptr, 16), rest, x86, comment);
        if (in.mnemonic.empty())
            continue;
        // llvm-objdump prints a lock prefix as a line of its own: it and
        // the instruction after it are one instruction, at the prefix's
        // address, where a branch to it goes
        if (x86 && in.mnemonic == "lock" && in.operands.empty()) {
            lock_at = in.addr;
            locked = true;
            continue;
        }
        if (locked) {
            in.mnemonic = "lock " + in.mnemonic;
            in.addr = lock_at;
            locked = false;
        }
        in.function = cur;
        bin.code.push_back(in);
        bin.functions[cur].end = bin.code.size();
    }
    // objdump prints sections in address order; Binary::at depends on it
    if (!std::is_sorted(bin.code.begin(), bin.code.end(),
                        [](const Insn &a, const Insn &b) { return a.addr < b.addr; })) {
        bin.error = "objdump's listing is not in address order";
        return;
    }
    if (bin.code.empty())
        bin.error = "the listing of " + bin.path + " holds no instructions";
    // what may run before an instruction: the one before it, and every
    // branch to it (a call's target is not where it returns)
    if (x86)
        for (std::size_t k = 0; k < bin.code.size(); k++)
            if (bin.code[k].target != 0 && bin.code[k].mnemonic != "call")
                bin.jumps_to.emplace(bin.code[k].target, static_cast<long>(k));
}

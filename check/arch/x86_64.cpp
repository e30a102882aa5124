// x86-64 (Linux and Windows x64), in GNU objdump's AT&T syntax: "addsd
// (%rax),%xmm0", destination last.
#include "../rules.h"
#include "../disassembly.h"

#include <cctype>
#include <cstdlib>
#include <map>
#include <set>

namespace x86 {

// rax for eax, ax, al; r8 for r8d, r8w, r8b.
std::string canonical(std::string r)
{
    if (!r.empty() && r[0] == '%')
        r = r.substr(1);
    static const std::map<std::string, std::string> legacy = {
        {"eax", "rax"}, {"ax", "rax"}, {"al", "rax"}, {"ebx", "rbx"}, {"bx", "rbx"}, {"bl", "rbx"},
        {"ecx", "rcx"}, {"cx", "rcx"}, {"cl", "rcx"}, {"edx", "rdx"}, {"dx", "rdx"}, {"dl", "rdx"},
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

const std::set<std::string> NO_WRITE = {"cmp", "test", "ucomisd", "comisd", "ucomiss", "comiss", "bt",
                                        "push", "call", "jmp", "nop", "nopw", "nopl", "ret"};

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
    if (m == "xchg" && in.operands.find("%" ) != std::string::npos) {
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

// The register's last write before the call, in address order: a load from
// a GOT slot, "mov 0x3019(%rip),%r12", or an address, "mov $0x4409a0,%r15".
std::uint64_t register_source(const Binary &bin, long call, bool *is_slot)
{
    const Insn &in = bin.code[call];
    if (in.operands.size() < 3 || in.operands.compare(0, 2, "*%") != 0)
        return 0;
    std::string reg = canonical(in.operands.substr(1));
    static const std::regex LOAD(R"(^mov (-?0x[0-9a-f]+)\(%rip\),%(\w+)$)");
    static const std::regex IMM(R"(^(?:mov|lea) \$?(0x[0-9a-f]+)(?:\(%rip\))?,%(\w+)$)");
    for (long k = call - 1; k >= 0 && bin.code[k].function == in.function; k--) {
        const Insn &w = bin.code[k];
        if (!writes_reg(w, reg))
            continue;
        std::smatch m;
        std::string f = w.form();
        if (std::regex_match(f, m, LOAD) && canonical(m[2].str()) == reg) {
            *is_slot = true;
            return bin.code[k + 1].addr + number(m[1].str());
        }
        if (std::regex_match(f, m, IMM) && canonical(m[2].str()) == reg) {
            *is_slot = false;
            std::uint64_t v = std::strtoull(m[1].str().c_str(), nullptr, 16);
            if (f.find("(%rip)") != std::string::npos)  // lea of a function
                v += bin.code[k + 1].addr;
            return v;
        }
        return 0;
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

bool reg_move(const Insn &in, std::string *dst, std::string *src)
{
    static const std::regex MOVE(R"(^(mov|movslq|movsxd|movzbl|movzwl|movsbl|movswl) (%\w+),(%\w+)$)");
    std::smatch m;
    std::string f = in.form();
    if (!std::regex_match(f, m, MOVE) || m[2].str().find("xmm") != std::string::npos ||
        m[3].str().find("xmm") != std::string::npos)
        return false;
    *src = canonical(m[2].str());
    *dst = canonical(m[3].str());
    return true;
}

}  // namespace x86

// The rows of rules.h, in its order.
const ArchRules X86_64_RULES = {
    "x86-64",
    "#",
    std::regex("^call "),
    std::regex("^j(?!mp)[a-z]+ [0-9a-f]+$"),
    std::regex("^jmp [0-9a-f]+$"),
    std::regex("^(ret|jmp \\*|ud2|hlt)"),
    std::regex("^(?!lea |nop)\\S+ .*\\("),
    std::regex("\\(%(rsp|rbp)\\)"),
    std::regex("^v?(add|sub|mul|div|sqrt|min|max|hadd|hsub|addsub|dp|rcp|rsqrt|round)p[sd] |"
               "^v?f(n)?m(add|sub|addsub|subadd)(132|213|231)?p[sd] |"
               "^v?p(add|sub|mul|madd|hadd|hsub|sad|avg|min|max|abs|sign)[a-z]* "),
    std::regex("^add \\$0x1,%\\w+$"),
    std::regex("^cmp %\\w+,%\\w+$"),
    std::regex("^jne [0-9a-f]+$"),
    // movups and movupd: g++ for MinGW-w64 copies xmm registers with them;
    // vmovsd of a register merged with itself: g++ for AVX
    std::regex("^v?(mov|movaps|movapd|movups|movupd) %\\w+,%\\w+$|^vmovs[sd] (%xmm\\d+),\\2,%xmm\\d+$"),
    std::regex("^v?(xorps|xorpd|pxor) (%xmm\\d+),\\2(,\\2)?$"),
    {
        std::regex("^inc %\\w+$"),                       // a++
        std::regex("^lea \\((%\\w+),\\1(,1)?\\),%\\w+$"),  // a = b + b
        std::regex("^imul %\\w+,%\\w+$"),                // a = b * b (after a copy)
        std::regex("^v?addss %xmm\\d+,%xmm\\d+(,%xmm\\d+)?$"),
        std::regex("^v?addss %xmm\\d+,%xmm\\d+(,%xmm\\d+)?$"),
        std::regex("^v?mulss %xmm\\d+,%xmm\\d+(,%xmm\\d+)?$"),
        std::regex("^v?addsd %xmm\\d+,%xmm\\d+(,%xmm\\d+)?$"),
        std::regex("^v?addsd %xmm\\d+,%xmm\\d+(,%xmm\\d+)?$"),
        std::regex("^v?mulsd %xmm\\d+,%xmm\\d+(,%xmm\\d+)?$"),
    },
    std::regex("^v?sqrtsd "),
    std::regex("^v?addsd "),
    std::regex("^v?mov[dq] (%xmm\\d+,%[re]\\w+|%[re]\\w+,%xmm\\d+)$"),
    std::regex("^(add \\$0x1,|inc )%(e\\w+|r\\d+d)$"),
    x86::counter_reg,
    x86::slot_of,
    x86::register_source,
    x86::element_access,
    x86::reg_step,
    x86::reg_move,
    x86::writes_reg,
};

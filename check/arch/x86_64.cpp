// x86-64 (Linux and Windows x64), in GNU objdump's AT&T syntax: "addsd
// (%rax),%xmm0", destination last.
#include "../rules.h"

#include <cctype>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>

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

// What reg holds when code[k] runs, from its last write before k in
// address order (the compilers set a call's address in straight-line code,
// or before the loop): *v the value and *loaded false, or *v the address it
// was loaded from (a GOT slot) and *loaded true. Follows copies, sums and
// the large code model's GOT base (lea of rip, movabs, add). False if that
// cannot be told.
bool value_of(const Binary &bin, long k, const std::string &reg, std::uint64_t *v, bool *loaded, int depth = 0)
{
    static const std::regex IMM(R"(^(?:mov|movabs) \$(-?0x[0-9a-f]+),%(\w+)$)");
    static const std::regex LEA_RIP(R"(^lea (-?0x[0-9a-f]+)\(%rip\),%(\w+)$)");
    static const std::regex LOAD_RIP(R"(^mov (-?0x[0-9a-f]+)\(%rip\),%(\w+)$)");
    static const std::regex ADDRESS(R"(^(mov|lea) (-?0x[0-9a-f]+)?\((%\w+)(?:,(%\w+)(?:,1)?)?\),%(\w+)$)");
    static const std::regex COPY(R"(^mov %(\w+),%(\w+)$)");
    static const std::regex ADD(R"(^add %(\w+),%(\w+)$)");
    static const std::regex FRAME_LOAD(R"(^mov (-?0x[0-9a-f]+)?\(%rsp\),%(\w+)$)");
    if (depth > 8 || k < 0)
        return false;
    int fn = bin.code[k].function;
    for (long j = k - 1; j >= 0 && bin.code[j].function == fn; j--) {
        const Insn &w = bin.code[j];
        if (w.mnemonic == "call" && CALLER_SAVED.count(reg))
            return false;  // what the callee left there
        if (!writes_reg(w, reg))
            continue;
        std::uint64_t next = j + 1 < static_cast<long>(bin.code.size()) ? bin.code[j + 1].addr : 0;
        std::string f = w.form();
        std::smatch m;
        bool l1 = false, l2 = false;
        std::uint64_t a = 0, b = 0;
        *loaded = false;
        if (std::regex_match(f, m, IMM)) {
            *v = static_cast<std::uint64_t>(number(m[1].str()));
            return true;
        }
        if (std::regex_match(f, m, LEA_RIP)) {
            *v = next + number(m[1].str());
            return true;
        }
        if (std::regex_match(f, m, LOAD_RIP)) {
            *v = next + number(m[1].str());
            *loaded = true;
            return true;
        }
        if (std::regex_match(f, m, COPY))
            return value_of(bin, j, canonical(m[1].str()), v, loaded, depth + 1);
        if (std::regex_match(f, m, FRAME_LOAD)) {
            // a value the function put in its frame: what was stored there
            std::string store_to = "," + (m[1].matched ? m[1].str() : std::string()) + "(%rsp)";
            for (long s = j - 1; s >= 0 && bin.code[s].function == fn; s--) {
                const Insn &st = bin.code[s];
                std::size_t c = st.operands.find(',');
                if (st.mnemonic == "mov" && c != std::string::npos && st.operands[0] == '%' &&
                    st.operands.substr(c) == store_to)
                    return value_of(bin, s, canonical(st.operands.substr(0, c)), v, loaded, depth + 1);
            }
            return false;
        }
        if (std::regex_match(f, m, ADD)) {
            if (!value_of(bin, j, canonical(m[1].str()), &a, &l1, depth + 1) ||
                !value_of(bin, j, reg, &b, &l2, depth + 1) || l1 || l2)
                return false;
            *v = a + b;
            return true;
        }
        if (std::regex_match(f, m, ADDRESS) && m[3] != "%rip" && m[3] != "%rsp") {
            if (!value_of(bin, j, canonical(m[3].str()), &a, &l1, depth + 1) || l1)
                return false;
            if (m[4].matched && (!value_of(bin, j, canonical(m[4].str()), &b, &l2, depth + 1) || l2))
                return false;
            *v = a + b + (m[2].matched ? number(m[2].str()) : 0);
            *loaded = m[1] == "mov";
            return true;
        }
        return false;
    }
    return false;
}

// An indirect call's target: through a register ("call *%rax", or a
// retpoline thunk of that register, "call __x86_indirect_thunk_rax",
// "call __llvm_retpoline_r11") or through memory at a sum of registers
// ("call *(%r15,%rax)", the large code model's GOT). Returns the GOT slot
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
    while (std::getline(parts, part, ','))
        out += (out.empty() ? "" : ",") + (part[0] == '%' ? canonical(part) : part);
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

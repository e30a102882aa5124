// AArch64, as objdump prints it: "fadd d0, d0, d1", destination first.
#include "../rules.h"

#include <cctype>
#include <cstdlib>
#include <map>
#include <set>

namespace a64 {

std::string canonical(std::string r)
{
    if (r.size() > 1 && r[0] == 'w' && std::isdigit(static_cast<unsigned char>(r[1])))
        r[0] = 'x';
    return r;
}

std::string counter_reg(const Insn &add)
{
    return add.operands.substr(0, add.operands.find(','));
}

// "adrp x16, PAGE" then "ldr x17, [x16, #OFF]": the slot PAGE + OFF.
std::uint64_t slot_of(const Binary &bin, long k)
{
    if (k >= 0 && bin.code[k].mnemonic == "bti")
        k++;
    if (k < 0 || k + 1 >= static_cast<long>(bin.code.size()))
        return 0;
    const Insn &adrp = bin.code[k], &ldr = bin.code[k + 1];
    static const std::regex LDR(R"(^ldr x\d+,\[(x\d+)(?:,#(0x[0-9a-f]+))?\]$)");
    std::smatch m;
    std::string f = ldr.form();
    if (adrp.mnemonic != "adrp" || adrp.target == 0 || !std::regex_match(f, m, LDR) ||
        adrp.operands.compare(0, m[1].length() + 1, m[1].str() + ",") != 0)
        return 0;
    return adrp.target + (m[2].matched ? number(m[2].str()) : 0);
}

// A call leaves x0 to x18 holding whatever the callee left there.
bool clobbers(const Insn &in, const std::string &reg)
{
    if (in.mnemonic != "bl" && in.mnemonic != "blr")
        return false;
    return reg.size() > 1 && reg[0] == 'x' && std::atoi(reg.c_str() + 1) <= 18;
}

std::string dest_reg(const Insn &in)
{
    return in.operands.substr(0, in.operands.find(','));  // the first operand
}

bool writes_reg(const Insn &in, const std::string &reg)
{
    const std::string &m = in.mnemonic;
    bool branch = m == "b" || m.compare(0, 2, "b.") == 0 || m == "bl" || m == "blr" || m == "br" || m == "bti";
    if (m == "cmp" || m == "cmn" || m == "tst" || m == "fcmp" || branch || m == "cbz" || m == "cbnz" || m == "tbz" ||
        m == "tbnz" || m == "ret" || m == "nop" || m == "prfm")
        return false;
    std::string ops = in.operands;
    // writeback of the base: "[x1], #8" or "[x1, #8]!"
    std::size_t lb = ops.find('[');
    if (lb != std::string::npos) {
        std::size_t end = ops.find_first_of(",]", lb);
        std::string base = canonical(ops.substr(lb + 1, end - lb - 1));
        bool wb = ops.find("]!") != std::string::npos || ops.find("],") != std::string::npos;
        if (wb && base == reg)
            return true;
        if (m.compare(0, 2, "st") == 0)
            return false;
    }
    std::string first = ops.substr(0, ops.find(','));
    if (canonical(first) == reg)
        return true;
    if (m == "ldp" || m == "ldnp") {
        std::size_t c = ops.find(',');
        std::string second = ops.substr(c + 1, ops.find(',', c + 1) - c - 1);
        return canonical(second) == reg;
    }
    return false;
}

std::uint64_t register_source(const Binary &bin, long call, bool *is_slot)
{
    *is_slot = true;
    const Insn &in = bin.code[call];
    if (in.mnemonic != "blr")
        return 0;
    std::string reg = canonical(in.operands);
    static const std::regex LDR(R"(^ldr (x\d+),\[(x\d+)(?:,#(0x[0-9a-f]+))?\]$)");
    for (long k = call - 1; k >= 0 && bin.code[k].function == in.function; k--) {
        if (clobbers(bin.code[k], reg))
            return 0;
        if (!writes_reg(bin.code[k], reg))
            continue;
        std::smatch m;
        std::string f = bin.code[k].form();
        if (!std::regex_match(f, m, LDR))
            return 0;
        std::string base = m[2].str();
        std::uint64_t off = m[3].matched ? number(m[3].str()) : 0;
        for (long j = k - 1; j >= 0 && bin.code[j].function == in.function; j--) {
            if (!writes_reg(bin.code[j], base))
                continue;
            const Insn &w = bin.code[j];
            return w.mnemonic == "adrp" && w.target ? w.target + off : 0;
        }
        return 0;
    }
    return 0;
}

bool element_access(const Insn &in, ArchRules::Access *a)
{
    // ldr d0,[x1] and the like: the mnemonic, d or q, the base, an index
    // register and its shift or an offset, pre-index (!), post-index.
    static const std::regex LOAD(R"(^(ldr|ldur|ldp|ldnp) ([dq])\d+,(?:[dq]\d+,)?\[(\w+))"
                                 R"((?:,(\w+)(?:,(?:lsl|sxtw|uxtw|sxtx)(?: #(0x[0-9a-f]+))?)?|,#(-?0x[0-9a-f]+))?\])"
                                 R"((!)?(?:,#(-?0x[0-9a-f]+))?$)");
    std::string f = in.form();
    if (f.find('[') == std::string::npos)
        return true;
    std::smatch m;
    if (!std::regex_match(f, m, LOAD)) {
        // a load or store of anything but d or q registers is no element
        return !(in.mnemonic.compare(0, 2, "ld") == 0 && (in.operands[0] == 'd' || in.operands[0] == 'q'));
    }
    int per = m[2] == "q" ? 2 : 1;
    a->elems = per * (m[1] == "ldp" || m[1] == "ldnp" ? 2 : 1);
    a->base = canonical(m[3].str());
    a->index = m[4].matched ? canonical(m[4].str()) : "";
    a->scale = m[5].matched ? 1L << std::strtol(m[5].str().c_str(), nullptr, 16) : 1;
    a->disp = m[6].matched ? number(m[6].str()) : 0;
    if (m[7].matched)  // pre-index: the address is base + disp, and base moves by disp
        a->post = a->disp;
    if (m[8].matched)  // post-index: the address is base, then base moves
        a->post = number(m[8].str());
    return true;
}

bool address(const Insn &in, ArchRules::Access *a)
{
    // [base], [base,#disp], [base,index{,lsl #s}], then ! (pre-index) or
    // ,#post (post-index); a literal's address has no brackets
    static const std::regex MEM(
        R"(\[(\w+)(?:,(\w+)(?:,(?:lsl|sxtw|uxtw|sxtx)(?: #(0x[0-9a-f]+))?)?|,#(-?0x[0-9a-f]+))?\])"
        R"((!)?(?:,#(-?0x[0-9a-f]+))?$)");
    std::smatch m;
    if (in.mnemonic == "prfm" || in.mnemonic == "bl" || in.mnemonic == "blr" ||
        !std::regex_search(in.operands, m, MEM))
        return false;
    *a = ArchRules::Access();
    a->base = canonical(m[1].str());
    a->index = m[2].matched ? canonical(m[2].str()) : "";
    a->scale = m[3].matched ? 1L << number(m[3].str()) : 1;
    a->disp = m[4].matched ? number(m[4].str()) : 0;
    if (m[5].matched)  // pre-index: the address is base + disp, and base moves by disp
        a->post = a->disp;
    if (m[6].matched)  // post-index: the address is base, then base moves
        a->post = number(m[6].str());
    return true;
}

bool reg_step(const Insn &in, std::string *reg, long *delta)
{
    static const std::regex ADDSUB(R"(^(add|sub)s? ([wx]\d+),([wx]\d+),#(0x[0-9a-f]+)(?:,lsl #(0x[0-9a-f]+))?$)");
    std::smatch m;
    std::string f = in.form();
    if (!std::regex_match(f, m, ADDSUB) || canonical(m[2].str()) != canonical(m[3].str()))
        return false;
    long v = number(m[4].str());
    if (m[5].matched)
        v <<= std::strtol(m[5].str().c_str(), nullptr, 16);
    *reg = canonical(m[2].str());
    *delta = m[1] == "add" ? v : -v;
    return true;
}

bool reg_derive(const Insn &in, ArchRules::Derive *d)
{
    static const std::regex MOVE(R"(^(?:mov|sxtw|uxtw) ([wx]\d+),([wx]\d+)$)");
    static const std::regex LSL(R"(^lsl ([wx]\d+),([wx]\d+),#(0x[0-9a-f]+)$)");
    static const std::regex ADD_REG(
        R"(^add ([wx]\d+),([wx]\d+),([wx]\d+)(?:,(?:lsl|sxtw|uxtw)(?: #(0x[0-9a-f]+))?)?$)");
    static const std::regex ADD_IMM(R"(^(add|sub) ([wx]\d+),([wx]\d+),#(0x[0-9a-f]+)(?:,lsl #(0x[0-9a-f]+))?$)");
    std::smatch m;
    std::string f = in.form();
    *d = ArchRules::Derive();
    if (std::regex_match(f, m, MOVE)) {
        d->dst = canonical(m[1].str());
        d->src = canonical(m[2].str());
    } else if (std::regex_match(f, m, LSL)) {
        d->dst = canonical(m[1].str());
        d->src = canonical(m[2].str());
        d->mult = 1L << number(m[3].str());
    } else if (std::regex_match(f, m, ADD_REG)) {
        d->dst = canonical(m[1].str());
        d->other = canonical(m[2].str());
        d->src = canonical(m[3].str());
        d->mult = m[4].matched ? 1L << number(m[4].str()) : 1;
    } else if (std::regex_match(f, m, ADD_IMM) && m[2] != m[3]) {
        d->dst = canonical(m[2].str());
        d->src = canonical(m[3].str());
        long v = number(m[4].str());
        if (m[5].matched)  // a page's offset: add x2,x19,#0x1,lsl #12
            v <<= number(m[5].str());
        d->offset = m[1] == "add" ? v : -v;
    } else {
        return false;
    }
    return true;
}

// The registers named in an operand: x3 for w3, v3 for s3, d3, q3 and
// v3.4s; the zero registers and immediates are none.
void regs_in(const std::string &op, std::vector<std::string> *to)
{
    static const std::regex REG(R"((^|[^\w#])([xwsdhqbv])(\d+)\b)");
    for (std::sregex_iterator it(op.begin(), op.end(), REG), e; it != e; ++it) {
        const std::string kind = (*it)[2].str();
        std::string name = kind == "x" || kind == "w" ? "x" : "v";
        name.append((*it)[3].first, (*it)[3].second);
        to->push_back(name);
    }
}

void registers(const Insn &in, std::vector<std::string> *reads, std::vector<std::string> *writes)
{
    const std::string &m = in.mnemonic;
    std::vector<std::string> ops = split_operands(in.operands, '[', ']');
    if (ops.empty())
        return;
    bool branch = m == "b" || m.compare(0, 2, "b.") == 0 || m == "bl" || m == "blr" || m == "br" || m == "ret";
    bool no_write = m == "cmp" || m == "cmn" || m == "tst" || m == "fcmp" || m == "fcmpe" || m == "cbz" ||
                    m == "cbnz" || m == "tbz" || m == "tbnz" || branch || m.compare(0, 2, "st") == 0 ||
                    m == "prfm" || m == "nop";
    for (std::size_t k = no_write ? 0 : 1; k < ops.size(); k++)
        regs_in(ops[k], reads);
    if (!no_write)
        regs_in(ops[0], writes);
}

// A whole q register loaded or stored at [base] or [base,#offset].
bool vector_access(const Insn &in, ArchRules::VectorAccess *a)
{
    static const std::regex ACCESS(R"(^(ldr|str) q\d+,\[(x\d+|sp)(?:,#(-?0x[0-9a-f]+))?\]$)");
    std::string f = in.form();
    std::smatch m;
    if (!std::regex_match(f, m, ACCESS))
        return false;
    a->store = m[1] == "str";
    a->bytes = 16;
    a->address = canonical(m[2].str());
    a->offset = m[3].matched ? number(m[3].str()) : 0;
    return true;
}

}  // namespace a64

const ArchRules AARCH64_RULES = {
    .name = "AArch64",
    .comment = "//",
    .call = std::regex("^(bl|blr) "),
    .cond_branch = std::regex("^(b\\.[a-z]+|cbn?z|tbn?z) "),
    .jump = std::regex("^b [0-9a-f]+$"),
    .stop = std::regex("^(ret|br |eret|udf|brk)"),
    .indirect = std::regex("^(br|blr) "),
    .memory = std::regex("^\\S+ .*\\["),
    .frame = std::regex("\\[(sp|x29)(,|\\])"),
    // Advanced SIMD arithmetic on vector registers (v0.2d), and anything
    // that names an SVE vector or predicate register (z1.d, p0/z): fadda
    // and ld1d as much as fadd z0.d.
    .packed = std::regex("^(f?add|f?sub|f?mul|fdiv|fsqrt|fml[as]|ml[as]|fn?m(add|sub)|f?addp|f?addv|"
                         "f?maxn?m?|f?minn?m?|fabs|fneg|frint[a-z]) .*\\bv\\d+\\.\\d*[bhsd]\\b|"
                         "^\\S+ .*\\b[zp]\\d+\\b"),
    .counter_add = std::regex("^add (x\\d+),\\1,#0x1$"),
    .counter_cmp = std::regex("^cmp x\\d+,x\\d+$"),
    .counter_branch = std::regex("^b\\.ne [0-9a-f]+$"),
    .reg_copy = std::regex("^(mov [wx]\\d+,[wx]\\d+|fmov [sd]\\d+,[sd]\\d+|mov v\\d+\\.(8|16)b,v\\d+\\.(8|16)b)$"),
    .zero_idiom = std::regex("^(movi d\\d+,#0x0|fmov [sd]\\d+,[wx]zr)$"),
    .counter_inc = std::regex("^add (w\\d+),\\1,#0x1$|^add x\\d+,x\\d+,#0x1$"),
    .ops = {
        {"op_int_inc", std::regex("^add (w\\d+),\\1,#0x1$")},   // a++
        {"op_int_add", std::regex("^add w\\d+,(w\\d+),\\1$")},  // a = b + b
        {"op_int_mul", std::regex("^mul w\\d+,(w\\d+),\\1$")},  // a = b * b
        {"op_flt_inc", std::regex("^fadd (s\\d+),\\1,s\\d+$")},
        {"op_flt_add", std::regex("^fadd s\\d+,s\\d+,s\\d+$")},
        {"op_flt_mul", std::regex("^fmul s\\d+,s\\d+,s\\d+$")},
        {"op_dbl_inc", std::regex("^fadd (d\\d+),\\1,d\\d+$")},
        {"op_dbl_add", std::regex("^fadd d\\d+,d\\d+,d\\d+$")},
        {"op_dbl_mul", std::regex("^fmul d\\d+,d\\d+,d\\d+$")},
        // x = k / y; x = k % y as the division and x = k - x * y after it
        {"op_int_div", std::regex("^[su]div w\\d+,w\\d+,w\\d+$")},
        {"op_int_rem", std::regex("^[su]div w\\d+,w\\d+,w\\d+$"), std::regex("^msub w\\d+,w\\d+,w\\d+,w\\d+$")},
        {"op_i64_div", std::regex("^[su]div x\\d+,x\\d+,x\\d+$")},
        {"op_i64_rem", std::regex("^[su]div x\\d+,x\\d+,x\\d+$"), std::regex("^msub x\\d+,x\\d+,x\\d+,x\\d+$")},
        {"op_flt_div", std::regex("^fdiv s\\d+,s\\d+,s\\d+$")},
        {"op_dbl_div", std::regex("^fdiv d\\d+,d\\d+,d\\d+$")},
        // opcost21's square root, as opbench's latency and throughput
        // kernels write it (its own row is a C++ loop, judged by its calls)
        {"op_dbl_sqrt", std::regex("^fsqrt d\\d+,d\\d+$")},
        // opbench's atomic rows: the LSE atomic, or the store of an
        // exclusive pair after its load (the companion); the plain add's
        // store after its load
        {"op_atomic_add", std::regex(R"(^ldaddal (x\d+),\1,\[x\d+\]$|^stlxr w\d+,x\d+,\[x\d+\]$)"),
         std::regex(R"(^ldaxr x\d+,\[x\d+\]$)")},
        {"op_contended_add", std::regex(R"(^ldaddal (x\d+),\1,\[x\d+\]$|^stlxr w\d+,x\d+,\[x\d+\]$)"),
         std::regex(R"(^ldaxr x\d+,\[x\d+\]$)")},
        {"op_plain_add", std::regex(R"(^str x\d+,\[x\d+\]$)"), std::regex(R"(^ldr x\d+,\[x\d+\]$)")},
        {"op_atomic_cas", std::regex(R"(^casal x\d+,x\d+,\[x\d+\]$|^stlxr w\d+,x\d+,\[x\d+\]$)"),
         std::regex(R"(^ldaxr x\d+,\[x\d+\]$)")},
    },
    .inline_sqrt = std::regex("^fsqrt d\\d+,d\\d+$"),
    .sweep_add = std::regex("^fadd d\\d+,d\\d+,d\\d+$"),
    .doubling = std::regex("^fadd d\\d+,(d\\d+),\\1$"),
    .fp_gpr_move = std::regex("^fmov ([wx]\\d+,[hsd]\\d+|[hsd]\\d+,[wx]\\d+)$|^[us]?mov [wx]\\d+,v\\d+\\.[bhsd]\\[\\d+\\]$|"
                              "^(mov|ins) v\\d+\\.[bhsd]\\[\\d+\\],[wx]\\d+$"),
    .chain_add = std::regex("^add w\\d+,w\\d+,#0x1$"),
    .legacy_fp = std::regex("a^"),  // one floating-point unit: never
    // a compare, or the counter counted down (or up to zero) by one with
    // the flags set: its compare with zero as it steps
    .compare = std::regex("^(cmp|cmn|tst) |^(subs|adds) ([wx]\\d+),\\3,#0x1$"),
    // a constant (zero from the zero register too, as clang sets one), the
    // address of a constant or of a buffer in the frame
    .arg_set = std::regex("^(mov|movz|movn|fmov) [wxsd]\\d+,#-?[0-9a-fx.e+-]+$|^mov ([wx])\\d+,\\2zr$|"
                          "^adrp x\\d+,|^(add|sub) x\\d+,(sp|x29),#0x[0-9a-f]+$|^mov x\\d+,sp$"),
    .nop = std::regex("^nop$"),
    .fp_compare = std::regex("^fcmpe? "),
    .counter_reg = a64::counter_reg,
    .slot_of = a64::slot_of,
    .register_source = a64::register_source,
    .element_access = a64::element_access,
    .address = a64::address,
    .reg_step = a64::reg_step,
    .reg_derive = a64::reg_derive,
    .writes_reg = a64::writes_reg,
    .dest_reg = a64::dest_reg,
    .canonical = a64::canonical,
    .registers = a64::registers,
    .bit_test = std::regex("a^"),  // the branch tests the bit itself
    .test_branch = std::regex("^tbn?z [wx]\\d+,#0x([0-9a-f]+),[0-9a-f]+$"),
    .index_mask = std::regex("^and ([wx]\\d+),\\1,[wx]\\d+$"),
    .pointer_load = std::regex(R"(^ldr x\d+,\[(x\d+)\]$)"),
    // cas, casa, casl, casal: atomic by themselves
    .cas = std::regex(R"(^cas(?:a|l|al)? [xw]\d+,[xw]\d+,\[(x\d+)\]$)"),
    .cas_atomic = std::regex(""),
    .exclusive_load = std::regex(R"(^lda?xr [xw]\d+,\[(x\d+)\]$)"),
    .exclusive_store = std::regex(R"(^stl?xr w\d+,[xw]\d+,\[(x\d+)\]$)"),
    .atomic = std::regex(R"(^(ld(add|clr|eor|set|smax|smin|umax|umin)|swp|cas)(a|l|al)?[bh]? |^(ld|st)[al]?x[rp][bh]? )"),
    .vector_access = a64::vector_access,
    .vector_fold = std::regex("^eor v\\d+\\.16b,v\\d+\\.16b,v\\d+\\.16b$"),
};

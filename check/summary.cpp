/*
 * Turns the disassembled program into plain data, so that a later judgement need not read machine
 * code itself. Work runs from summarise down: for each wanted name that was found, a kernel, sweep
 * or dispatcher summary is built, and the first two pass single instructions through
 * summarise_insn and loops through summarise_loop. Sweep loops also go through step_of, which
 * simulates one iteration symbolically to find how many bytes lie between elements. Instructions
 * are passed about as indices into bin.code, and the loops must already have been found, because
 * their bodies are read here and not worked out again.
 */
#include "summary.h"

#include <regex>

namespace {

// The classes that are one regex of the rules each.
// clang-format off
const std::pair<InsnClass, std::regex ArchRules::*> MATCHED[] = {
    {CALL, &ArchRules::call},           {COND_BRANCH, &ArchRules::cond_branch},
    {JUMP, &ArchRules::jump},           {MEMORY, &ArchRules::memory},
    {FRAME, &ArchRules::frame},         {PACKED, &ArchRules::packed},
    {COUNTER_ADD, &ArchRules::counter_add}, {COUNTER_CMP, &ArchRules::counter_cmp},
    {COUNTER_BRANCH, &ArchRules::counter_branch}, {COUNTER_INC, &ArchRules::counter_inc},
    {COMPARE, &ArchRules::compare},     {REG_COPY, &ArchRules::reg_copy},
    {ZERO_IDIOM, &ArchRules::zero_idiom}, {ARG_SET, &ArchRules::arg_set},
    {NOP_INSN, &ArchRules::nop},        {FP_COMPARE, &ArchRules::fp_compare},
    {INLINE_SQRT, &ArchRules::inline_sqrt}, {SWEEP_ADD, &ArchRules::sweep_add},
    {DOUBLING, &ArchRules::doubling},   {FP_GPR_MOVE, &ArchRules::fp_gpr_move},
    {CHAIN_ADD, &ArchRules::chain_add}, {LEGACY_FP, &ArchRules::legacy_fp},
    {BIT_TEST, &ArchRules::bit_test},   {TEST_BRANCH, &ArchRules::test_branch},
    {INDEX_MASK, &ArchRules::index_mask}, {ATOMIC_RMW, &ArchRules::atomic},
};
// clang-format on

}  // namespace

// An instruction by the classes its processor's rules put it in.
InsnSummary summarise_insn(const Binary &bin, const ArchRules &r, const FoundFunction &fn, long k)
{
    // k is used unchecked, so it must be a valid index into bin.code. The target, forward and
    // in_loop fields are not filled here; the loop and sweep summaries set them afterwards.
    const Insn &in = bin.code[k];
    std::string f = in.form();
    InsnSummary s;
    s.addr = in.addr;
    s.text = in.text;
    s.mnemonic = in.mnemonic;
    s.operands = in.operands;
    // Bits are only ever added, so the order of the calls does not matter. The shift is of a
    // 64-bit one because the classes from EXCLUSIVE_LOAD on have numbers of 32 and above, too high
    // for an int.
    auto set = [&](InsnClass c, bool yes) {
        if (yes)
            s.classes |= 1ull << c;
    };
    // This searches, so a pattern may hit anywhere in the form unless it anchors itself; the
    // pointer load and exclusive access tests below use regex_match and must cover the whole form.
    auto matches = [&](const std::regex &re) { return std::regex_search(f, re); };
    for (const auto &[c, re] : MATCHED)
        set(c, matches(r.*re));
    std::string reg;
    long delta = 0;
    set(STEP, r.reg_step(in, &reg, &delta));
    if (s.is(STEP)) {
        s.step_reg = reg;
        s.step_delta = delta;
    }
    ArchRules::VectorAccess va;
    if (r.vector_access(in, &va)) {
        set(va.store ? VECTOR_STORE : VECTOR_LOAD, true);
        s.vector_address = va.address;
        s.vector_offset = va.offset;
        s.vector_bytes = va.bytes;
    }
    set(VECTOR_FOLD, matches(r.vector_fold));
    set(DERIVE, r.reg_derive(in, &s.derive));
    s.addressed = r.address(in, &s.address);
    ArchRules::Access a;
    // When element_access returns false, neither class is set: the access is one that step_of
    // would refuse, which is not the same as one that holds no element.
    bool known = r.element_access(in, &a);
    set(ELEMENTS, known && a.elems > 0);
    set(NO_ELEMENT, known && a.elems == 0);
    std::smatch bit;
    if (std::regex_search(f, bit, r.bit_test)) {
        // the mask of one bit: its bit's number
        unsigned long mask = std::stoul(bit[1].str(), nullptr, 16);
        // Only a mask with a single bit set has a bit number: 0x8 & 0x7 is 0 and gives bit 3,
        // while 0xc & 0xb is 0x8 and leaves the bit at -1. Zero is ruled out first because
        // __builtin_ctzl is undefined for it.
        if (mask != 0 && (mask & (mask - 1)) == 0)
            s.bit = __builtin_ctzl(mask);
    } else if (std::regex_search(f, bit, r.test_branch)) {
        // Here the captured number is the bit's number itself, not a mask, though it is read as
        // hexadecimal too.
        s.bit = static_cast<int>(std::stoul(bit[1].str(), nullptr, 16));
    }
    // The matches in load and access point into f, so f must stay alive and unchanged until the
    // last use of load near the end.
    std::smatch load;
    bool pointer_load = std::regex_match(f, load, r.pointer_load);
    set(POINTER_LOAD, pointer_load);
    // a compare-and-swap and an exclusive access: the register of the
    // address, and whether the instruction (its lock prefix kept in the
    // mnemonic) is atomic
    std::smatch access;
    if (std::regex_match(f, access, r.cas)) {
        set(std::regex_search(f, r.cas_atomic) ? ATOMIC_CAS : PLAIN_CAS, true);
        s.base = r.canonical(access[1].str());
    } else if (std::regex_match(f, access, r.exclusive_load)) {
        set(EXCLUSIVE_LOAD, true);
        s.base = r.canonical(access[1].str());
    } else if (std::regex_match(f, access, r.exclusive_store)) {
        set(EXCLUSIVE_STORE, true);
        s.base = r.canonical(access[1].str());
    }
    // The two patterns are tried independently, so one instruction can be the operation of one
    // kernel and the companion of another.
    for (const OpPattern &p : r.ops) {
        if (matches(p.insn))
            s.ops.push_back(p.kernel);
        if (matches(p.companion))
            s.companions.push_back(p.kernel);
    }
    // fn.calls is keyed by instruction index. A call without an entry there keeps reaches and
    // callees empty, so an empty set does not mean that it calls nothing.
    auto call = fn.calls.find(k);
    if (s.is(CALL) && call != fn.calls.end()) {
        s.reaches = call->second.names;
        s.callees = call->second.functions;
    }
    if (s.is(COUNTER_ADD))
        s.counter = r.counter_reg(in);
    s.dest = r.dest_reg(in);
    r.registers(in, &s.reads, &s.writes);
    if (pointer_load) {  // both registers by their canonical names
        s.base = r.canonical(load[1].str());
        s.dest = r.canonical(s.dest);
    }
    return s;
}

namespace {

// The branches that leave a loop, its back branch included: one per pass
// of the test of an unrolled sweep.
int exits(const Binary &bin, const std::vector<long> &body, const std::vector<InsnSummary> &insns)
{
    // insns[j] must describe body[j]. A back branch in last place targets the loop itself, so it
    // is counted by its position and not by its target. A loop with three conditional branches out
    // and such a back branch gives 4; one with no counted branch, such as one closed by a plain
    // jump, still gives 1.
    int n = 0;
    for (std::size_t j = 0; j < body.size(); j++) {
        const Insn &in = bin.code[body[j]];
        if (!insns[j].is(COND_BRANCH) || in.target == 0)
            continue;
        long t = bin.at(in.target);
        if (j + 1 == body.size() || !std::binary_search(body.begin(), body.end(), t))
            n++;
    }
    return n > 0 ? n : 1;
}

LoopSummary summarise_loop(const Binary &bin, const ArchRules &r, const FoundFunction &fn,
                           const std::vector<long> &body, long back)
{
    LoopSummary s;
    std::set<long> in_body(body.begin(), body.end());
    for (long k : body) {
        s.insns.push_back(summarise_insn(bin, r, fn, k));
        // This reference is good only until the next push_back, which may move the vector's
        // elements.
        InsnSummary &in = s.insns.back();
        for (int c = 0; c < N_CLASSES; c++)
            s.counts[c] += in.is(static_cast<InsnClass>(c)) ? 1 : 0;
        std::uint64_t to = bin.code[k].target;
        in.forward = in.is(COND_BRANCH) && to > in.addr && in_body.count(bin.at(to));
        in.target = to;
    }
    // A caller without a back branch to give passes -1, as the sweeps do, and head then stays 0.
    if (back >= 0)
        s.head = bin.code[back].target;
    // This has to follow the loop above, since it reads the classes of every instruction of the
    // body.
    s.exits = exits(bin, body, s.insns);
    return s;
}

// A sweep loop's step: how far its element loads move per iteration, per
// element, in *step; or why that cannot be told.
std::string step_of(const Binary &bin, const ArchRules &rules, const std::vector<long> &body, int adds, long *step)
{
    // The body must be in the order one iteration runs. An empty result means success, and *step
    // counts only then, as it is written before the last checks. This first pass collects the
    // element loads and their address registers, so that the second knows which registers it must
    // not lose track of.
    std::vector<ArchRules::Access> accs;
    std::vector<std::size_t> acc_at;
    std::set<std::string> addr_regs;
    for (std::size_t j = 0; j < body.size(); j++) {
        const Insn &in = bin.code[body[j]];
        std::string f = in.form();
        if (std::regex_search(f, rules.call))
            return "a call in the loop: " + in.text;
        ArchRules::Access a;
        if (!rules.element_access(in, &a))
            return "a memory access the step analysis does not read: " + in.text;
        if (a.elems > 0) {
            accs.push_back(a);
            acc_at.push_back(j);
            if (!a.base.empty())
                addr_regs.insert(a.base);
            if (!a.index.empty())
                addr_regs.insert(a.index);
        }
    }
    if (accs.empty())
        return "no element is read from memory in the loop";
    // cur: how far each register has moved since the iteration began.
    // lin: a register that the loop computes afresh from another each time
    // (an int index sign-extended or scaled for the address): it moves per
    // iteration by mult times what its source moves.
    struct Linear {
        std::string src;
        long mult;
    };
    // A register missing from cur reads as 0, not yet moved, and reading it through operator[]
    // also adds it, which puts it among the registers checked for unknown writes below.
    std::map<std::string, long> cur;
    std::map<std::string, Linear> lin;
    std::set<std::string> unknown;
    // This looks at the whole body, not just the part already walked, because a register changed
    // later in the loop differs in the next iteration as well.
    auto written = [&](const std::string &r) {
        for (long k : body)
            if (rules.writes_reg(bin.code[k], r))
                return true;
        return false;
    };
    std::vector<long> offsets;
    std::size_t next_acc = 0;
    for (std::size_t j = 0; j < body.size(); j++) {
        const Insn &in = bin.code[body[j]];
        if (next_acc < accs.size() && acc_at[next_acc] == j) {
            const ArchRules::Access &a = accs[next_acc++];
            // Offsets are relative to the register values at the start of the iteration. With a
            // displacement of 8 from a base that has already moved 16, a load of two elements adds
            // 24 and 32. A post-increment is applied afterwards, since the access uses the old
            // base.
            long off = a.disp + (a.base.empty() ? 0 : cur[a.base]) + (a.index.empty() ? 0 : cur[a.index] * a.scale);
            for (int e = 0; e < a.elems; e++)
                offsets.push_back(off + 8 * e);
            if (a.post)
                cur[a.base] += a.post;
            continue;
        }
        std::string reg;
        long delta;
        if (rules.reg_step(in, &reg, &delta)) {
            cur[reg] += delta;
            continue;
        }
        ArchRules::Derive d;
        if (rules.reg_derive(in, &d)) {
            // a register added in must be one the loop never changes; of
            // a base and a scaled index, the one that changes is followed
            if (!d.other.empty() && written(d.other)) {
                // If both registers change, no single source can be followed, and the empty src
                // marks that. If only the added one changes, it becomes the source: a moving base
                // plus 8 times a fixed index moves exactly as the base does, so the multiplier
                // becomes 1.
                if (written(d.src)) {
                    d.src.clear();
                } else {
                    std::swap(d.src, d.other);
                    d.mult = 1;
                }
            }
            // a pointer of its own moved by a register: by an amount the
            // listing does not say
            if (!d.src.empty() && d.src == d.dst && !lin.count(d.dst) && (d.mult != 1 || !d.other.empty()))
                d.src.clear();
            // Losing track is fatal only for a register that addresses an element. Any other is
            // marked unknown and loses its entry in lin, so that the doubt passes on to whatever
            // is derived from it.
            if (d.src.empty() || unknown.count(d.src)) {
                if (addr_regs.count(d.dst))
                    return "the address register " + d.dst + " changes by an amount the loop does not show: " + in.text;
                unknown.insert(d.dst);
                lin.erase(d.dst);
                continue;
            }
            // Chains collapse to their first source: an index copied and then scaled by 8 ends as
            // that index with mult 8. base is taken by value before lin is written because src and
            // dst may be the same register.
            Linear base = lin.count(d.src) ? lin[d.src] : Linear{d.src, 1};
            lin[d.dst] = Linear{base.src, base.mult * d.mult};
            cur[d.dst] = cur[d.src] * d.mult + d.offset;
            unknown.erase(d.dst);
            continue;
        }
        for (const std::string &r : addr_regs)
            if (rules.writes_reg(in, r))
                return "the address register " + r + " changes by an unknown amount: " + in.text;
        // any other register this writes holds what the analysis cannot
        // follow: an address derived from it later is unknown too
        for (const auto &l : cur)
            if (rules.writes_reg(in, l.first))
                unknown.insert(l.first);
        for (auto it = lin.begin(); it != lin.end();) {
            if (rules.writes_reg(in, it->first)) {
                unknown.insert(it->first);
                it = lin.erase(it);
            } else {
                ++it;
            }
        }
    }
    // A derived register is measured through its source, because cur holds only its place within
    // this iteration. If it is computed as 8 times an index before the index steps by 1, its cur
    // is 0, yet it moves 8 per iteration. Both returns must be long for the lambda's type to be
    // deduced.
    auto moved = [&](const std::string &r) {
        if (r.empty())
            return 0L;
        auto l = lin.find(r);
        return l == lin.end() ? cur[r] : l->second.mult * cur[l->second.src];
    };
    long advance = 0;
    for (std::size_t k = 0; k < accs.size(); k++) {
        const ArchRules::Access &a = accs[k];
        long adv = moved(a.base) + moved(a.index) * a.scale;
        if (k > 0 && adv != advance)
            return "the element loads of the loop move by different amounts per iteration";
        advance = adv;
    }
    // This is at least 1, since accs is not empty and each entry holds at least one element, so
    // the remainder is defined. Four elements and an advance of 32 give a step of 8; three
    // elements and 32 leave a remainder and are refused.
    long elems = static_cast<long>(offsets.size());
    if (advance % elems != 0)
        return "the loop moves " + std::to_string(advance) + " bytes per iteration for " + std::to_string(elems) +
               " elements: not one step per element";
    *step = advance / elems;
    // Elements within one access are always 8 apart, so a load of several can pass only with a
    // step of 8. A loop of single loads may have another step, or a negative one when it runs
    // downwards.
    for (std::size_t k = 1; k < offsets.size(); k++)
        if (offsets[k] - offsets[k - 1] != *step)
            return "the elements of one iteration are not " + std::to_string(*step) +
                   " bytes apart in the order they are read";
    if (elems != adds)
        return "the loop reads " + std::to_string(elems) + " elements but makes " + std::to_string(adds) + " adds";
    return "";
}

KernelSummary summarise_kernel(const Binary &bin, const ArchRules &r, const FoundFunction &fn, const TimedRegion &kern)
{
    KernelSummary s;
    s.found = true;
    // set_up is empty when the function's first instruction is itself the clock() call, and also
    // when the region search gave up early, in which case faults says why.
    s.set_up_reached = !kern.set_up.empty();
    for (long k : kern.set_up) {
        InsnSummary in = summarise_insn(bin, r, fn, k);
        if (in.is(CALL))
            s.set_up_calls.push_back(in);
    }
    s.faults = kern.faults;
    for (long k : kern.timed)
        s.timed += bin.code[k].text + "\n";
    for (const Loop &l : kern.loops)
        s.loops.push_back(summarise_loop(bin, r, fn, l.body, l.back));
    return s;
}

SweepSummary summarise_sweep(const Binary &bin, const ArchRules &r, const FoundFunction &fn, const SweepLoops *loops)
{
    SweepSummary s;
    s.found = true;
    s.entry_fault = fn.entry_fault;
    // No loops are passed when the function's entry was at fault. insns and inner then stay empty,
    // which says nothing about the code itself.
    if (!loops)
        return s;
    for (int p : fn.parts) {
        const Function &part = bin.functions[p];
        for (std::size_t j = part.begin; j < part.end; j++) {
            long k = static_cast<long>(j);
            InsnSummary in = summarise_insn(bin, r, fn, k);
            // Any loop of the function counts here, not just the innermost ones with adds. The
            // search relies on these bodies being in ascending order, unlike those of
            // loops->inner, which follow execution.
            for (const Loop &l : loops->loops)
                in.in_loop |= std::binary_search(l.body.begin(), l.body.end(), k);
            s.insns.push_back(in);
        }
    }
    for (const SweepLoop &l : loops->inner) {
        LoopSummary loop = summarise_loop(bin, r, fn, l.body, -1);
        loop.adds = l.adds;
        // A fault found while the path was traced takes precedence, as the body may then be cut
        // short and is not fit for step_of.
        loop.step_fault = l.fault.empty() ? step_of(bin, r, l.body, l.adds, &loop.step) : l.fault;
        s.inner.push_back(loop);
    }
    return s;
}

DispatchSummary summarise_dispatcher(const Binary &bin, const ArchRules &r, const FoundFunction &fn)
{
    DispatchSummary s;
    s.found = true;
    for (int p : fn.parts) {
        const Function &part = bin.functions[p];
        for (std::size_t j = part.begin; j < part.end; j++) {
            const Insn &in = bin.code[j];
            std::string f = in.form();
            std::uint64_t to = in.target;
            if (std::regex_search(f, r.indirect)) {
                // the large code model's jump through a register set from
                // the GOT's base (or through a slot of the GOT)
                bool is_slot = false;
                std::uint64_t via = r.register_source(bin, static_cast<long>(j), &is_slot);
                // A source of 0 was not resolved, and a slot gives the place where the address is
                // kept, not the address to go to, so both count as unknown.
                if (via == 0 || is_slot) {
                    s.unknown++;
                    continue;
                }
                to = via;
            } else if (to == 0 || !(std::regex_search(f, r.call) || std::regex_search(f, r.jump) ||
                                    std::regex_search(f, r.cond_branch))) {
                continue;
            }
            long t = bin.at(to);
            // Only a target that is the first instruction of its function counts as reaching it. A
            // direct branch to anywhere else, such as one within the dispatcher, is passed over,
            // while a resolved indirect one that hits no entry is added to unknown; in.target
            // being 0 tells the two apart.
            if (t >= 0 && bin.code[t].function >= 0 && bin.functions[bin.code[t].function].begin == std::size_t(t))
                s.reaches.insert(bin.functions[bin.code[t].function].name);
            else if (in.target == 0)
                s.unknown++;
        }
    }
    return s;
}

}  // namespace

ProgramSummary summarise(const Binary &bin, const Wanted &wanted, const ProgramFunctions &functions,
                         const ProgramLoops &loops)
{
    ProgramSummary p;
    p.error = bin.error;
    p.machine = bin.machine;
    p.has_rules = functions.rules != nullptr;
    p.has_symbols = bin.has_symbols;
    p.names = bin.names;
    for (const Function &f : bin.functions)
        p.functions.insert(f.name);
    // This may be null when there are no rules for the processor. It is dereferenced below for any
    // name in functions.found, so that map must be empty in such a case.
    const ArchRules *r = functions.rules;
    for (const std::string &name : wanted.timed) {
        // Taking the reference creates the entry, so every wanted name appears in the result, with
        // found left false if the program lacks it.
        KernelSummary &s = p.timed[name];
        auto fn = functions.found.find(name);
        if (fn != functions.found.end())
            s = summarise_kernel(bin, *r, fn->second, loops.timed.at(name));
        // The name and machine are set after the assignment above, which replaces the whole struct
        // and would wipe them. The patterns are filled in even for a function that was not found.
        s.function = name;
        s.machine = bin.machine;
        for (std::size_t k = 0; r && k < r->ops.size(); k++)
            s.patterns.insert(r->ops[k].kernel);
    }
    for (const std::string &name : wanted.sweeps) {
        SweepSummary &s = p.sweeps[name];
        auto fn = functions.found.find(name);
        auto l = loops.sweeps.find(name);
        // A sweep with an entry fault has no entry in loops.sweeps, hence the null pointer; the
        // timed kernels use at() instead, which throws if a found kernel has no region.
        if (fn != functions.found.end())
            s = summarise_sweep(bin, *r, fn->second, l == loops.sweeps.end() ? nullptr : &l->second);
        s.function = name;
        s.machine = bin.machine;
    }
    for (const std::string &name : wanted.dispatchers) {
        DispatchSummary &s = p.dispatchers[name];
        auto fn = functions.found.find(name);
        if (fn != functions.found.end())
            s = summarise_dispatcher(bin, *r, fn->second);
        s.function = name;
    }
    return p;
}

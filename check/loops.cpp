/*
 * Works out from a program's instructions what its calls reach, where a kernel's timed region and
 * loops lie, and how many bytes a sweep loop moves per element. Control flow is followed over
 * indexes into Binary::code, starting at the function's first part. For a kernel, the calls that
 * resolve to clock() split the code into set-up and timed region, and loops are looked for in the
 * latter alone. For a sweep, loops come from the whole function, and the innermost ones that add
 * are put in running order and then stepped through symbolically. What cannot be worked out comes
 * back as a fault text for the caller to report. The list of parts must not be empty, and the
 * function itself must be first in it.
 */
#include "loops.h"
#include "disassembly.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <queue>

// ---------------------------------------------------------------- calls

// A symbol's name without its version ("sqrt@GLIBC_2.2.5") and a stub's
// without its suffix ("sqrt@plt", mold's "sqrt$plt").
static std::string plain_name(std::string n)
{
    std::size_t at = n.find_first_of("@$");
    // A name that starts with one of the two characters is kept whole rather than cut to nothing.
    if (at != std::string::npos && at > 0)
        n = n.substr(0, at);
    return n;
}

// Adds the names behind a GOT slot: the symbol of its relocation, or for an IFUNC slot, whose
// relocation gives only an address, the symbols of the resolver there. A slot with neither adds
// nothing.
static void slot_names(const Binary &bin, std::uint64_t slot, std::set<std::string> *names)
{
    auto s = bin.slot_symbol.find(slot);
    if (s != bin.slot_symbol.end())
        names->insert(plain_name(s->second));
    auto r = bin.irelative.find(slot);
    if (r != bin.irelative.end()) {
        auto range = bin.symbols.equal_range(r->second);
        for (auto it = range.first; it != range.second; ++it)
            names->insert(plain_name(it->second));
    }
}

// The names of what an address reached by a call is: a GOT slot's symbol
// (is_slot), or the function there and, for a stub, its slot's.
static void target_names(const Binary &bin, const ArchRules &rules, std::uint64_t addr, bool is_slot,
                         std::set<std::string> *names)
{
    if (is_slot) {
        slot_names(bin, addr, names);
        return;
    }
    auto range = bin.symbols.equal_range(addr);
    for (auto it = range.first; it != range.second; ++it)
        names->insert(plain_name(it->second));
    // The target may be a stub rather than the function itself, so the slot it goes through is
    // asked for as well. A negative index means that no instruction starts at addr, and slot 0
    // means there is none.
    long t = bin.at(addr);
    std::uint64_t slot = t >= 0 ? rules.slot_of(bin, t) : 0;
    if (slot)
        slot_names(bin, slot, names);
}

// Collects names from each route the call may take: its label and direct target, the slot it names
// itself, and the source of the register it goes through. The set is empty if none of them tells,
// which describe() prints as an unknown target.
std::set<std::string> call_names(const Binary &bin, const ArchRules &rules, long index)
{
    std::set<std::string> names;
    const Insn &in = bin.code[index];
    if (in.target != 0) {
        // A label with an offset, such as "main+0x20", is a place inside a function and would name
        // the wrong callee.
        if (!in.label.empty() && in.label.find('+') == std::string::npos)
            names.insert(plain_name(in.label));
        target_names(bin, rules, in.target, false, &names);
    } else {
        std::uint64_t slot = rules.slot_of(bin, index);
        if (slot)
            slot_names(bin, slot, &names);
    }
    // through a register or a retpoline thunk of one
    bool is_slot = true;
    // Asked for direct calls too: a retpoline thunk is called by its address, while the real
    // callee is in a register. The result is a slot or a function's own address, as is_slot then
    // says.
    std::uint64_t via = rules.register_source(bin, index, &is_slot);
    if (via)
        target_names(bin, rules, via, is_slot, &names);
    names.erase("");
    return names;
}

// Strips each name down to the plain function before comparing: "__sprintf_chk" becomes
// "sprintf_chk", then "sprintf". As leading underscores are always removed, function has to be
// given without them.
bool names_function(const std::set<std::string> &names, const std::string &function)
{
    for (const std::string &n : names) {
        std::string m = n;
        // a C++ function as objdump -C prints it: MinGW-w64's stdio.h
        // defines sprintf inline, "sprintf(char*, char const*, ...)"
        std::size_t paren = m.find('(');
        // The parameter list goes first, because the suffix test below looks at the end of the
        // name.
        if (paren != std::string::npos && paren > 0 && m.back() == ')')
            m = m.substr(0, paren);
        // Must come before the underscores are stripped, or "_IO_puts" would be left as "IO_puts".
        if (m.compare(0, 4, "_IO_") == 0)
            m = m.substr(4);
        while (!m.empty() && m[0] == '_')
            m = m.substr(1);
        for (const char *suffix : {"_chk", "_ifunc"}) {
            std::size_t l = std::strlen(suffix);
            if (m.size() > l && m.compare(m.size() - l, l, suffix) == 0)
                m = m.substr(0, m.size() - l);
        }
        if (m == function)
            return true;
    }
    return false;
}

std::string describe(const std::set<std::string> &names)
{
    if (names.empty())
        return "an unknown target";
    std::string r;
    for (const std::string &n : names)  // mangled names only if there is nothing else
        if (n.compare(0, 2, "_Z") != 0 || names.size() == 1)
            r += (r.empty() ? "" : ", ") + n;
    // With several names that are all mangled the loop has skipped every one, so the first stands
    // for them.
    return r.empty() ? *names.begin() : r;
}

std::string listing(const Binary &bin, const std::vector<long> &insns)
{
    std::string r;
    for (long k : insns)
        r += bin.code[k].text + "\n";
    return r;
}

// ---------------------------------------------------------------- a kernel's shape

namespace {

// The control flow graph of one function, worked out on demand instead of stored. parts holds the
// indexes of the function and its split-off parts, so a jump into a cold part is followed while
// one into another function ends the path. bin and rules are references and must outlive it.
struct Flow {
    const Binary &bin;
    const ArchRules &rules;
    std::set<int> parts;

    bool inside(long k) const
    {
        // The range tests come first because callers pass in the negative index of an address that
        // was not found, and k + 1 at the end of the code.
        return k >= 0 && k < static_cast<long>(bin.code.size()) && parts.count(bin.code[k].function);
    }
    bool is_branch(long k) const
    {
        std::string f = bin.code[k].form();
        return std::regex_search(f, rules.cond_branch) || std::regex_search(f, rules.jump);
    }
    // The instructions that may run right after k: none after a stop, the target alone after a
    // jump, the target and the next one after a conditional branch. A call simply goes on to the
    // next instruction. An indirect jump has target 0 and so no successors, which ends the path
    // there.
    std::vector<long> successors(long k) const
    {
        std::vector<long> s;
        const Insn &in = bin.code[k];
        std::string f = in.form();
        if (std::regex_search(f, rules.stop))
            return s;
        bool jump = std::regex_search(f, rules.jump), cond = std::regex_search(f, rules.cond_branch);
        if ((jump || cond) && in.target != 0) {
            long t = bin.at(in.target);
            if (inside(t))
                s.push_back(t);
        }
        if (!jump && inside(k + 1))
            s.push_back(k + 1);
        return s;
    }
    bool is_clock(long k) const
    {
        return std::regex_search(bin.code[k].form(), rules.call) && names_function(call_names(bin, rules, k), "clock");
    }
    // Everything reached from the starts without passing a clock() call;
    // the clock() calls met on the way go to *clocks.
    std::set<long> reach(const std::vector<long> &starts, std::set<long> *clocks) const
    {
        // A breadth-first walk in which seen also guards against going round a loop for ever.
        std::set<long> seen;
        std::queue<long> q;
        for (long s : starts)
            q.push(s);
        while (!q.empty()) {
            long k = q.front();
            q.pop();
            if (seen.count(k) || clocks->count(k))
                continue;
            // The call is noted but neither added to seen nor followed, so a region ends just
            // before it. Calls already in *clocks stop the walk in the same way.
            if (is_clock(k)) {
                clocks->insert(k);
                continue;
            }
            seen.insert(k);
            for (long s : successors(k))
                q.push(s);
        }
        return seen;
    }
};

}  // namespace

// Every instruction reached from start, within region if there is one.
static std::set<long> reachable(const Flow &flow, long start, const std::set<long> *region)
{
    std::set<long> seen;
    std::vector<long> st{start};
    while (!st.empty()) {
        long k = st.back();
        st.pop_back();
        if (!seen.insert(k).second)
            continue;
        // A null region leaves only the function's own parts as the limit. start is taken without
        // being tested against region.
        for (long s : flow.successors(k))
            if (!region || region->count(s))
                st.push_back(s);
    }
    return seen;
}

// The loops within region: for every backward branch whose target reaches
// it, the instructions on a path from the target to the branch that does not
// pass the target again (the natural loop of that branch).
static std::vector<Loop> loops_in(const Flow &flow, const std::set<long> &region)
{
    // Successors can only be asked for forwards, so the predecessors the backward walk needs are
    // gathered once for the whole region.
    const Binary &bin = flow.bin;
    std::map<long, std::vector<long>> preds;
    for (long k : region)
        for (long s : flow.successors(k))
            if (region.count(s))
                preds[s].push_back(k);
    std::vector<Loop> loops;
    std::set<std::vector<long>> bodies;
    for (long b : region) {
        const Insn &in = bin.code[b];
        // A branch to its own address passes as backward, so a loop of one instruction is found.
        // Target 0 is an indirect branch, whose destination is not known.
        if (!flow.is_branch(b) || in.target == 0 || in.target > in.addr)
            continue;
        long t = bin.at(in.target);
        if (!region.count(t))
            continue;
        // forward from the target, backward from the branch
        std::set<long> fwd = reachable(flow, t, &region), bwd;
        if (!fwd.count(b))
            continue;
        // backward from the branch, not past the target: the natural loop
        std::vector<long> st{b};
        // The target is entered before the walk so that the walk stops there. Otherwise it would
        // go on to the code ahead of the loop and, through an outer loop, take in that loop's body
        // too. If the branch is its own target, the body is that one instruction.
        bwd.insert(t);
        while (!st.empty()) {
            long k = st.back();
            st.pop_back();
            if (!bwd.insert(k).second)
                continue;
            for (long p : preds[k])
                st.push_back(p);
        }
        Loop loop;
        // Going through a set leaves the body in ascending order. The duplicate test below and
        // std::includes in sweep_loops both rely on that.
        for (long k : fwd)
            if (bwd.count(k))
                loop.body.push_back(k);
        loop.back = b;
        // Back branches that yield the same body count as one loop, kept with the lowest of them
        // as back.
        if (bodies.insert(loop.body).second)
            loops.push_back(loop);
    }
    return loops;
}

std::string entry_fault(const Binary &bin, const ArchRules &rules, const std::vector<int> &parts)
{
    const Function &fn = bin.functions[parts[0]];
    if (fn.begin >= fn.end)
        return "";
    const Insn &in = bin.code[fn.begin];
    // Only a short hop counts: a first instruction at 0x1000 that jumps to 0x1006 is reported, one
    // that jumps to 0x1020 is taken for ordinary code.
    if (!std::regex_search(in.form(), rules.jump) || in.target <= in.addr || in.target > in.addr + 16)
        return "";
    return "the function starts with a jump over data (clang's -fsanitize=function signature), which the listing "
           "reads as instructions: " +
           in.text;
}

// Fills the Kernel stage by stage and stops at the first fault, so what is already filled in
// stays: with no second clock() call, timed holds everything reached after the first, and loops
// stays empty.
Kernel analyse_kernel(const Binary &bin, const ArchRules &rules, const std::vector<int> &parts)
{
    Kernel kern;
    std::string entry = entry_fault(bin, rules, parts);
    if (!entry.empty()) {
        kern.faults.push_back(entry);
        return kern;
    }
    Flow flow{bin, rules, std::set<int>(parts.begin(), parts.end())};
    long start = static_cast<long>(bin.functions[parts[0]].begin);
    // Sets, because different paths through the function may meet different clock() calls.
    std::set<long> first, second;
    std::set<long> set_up = flow.reach({start}, &first);
    kern.set_up.assign(set_up.begin(), set_up.end());
    if (first.empty()) {
        kern.faults.push_back("no clock() call: the timed region cannot be found");
        return kern;
    }
    // The second walk starts behind the calls, since from the calls themselves it would stop at
    // once.
    std::vector<long> after;
    for (long c : first)
        for (long s : flow.successors(c))
            after.push_back(s);
    // second starts out empty, so a path that comes back to one of the first clock() calls ends
    // the region there as well.
    std::set<long> timed = flow.reach(after, &second);
    kern.timed.assign(timed.begin(), timed.end());
    if (second.empty()) {
        kern.faults.push_back("no second clock() call after the first: the timed region has no end");
        return kern;
    }
    kern.loops = loops_in(flow, timed);
    return kern;
}

// ---------------------------------------------------------------- matsweep's steps

static std::string step_of(const Binary &bin, const ArchRules &rules, SweepLoop *loop)
{
    // Runs one iteration on paper: the first pass collects the element reads and their address
    // registers, the second tracks how far registers have moved at each read. Four loads at
    // offsets 0, 8, 16 and 24 with a pointer that moves 32 give a step of 8. body must be in
    // running order and adds already counted. Returns "" or why the step cannot be told.
    std::vector<ArchRules::Access> accs;
    std::vector<std::size_t> acc_at;
    std::set<std::string> addr_regs;
    for (std::size_t j = 0; j < loop->body.size(); j++) {
        const Insn &in = bin.code[loop->body[j]];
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
    std::map<std::string, long> cur;
    std::map<std::string, Linear> lin;
    std::set<std::string> unknown;
    // Whether anything in the loop changes r; a register that nothing writes adds nothing to the
    // movement.
    auto written = [&](const std::string &r) {
        for (long k : loop->body)
            if (rules.writes_reg(bin.code[k], r))
                return true;
        return false;
    };
    std::vector<long> offsets;
    std::size_t next_acc = 0;
    for (std::size_t j = 0; j < loop->body.size(); j++) {
        const Insn &in = bin.code[loop->body[j]];
        if (next_acc < accs.size() && acc_at[next_acc] == j) {
            const ArchRules::Access &a = accs[next_acc++];
            // Relative to the register values at the start of the iteration: with displacement 16
            // and a base already moved by 8, the element is at 24. Registers not met before start
            // at 0.
            long off = a.disp + (a.base.empty() ? 0 : cur[a.base]) + (a.index.empty() ? 0 : cur[a.index] * a.scale);
            for (int e = 0; e < a.elems; e++)
                offsets.push_back(off + 8 * e);
            // Added only after the offsets are taken, because a post-indexed access uses the old
            // base.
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
                // With both registers changing there is no single source to follow, so the result
                // is treated as unknown.
                if (written(d.src)) {
                    d.src.clear();
                } else {
                    // The followed register is now the one added in unscaled, hence the factor 1;
                    // the scaled one stays fixed throughout the loop.
                    std::swap(d.src, d.other);
                    d.mult = 1;
                }
            }
            // a pointer of its own moved by a register: by an amount the
            // listing does not say
            if (!d.src.empty() && d.src == d.dst && !lin.count(d.dst) && (d.mult != 1 || !d.other.empty()))
                d.src.clear();
            // An unknown value matters only if it ends up in an address. For other registers it is
            // merely remembered, in case an address is derived from them later.
            if (d.src.empty() || unknown.count(d.src)) {
                if (addr_regs.count(d.dst))
                    return "the address register " + d.dst + " changes by an amount the loop does not show: " + in.text;
                unknown.insert(d.dst);
                lin.erase(d.dst);
                continue;
            }
            // A chain is folded back to its first source: if rdx is a copy of ecx and rax is rdx
            // times 8, rax is recorded as 8 times ecx. The entry is copied before the write, since
            // dst and src may be the same register.
            Linear base = lin.count(d.src) ? lin[d.src] : Linear{d.src, 1};
            lin[d.dst] = Linear{base.src, base.mult * d.mult};
            cur[d.dst] = cur[d.src] * d.mult + d.offset;
            // Computing a register afresh from a known source makes it known again.
            unknown.erase(d.dst);
            continue;
        }
        // Only instructions that are no element read, constant step or readable derivation get
        // here, so an address register written now has moved by an unknown amount.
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
    // How far r moves over a whole iteration, which holds only once the pass above is done. A
    // derived register is computed anew each time, so its source's movement counts: an index that
    // goes up by 2, scaled by 8, moves 16 bytes.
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
        // One step can describe the loop only if all its reads advance together.
        if (k > 0 && adv != advance)
            return "the element loads of the loop move by different amounts per iteration";
        advance = adv;
    }
    long elems = static_cast<long>(offsets.size());
    // elems is at least 1 here, as each collected access has an element. A downward sweep works
    // too: -32 bytes for 4 elements is a step of -8.
    if (advance % elems != 0)
        return "the loop moves " + std::to_string(advance) + " bytes per iteration for " + std::to_string(elems) +
               " elements: not one step per element";
    loop->step = advance / elems;
    // The right total is not enough: reads at 0, 16, 8 and 24 also advance by 32, but do not visit
    // the elements one step apart.
    for (std::size_t k = 1; k < offsets.size(); k++)
        if (offsets[k] - offsets[k - 1] != loop->step)
            return "the elements of one iteration are not " + std::to_string(loop->step) +
                   " bytes apart in the order they are read";
    // Ties the reads to the sum: an element that is read without an add of its own would make the
    // step describe something other than the adds.
    if (elems != loop->adds)
        return "the loop reads " + std::to_string(elems) + " elements but makes " + std::to_string(loop->adds) +
               " adds";
    return "";
}

// Unlike analyse_kernel this covers the whole function from its entry, and clock() calls are
// passed over like any other call.
std::vector<Loop> function_loops(const Binary &bin, const ArchRules &rules, const std::vector<int> &parts)
{
    Flow flow{bin, rules, std::set<int>(parts.begin(), parts.end())};
    return loops_in(flow, reachable(flow, static_cast<long>(bin.functions[parts[0]].begin), nullptr));
}

// Returns the innermost loops that add, including those whose step could not be told: their fault
// says why, and step is to be used only when fault is empty.
std::vector<SweepLoop> sweep_loops(const Binary &bin, const ArchRules &rules, const std::vector<int> &parts)
{
    Flow flow{bin, rules, std::set<int>(parts.begin(), parts.end())};
    std::vector<Loop> loops = function_loops(bin, rules, parts);
    std::vector<SweepLoop> r;
    for (const Loop &l : loops) {
        bool innermost = true;
        // A loop that wholly contains a smaller one is an outer loop. Equal bodies cannot occur,
        // as loops_in drops duplicates.
        for (const Loop &o : loops)
            if (&o != &l && o.body.size() < l.body.size() &&
                std::includes(l.body.begin(), l.body.end(), o.body.begin(), o.body.end()))
                innermost = false;
        if (!innermost)
            continue;
        SweepLoop loop;
        for (long k : l.body)
            if (std::regex_search(bin.code[k].form(), rules.sweep_add))
                loop.adds++;
        if (loop.adds == 0)
            continue;
        // one iteration in the order it runs: from the head, the one
        // successor within the loop each time, to the back branch
        std::set<long> body(l.body.begin(), l.body.end());
        long k = bin.at(bin.code[l.back].target);
        while (true) {
            loop.body.push_back(k);
            // The size test ends a path that circles without ever meeting the back branch; it is
            // then one longer than the body, which the comparison below reports.
            if (k == l.back || loop.body.size() > body.size())
                break;
            std::vector<long> next;
            // Exits from the loop are not counted, so a conditional branch out of it still leaves
            // one way on. Two ways within the body mean that iterations can differ.
            for (long s : flow.successors(k))
                if (body.count(s))
                    next.push_back(s);
            if (next.size() != 1) {
                loop.fault = "the loop is not straight-line code (" + bin.code[k].text + "): its step cannot be told";
                break;
            }
            k = next[0];
        }
        if (loop.fault.empty() && loop.body.size() != body.size())
            loop.fault = "the loop is not one path from its head to its back branch: its step cannot be told";
        // Left until last because step_of needs the complete body in running order.
        if (loop.fault.empty())
            loop.fault = step_of(bin, rules, &loop);
        r.push_back(loop);
    }
    return r;
}

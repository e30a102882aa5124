#include "timed_loops.h"

#include <algorithm>
#include <queue>
#include <regex>

namespace {

struct Flow {
    const Binary &bin;
    const ArchRules &rules;
    std::set<int> parts;
    const std::set<long> &clock_calls;  // the function's calls of clock()

    bool inside(long k) const
    {
        return k >= 0 && k < static_cast<long>(bin.code.size()) && parts.count(bin.code[k].function);
    }
    bool is_branch(long k) const
    {
        std::string f = bin.code[k].form();
        return std::regex_search(f, rules.cond_branch) || std::regex_search(f, rules.jump);
    }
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
    // Everything reached from the starts without passing a clock() call;
    // the clock() calls met on the way go to *clocks.
    std::set<long> reach(const std::vector<long> &starts, std::set<long> *clocks) const
    {
        std::set<long> seen;
        std::queue<long> q;
        for (long s : starts)
            q.push(s);
        while (!q.empty()) {
            long k = q.front();
            q.pop();
            if (seen.count(k) || clocks->count(k))
                continue;
            if (clock_calls.count(k)) {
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

// Every instruction reached from start, within region if there is one,
// going no further than until (an instruction reached but not followed;
// -1 for none).
static std::set<long> reachable(const Flow &flow, long start, const std::set<long> *region, long until = -1)
{
    std::set<long> seen;
    std::vector<long> st{start};
    while (!st.empty()) {
        long k = st.back();
        st.pop_back();
        if (!seen.insert(k).second || k == until)
            continue;
        for (long s : flow.successors(k))
            if (!region || region->count(s))
                st.push_back(s);
    }
    return seen;
}

// The loops within region: for every backward branch whose target reaches
// it, the instructions on a path from the target to the branch that passes
// neither the target nor the branch on its way: one trip round the loop.
// A loop that is also entered elsewhere than at its head (g++ -fno-tree-ch
// jumps to an inner loop's test once per pass of the outer one) is still
// its own trips, not the outer loop that holds its second entry.
static std::vector<Loop> loops_in(const Flow &flow, const std::set<long> &region)
{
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
        if (!flow.is_branch(b) || in.target == 0 || in.target > in.addr)
            continue;
        long t = bin.at(in.target);
        if (!region.count(t))
            continue;
        // forward from the target, not past the branch; backward from the
        // branch
        std::set<long> fwd = reachable(flow, t, &region, b), bwd;
        if (!fwd.count(b))
            continue;
        // backward from the branch, not past the target: the natural loop
        std::vector<long> st{b};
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
        for (long k : fwd)
            if (bwd.count(k))
                loop.body.push_back(k);
        loop.back = b;
        if (bodies.insert(loop.body).second)
            loops.push_back(loop);
    }
    return loops;
}

// An inline retpoline (g++'s -mindirect-branch=thunk-inline): an indirect
// call made as a call to a thunk inside the function itself, whose first
// instruction calls past a trap for speculation to where the return
// address is replaced by the call's target and returned to:
//         jmp  2f
//     1:  call 3f
//     4:  pause; lfence; jmp 4b
//     3:  mov  %r12,(%rsp); ret
//     2:  call 1b
// The first call into such a thunk among the instructions of parts, or -1.
static long inline_retpoline(const Flow &flow)
{
    const Binary &bin = flow.bin;
    auto self_call = [&](long k) {
        const Insn &in = bin.code[k];
        if (!std::regex_search(in.form(), flow.rules.call) || in.target == 0)
            return -1L;
        long t = bin.at(in.target);
        return flow.inside(t) && bin.code[t].function == in.function ? t : -1L;
    };
    for (int p : flow.parts)
        for (std::size_t j = bin.functions[p].begin; j < bin.functions[p].end; j++) {
            long k = static_cast<long>(j), thunk = self_call(k);
            if (thunk < 0 || thunk == k)
                continue;
            long to = self_call(thunk);  // the thunk's call past its trap
            if (to > thunk && (std::regex_search(bin.code[to].form(), flow.rules.stop) ||
                               (flow.inside(to + 1) && std::regex_search(bin.code[to + 1].form(), flow.rules.stop))))
                return k;
        }
    return -1;
}

static TimedRegion timed_region(const Flow &flow, const FoundFunction &fn)
{
    const Binary &bin = flow.bin;
    TimedRegion kern;
    if (!fn.entry_fault.empty()) {
        kern.faults.push_back(fn.entry_fault);
        return kern;
    }
    long thunked = inline_retpoline(flow);
    if (thunked >= 0) {
        kern.faults.push_back(
            "a call through an inline retpoline (-mindirect-branch=thunk-inline), an indirect call made slow on "
            "purpose, inlined into the kernel; with -fno-plt every call of the library is one, clock() "
            "included, so neither the timed region nor its calls can be judged: " +
            bin.code[thunked].text);
        return kern;
    }
    long start = static_cast<long>(bin.functions[fn.parts[0]].begin);
    std::set<long> first, second;
    std::set<long> set_up = flow.reach({start}, &first);
    kern.set_up.assign(set_up.begin(), set_up.end());
    if (first.empty()) {
        kern.faults.push_back("no clock() call: the timed region cannot be found");
        return kern;
    }
    std::vector<long> after;
    for (long c : first)
        for (long s : flow.successors(c))
            after.push_back(s);
    std::set<long> timed = flow.reach(after, &second);
    kern.timed.assign(timed.begin(), timed.end());
    if (second.empty()) {
        kern.faults.push_back("no second clock() call after the first: the timed region has no end");
        return kern;
    }
    kern.loops = loops_in(flow, timed);
    return kern;
}

// The sweep's loops, and the innermost ones that hold adds in the order
// one iteration runs them.
static SweepLoops sweep_loops(const Flow &flow, const FoundFunction &fn)
{
    const Binary &bin = flow.bin;
    SweepLoops r;
    r.loops = loops_in(flow, reachable(flow, static_cast<long>(bin.functions[fn.parts[0]].begin), nullptr));
    const std::vector<Loop> &loops = r.loops;
    for (const Loop &l : loops) {
        bool innermost = true;
        for (const Loop &o : loops)
            if (&o != &l && o.body.size() < l.body.size() &&
                std::includes(l.body.begin(), l.body.end(), o.body.begin(), o.body.end()))
                innermost = false;
        if (!innermost)
            continue;
        SweepLoop loop;
        for (long k : l.body)
            if (std::regex_search(bin.code[k].form(), flow.rules.sweep_add))
                loop.adds++;
        if (loop.adds == 0)
            continue;
        // one iteration in the order it runs: from the head, the one
        // successor within the loop each time, to the back branch
        std::set<long> body(l.body.begin(), l.body.end());
        long k = bin.at(bin.code[l.back].target);
        while (true) {
            loop.body.push_back(k);
            if (k == l.back || loop.body.size() > body.size())
                break;
            std::vector<long> next;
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
        r.inner.push_back(loop);
    }
    return r;
}

ProgramLoops find_loops(const Binary &bin, const Wanted &wanted, const ProgramFunctions &functions)
{
    ProgramLoops p;
    for (const auto &[name, fn] : functions.found) {
        Flow flow{bin, *functions.rules, std::set<int>(fn.parts.begin(), fn.parts.end()), fn.clocks};
        if (wanted.timed.count(name))
            p.timed[name] = timed_region(flow, fn);
        if (wanted.sweeps.count(name) && fn.entry_fault.empty())
            p.sweeps[name] = sweep_loops(flow, fn);
    }
    return p;
}

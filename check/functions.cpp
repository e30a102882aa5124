#include "functions.h"

#include <algorithm>
#include <cstring>
#include <regex>

namespace {

// The functions whose name starts with prefix, e.g. "op_dbl_sin(": the
// function itself first and any part of it the compiler split off after it.
std::vector<int> parts_of(const Binary &bin, const std::string &prefix)
{
    std::vector<int> r;
    for (std::size_t k = 0; k < bin.functions.size(); k++)
        if (bin.functions[k].name.compare(0, prefix.size(), prefix) == 0 &&
            bin.functions[k].begin < bin.functions[k].end)
            r.push_back(static_cast<int>(k));
    std::stable_sort(r.begin(), r.end(),
                     [&](int a, int b) { return bin.functions[a].name.size() < bin.functions[b].name.size(); });
    return r;
}

// A function that starts with a short jump forward over bytes that are no
// code of it, as clang's -fsanitize=function puts its signature there: the
// fault, or "". Read as instructions, those bytes hide where the code
// starts.
std::string entry_fault(const Binary &bin, const ArchRules &rules, const std::vector<int> &parts)
{
    const Function &fn = bin.functions[parts[0]];
    const Insn &in = bin.code[fn.begin];
    if (!std::regex_search(in.form(), rules.jump) || in.target <= in.addr || in.target > in.addr + 16)
        return "";
    return "the function starts with a jump over data (clang's -fsanitize=function signature), which the listing "
           "reads as instructions: " +
           in.text;
}

// A symbol's name without its version ("sqrt@GLIBC_2.2.5") and a stub's
// without its suffix ("sqrt@plt", mold's "sqrt$plt").
std::string plain_name(std::string n)
{
    std::size_t at = n.find_first_of("@$");
    if (at != std::string::npos && at > 0)
        n = n.substr(0, at);
    return n;
}

// The function a name calls (Reach::functions).
std::string function_named(std::string m)
{
    std::size_t paren = m.find('(');
    if (paren != std::string::npos && paren > 0 && m.back() == ')')
        m = m.substr(0, paren);
    if (m.compare(0, 4, "_IO_") == 0)
        m = m.substr(4);
    while (!m.empty() && m[0] == '_')
        m = m.substr(1);
    for (const char *suffix : {"_chk", "_ifunc"}) {
        std::size_t l = std::strlen(suffix);
        if (m.size() > l && m.compare(m.size() - l, l, suffix) == 0)
            m = m.substr(0, m.size() - l);
    }
    return m;
}

// The function that starts at addr as the listing names it: the symbol
// table holds a C++ function's mangled name ("_Z12thread_clockv"), which
// names no function a rule asks for, where the listing (and a direct
// call's label) has the demangled one.
void listing_name(const Binary &bin, std::uint64_t addr, std::set<std::string> *names)
{
    long t = bin.at(addr);
    if (t < 0)
        return;
    const Function &fn = bin.functions[bin.code[t].function];
    // a section's name (".text") where no symbol names the code is no
    // function's
    if (fn.begin == static_cast<std::size_t>(t) && fn.name.rfind('.', 0) != 0)
        names->insert(plain_name(fn.name));
}

void slot_names(const Binary &bin, std::uint64_t slot, std::set<std::string> *names)
{
    auto s = bin.slot_symbol.find(slot);
    if (s != bin.slot_symbol.end())
        names->insert(plain_name(s->second));
    // a slot that holds a function of the program's own
    auto held = bin.relative.find(slot);
    if (held != bin.relative.end()) {
        auto range = bin.symbols.equal_range(held->second);
        for (auto it = range.first; it != range.second; ++it)
            names->insert(plain_name(it->second));
        listing_name(bin, held->second, names);
    }
    auto r = bin.irelative.find(slot);
    if (r != bin.irelative.end()) {
        auto range = bin.symbols.equal_range(r->second);
        for (auto it = range.first; it != range.second; ++it)
            names->insert(plain_name(it->second));
    }
}

// The names of what an address reached by a call is: a GOT slot's symbol
// (is_slot), or the function there (by its symbols and the listing's name)
// and, for a stub, its slot's.
void target_names(const Binary &bin, const ArchRules &rules, std::uint64_t addr, bool is_slot,
                  std::set<std::string> *names)
{
    if (is_slot) {
        slot_names(bin, addr, names);
        return;
    }
    auto range = bin.symbols.equal_range(addr);
    for (auto it = range.first; it != range.second; ++it)
        names->insert(plain_name(it->second));
    listing_name(bin, addr, names);
    long t = bin.at(addr);
    std::uint64_t slot = t >= 0 ? rules.slot_of(bin, t) : 0;
    if (slot)
        slot_names(bin, slot, names);
}

}  // namespace

Reach call_reach(const Binary &bin, const ArchRules &rules, long index)
{
    Reach r;
    std::set<std::string> &names = r.names;
    const Insn &in = bin.code[index];
    if (in.target != 0) {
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
    std::uint64_t via = rules.register_source(bin, index, &is_slot);
    if (via)
        target_names(bin, rules, via, is_slot, &names);
    names.erase("");
    for (const std::string &n : names)
        r.functions.insert(function_named(n));
    return r;
}

ProgramFunctions find_functions(const Binary &bin, const Wanted &wanted)
{
    ProgramFunctions p;
    p.rules = rules_named(bin.machine);
    if (!p.rules)
        return p;
    for (const std::set<std::string> *names : {&wanted.timed, &wanted.sweeps, &wanted.dispatchers})
        for (const std::string &name : *names) {
            std::vector<int> parts = parts_of(bin, name + "(");
            if (parts.empty() || p.found.count(name))
                continue;
            FoundFunction &f = p.found[name];
            f.parts = parts;
            f.entry_fault = entry_fault(bin, *p.rules, parts);
            for (int part : parts)
                for (std::size_t j = bin.functions[part].begin; j < bin.functions[part].end; j++) {
                    if (!std::regex_search(bin.code[j].form(), p.rules->call))
                        continue;
                    long k = static_cast<long>(j);
                    f.calls[k] = call_reach(bin, *p.rules, k);
                    // a threaded kernel's clock is the steady one (bench/threads.h)
                    if (f.calls[k].functions.count("clock") || f.calls[k].functions.count("thread_clock"))
                        f.clocks.insert(k);
                }
        }
    return p;
}

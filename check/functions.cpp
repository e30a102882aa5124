#include "functions.h"

#include <algorithm>
#include <cstring>
#include <regex>

std::vector<int> find_functions(const Binary &bin, const std::string &prefix)
{
    std::vector<int> r;
    for (std::size_t k = 0; k < bin.functions.size(); k++)
        if (bin.functions[k].name.compare(0, prefix.size(), prefix) == 0 &&
            bin.functions[k].begin < bin.functions[k].end)
            r.push_back(static_cast<int>(k));
    // the function itself first, its split-off parts after it
    std::stable_sort(r.begin(), r.end(),
                     [&](int a, int b) { return bin.functions[a].name.size() < bin.functions[b].name.size(); });
    return r;
}

std::string entry_fault(const Binary &bin, const ArchRules &rules, const std::vector<int> &parts)
{
    const Function &fn = bin.functions[parts[0]];
    if (fn.begin >= fn.end)
        return "";
    const Insn &in = bin.code[fn.begin];
    if (!std::regex_search(in.form(), rules.jump) || in.target <= in.addr || in.target > in.addr + 16)
        return "";
    return "the function starts with a jump over data (clang's -fsanitize=function signature), which the listing "
           "reads as instructions: " +
           in.text;
}

// A symbol's name without its version ("sqrt@GLIBC_2.2.5") and a stub's
// without its suffix ("sqrt@plt", mold's "sqrt$plt").
static std::string plain_name(std::string n)
{
    std::size_t at = n.find_first_of("@$");
    if (at != std::string::npos && at > 0)
        n = n.substr(0, at);
    return n;
}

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
    long t = bin.at(addr);
    std::uint64_t slot = t >= 0 ? rules.slot_of(bin, t) : 0;
    if (slot)
        slot_names(bin, slot, names);
}

std::set<std::string> call_names(const Binary &bin, const ArchRules &rules, long index)
{
    std::set<std::string> names;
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
    return names;
}

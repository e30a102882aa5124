#include "machine_code.h"

#include <cstdio>
#include <cstdlib>

Program disassemble(const std::string &path)
{
    Program prog;
    std::string cmd = "objdump -d -C --no-show-raw-insn '" + path + "'";
    FILE *p = popen(cmd.c_str(), "r");
    if (!p)
        return prog;
    char line[4096];
    std::vector<Insn> *cur = nullptr;
    while (std::fgets(line, sizeof line, p)) {
        std::string s(line);
        if (!s.empty() && s.back() == '\n')
            s.pop_back();
        std::string::size_type lt = s.find(" <");
        if (lt != std::string::npos && s.size() > 2 &&
            s.compare(s.size() - 2, 2, ">:") == 0) {
            cur = &prog[s.substr(lt + 2, s.size() - lt - 4)];
            continue;
        }
        std::string::size_type colon = s.find(":\t");
        if (!cur || colon == std::string::npos)
            continue;
        Insn in;
        in.addr = std::strtoul(s.c_str(), nullptr, 16);
        in.text = s;
        std::string rest = s.substr(colon + 2);
        std::string::size_type sp = rest.find_first_of(" \t");
        in.mnemonic = rest.substr(0, sp);
        if (sp != std::string::npos)
            in.operands = rest.substr(rest.find_first_not_of(" \t", sp));
        if (in.mnemonic == "data16" || in.mnemonic == "cs")
            in.mnemonic = "nop";  // multi-byte padding, never in a loop
        cur->push_back(in);
    }
    pclose(p);
    return prog;
}

Loop timed_loop(const Program &prog, const std::string &function)
{
    Loop loop;
    auto f = prog.find(function);
    if (f == prog.end())
        return loop;
    const std::vector<Insn> &code = f->second;
    unsigned long best_from = 0, best_to = 0;
    for (const Insn &in : code) {
        if (in.mnemonic.size() < 2 || in.mnemonic[0] != 'j' || in.mnemonic == "jmp")
            continue;
        unsigned long target = std::strtoul(in.operands.c_str(), nullptr, 16);
        if (target >= in.addr || target < code.front().addr)
            continue;
        if (best_to == 0 || in.addr - target < best_to - best_from) {
            best_from = target;
            best_to = in.addr;
        }
    }
    for (const Insn &in : code)
        if (best_to != 0 && in.addr >= best_from && in.addr <= best_to)
            loop.body.push_back(in);
    return loop;
}

bool touches_memory(const Insn &in)
{
    std::string ops = in.operands.substr(0, in.operands.find(" <"));  // symbol
    return in.mnemonic != "lea" && in.mnemonic != "nop" &&
           ops.find('(') != std::string::npos;
}

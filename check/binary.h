// What the check knows of a linked program: its instructions as objdump
// listed them, its functions, and what the executable file itself says
// about the targets of calls (symbols, relocations, imports).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

struct Insn {
    std::uint64_t addr = 0;
    std::string mnemonic;      // prefixes (addr32, bnd, notrack...) dropped,
                               // llvm-objdump's size suffixes (addl) too
    std::string operands;      // comment and <label> dropped, no blanks after
                               // commas, immediates and displacements in hex
    std::uint64_t target = 0;  // a direct branch's or call's target, else 0
    std::string label;         // the <label> objdump printed beside it
    std::string text;          // the line as objdump printed it, for messages
    int function = -1;         // index into Binary::functions
    std::string form() const { return operands.empty() ? mnemonic : mnemonic + " " + operands; }
};

struct Function {
    std::string name;                // as objdump -C prints it
    std::size_t begin = 0, end = 0;  // [begin, end) in Binary::code
};

struct Binary {
    std::string path;
    std::string error;         // why there is nothing to read, or ""
    std::string machine;       // "x86-64", "AArch64", "32-bit x86", ...
    bool has_symbols = false;  // a symbol table of its own functions (not stripped)
    std::vector<Insn> code;    // every instruction of every code section, by address
    std::vector<Function> functions;
    std::multimap<std::uint64_t, std::string> symbols;  // functions: ELF .symtab and .dynsym, PE COFF
    std::set<std::string> names;                        // every symbol named, defined or imported
    std::map<std::uint64_t, std::uint64_t> irelative;   // GOT slot -> IFUNC resolver
    std::map<std::uint64_t, std::string> slot_symbol;   // GOT slot -> symbol (JUMP_SLOT, GLOB_DAT);
                                                        // PE import address table slot -> import
    std::map<std::uint64_t, std::uint64_t> relative;    // GOT slot -> the address of the program's own it
                                                        // holds (a RELATIVE relocation: the large code
                                                        // model's calls of its own functions)
    std::multimap<std::uint64_t, long> jumps_to;        // x86-64: a branch's target -> the branch's index
                                                        // in code (every direct jump, taken or not)

    // The index of the instruction at addr, or -1 (code is in address order).
    long at(std::uint64_t addr) const
    {
        auto it = std::lower_bound(code.begin(), code.end(), addr,
                                   [](const Insn &in, std::uint64_t a) { return in.addr < a; });
        return it != code.end() && it->addr == addr ? it - code.begin() : -1;
    }
};

// The operands of an instruction, split at the commas outside a memory
// operand's open and close ('(' and ')' in AT&T syntax, '[' and ']' on
// AArch64).
inline std::vector<std::string> split_operands(const std::string &ops, char open, char close)
{
    std::vector<std::string> r;
    int depth = 0;
    std::string cur;
    for (char c : ops) {
        depth += c == open ? 1 : c == close ? -1 : 0;
        if (c == ',' && depth == 0) {
            r.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty())
        r.push_back(cur);
    return r;
}

// A number as the normalised operands hold it, "0x80", "-0x8" or a 64-bit
// two's complement "0xffffffffffffff80" (which is -0x80).
inline long number(const std::string &s)
{
    bool neg = !s.empty() && s[0] == '-';
    unsigned long long v = std::strtoull(s.c_str() + (neg ? 1 : 0), nullptr, 16);
    long r = static_cast<long>(v);  // two's complement: 0xff..80 is -0x80
    return neg ? -r : r;
}

// The functions stage: each function the judgement asks for found by its
// name, with the parts the compiler split off it and where its code really
// starts, and what each of its calls reaches (through PLT stubs, GOT
// slots, IFUNCs and import tables). Reads the Binary alone.
#pragma once

#include "binary.h"
#include "rules.h"

#include <map>
#include <set>
#include <string>
#include <vector>

// The functions asked for, by how they are judged: a kernel's (or the
// clock chain's) timed region, a sweep's loops, the function that runs the
// form of a kernel the processor has.
struct Wanted {
    std::set<std::string> timed, sweeps, dispatchers;
};

// What a call reaches: its direct target's labels and symbols, a stub's or
// GOT slot's relocation, an IFUNC's resolver (any @version dropped; none if
// it cannot be told), and the function each names: __function,
// __function_chk, _IO_function, __function_ifunc and a C++ name's
// parameter list ("sprintf(char*, char const*, ...)") name function.
struct Reach {
    std::set<std::string> names, functions;
};

struct FoundFunction {
    std::vector<int> parts;       // the function first, then its split-off parts ("[clone .cold]")
    std::string entry_fault;      // a jump over data at its start, or ""
    std::map<long, Reach> calls;  // each call among its instructions, by index into Binary::code
    std::set<long> clocks;        // those of them that call clock()
};

struct ProgramFunctions {
    const ArchRules *rules = nullptr;            // its processor's; nullptr: none, and nothing is found
    std::map<std::string, FoundFunction> found;  // the functions wanted that are in the program
};

ProgramFunctions find_functions(const Binary &bin, const Wanted &wanted);

// What the call at code[index] reaches.
Reach call_reach(const Binary &bin, const ArchRules &rules, long index);

// Finding the timed loop: the flow of a function's instructions, its loops,
// the region between a kernel's two clock() calls, and the functions that
// a call reaches (through PLT stubs, GOT slots, IFUNCs and import tables).
#pragma once

#include "binary.h"
#include "rules.h"

#include <set>
#include <string>
#include <vector>

// The names a call at code[index] reaches: its direct target's labels and
// symbols, a stub's or GOT slot's relocation, an IFUNC's resolver. Empty if
// it cannot be told (an indirect call through an unknown register).
std::set<std::string> call_names(const Binary &bin, const ArchRules &rules, long index);
// A call of function: one of names is function, __function,
// __function_chk, _IO_function or __function_ifunc (any @version dropped,
// and a C++ name's parameter list: "sprintf(char*, char const*, ...)").
bool names_function(const std::set<std::string> &names, const std::string &function);
// The names for a message: "sin@plt" or "sin, __sin" or "an unknown target".
std::string describe(const std::set<std::string> &names);

// A loop: the instructions on a cycle through one backward branch.
struct Loop {
    std::vector<long> body;  // by address
    long back = -1;          // the backward branch that closes it
};

// A kernel's shape, as found from its two clock() calls.
struct Kernel {
    std::vector<long> set_up;         // reached from the entry before the first clock() call
    std::vector<long> timed;          // reached after it, before the second
    std::vector<Loop> loops;          // the loops of the timed region
    std::vector<std::string> faults;  // what stopped the analysis
};
Kernel analyse_kernel(const Binary &bin, const ArchRules &rules, const std::vector<int> &parts);

// A function that starts with a short jump forward over bytes that are no
// code of it, as clang's -fsanitize=function puts its signature there: the
// fault, or "". Read as instructions, those bytes hide where the code
// starts.
std::string entry_fault(const Binary &bin, const ArchRules &rules, const std::vector<int> &parts);

// The lines of the instructions, for a message.
std::string listing(const Binary &bin, const std::vector<long> &insns);

// Every loop of a function (all its instructions reached from its entry).
std::vector<Loop> function_loops(const Binary &bin, const ArchRules &rules, const std::vector<int> &parts);

// Matsweep: the innermost loops of a function that hold scalar adds, each
// body in the order one iteration runs it, from the loop's head to its back
// branch; and the step in bytes per element, or a fault.
struct SweepLoop {
    std::vector<long> body;
    int adds = 0;
    long step = 0;      // bytes per element, valid if fault is empty
    std::string fault;  // why the step cannot be told
};
std::vector<SweepLoop> sweep_loops(const Binary &bin, const ArchRules &rules, const std::vector<int> &parts);

// Finding the timed loops: the flow of a function's instructions, the
// region between a kernel's two clock() calls and the loops in it, and a
// sweep's innermost loops in the order one iteration runs them.
#pragma once

#include "binary.h"
#include "rules.h"

#include <set>
#include <string>
#include <vector>

// A loop: the instructions on a cycle through one backward branch.
struct Loop {
    std::vector<long> body;  // by address
    long back = -1;          // the backward branch that closes it
};

// A kernel's timed loops, as found from its two clock() calls.
struct Kernel {
    std::vector<long> set_up;         // reached from the entry before the first clock() call
    std::vector<long> timed;          // reached after it, before the second
    std::vector<Loop> loops;          // the loops of the timed region
    std::vector<std::string> faults;  // what stopped the analysis
};
Kernel timed_loops(const Binary &bin, const ArchRules &rules, const std::vector<int> &parts);

// The lines of the instructions, for a message.
std::string listing(const Binary &bin, const std::vector<long> &insns);

// Every loop of a function (all its instructions reached from its entry).
std::vector<Loop> function_loops(const Binary &bin, const ArchRules &rules, const std::vector<int> &parts);

// Matsweep: the innermost loops of a function that hold scalar adds, each
// body in the order one iteration runs it, from the loop's head to its back
// branch, or why it has no such order (then its step cannot be told).
struct SweepLoop {
    std::vector<long> body;
    int adds = 0;
    std::string fault;
};
std::vector<SweepLoop> sweep_loops(const Binary &bin, const ArchRules &rules, const std::vector<int> &parts);

// The loops stage: the flow of each function found, the region between a
// kernel's two clock() calls and the loops in it, and a sweep's loops with
// its innermost ones in the order one iteration runs them. Reads the
// Binary and the functions stage's result.
#pragma once

#include "binary.h"
#include "functions.h"

#include <map>
#include <string>
#include <vector>

// A loop: the instructions on a cycle through one backward branch.
struct Loop {
    std::vector<long> body;  // by address
    long back = -1;          // the backward branch that closes it
};

// A kernel's timed loops, as found from its two clock() calls.
struct TimedRegion {
    std::vector<long> set_up;         // reached from the entry before the first clock() call
    std::vector<long> timed;          // reached after it, before the second
    std::vector<Loop> loops;          // the loops of the timed region
    std::vector<std::string> faults;  // what stopped the analysis
};

// Matsweep: an innermost loop of a function that holds scalar adds, its
// body in the order one iteration runs it, from the loop's head to its back
// branch, or why it has no such order (then its step cannot be told).
struct SweepLoop {
    std::vector<long> body;
    int adds = 0;
    std::string fault;
};

// A sweep: every loop of its function (all its instructions reached from
// its entry), and the innermost ones that hold adds.
struct SweepLoops {
    std::vector<Loop> loops;
    std::vector<SweepLoop> inner;
};

struct ProgramLoops {
    std::map<std::string, TimedRegion> timed;  // the timed functions found, by name
    std::map<std::string, SweepLoops> sweeps;  // the sweeps found whose entry is code
};

ProgramLoops find_loops(const Binary &bin, const Wanted &wanted, const ProgramFunctions &functions);

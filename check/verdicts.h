// The verdicts: what each timed loop of each program must be, judged on
// the loops' summaries (summary.h) against the rows of the operation table.
// Every function returns faults, one line each, none for a loop that is
// exactly its work.
#pragma once

#include "summary.h"

#include <string>
#include <vector>

// The kinds of kernel loop (KINDS in verdicts.cpp), MATH last.
enum Kind { NOP, ARITH, BRANCH, CHASE, MATH };

// What the checks hold a kernel to: its row of the operation table
// (profiler/operations.h), whose check column gives kind, function, saves
// and set_up, and whose FP_ROW gives forms; op_nop, which is no row of it,
// has one of its own.
struct KernelFacts {
    const char *kernel;
    Kind kind;
    const char *function;   // MATH: the function called in the loop
    int saves;              // MATH: the saves and restores each call needs
    bool chained;           // MATH: calls in chains of two, the second fed
                            // by the first's result doubled (CHECK_CHAIN)
    const char *set_up[2];  // the calls the set-up makes before the first clock()
    bool forms;             // FP_ROW: built once per encoding where x86-64 has two
    bool cost;              // a row of COST_TABLE: opbench's alone
};
extern const KernelFacts KERNEL_FACTS[];
extern const int N_KERNEL_FACTS;
const KernelFacts *facts_of(const std::string &kernel);

// How the program was built, as far as the verdicts depend on it.
struct Build {
    bool calls_sqrt;  // opcost2: sqrt is a call of the C library's function
    bool portable;    // the timed loops in C++ (OPCOST_PORTABLE): only the
                      // calls of the math and sprintf kernels are judged
};

// A program as a whole: why nothing can be read or judged, the
// instrumentation it carries. *loops_judged: its loops can be judged.
std::vector<std::string> judge_program(const ProgramSummary &p, bool *loops_judged);

// Run-time instrumentation a program carries, by the names of its symbols:
// sanitizers, coverage, profiling, function tracing. One line per kind
// found.
std::vector<std::string> instrumentation_faults(const std::set<std::string> &names);

// One kernel in its program: its timed loop and its set-up. form is "sse"
// or "avx" for the two forms of an x86-64 float or double kernel, else "".
// *code gets the timed loop's listing, for a message.
std::vector<std::string> judge_kernel(const KernelSummary &s, const KernelFacts &row, const std::string &form,
                                      const Build &build, std::string *code);

// matsweep's sweeps: one scalar double add per element, each of one element
// read from memory, in loops; no other memory access in the inner loop;
// step is 8 bytes per element by row, 8192 (MAT_N doubles) by column.
std::vector<std::string> judge_sweep(const SweepSummary &s, long step);

// The sweeps and the step each walks, in bytes per element.
struct SweepFacts {
    const char *sweep;
    long step;
};
extern const SweepFacts SWEEPS[2];

// The dispatcher of a kernel in two forms (form_names, "sse::op_flt_inc"
// and "avx::op_flt_inc"): it reaches each of them, and the processor
// chooses at run time. A form it cannot reach never runs, whatever the
// processor: every figure of its row would be the other form's.
std::vector<std::string> judge_dispatcher(const DispatchSummary &s, const std::vector<std::string> &form_names);

// opbench's clock chain: CHAIN_ADDS dependent 32-bit adds of 1 per
// iteration and the counter, nothing else.
std::vector<std::string> judge_chain(const KernelSummary &s, std::string *code);

// How a program of this name was built (opcost2 calls sqrt), and whether a
// kernel may be absent from it (found false): op_nop is opcost2's
// calibration, which the other programs need not hold, and the rows of
// COST_TABLE are opbench's, and there only where it runs them.
Build build_of(const std::string &program, bool portable);
bool may_lack(const ProgramSummary &p, const std::string &program, const KernelFacts &k, bool found);

// The kernels a program for this processor holds: every kernel of the list
// in both forms where x86-64 has two ("sse::op_flt_add"), op_nop included.
struct KernelCase {
    const char *kernel;        // its name in the operation list
    const KernelFacts *facts;  // its row
    std::string form;
    std::string function() const;  // "op_dbl_sin", "avx::op_flt_add"
};
std::vector<KernelCase> kernel_cases(const std::string &machine, bool portable);

// The verdicts: what each timed loop of each program must be, judged on
// its machine code. Every function returns faults, one line each, none for
// a loop that is exactly its work; the build's check (main.cpp) and the
// tests share them.
#pragma once

#include "binary.h"
#include "rules.h"

#include <string>
#include <vector>

// The kinds of kernel loop (KINDS in verdicts.cpp), MATH last.
enum Kind { NOP, ARITH, MATH };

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

// One kernel in its program: its timed loop and its set-up. form is "sse"
// or "avx" for the two forms of an x86-64 float or double kernel, else "".
// *code gets the timed loop's listing, for a message.
std::vector<std::string> kernel_faults(const Binary &bin, const ArchRules &rules, const KernelFacts &k,
                                       const std::string &form, const Build &build, std::string *code);

// matsweep's sweeps: one scalar double add per element, each of one element
// read from memory, in loops; no other memory access in the inner loop;
// step is 8 bytes per element by row, 8192 (MAT_N doubles) by column.
std::vector<std::string> sweep_faults(const Binary &bin, const ArchRules &rules, const char *sweep, long step);

// The sweeps and the step each walks, in bytes per element.
struct SweepFacts {
    const char *sweep;
    long step;
};
extern const SweepFacts SWEEPS[2];

// How a program of this name was built (opcost2 calls sqrt), and whether a
// kernel may be absent from it: op_nop is opcost2's calibration, which the
// other programs need not hold.
Build build_of(const std::string &program, bool portable);
bool may_lack(const Binary &bin, const std::string &program, const KernelFacts &k);

// opbench's clock chain: CHAIN_ADDS dependent 32-bit adds of 1 per
// iteration and the counter, nothing else.
std::vector<std::string> chain_faults(const Binary &bin, const ArchRules &rules, std::string *code);

// Run-time instrumentation the program carries: sanitizers, coverage,
// profiling, function tracing. One line per kind found.
std::vector<std::string> instrumentation_faults(const Binary &bin);

// A whole program by its name (opcost2, opcost21, matsweep, opbench): one
// line per fault, "op_dbl_sqrt: 7 calls of sqrt in the loop, not 8", each
// followed by the loop it is about.
std::vector<std::string> program_faults(const Binary &bin, const std::string &program, bool portable);

// The kernels a program holds, for the tests: every kernel of the list in
// both forms where x86-64 has two ("sse::op_flt_add"), op_nop included.
struct KernelCase {
    const char *kernel;        // its name in the operation list
    const KernelFacts *facts;  // its row
    std::string form;
    std::string function() const;  // "op_dbl_sin", "avx::op_flt_add"
};
std::vector<KernelCase> kernel_cases(const Binary &bin, bool portable);

// The judgement stage: what each timed loop of each program must be,
// judged on the summaries (summary.h) alone against the rows of the
// operation table that the plan hands it.
#pragma once

#include "summary.h"

#include <string>
#include <vector>

// The kinds of kernel loop (KINDS in verdicts.cpp), MATH last.
enum Kind { NOP, ARITH, BRANCH, CHASE, PINGPONG, ATOMIC, CALL_LOOP, TOUCH, STREAM, MATH };

// The shape of an arithmetic kernel's operations, beside its kind: any (the
// rows', chains of two), one chain (a latency kernel: each operation reads
// the result of the one before it, the first the last one's), or
// independent (a throughput kernel: none reads another's result).
enum Shape { ANY_SHAPE, ONE_CHAIN, INDEPENDENT };

// What the checks hold a kernel to: its row of the operation table
// (profiler/operations.h), whose check column gives kind, function, saves
// and set_up, and whose FP_ROW gives forms; op_nop, which is no row of it,
// has one of its own.
struct KernelFacts {
    const char *kernel;
    Kind kind;
    const char *function;   // MATH: the function called in the loop;
                            // CALL_LOOP: the functions each pass calls,
                            // blank-separated, the first eight times
    int saves;              // MATH: the saves and restores each call needs
    bool chained;           // MATH: calls in chains of two, the second fed
                            // by the first's result doubled (CHECK_CHAIN);
                            // BRANCH: each step loads its byte again, after
                            // the branch before it (CHECK_BRANCH_LOADED);
                            // STREAM: stores, not loads (CHECK_WRITES)
    const char *set_up[2];  // the calls the set-up makes before the first clock()
    bool forms;             // FP_ROW: built once per encoding where x86-64 has two
    bool cost;              // a row of COST_TABLE or SHAPE_TABLE: opbench's alone
    // ARITH: the kernel whose instruction the loop's operation is, where it
    // is not this one's own (a latency or throughput kernel's row), and the
    // operations' shape.
    const char *op = nullptr;
    Shape shape = ANY_SHAPE;
    const char *op_kernel() const { return op ? op : kernel; }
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

// Run-time instrumentation a program carries, by the names of its symbols
// (sanitizers, coverage, profiling, function tracing): a line per kind.
std::vector<std::string> instrumentation_faults(const std::set<std::string> &names);

// A kernel in the form judged: every kernel of the list in both forms
// where x86-64 has two ("sse::op_flt_add"), op_nop included.
struct KernelCase {
    const char *kernel;        // its name in the operation list
    const KernelFacts *facts;  // its row
    std::string form;          // "sse" or "avx" for the two forms of an x86-64 float or double kernel, else ""
    std::string function() const { return form.empty() ? kernel : form + "::" + kernel; }
};

// A sweep and its step in bytes per element: 8 by row, 8192 (MAT_N doubles) by column.
struct SweepFacts {
    const char *sweep;
    long step;
};
extern const SweepFacts SWEEPS[2];

// What is judged in a program, in this order: each kernel's timed loop
// and set-up, and after a kernel's AVX form the function that runs the form
// the processor has (FP_FORM_DISPATCH, "op_flt_inc"), which must reach both;
// the sweeps; opbench's clock chain (CHAIN_ADDS adds of 1 and the counter).
struct CheckPlan {
    std::string program;  // the program's name, which says what it may lack; "" lacks nothing
    Build build;
    std::vector<KernelCase> kernels;
    std::vector<SweepFacts> sweeps;
    bool chain = false;
};

// One function's verdict: its faults, a line each, none for a loop that is its work.
struct Verdict {
    std::string what;  // the function: "avx::op_flt_add", "op_flt_inc" (its forms' dispatcher), "sum_by_row"
    std::vector<std::string> faults;
    std::string code;  // the loop judged, for a message
};

// The program as a whole (why nothing can be read or judged, the
// instrumentation it carries) and, where its loops can be judged, a verdict
// per function of the plan in its order, but for a kernel it may lack and lacks.
struct Judgement {
    std::vector<std::string> program;
    bool loops_judged = false;
    std::vector<Verdict> verdicts;
};
Judgement judge(const ProgramSummary &p, const CheckPlan &plan);

// opbench's rows beyond the profiler's: the costs a programmer asks about
// next. The profiler never runs them; opbench (costs.cpp) runs each after
// matsweep's rows, and the kernels' declarations (costs.h), the float and
// double forms (cost_forms.cpp), the build's check (check/verdicts.cpp) and
// the tests come from here as they do from profiler/operations.h.
// Adding a row, or a new kind of loop: docs/adding.md.
//
// A row is ROW(label, kernel, block, unit, rows, check), or FP_ROW(...) for
// a float or double kernel built once per loop form where the processor has
// more than one (profiler/operations.h):
//   block   the title of the table block it prints in; a block is the rows
//           of one title in a run, headed by its first row's unit
//   unit    what one figure is per: "op", "branch", "load"
//   rows    how the row becomes rows of the record (costs.cpp):
//             one_row         one row
//             with_miss       one row, then the cost of a mispredicted
//                             branch made from it and the row before it
//                             (random - pattern, RANDOM_MISSES)
//             per_working_set one row per working set of the chase, from
//                             CHASE_SMALLEST to CHASE_LARGEST, with the
//                             caches above them and the huge pages after
//   check   what the build's check holds the kernel's timed loop to, and
//           what it is:
//             CHECK_INSN(set-up...)  eight of one instruction per iteration,
//                                    as in profiler/operations.h
//             CHECK_BRANCH()         eight steps per iteration, each one
//                                    conditional branch on a bit of a byte
//                                    sequence and an add it may jump over
//             CHECK_CHASE()          eight loads per iteration, each from the
//                                    address the one before it loaded
#pragma once

// clang-format off
#define COST_TABLE(ROW, FP_ROW)                                                                               \
    ROW("int=int/int",      op_int_div,        "division", "op",     one_row,         CHECK_INSN())              \
    ROW("int=int%int",      op_int_rem,        "division", "op",     one_row,         CHECK_INSN())              \
    ROW("i64=i64/i64",      op_i64_div,        "division", "op",     one_row,         CHECK_INSN())              \
    ROW("i64=i64%i64",      op_i64_rem,        "division", "op",     one_row,         CHECK_INSN())              \
    FP_ROW("flt=flt/flt",   op_flt_div,        "division", "op",     one_row,         CHECK_INSN("exp", "atan")) \
    FP_ROW("dbl=dbl/dbl",   op_dbl_div,        "division", "op",     one_row,         CHECK_INSN("exp", "atan")) \
    ROW("branch pattern",   op_branch_pattern, "branch",   "branch", one_row,         CHECK_BRANCH())            \
    ROW("branch random",    op_branch_random,  "branch",   "branch", with_miss,       CHECK_BRANCH())            \
    ROW("load",             op_chase,          "chase",    "load",   per_working_set, CHECK_CHASE())
// clang-format on

// Every row, as X(label, kernel, block, unit, rows, check).
#define COSTS(X) COST_TABLE(X, X)
// The rows whose kernels have a loop form per encoding, as X(...).
#define FP_FORM_COSTS(X) COST_TABLE(COST_SKIPPED, X)
#define COST_SKIPPED(...)

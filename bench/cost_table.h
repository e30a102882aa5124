// opbench's rows beyond the profiler's, which only opbench runs (costs.cpp),
// after matsweep's rows. The kernels' declarations (costs.h), their float
// and double forms, the build's check and the tests come from here as they
// do from profiler/operations.h. Adding a row: docs/adding.md.
//
// ROW(label, kernel, block, unit, rows, check), FP_ROW for a kernel with a
// loop form per encoding (as in profiler/operations.h):
//   block  the title of the block it prints in, headed by its first row's unit
//   unit   what one figure is per: "op", "branch", "load"
//   rows   how it becomes rows of the record (costs.cpp): one_row; with_miss,
//          one row and after it the cost of a mispredicted branch from it and
//          the row before it; per_working_set, one row per working set of the
//          chase, the caches above them and the huge pages after
//   check  the kernel's timed loop, as the build's check holds it:
//          CHECK_INSN(set-up...) eight of one instruction per iteration;
//          CHECK_BRANCH() eight conditional branches on bits of a byte
//          sequence, each with the add it may jump over; CHECK_CHASE() eight
//          loads, each from the address the one before it loaded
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

// opbench's rows beyond the profiler's, which only opbench runs (costs.cpp).
// The kernels' declarations (costs.h), their forms, the build's check and
// the tests come from here as from profiler/operations.h. Adding a row:
// docs/adding.md. ROW(label, kernel, block, unit, rows, check), and FP_ROW
// for a kernel with a loop form per encoding, as in profiler/operations.h:
//   block  the title of the block it prints in, headed by its first row's unit
//   unit   what one figure is per
//   rows   how it becomes rows of the record (costs.cpp): one_row; with_miss,
//          then the mispredict row from it and the row before it ("mispredict",
//          or "miss, loaded" for the loaded form's, with_loaded_miss);
//          per_working_set, one row per working set of the chase;
//          per_stream_set, one row per working set of bandwidth (bandwidth.h),
//          with_threads the same and the largest on 1, 2, 4 ... threads
//   check  its timed loop, as the build's check holds it: eight of one
//          instruction (CHECK_INSN), eight branches on bits of a byte
//          sequence (CHECK_BRANCH), the same with each branch's byte loaded
//          again after the branch before it (CHECK_BRANCH_LOADED), eight
//          loads each from the address the one before loaded (CHECK_CHASE),
//          eight loads (CHECK_READS) or stores (CHECK_WRITES) of whole vector
//          registers at consecutive offsets from a stepped, wrapped index
#pragma once

// clang-format off
#define COST_TABLE(ROW, FP_ROW)                                                                                            \
    ROW("int=int/int",        op_int_div,               "division", "op",     one_row,          CHECK_INSN())              \
    ROW("int=int%int",        op_int_rem,               "division", "op",     one_row,          CHECK_INSN())              \
    ROW("i64=i64/i64",        op_i64_div,               "division", "op",     one_row,          CHECK_INSN())              \
    ROW("i64=i64%i64",        op_i64_rem,               "division", "op",     one_row,          CHECK_INSN())              \
    FP_ROW("flt=flt/flt",     op_flt_div,               "division", "op",     one_row,          CHECK_INSN("exp", "atan")) \
    FP_ROW("dbl=dbl/dbl",     op_dbl_div,               "division", "op",     one_row,          CHECK_INSN("exp", "atan")) \
    ROW("branch pattern",     op_branch_pattern,        "branch",   "branch", one_row,          CHECK_BRANCH())            \
    ROW("branch random",      op_branch_random,         "branch",   "branch", with_miss,        CHECK_BRANCH())            \
    ROW("pattern, loaded",    op_branch_pattern_loaded, "branch",   "branch", one_row,          CHECK_BRANCH_LOADED())     \
    ROW("random, loaded",     op_branch_random_loaded,  "branch",   "branch", with_loaded_miss, CHECK_BRANCH_LOADED())     \
    ROW("load",               op_chase,                 "chase",    "load",   per_working_set,  CHECK_CHASE())             \
    ROW("read",               op_stream_read,           "read",     "byte",   with_threads,     CHECK_READS())             \
    ROW("write",              op_stream_write,          "write",    "byte",   per_stream_set,   CHECK_WRITES())            \
    ROW("copy",               op_stream_copy,           "copy",     "byte",   per_stream_set,   CHECK_CALLS("memcpy", 3))
// clang-format on

// Every row, as X(label, kernel, block, unit, rows, check).
#define COSTS(X) COST_TABLE(X, X)
// The rows whose kernels have a loop form per encoding, as X(...).
#define FP_FORM_COSTS(X) COST_TABLE(COST_SKIPPED, X)
#define COST_SKIPPED(...)

// The operation list: one row per measurement, in the order they run.
// Everything that lists the operations is made from it: the kernels'
// declarations (opcost.h), the table OPS that the profiler and opbench run
// (operations.cpp), the choice between the loop forms (fp_forms.cpp), and
// the tests' lists of labels and kernels.
//
// A row is ROW(label, kernel, check), or FP_ROW(label, kernel, check) for a
// float or double arithmetic kernel: on a processor whose loops come in
// more than one instruction encoding (ARCH_FP_FORMS, common/loops.h) those
// are built once per form, and the kernel runs the form that the processor
// has.
// A label states the operation the way an expression would; no label is
// longer than 13 characters, so every one fits the report's 15-character
// field.
// check is what the build's check (check/verdicts.cpp) holds the kernel's
// timed loop to; a row without it does not compile:
//   CHECK_INSN(set-up...)        eight of one instruction per iteration, the
//                                kernel's own pattern in each processor's
//                                rules (check/arch/)
//   CHECK_CALLS(fn, saves, set-up...)
//                                eight calls of fn per iteration, with at
//                                most saves saves and restores per call of
//                                what lives across it: its argument brought
//                                back (1), a chain's result put away too
//                                (2), sprintf's double and buffer, and under
//                                Windows' convention the double's copy in an
//                                integer register (3)
//   CHECK_CHAIN(fn, saves, set-up...)
//                                as CHECK_CALLS, the calls in chains of two
//                                whose second takes the first's result
//                                doubled: beside the calls, at most one add
//                                of a register to itself per chain
// set-up: the library calls, at most two, that compute the start values
// before the first clock() call, which the check finds in the machine code.
// Everything else uses the first two columns only.
// Adding an operation, or an opbench cost row (bench/cost_table.h): docs/adding.md.
#pragma once

// One row per line, its columns aligned.
// clang-format off
#define OPERATION_TABLE(ROW, FP_ROW)                                           \
    ROW("int++",            op_int_inc,  CHECK_INSN())                         \
    ROW("int=int+int",      op_int_add,  CHECK_INSN())                         \
    ROW("int=int*int",      op_int_mul,  CHECK_INSN())                         \
    FP_ROW("flt++",         op_flt_inc,  CHECK_INSN("atan"))                   \
    FP_ROW("flt=flt+flt",   op_flt_add,  CHECK_INSN("exp"))                    \
    FP_ROW("flt=flt*flt",   op_flt_mul,  CHECK_INSN("exp"))                    \
    FP_ROW("dbl++",         op_dbl_inc,  CHECK_INSN("exp"))                    \
    FP_ROW("dbl=dbl+dbl",   op_dbl_add,  CHECK_INSN("exp"))                    \
    FP_ROW("dbl=dbl*dbl",   op_dbl_mul,  CHECK_INSN("exp"))                    \
    ROW("dbl=sqrt(dbl)",    op_dbl_sqrt, CHECK_CALLS("sqrt", 1, "atan"))       \
    ROW("dbl=log(dbl)",     op_dbl_log,  CHECK_CALLS("log", 1, "atan"))        \
    ROW("dbl=exp(dbl)",     op_dbl_exp,  CHECK_CALLS("exp", 1, "atan", "log")) \
    ROW("dbl=sin(dbl)",     op_dbl_sin,  CHECK_CHAIN("sin", 2, "exp"))         \
    ROW("dbl=cos(dbl)",     op_dbl_cos,  CHECK_CHAIN("cos", 2))                \
    ROW("sprintf",          op_sprintf,  CHECK_CALLS("sprintf", 3, "atan"))
// clang-format on

// Every row, as X(label, kernel, check).
#define OPERATIONS(X) OPERATION_TABLE(X, X)

// The rows whose kernels have a loop form per encoding, as
// X(label, kernel, check).
#define FP_FORM_OPERATIONS(X) OPERATION_TABLE(OPERATION_SKIPPED, X)
#define OPERATION_SKIPPED(label, kernel, check)

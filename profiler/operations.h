// The operation list: one row per measurement, in the order they run.
// Everything that lists the operations is made from it: the kernels'
// declarations (opcost.h), the table OPS that the profiler and opbench run
// (operations.cpp), the choice between the loop forms (fp_forms.cpp), and
// the tests' lists of labels and kernels.
//
// A row is ROW(label, kernel), or FP_ROW(label, kernel) for a float or
// double arithmetic kernel: on a processor whose loops come in more than one
// instruction encoding (ARCH_FP_FORMS, common/loops.h) those are built once
// per form, and the kernel runs the form that the processor has.
// A label states the operation the way an expression would; no label is
// longer than 13 characters, so every one fits the report's 15-character
// field.
#pragma once

// One row per line, its columns aligned.
// clang-format off
#define OPERATION_TABLE(ROW, FP_ROW)     \
    ROW("int++",            op_int_inc)  \
    ROW("int=int+int",      op_int_add)  \
    ROW("int=int*int",      op_int_mul)  \
    FP_ROW("flt++",         op_flt_inc)  \
    FP_ROW("flt=flt+flt",   op_flt_add)  \
    FP_ROW("flt=flt*flt",   op_flt_mul)  \
    FP_ROW("dbl++",         op_dbl_inc)  \
    FP_ROW("dbl=dbl+dbl",   op_dbl_add)  \
    FP_ROW("dbl=dbl*dbl",   op_dbl_mul)  \
    ROW("dbl=sqrt(dbl)",    op_dbl_sqrt) \
    ROW("dbl=log(dbl)",     op_dbl_log)  \
    ROW("dbl=exp(dbl)",     op_dbl_exp)  \
    ROW("dbl=sin(dbl)",     op_dbl_sin)  \
    ROW("dbl=cos(dbl)",     op_dbl_cos)  \
    ROW("sprintf",          op_sprintf)
// clang-format on

// Every row, as X(label, kernel).
#define OPERATIONS(X) OPERATION_TABLE(X, X)

// The rows whose kernels have a loop form per encoding, as X(label, kernel).
#define FP_FORM_OPERATIONS(X) OPERATION_TABLE(OPERATION_SKIPPED, X)
#define OPERATION_SKIPPED(label, kernel)

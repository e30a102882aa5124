// The operation list: one row per measurement, in the order they run, as
// X(label, kernel). Everything that lists the operations is made from it:
// the kernels' declarations (opcost.h), the table OPS that the profiler and
// opbench run (operations.cpp), and the tests' lists of labels and kernels.
// A label states the operation the way an expression would; no label is
// longer than 13 characters, so every one fits the report's 15-character
// field.
#pragma once

#define OPERATIONS(X)                \
    X("int++",         op_int_inc)   \
    X("int=int+int",   op_int_add)   \
    X("int=int*int",   op_int_mul)   \
    X("flt++",         op_flt_inc)   \
    X("flt=flt+flt",   op_flt_add)   \
    X("flt=flt*flt",   op_flt_mul)   \
    X("dbl++",         op_dbl_inc)   \
    X("dbl=dbl+dbl",   op_dbl_add)   \
    X("dbl=dbl*dbl",   op_dbl_mul)   \
    X("dbl=sqrt(dbl)", op_dbl_sqrt)  \
    X("dbl=log(dbl)",  op_dbl_log)   \
    X("dbl=exp(dbl)",  op_dbl_exp)   \
    X("dbl=sin(dbl)",  op_dbl_sin)   \
    X("dbl=cos(dbl)",  op_dbl_cos)   \
    X("sprintf",       op_sprintf)

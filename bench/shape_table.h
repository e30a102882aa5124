// The latency and throughput kernels' table (shapes.h), on its own so
// that the build's check reads it without the kernels' declarations.
#pragma once

// One row per operation: ROW(label, of, latency, throughput, check), or
// FP_ROW for a float or double operation (built once per encoding where
// x86-64 has two, as the operation table's FP_ROWs). of is the kernel of
// the operation's row, whose instruction the check's rules know; check is
// what the build's check holds both kernels' loops to (CHECK_INSN, with the
// set-up's calls), and the shapes come from the column they are in.
// clang-format off
#define SHAPE_TABLE(ROW, FP_ROW)                                                                \
    ROW("int=int+int",     op_int_add,  lat_int_add,  tput_int_add,  CHECK_INSN())              \
    ROW("int=int*int",     op_int_mul,  lat_int_mul,  tput_int_mul,  CHECK_INSN())              \
    FP_ROW("flt=flt+flt",  op_flt_add,  lat_flt_add,  tput_flt_add,  CHECK_INSN("exp"))         \
    FP_ROW("flt=flt*flt",  op_flt_mul,  lat_flt_mul,  tput_flt_mul,  CHECK_INSN("exp"))         \
    FP_ROW("dbl=dbl+dbl",  op_dbl_add,  lat_dbl_add,  tput_dbl_add,  CHECK_INSN("exp"))         \
    FP_ROW("dbl=dbl*dbl",  op_dbl_mul,  lat_dbl_mul,  tput_dbl_mul,  CHECK_INSN("exp"))         \
    FP_ROW("dbl=sqrt(dbl)", op_dbl_sqrt, lat_dbl_sqrt, tput_dbl_sqrt, CHECK_INSN("atan"))       \
    ROW("int=int/int",     op_int_div,  lat_int_div,  tput_int_div,  CHECK_INSN())              \
    ROW("int=int%int",     op_int_rem,  lat_int_rem,  tput_int_rem,  CHECK_INSN())              \
    ROW("i64=i64/i64",     op_i64_div,  lat_i64_div,  tput_i64_div,  CHECK_INSN())              \
    ROW("i64=i64%i64",     op_i64_rem,  lat_i64_rem,  tput_i64_rem,  CHECK_INSN())              \
    FP_ROW("flt=flt/flt",  op_flt_div,  lat_flt_div,  tput_flt_div,  CHECK_INSN("exp", "atan")) \
    FP_ROW("dbl=dbl/dbl",  op_dbl_div,  lat_dbl_div,  tput_dbl_div,  CHECK_INSN("exp", "atan"))
// clang-format on

#define SHAPES(X) SHAPE_TABLE(X, X)
#define SHAPE_SKIPPED(label, of, latency, throughput, check)
#define FP_FORM_SHAPES(X) SHAPE_TABLE(SHAPE_SKIPPED, X)

// A throughput kernel's operations per iteration: the eight statements
// three times over. The counter's add, compare and branch take two of the
// integer units per iteration; behind eight one-cycle adds they were a
// quarter of the loop's time on Zen 5, behind 24 a fraction of that
// (measurements/2027-01-03-epyc-zen5-kvm/shapes/).
constexpr int SHAPE_THROUGHPUT_OPS = 24;

// Latency and throughput of each arithmetic operation that is one
// instruction: the operations of the profiler's rows int=int+int to
// dbl=dbl*dbl, and the divisions and remainders of opbench's cost rows.
//
// A row's figure (four chains of two dependent operations) is neither: it is
// the longer of latency / 4 and the interval at which the units can start
// one. So each operation gets two kernels more, made from the same
// statement macros (common/arch/) as its row:
//
//   latency     one dependent chain: the row's two statements, four times
//               over, each reading the result of the one before it (the
//               first the last one's, of the iteration before). Its figure
//               is the time from an operation's operands to its result.
//   throughput  eight operations per iteration, each on constants that no
//               statement writes (INT_LOOP_K, FP_LOOP2, DIV_LOOP_K), so none
//               waits for any result: not for another's, nor for its own of
//               the iteration before. No chain limits how many are in
//               flight, only the out-of-order window, which holds hundreds
//               of operations on the processors these loops are written for
//               (x86-64, AArch64), far more than latency x units of any of
//               them; so eight per iteration fill the units on every one,
//               and the count is the rows' own, for the same loop overhead
//               per operation (the counter's add, compare and branch per
//               eight). Its figure is the interval between two operations.
//
// The check (check/verdicts.cpp) holds each shape as it holds the rows' loops,
// and the two shapes themselves: the latency kernel's operations one chain,
// the throughput kernel's independent.
//
// Operands: the rows' own (costs.h, profiler/kernels_*.cpp), so the
// latency chain's values stay put as the rows' do; the throughput kernels'
//   int add, mul  a = k + k, a = k * k with k = 19
//   divisions     a = k / j and a = k % j with the rows' dividend and
//                 divisor (INT_DIVIDEND, INT_DIVISOR, INT_REM_K, ...): the
//                 same widths of dividend, divisor and quotient
//   float, double a = k + j, k * j, k / j with k = e, j = pi
// A remainder row's latency is the mean of a remainder and a division (its
// chain is a = k % b; b = j / a, as the row's); its throughput is the
// remainder's alone.
#pragma once

#include "../profiler/opcost.h"

// One row per operation: ROW(label, of, latency, throughput, check), or
// FP_ROW for a float or double operation (built once per encoding where
// x86-64 has two, as the operation table's FP_ROWs). of is the kernel of
// the operation's row, whose instruction the check's rules know; check is
// what the build's check holds both kernels' loops to (CHECK_INSN, with the
// set-up's calls), and the shapes come from the column they are in.
// clang-format off
#define SHAPE_TABLE(ROW, FP_ROW)                                                              \
    ROW("int=int+int",    op_int_add, lat_int_add, tput_int_add, CHECK_INSN())               \
    ROW("int=int*int",    op_int_mul, lat_int_mul, tput_int_mul, CHECK_INSN())               \
    FP_ROW("flt=flt+flt", op_flt_add, lat_flt_add, tput_flt_add, CHECK_INSN("exp"))          \
    FP_ROW("flt=flt*flt", op_flt_mul, lat_flt_mul, tput_flt_mul, CHECK_INSN("exp"))          \
    FP_ROW("dbl=dbl+dbl", op_dbl_add, lat_dbl_add, tput_dbl_add, CHECK_INSN("exp"))          \
    FP_ROW("dbl=dbl*dbl", op_dbl_mul, lat_dbl_mul, tput_dbl_mul, CHECK_INSN("exp"))          \
    ROW("int=int/int",    op_int_div, lat_int_div, tput_int_div, CHECK_INSN())               \
    ROW("int=int%int",    op_int_rem, lat_int_rem, tput_int_rem, CHECK_INSN())               \
    ROW("i64=i64/i64",    op_i64_div, lat_i64_div, tput_i64_div, CHECK_INSN())               \
    ROW("i64=i64%i64",    op_i64_rem, lat_i64_rem, tput_i64_rem, CHECK_INSN())               \
    FP_ROW("flt=flt/flt", op_flt_div, lat_flt_div, tput_flt_div, CHECK_INSN("exp", "atan"))  \
    FP_ROW("dbl=dbl/dbl", op_dbl_div, lat_dbl_div, tput_dbl_div, CHECK_INSN("exp", "atan"))
// clang-format on

#define SHAPES(X) SHAPE_TABLE(X, X)
#define SHAPE_SKIPPED(label, of, latency, throughput, check)
#define FP_FORM_SHAPES(X) SHAPE_TABLE(SHAPE_SKIPPED, X)

// The throughput kernels' constants beside the rows' own (costs.h).
constexpr std::uint32_t SHAPE_INT_K = 19;

#define SHAPE_DECLARE(label, of, latency, throughput, check) \
    [[gnu::noinline]] Kernel latency;                         \
    [[gnu::noinline]] Kernel throughput;
SHAPES(SHAPE_DECLARE)
namespace sse {
FP_FORM_SHAPES(SHAPE_DECLARE)
}
namespace avx {
FP_FORM_SHAPES(SHAPE_DECLARE)
}
#undef SHAPE_DECLARE

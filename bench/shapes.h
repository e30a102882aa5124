// Latency and throughput of each arithmetic operation that is one
// instruction: the operations of the profiler's rows int=int+int to
// dbl=dbl*dbl, opcost21's sqrt (the processor's instruction there), and
// the divisions and remainders of opbench's cost rows.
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
//   throughput  SHAPE_THROUGHPUT_OPS (24) operations per iteration, the
//               eight statements a = ..., h = ... three times over, each on
//               constants that no statement writes (INT_LOOP_K, FP_LOOP2,
//               DIV_LOOP_K), so none waits for any result: not for
//               another's, nor for its own of the iteration before. No
//               chain limits how many are in flight, only the out-of-order
//               window, which holds hundreds of operations on the
//               processors these loops are written for (x86-64, AArch64),
//               far more than latency x units of any of them: there are no
//               accumulators whose number would have to cover latency x
//               units, on any processor. 24 rather than the rows' eight so
//               that the counter's add, compare and branch, which share the
//               integer units, cost little beside them (shape_table.h). Its
//               figure is the interval between two operations.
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
//   sqrt          a = sqrt(k) with k = 10 pi, the row's argument; its
//                 latency chain a = sqrt(b); b = sqrt(a) reaches 1 within
//                 60 roots and stays there
// A remainder row's latency is the mean of a remainder and a division (its
// chain is a = k % b; b = j / a, as the row's); its throughput is the
// remainder's alone.
#pragma once

#include "opbench.h"
#include "shape_table.h"

#include "../profiler/opcost.h"

#include <cstddef>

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

// opbench's rows of these kernels: a latency and a throughput row per row
// of the table, searched and run in the passes as every row is, at the end
// of the record and printed in no block of their own: their figures stand
// beside the row of the operation they measure (the table's of), in the
// columns that print_shape_header titles. In the record they are rows
// like any other, labelled "<label> latency" and "<label> throughput".
struct Plan;
void run_shapes(Record *record, Plan *plan);
// The latency and throughput rows of the row whose kernel is kernel
// ("op_int_add"), both or neither: false where the record has none.
bool shapes_of(const Record &record, const char *kernel, const Row **latency, const Row **throughput);
// A block's header with the latency and throughput columns after the
// others; a row's line with its latency and throughput figures there,
// before its marks, and after those its own rows' marks, each named.
void print_shape_header(const char *title, const char *unit);
void print_shaped_row(const Row &row, const Row &latency, const Row &throughput, const char *after);
// The columns alone: "     0.2222           1.00        0.0370          0.167".
const char *shape_columns(const Row &latency, const Row &throughput, char *buf, std::size_t size);

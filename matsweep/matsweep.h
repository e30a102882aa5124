// matsweep: how much slower a large matrix of doubles is summed column by
// column than row by row.
#pragma once

#include "../common/count_search.h"

#include <cstdint>

constexpr int MAT_N = 1024;  // rows, columns, and the row stride of the kernels

// A traversal kernel: the sum of the top-left rows x cols block of a
// row-major matrix whose rows are MAT_N elements apart.
typedef double (*SweepFn)(const double *m, int rows, int cols);

extern double mat[MAT_N * MAT_N];  // 8 MiB, the only large object

// The fill generator: state = (state * 8121 + 28411) mod 134456, never
// reseeded, so every fill continues the sequence. Only next_uniform changes
// rng_state; tests read and reset it.
constexpr std::int32_t RNG_SEED = 12345;
constexpr std::int32_t RNG_MUL = 8121;
constexpr std::int32_t RNG_INC = 28411;
constexpr std::int32_t RNG_MOD = 134456;
extern std::int32_t rng_state;

double next_uniform();        // k / 134456 for a whole k, in [0, 1)
void fill_matrix(double *m);  // the next MAT_N * MAT_N values, in address order
double sum_by_row(const double *m, int rows, int cols);
double sum_by_col(const double *m, int rows, int cols);

// The driver's pieces, apart from main so that tests can call them.
constexpr double TARGET_SECONDS = 1.0;
extern std::int32_t zero_sums;  // kernel calls whose sum was 0.0, all run long
double time_sweep(SweepFn kernel, int n);
// The search (common/count_search.h): counts 2, 4, ... until a series
// lasts target. A series that reaches it but far longer than the ones
// before predict was disturbed and is timed again, up to MAX_REDOS times;
// the count that would be taken is timed again to confirm it, and again
// while its series disagree; the shortest decides. After a series of
// MAX_NITER calls that is still shorter it prints GET_NITER_TOO_LARGE and
// ends the process with status 1. A target that is not positive returns 0
// and times nothing.
int get_niter(SweepFn kernel, double target);
constexpr std::uint64_t MAX_NITER = std::uint64_t(1) << 30;
constexpr char GET_NITER_TOO_LARGE[] = "get_niter: n too large\n";
int exit_status();  // zero_sums, saturated at 255

// A series of one order's sweeps: series(n) returns the seconds of n calls,
// on a fresh fill.
typedef double (*SeriesFn)(std::uint64_t n);
// The two orders' series, of time_sweep with the kernels set_series gave
// (the programs' are sum_by_row and sum_by_col). A series is a function of
// its count alone, as the count search runs it, so its kernel is kept in
// sweep.cpp.
void set_series(SweepFn by_row, SweepFn by_col);
double row_series(std::uint64_t n);
double col_series(std::uint64_t n);

// The program's run: the banner, the search on the row series, one row
// series with the count found (confirmed by the search's taken series,
// timed again while they disagree) and two column series with half of it
// each (each confirms the other), the report. Returns exit_status(). Every
// series is judged by the clock around it (common/count_search.h): one
// whose readings cannot be a time is timed again.
// run_matsweep runs the series of time_sweep with its two kernels (main
// passes sum_by_row and sum_by_col); tests pass fake sweeps, or scripted
// series to run_series.
int run_series(SeriesFn row, SeriesFn col);
int run_matsweep(SweepFn by_row, SweepFn by_col);

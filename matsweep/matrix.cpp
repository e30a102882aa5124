// The matrix, its fill generator and the two traversal kernels.
//
// Both kernels keep the sum in one double and add the elements one at a
// time, in the order of their walk: each addition waits for the one before,
// and the row-order sweep costs one add latency per element. keep(sum) after
// every addition makes each new sum a scalar value in a register: no build
// (no -ffast-math) may reassociate the sum into partial sums, and the
// barrier also stops the ordered vector forms a compiler may use without
// reassociating (SVE's fadda, which loads and sums a whole vector of
// elements per instruction).
#include "matsweep.h"

#include "../common/barrier.h"

// Page-aligned: a column walk then meets the same cache sets and pages in
// every run, whatever else the program holds.
alignas(4096) double mat[MAT_N * MAT_N];

std::int32_t rng_state = RNG_SEED;

double next_uniform()
{
    // At most (134456 - 1) * 8121 + 28411, below 2^31: no overflow.
    rng_state = (rng_state * RNG_MUL + RNG_INC) % RNG_MOD;
    return static_cast<double>(rng_state) / RNG_MOD;
}

void fill_matrix(double *m)
{
    for (int i = 0; i < MAT_N; i++)
        for (int j = 0; j < MAT_N; j++)
            m[i * MAT_N + j] = next_uniform();
}

double sum_by_row(const double *m, int rows, int cols)
{
    double sum = 0.0;
    for (int i = 0; i < rows; i++)
        for (int j = 0; j < cols; j++) {
            sum = m[i * MAT_N + j] + sum;
            keep(sum);
        }
    return sum;
}

double sum_by_col(const double *m, int rows, int cols)
{
    double sum = 0.0;
    for (int j = 0; j < cols; j++)
        for (int i = 0; i < rows; i++) {
            sum = m[i * MAT_N + j] + sum;
            keep(sum);
        }
    return sum;
}

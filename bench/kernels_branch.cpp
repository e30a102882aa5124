// The branch kernels: one loop over a byte sequence, eight steps per byte,
// each step one conditional branch on one bit and the add it jumps over
// (common/arch/), in two forms: the byte loaded once per iteration, or
// loaded again by each step. The pattern and random rows of each form run
// the same loop; only the sequence differs.
#include "costs.h"

#include "../common/loops.h"

#include <cstring>
#include <ctime>

static unsigned char pattern_bytes[BRANCH_BYTES], random_seq[BRANCH_BYTES];

// xorshift64's period is 2^64 - 1: the bytes never repeat in 64 MiB
// (tests/costs_test.cpp holds that no shorter period is in them).
void random_bytes(unsigned char *out, std::size_t size)
{
    std::uint64_t x = 0x9e3779b97f4a7c15u;  // any fixed seed but 0
    for (std::size_t k = 0; k < size; k++) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        out[k] = static_cast<unsigned char>(x >> 56);
    }
}

const unsigned char *branch_pattern()
{
    if (pattern_bytes[0] == 0)
        std::memset(pattern_bytes, 0x55, BRANCH_BYTES);
    return pattern_bytes;
}

const unsigned char *branch_random()
{
    static bool made = false;
    if (!made)
        random_bytes(random_seq, BRANCH_BYTES);
    made = true;
    return random_seq;
}

// The loop, laid out as its steps run: clang-format leaves it alone. The
// loaded form's, or the one that loads each byte once.
// clang-format off
template <bool loaded>
[[gnu::always_inline]] static inline double branch_loop(std::uint64_t n, const unsigned char *seq)
{
    std::uint64_t taken = 0, j = 0, mask = BRANCH_BYTES - 1;
    std::uint32_t w = 0;
    double t0 = clock();
    std::uint64_t i = 0;
    if constexpr (loaded) {
        BRANCH_LOADED_LOOP(BRANCH_LOADED_STEP(0)
                           BRANCH_LOADED_STEP(1)
                           BRANCH_LOADED_STEP(2)
                           BRANCH_LOADED_STEP(3)
                           BRANCH_LOADED_STEP(4)
                           BRANCH_LOADED_STEP(5)
                           BRANCH_LOADED_STEP(6)
                           BRANCH_LOADED_STEP(7));
    } else {
        BRANCH_LOOP(BRANCH_STEP(0)
                    BRANCH_STEP(1)
                    BRANCH_STEP(2)
                    BRANCH_STEP(3)
                    BRANCH_STEP(4)
                    BRANCH_STEP(5)
                    BRANCH_STEP(6)
                    BRANCH_STEP(7));
    }
    double seconds = (clock() - t0) / CLOCKS_PER_SEC;
    (void)w;
    cost_end.taken = taken;
    cost_end.i = i;
    return seconds;
}
// clang-format on

// The sequences are made before the first clock reading; the loops are
// inlined into each kernel, which the check reads as a function of its own.
double op_branch_pattern(std::uint64_t n)
{
    return branch_loop<false>(n, branch_pattern());
}

double op_branch_random(std::uint64_t n)
{
    return branch_loop<false>(n, branch_random());
}

double op_branch_pattern_loaded(std::uint64_t n)
{
    return branch_loop<true>(n, branch_pattern());
}

double op_branch_random_loaded(std::uint64_t n)
{
    return branch_loop<true>(n, branch_random());
}

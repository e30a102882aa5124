// opbench's atomic rows: the kernels' end values on one thread.
#include "../bench/atomics.h"
#include "../bench/costs.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>

namespace {

// F(k) mod 2^64, F(0) = 0, F(1) = 1.
std::uint64_t fibonacci(std::uint64_t k)
{
    std::uint64_t a = 0, b = 1;
    for (std::uint64_t j = 0; j < k; j++) {
        std::uint64_t c = a + b;
        a = b;
        b = c;
    }
    return a;
}

std::uint64_t word()
{
    return std::atomic_ref<std::uint64_t>(*atomic_target()).load();
}

// Each add hands the word's old value on as the next one's operand, so from
// a word of 0 and an operand of 1 the two step as a Fibonacci pair: after
// 8n adds the word is F(8n) and the operand F(8n - 1), wrapping past 2^64
// (n = 1000 wraps), atomic or plain alike. Both the word and the operand's
// end catch a dropped, doubled or reordered add.
TEST(AtomicKernels, AddsStepAsAFibonacciPair)
{
    struct Case {
        const char *name;
        KernelFn kernel;
    };
    for (const Case &c : {Case{"op_atomic_add", op_atomic_add}, Case{"op_plain_add", op_plain_add}})
        for (std::uint64_t n : {1ull, 2ull, 1000ull}) {
            atomic_reset();
            cost_end = {};
            EXPECT_GE(c.kernel(n), 0.0) << c.name;
            EXPECT_EQ(cost_end.i, n) << c.name;
            EXPECT_EQ(cost_end.p, atomic_target()) << c.name;
            EXPECT_EQ(word(), fibonacci(8 * n)) << c.name << " n=" << n;
            EXPECT_EQ(cost_end.taken, fibonacci(8 * n - 1)) << c.name << " n=" << n;
        }
}

// Every compare-and-swap succeeds: the word steps by one per operation and
// the last expected value is the word, from wherever the word stood.
TEST(AtomicKernels, CompareAndSwapsAllSucceed)
{
    atomic_reset();
    std::uint64_t at = 0;
    for (std::uint64_t n : {1ull, 2ull, 1000ull}) {
        cost_end = {};
        op_atomic_cas(n);
        at += 8 * n;
        EXPECT_EQ(cost_end.i, n);
        EXPECT_EQ(word(), at) << "n=" << n;
        EXPECT_EQ(cost_end.taken, at) << "n=" << n;
    }
}

// A thread's kernels work on the word it was given, and on their own line
// again once it is taken back.
TEST(AtomicKernels, WorkOnTheWordGiven)
{
    alignas(ATOMIC_LINE) std::uint64_t mine[2] = {5, 7};
    atomic_reset();
    atomic_use(&mine[1]);
    op_atomic_cas(3);
    atomic_use(nullptr);
    EXPECT_EQ(mine[0], 5u);
    EXPECT_EQ(mine[1], 7u + 24u);
    EXPECT_EQ(word(), 0u);
}

}  // namespace

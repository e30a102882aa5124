// One side of the core-to-core ping-pong (cores.h): spin on loads of the
// line until it holds this side's value, then a compare-and-swap that makes
// it the other side's.
#include "cores.h"
#include "costs.h"

#include "../common/loops.h"

#include <atomic>

thread_local int pingpong_side;
PingpongEnd pingpong_end[2];

// The line, alone on a 128-byte pair of lines: a neighbour's line that a
// processor fetches with it (Zen 5 pairs them) holds nothing else that
// moves.
alignas(128) static std::uint64_t pingpong_line[16];

void pingpong_reset()
{
    std::atomic_ref<std::uint64_t>(pingpong_line[0]).store(0);
}

std::uint64_t pingpong_value()
{
    return std::atomic_ref<std::uint64_t>(pingpong_line[0]).load();
}

// The loop, laid out as it runs: clang-format leaves it alone.
// clang-format off
double op_pingpong(std::uint64_t n)
{
    std::uint64_t *line = pingpong_line;
    std::uint64_t expect = static_cast<std::uint64_t>(pingpong_side);
    double t0 = thread_clock();
    std::uint64_t i = 0;
#if defined(OPCOST_PORTABLE) || !(defined(__x86_64__) || defined(__aarch64__))
    std::atomic_ref<std::uint64_t> at(*line);
    for (; i < n; i++) {
        for (;;) {
            std::uint64_t v = at.load(std::memory_order_relaxed);
            if (v == expect && at.compare_exchange_strong(v, expect + 1, std::memory_order_acq_rel))
                break;
        }
        expect += 2;
    }
#elif defined(__x86_64__)
    std::uint64_t next;
    asm volatile(ASM_LOOP_BEGIN
                 "mov (%[line]), %%rax\n\t"            // spin: the line's value
                 "cmp %[e], %%rax\n\t"
                 "jne 1b\n\t"                          // not this side's yet
                 "lea 1(%[e]), %[next]\n\t"
                 "lock cmpxchg %[next], (%[line])\n\t" // the other side's value
                 "jne 1b\n\t"
                 "add $2, %[e]\n\t"
                 ASM_LOOP_END
                 : [e] "+r"(expect), [i] "+r"(i), [next] "=&r"(next)
                 : [line] "r"(line), [n] "r"(n)
                 : "rax", "cc", "memory");
#elif defined(__ARM_FEATURE_ATOMICS)
    std::uint64_t v, next;
    asm volatile(ASM_LOOP_BEGIN
                 "ldr %x[v], [%x[line]]\n\t"             // spin: the line's value
                 "cmp %x[v], %x[e]\n\t"
                 "b.ne 1b\n\t"                           // not this side's yet
                 "mov %x[v], %x[e]\n\t"
                 "add %x[next], %x[e], #1\n\t"
                 "casal %x[v], %x[next], [%x[line]]\n\t" // the other side's value
                 "cmp %x[v], %x[e]\n\t"
                 "b.ne 1b\n\t"
                 "add %x[e], %x[e], #2\n\t"
                 ASM_LOOP_END
                 : [e] "+r"(expect), [i] "+r"(i), [v] "=&r"(v), [next] "=&r"(next)
                 : [line] "r"(line), [n] "r"(n)
                 : "cc", "memory");
#else
    // Without LSE: the compare-and-swap as an exclusive pair, whose store
    // fails (and the side spins again) where the line was taken between.
    std::uint64_t v, next;
    std::uint32_t failed;
    asm volatile(ASM_LOOP_BEGIN
                 "ldr %x[v], [%x[line]]\n\t"             // spin: the line's value
                 "cmp %x[v], %x[e]\n\t"
                 "b.ne 1b\n\t"                           // not this side's yet
                 "add %x[next], %x[e], #1\n\t"
                 "ldaxr %x[v], [%x[line]]\n\t"
                 "cmp %x[v], %x[e]\n\t"
                 "b.ne 1b\n\t"
                 "stlxr %w[failed], %x[next], [%x[line]]\n\t" // the other side's value
                 "cbnz %w[failed], 1b\n\t"
                 "add %x[e], %x[e], #2\n\t"
                 ASM_LOOP_END
                 : [e] "+r"(expect), [i] "+r"(i), [v] "=&r"(v), [next] "=&r"(next), [failed] "=&r"(failed)
                 : [line] "r"(line), [n] "r"(n)
                 : "cc", "memory");
#endif
    double seconds = thread_clock() - t0;
    // each side its own end values: two threads write them at once
    pingpong_end[pingpong_side & 1] = {expect, i};
    return seconds;
}
// clang-format on

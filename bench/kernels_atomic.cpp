// The atomic rows' kernels: eight read-modify-writes of one 64-bit word per
// iteration, each reading the word the one before it wrote, so each waits
// for it through memory whatever the registers carry (common/arch/): an atomic
// add, the same add as plain code makes it (a load, an add, a store), and a
// compare-and-swap that always succeeds; and the atomic add again as each
// thread of a threaded row runs it. The word is on a cache line of its own
// that nothing else writes, so on one thread every operation finds it in L1.
#include "atomics.h"
#include "costs.h"
#include "threads.h"

#include <atomic>  // the portable form's std::atomic_ref, before its loops

#include "../common/loops.h"

#include <ctime>

alignas(ATOMIC_LINE) static std::uint64_t own_line[ATOMIC_LINE / sizeof(std::uint64_t)];
static thread_local std::uint64_t *atomic_word;

void atomic_use(std::uint64_t *word)
{
    atomic_word = word;
}

std::uint64_t *atomic_target()
{
    return atomic_word ? atomic_word : own_line;
}

void atomic_reset()
{
    std::atomic_ref<std::uint64_t>(*atomic_target()).store(0);
}

// The loops, laid out as their operations run: clang-format leaves them alone.
// clang-format off
template <bool atomic, bool threaded = false>
[[gnu::always_inline]] static inline double add_loop(std::uint64_t n)
{
    std::uint64_t *p = atomic_target();
    std::uint64_t r = 1, t = 0, u = 0;
    std::uint32_t s = 0;
    double t0;
    if constexpr (threaded)
        t0 = thread_clock();
    else
        t0 = clock();
    std::uint64_t i = 0;
    if constexpr (atomic) {
        ATOMIC_LOOP(ATOMIC_ADD()
                    ATOMIC_ADD()
                    ATOMIC_ADD()
                    ATOMIC_ADD()
                    ATOMIC_ADD()
                    ATOMIC_ADD()
                    ATOMIC_ADD()
                    ATOMIC_ADD());
    } else {
        ATOMIC_LOOP(PLAIN_ADD()
                    PLAIN_ADD()
                    PLAIN_ADD()
                    PLAIN_ADD()
                    PLAIN_ADD()
                    PLAIN_ADD()
                    PLAIN_ADD()
                    PLAIN_ADD());
    }
    double seconds;
    if constexpr (threaded)
        seconds = thread_clock() - t0;
    else
        seconds = (clock() - t0) / CLOCKS_PER_SEC;
    (void)t, (void)u, (void)s;
    cost_end.taken = r;
    cost_end.p = p;
    cost_end.i = i;
    return seconds;
}
// clang-format on

double op_atomic_add(std::uint64_t n)
{
    return add_loop<true>(n);
}

double op_plain_add(std::uint64_t n)
{
    return add_loop<false>(n);
}

// The atomic add as each thread of a threaded row runs it, on its word:
// timed by the steady clock (clock() counts every thread of the process).
double op_contended_add(std::uint64_t n)
{
    return add_loop<true, true>(n);
}

// clang-format off
double op_atomic_cas(std::uint64_t n)
{
    std::uint64_t *p = atomic_target();
    std::uint64_t e = std::atomic_ref<std::uint64_t>(*p).load(), w = 0, t = 0;
    std::uint32_t s = 0;
    double t0 = clock();
    std::uint64_t i = 0;
    CAS_LOOP(CAS_STEP()
             CAS_STEP()
             CAS_STEP()
             CAS_STEP()
             CAS_STEP()
             CAS_STEP()
             CAS_STEP()
             CAS_STEP());
    double seconds = (clock() - t0) / CLOCKS_PER_SEC;
    (void)w, (void)t, (void)s;
    cost_end.taken = e;
    cost_end.p = p;
    cost_end.i = i;
    return seconds;
}
// clang-format on

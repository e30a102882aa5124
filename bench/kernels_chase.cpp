// The chain of loads: p = *p through nodes of one cache line each, linked
// as one random cycle through the working set (costs.h).
#include "costs.h"

#include "../common/loops.h"

#include <cstdlib>
#include <ctime>

#if defined(__linux__)
#include <sys/mman.h>
#endif

static unsigned char *chase_memory;  // CHASE_LARGEST bytes, huge-page aligned
static void *chase_start;
constexpr std::size_t HUGE_PAGE = std::size_t(2) << 20;

// A random cyclic permutation by Sattolo's shuffle: node k's first word
// first holds the index of the node after it, identity at the start; each
// step swaps the successor of node k with that of a node before it, which
// keeps the successors one cycle through every node seen so far. Then the
// indices become addresses. splitmix64 from a fixed seed, so the cycle is
// the same on every run.
void link_cycle(void *base, std::size_t nodes)
{
    unsigned char *bytes = static_cast<unsigned char *>(base);
    auto slot = [&](std::size_t k) { return reinterpret_cast<std::uintptr_t *>(bytes + k * NODE_BYTES); };
    if (nodes == 0)
        return;
    for (std::size_t k = 0; k < nodes; k++)
        *slot(k) = k;
    std::uint64_t state = 0x2545f4914f6cdd1du;
    for (std::size_t k = nodes - 1; k > 0; k--) {
        std::uint64_t z = (state += 0x9e3779b97f4a7c15u);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
        z ^= z >> 31;
        std::size_t other = static_cast<std::size_t>(z % k);
        std::uintptr_t t = *slot(k);
        *slot(k) = *slot(other);
        *slot(other) = t;
    }
    for (std::size_t k = 0; k < nodes; k++)
        *slot(k) = reinterpret_cast<std::uintptr_t>(bytes + *slot(k) * NODE_BYTES);
}

bool chase_prepare(std::size_t bytes)
{
    if (!chase_memory) {
        // Aligned by hand to a huge page: malloc is all there is everywhere.
        void *raw = std::malloc(CHASE_LARGEST + HUGE_PAGE);
        if (!raw)
            return false;
        std::uintptr_t at = (reinterpret_cast<std::uintptr_t>(raw) + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
        chase_memory = reinterpret_cast<unsigned char *>(at);
#if defined(__linux__) && defined(MADV_HUGEPAGE)
        // Where transparent huge pages are "madvise", only memory that asks
        // gets them; before the first touch, so that the faults fill whole
        // huge pages. Where they are off the request is refused, harmlessly.
        madvise(chase_memory, CHASE_LARGEST, MADV_HUGEPAGE);
#endif
    }
    if (bytes > CHASE_LARGEST)
        bytes = CHASE_LARGEST;
    link_cycle(chase_memory, bytes / NODE_BYTES);
    chase_start = chase_memory;
    return true;
}

const void *chase_memory_base()
{
    return chase_memory;
}

// The loop, laid out as its loads run: clang-format leaves it alone.
// clang-format off
double op_chase(std::uint64_t n)
{
    void *p = chase_start;
    double t0 = clock();
    std::uint64_t i = 0;
    CHASE_LOOP(CHASE_STEP()   // p = *p
               CHASE_STEP()   // p = *p
               CHASE_STEP()   // p = *p
               CHASE_STEP()   // p = *p
               CHASE_STEP()   // p = *p
               CHASE_STEP()   // p = *p
               CHASE_STEP()   // p = *p
               CHASE_STEP()); // p = *p
    double seconds = (clock() - t0) / CLOCKS_PER_SEC;
    cost_end.p = p;
    cost_end.i = i;
    return seconds;
}
// clang-format on

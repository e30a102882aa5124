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

// A random cyclic permutation by Sattolo's shuffle over n nodes, node k at
// at(k): node k's first word first holds the index of the node after it,
// identity at the start; each step swaps the successor of node k with that
// of a node before it, which keeps the successors one cycle through every
// node seen so far. Then the indices become addresses. splitmix64 from a
// fixed seed, so the cycle is the same on every run.
template <class At> static void link_random(At at, std::size_t nodes)
{
    auto slot = [&](std::size_t k) { return reinterpret_cast<std::uintptr_t *>(at(k)); };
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
        *slot(k) = reinterpret_cast<std::uintptr_t>(at(*slot(k)));
}

void link_cycle(void *base, std::size_t nodes)
{
    unsigned char *bytes = static_cast<unsigned char *>(base);
    link_random([&](std::size_t k) { return bytes + k * NODE_BYTES; }, nodes);
}

// Page k's node is its line (k / 16) % 64: consecutive pages' nodes fall in
// different sets of every cache indexed by the address's bits 6 to 15
// (64 to 1024 sets), where one line per page at the same offset would fill
// a single set of each.
unsigned char *page_node(void *base, std::size_t k)
{
    return static_cast<unsigned char *>(base) + k * PAGE_BYTES + (k / 16 % (PAGE_BYTES / NODE_BYTES)) * NODE_BYTES;
}

void link_pages(void *base, std::size_t pages)
{
    link_random([&](std::size_t k) { return page_node(base, k); }, pages);
}

void link_windows(void *base, std::size_t bytes, std::size_t window, std::size_t stride)
{
    unsigned char *at = static_cast<unsigned char *>(base);
    std::size_t windows = bytes / window, nodes = window / stride;
    for (std::size_t w = 0; w < windows; w++) {
        unsigned char *first = at + w * window;
        link_random([&](std::size_t k) { return first + k * stride; }, nodes);
        // The node that closes the window's cycle leads on to the next
        // window's first node instead (the last window's to the first's).
        unsigned char *next = at + (w + 1) % windows * window;
        for (std::size_t k = 0; k < nodes; k++) {
            auto *link = reinterpret_cast<unsigned char **>(first + k * stride);
            if (*link == first) {
                *link = next;
                break;
            }
        }
    }
}

// The chase's memory, allocated on the first call: false if it cannot be.
static bool chase_allocate()
{
    if (chase_memory)
        return true;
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
    return true;
}

bool chase_prepare(std::size_t bytes)
{
    if (!chase_allocate())
        return false;
    if (bytes > CHASE_LARGEST)
        bytes = CHASE_LARGEST;
    link_cycle(chase_memory, bytes / NODE_BYTES);
    chase_start = chase_memory;
    return true;
}

bool chase_prepare_pages(std::size_t bytes)
{
    if (!chase_allocate())
        return false;
    link_pages(chase_memory, (bytes > CHASE_LARGEST ? CHASE_LARGEST : bytes) / PAGE_BYTES);
    chase_start = page_node(chase_memory, 0);
    return true;
}

bool chase_prepare_windows(std::size_t bytes)
{
    if (!chase_allocate())
        return false;
    link_windows(chase_memory, bytes > CHASE_LARGEST ? CHASE_LARGEST : bytes, CHASE_WINDOW, WINDOW_STRIDE);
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

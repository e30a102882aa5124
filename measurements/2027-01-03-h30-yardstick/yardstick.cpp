// A hand-written yardstick for opbench's branch and memory rows, apart from
// opbench's code: its own generator, its own loops, its own clock.
//   g++ -O2 -o yardstick yardstick.cpp && taskset -c 12 ./yardstick
// The core clock is a chain of dependent adds (one per cycle); every figure
// is the fastest of five runs, in cycles at the clock read around it.
#include <sys/mman.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

static double now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

static double ghz()
{
    double best = 0;
    for (int r = 0; r < 3; r++) {
        std::uint64_t n = 20000000, x = 0;
        double t = now();
        asm volatile("1:\n\t"
                     "add $1, %[x]\n\t add $1, %[x]\n\t add $1, %[x]\n\t add $1, %[x]\n\t"
                     "add $1, %[x]\n\t add $1, %[x]\n\t add $1, %[x]\n\t add $1, %[x]\n\t"
                     "sub $1, %[n]\n\t jnz 1b"
                     : [x] "+r"(x), [n] "+r"(n)::"cc");
        t = now() - t;
        best = std::max(best, 8 * 20000000.0 / t / 1e9);
    }
    return best;
}

// splitmix64, its top byte per step.
static void fill_random(unsigned char *p, std::size_t n, std::uint64_t seed)
{
    for (std::size_t k = 0; k < n; k++) {
        std::uint64_t z = (seed += 0x9e3779b97f4a7c15u);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
        z ^= z >> 31;
        p[k] = static_cast<unsigned char>(z >> 56);
    }
}

#define STEP_R(b) "test $" #b ", %[w]\n\t jz 1" #b "f\n\t add $1, %[t]\n1" #b ":\n\t"
#define STEP_M(b) "testb $" #b ", (%[s],%[j])\n\t jz 2" #b "f\n\t add $1, %[t]\n2" #b ":\n\t"

// Eight branches per byte, the byte in a register (loaded once) or each
// branch's own load of it (the load after the branch before).
static std::uint64_t branch_reg(const unsigned char *s, std::uint64_t mask, std::uint64_t n)
{
    std::uint64_t t = 0, j = 0, w = 0;
    asm volatile("1:\n\t"
                 "movzbl (%[s],%[j]), %k[w]\n\t add $1, %[j]\n\t and %[m], %[j]\n\t"
                 STEP_R(1) STEP_R(2) STEP_R(4) STEP_R(8) STEP_R(16) STEP_R(32) STEP_R(64) STEP_R(128)
                 "sub $1, %[n]\n\t jnz 1b"
                 : [t] "+r"(t), [j] "+r"(j), [w] "+r"(w), [n] "+r"(n)
                 : [s] "r"(s), [m] "r"(mask)
                 : "cc", "memory");
    return t;
}
static std::uint64_t branch_mem(const unsigned char *s, std::uint64_t mask, std::uint64_t n)
{
    std::uint64_t t = 0, j = 0;
    asm volatile("1:\n\t"
                 STEP_M(1) STEP_M(2) STEP_M(4) STEP_M(8) STEP_M(16) STEP_M(32) STEP_M(64) STEP_M(128)
                 "add $1, %[j]\n\t and %[m], %[j]\n\t"
                 "sub $1, %[n]\n\t jnz 1b"
                 : [t] "+r"(t), [j] "+r"(j), [n] "+r"(n)
                 : [s] "r"(s), [m] "r"(mask)
                 : "cc", "memory");
    return t;
}

static volatile std::uint64_t sink;

// Cycles per unit: the fastest of five runs of f(n), over n * per units.
template <class F> static double cycles(F f, std::uint64_t n, double per)
{
    double best = 1e30, g0 = ghz();
    for (int r = 0; r < 5; r++) {
        double t = now();
        sink = f(n);
        best = std::min(best, now() - t);
    }
    return best * (g0 + ghz()) / 2 * 1e9 / (n * per);
}

static void branches()
{
    const std::size_t most = std::size_t(1) << 27;  // bytes
    unsigned char *random = static_cast<unsigned char *>(std::malloc(most));
    unsigned char *pattern = static_cast<unsigned char *>(std::malloc(most));
    fill_random(random, most, 12345);
    std::memset(pattern, 0x55, most);
    const std::uint64_t n = std::uint64_t(1) << 25;  // bytes per run: 256 Mi branches
    std::printf("# branch: cycles per branch, %llu bytes (8 branches each) per run\n",
                (unsigned long long)n);
    std::printf("%-12s %10s %10s %10s %10s %10s %10s\n", "sequence", "pat reg", "rnd reg", "miss reg",
                "pat load", "rnd load", "miss load");
    for (std::size_t bytes = 1 << 12; bytes <= most; bytes *= bytes < (1 << 18) ? 4 : 2) {
        std::uint64_t m = bytes - 1;
        double pr = cycles([&](std::uint64_t k) { return branch_reg(pattern, m, k); }, n, 8);
        double rr = cycles([&](std::uint64_t k) { return branch_reg(random, m, k); }, n, 8);
        double pm = cycles([&](std::uint64_t k) { return branch_mem(pattern, m, k); }, n, 8);
        double rm = cycles([&](std::uint64_t k) { return branch_mem(random, m, k); }, n, 8);
        std::printf("%-12zu %10.3f %10.3f %10.2f %10.3f %10.3f %10.2f\n", bytes, pr, rr, (rr - pr) / 0.5, pm, rm,
                    (rm - pm) / 0.5);
        std::fflush(stdout);
    }
}


// The memory rows. One 256 MiB block, aligned to 2 MiB and asked for huge
// pages as opbench asks (madvise before the first touch).
static const std::size_t LINE = 64, PAGE = 4096, BLOCK = std::size_t(256) << 20;
static unsigned char *block;
static std::uint64_t rng = 88172645463325252ull;
static std::uint64_t next()
{
    rng ^= rng << 13;
    rng ^= rng >> 7;
    rng ^= rng << 17;
    return rng;
}

// Links the nodes at[0..n) in the order at[order[0]], at[order[1]], ...,
// back to the first.
static void link_order(unsigned char **at, std::size_t n)
{
    for (std::size_t k = n - 1; k > 0; k--)  // Fisher-Yates
        std::swap(at[k], at[next() % (k + 1)]);
    for (std::size_t k = 0; k < n; k++)
        *reinterpret_cast<unsigned char **>(at[k]) = at[(k + 1) % n];
}

static unsigned char **nodes;  // BLOCK / LINE pointers

static unsigned char *chase_lines(std::size_t bytes)
{
    std::size_t n = bytes / LINE;
    for (std::size_t k = 0; k < n; k++)
        nodes[k] = block + k * LINE;
    link_order(nodes, n);
    return nodes[0];
}

// One node per 4 KiB page of the first bytes, at a random line of its page.
static unsigned char *chase_pages(std::size_t bytes)
{
    std::size_t n = bytes / PAGE;
    for (std::size_t k = 0; k < n; k++)
        nodes[k] = block + k * PAGE + next() % (PAGE / LINE) * LINE;
    link_order(nodes, n);
    return nodes[0];
}

// Every node (one per stride bytes) of a 2 MiB window in random order,
// then the next window's.
static unsigned char *chase_windows(std::size_t bytes, std::size_t window, std::size_t stride)
{
    std::size_t per = window / stride, windows = bytes / window;
    unsigned char *first = nullptr, *last = nullptr;
    for (std::size_t w = 0; w < windows; w++) {
        for (std::size_t k = 0; k < per; k++)
            nodes[k] = block + w * window + k * stride;
        for (std::size_t k = per - 1; k > 0; k--)
            std::swap(nodes[k], nodes[next() % (k + 1)]);
        for (std::size_t k = 0; k + 1 < per; k++)
            *reinterpret_cast<unsigned char **>(nodes[k]) = nodes[k + 1];
        if (last)
            *reinterpret_cast<unsigned char **>(last) = nodes[0];
        else
            first = nodes[0];
        last = nodes[per - 1];
    }
    *reinterpret_cast<unsigned char **>(last) = first;
    return first;
}

static unsigned char *chase_at;
static std::uint64_t chase(std::uint64_t n)
{
    unsigned char *p = chase_at;
    asm volatile("1:\n\t"
                 "mov (%[p]), %[p]\n\t mov (%[p]), %[p]\n\t mov (%[p]), %[p]\n\t mov (%[p]), %[p]\n\t"
                 "mov (%[p]), %[p]\n\t mov (%[p]), %[p]\n\t mov (%[p]), %[p]\n\t mov (%[p]), %[p]\n\t"
                 "sub $1, %[n]\n\t jnz 1b"
                 : [p] "+r"(p), [n] "+r"(n)::"cc", "memory");
    chase_at = p;
    return reinterpret_cast<std::uintptr_t>(p);
}

// Cycles per load, with iterations for about 0.3 s a run; ns beside.
static void chase_row(const char *what, unsigned char *start)
{
    chase_at = start;
    double t = now();
    chase(1 << 14);
    t = now() - t;
    std::uint64_t n = std::max<std::uint64_t>(1 << 14, std::uint64_t(0.3 / (t / (1 << 14))));
    double g = ghz();
    double c = cycles(chase, n, 8);
    std::printf("%-28s %8.1f cycles %8.2f ns  (%.3f GHz)\n", what, c, c / g, g);
    std::fflush(stdout);
}

static long long huge_kib()
{
    std::FILE *f = std::fopen("/proc/self/smaps", "r");
    char line[256];
    bool inside = false;
    long long kib = -1;
    while (f && std::fgets(line, sizeof line, f)) {
        unsigned long long lo, hi;
        if (std::sscanf(line, "%llx-%llx", &lo, &hi) == 2 && std::strchr(line, '-') < std::strchr(line, ' '))
            inside = reinterpret_cast<std::uintptr_t>(block) >= lo && reinterpret_cast<std::uintptr_t>(block) < hi;
        else if (inside && !std::strncmp(line, "AnonHugePages:", 14))
            kib = std::atoll(line + 14);
    }
    if (f)
        std::fclose(f);
    return kib;
}

static void memory(const char *which)
{
    void *raw = std::malloc(BLOCK + (2 << 20));
    block = reinterpret_cast<unsigned char *>((reinterpret_cast<std::uintptr_t>(raw) + (2 << 20) - 1) &
                                              ~std::uintptr_t((2 << 20) - 1));
    madvise(block, BLOCK, MADV_HUGEPAGE);
    std::memset(block, 1, BLOCK);
    nodes = static_cast<unsigned char **>(std::malloc(BLOCK / LINE * sizeof *nodes));
    std::printf("# memory: 256 MiB block, %lld KiB of it in huge pages (smaps)\n", huge_kib());
    char what[64];
    if (!std::strcmp(which, "plateaus") || !std::strcmp(which, "memory")) {
        for (std::size_t bytes = 4096; bytes <= BLOCK; bytes *= 2) {
            std::snprintf(what, sizeof what, "lines %zu KiB", bytes >> 10);
            chase_row(what, chase_lines(bytes));
        }
    }
    if (!std::strcmp(which, "windows")) {
        for (int round = 0; round < 2; round++) {
            chase_row("lines 256 MiB", chase_lines(BLOCK));
            for (std::size_t stride : {64, 128, 256, 512, 1024, 4096}) {
                std::snprintf(what, sizeof what, "windows 2 MiB, a node per %zu", stride);
                chase_row(what, chase_windows(BLOCK, 2 << 20, stride));
            }
        }
    }
    if (!std::strcmp(which, "split") || !std::strcmp(which, "memory")) {
        for (int round = 0; round < 3; round++) {
            chase_row("lines 256 MiB", chase_lines(BLOCK));
            for (std::size_t stride : {64, 128, 256, 4096}) {
                std::snprintf(what, sizeof what, "windows 2 MiB, a node per %zu", stride);
                chase_row(what, chase_windows(BLOCK, 2 << 20, stride));
            }
            for (std::size_t span = std::size_t(16) << 20; span <= BLOCK; span *= 2) {
                std::snprintf(what, sizeof what, "pages %zu MiB (%zu)", span >> 20, span / PAGE);
                chase_row(what, chase_pages(span));
            }
            // the pages' lines alone, packed: the same count of lines
            // without the pages, for the cache level they come from
            for (std::size_t span = std::size_t(16) << 20; span <= BLOCK; span *= 4) {
                std::snprintf(what, sizeof what, "lines %zu KiB (as pages %zu MiB)", span / PAGE * LINE >> 10, span >> 20);
                chase_row(what, chase_lines(span / PAGE * LINE));
            }
        }
    }
}

// The share that miss, by doubling: the random rows at 64 MiB and at
// 128 MiB, one after the other, round after round, and the pattern rows
// beside them.
static void doubling()
{
    const std::size_t most = std::size_t(1) << 27;
    unsigned char *random = static_cast<unsigned char *>(std::malloc(most));
    unsigned char *pattern = static_cast<unsigned char *>(std::malloc(most));
    fill_random(random, most, 12345);
    std::memset(pattern, 0x55, most);
    const std::uint64_t n = std::uint64_t(1) << 25;
    std::printf("# doubling: cycles per branch, %llu bytes per run, the fastest of 5 runs each\n",
                (unsigned long long)n);
    std::printf("%-6s %-10s %10s %10s %10s %10s %10s %10s\n", "round", "sequence", "pat reg", "rnd reg", "miss reg",
                "pat load", "rnd load", "miss load");
    for (int round = 0; round < 6; round++)
        for (std::size_t bytes : {most / 2, most}) {
            std::uint64_t m = bytes - 1;
            double pr = cycles([&](std::uint64_t k) { return branch_reg(pattern, m, k); }, n, 8);
            double rr = cycles([&](std::uint64_t k) { return branch_reg(random, m, k); }, n, 8);
            double pm = cycles([&](std::uint64_t k) { return branch_mem(pattern, m, k); }, n, 8);
            double rm = cycles([&](std::uint64_t k) { return branch_mem(random, m, k); }, n, 8);
            std::printf("%-6d %-10zu %10.3f %10.3f %10.2f %10.3f %10.3f %10.2f\n", round, bytes, pr, rr,
                        (rr - pr) / 0.5, pm, rm, (rm - pm) / 0.5);
            std::fflush(stdout);
        }
}

int main(int argc, char **argv)
{
    const char *what = argc > 1 ? argv[1] : "all";
    std::printf("# core clock %.3f GHz\n", ghz());
    if (!std::strcmp(what, "branch") || !std::strcmp(what, "all"))
        branches();
    if (!std::strcmp(what, "doubling") || !std::strcmp(what, "all"))
        doubling();
    if (!std::strcmp(what, "memory") || !std::strcmp(what, "plateaus") || !std::strcmp(what, "split") ||
        !std::strcmp(what, "windows") ||
        !std::strcmp(what, "all"))
        memory(!std::strcmp(what, "all") ? "memory" : what);
    return 0;
}

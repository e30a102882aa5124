// A hand-written check of opbench's atomic rows, sharing no code with it:
// std::atomic and std::thread, each thread pinned with
// pthread_setaffinity_np, every figure the steady clock's time over the
// operations of one thread, the fastest of seven runs.
//   g++ -O2 -std=c++20 -pthread yardstick.cpp -o yardstick
//   ./yardstick CPU_A CPU_B [CPU ...]   (the first two for the pairs, all for "all")
#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

static const long OPS = 50'000'000;

static void pin(int cpu)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    if (pthread_setaffinity_np(pthread_self(), sizeof set, &set) != 0) {
        std::perror("pthread_setaffinity_np");
        std::exit(1);
    }
}

static double now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Each add's operand is the value the one before returned, so the adds are
// one chain, as a program's counter increments would be in the worst case.
static std::uint64_t chain_add(std::atomic<std::uint64_t> &w, long ops)
{
    std::uint64_t r = 1;
    for (long k = 0; k < ops; k++)
        r = w.fetch_add(r) | 1;
    return r;
}

// Each compare-and-swap expects what the one before stored.
static std::uint64_t chain_cas(std::atomic<std::uint64_t> &w, long ops)
{
    std::uint64_t e = w.load();
    for (long k = 0; k < ops; k++) {
        std::uint64_t next = e + 1;
        while (!w.compare_exchange_weak(e, next))
            next = e + 1;
        e = next;
    }
    return e;
}

// x86-64's xadd without its lock prefix, the same chain as chain_add's.
static std::uint64_t chain_xadd(std::uint64_t *w, long ops)
{
    std::uint64_t r = 1;
    for (long k = 0; k < ops; k++)
        asm volatile("xadd %0, (%1)" : "+r"(r) : "r"(w) : "memory");
    return r;
}

static std::uint64_t chain_plain(volatile std::uint64_t &w, long ops)
{
    std::uint64_t r = 1;
    for (long k = 0; k < ops; k++) {
        std::uint64_t old = w;
        w = old + r;
        r = old | 1;
    }
    return r;
}

struct alignas(128) Line {
    std::atomic<std::uint64_t> a{0}, b{0};
};
static Line one;
static Line two[2];
static volatile std::uint64_t sink;

// ns per operation of each of n threads, each on cpus[k], adding to word(k).
template <class Word>
static double threaded(const std::vector<int> &cpus, Word word)
{
    double best = 1e30;
    for (int run = 0; run < 7; run++) {
        std::atomic<int> ready{0};
        std::atomic<bool> go{false};
        std::vector<std::thread> ts;
        for (std::size_t k = 0; k < cpus.size(); k++)
            ts.emplace_back([&, k] {
                pin(cpus[k]);
                ready++;
                while (!go.load())
                    ;
                sink = chain_add(word(k), OPS / 10);
            });
        while (ready.load() != static_cast<int>(cpus.size()))
            ;
        double t0 = now();
        go = true;
        for (auto &t : ts)
            t.join();
        double t = now() - t0;
        if (t < best)
            best = t;
    }
    return best / (OPS / 10) * 1e9;
}

template <class F>
static double single(F f)
{
    double best = 1e30;
    for (int run = 0; run < 7; run++) {
        double t0 = now();
        sink = f();
        double t = now() - t0;
        if (t < best)
            best = t;
    }
    return best / OPS * 1e9;
}

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: yardstick CPU_A CPU_B [CPU ...]\n");
        return 2;
    }
    std::vector<int> all;
    for (int k = 1; k < argc; k++)
        all.push_back(std::atoi(argv[k]));
    std::vector<int> pair = {all[0], all[1]};
    pin(all[0]);
    static std::atomic<std::uint64_t> w{0};
    static std::uint64_t plain = 0;
    std::printf("one thread on cpu %d, ns per operation, best of 7 runs of %ld:\n", all[0], OPS);
    std::printf("  plain add         %8.3f\n", single([] { return chain_plain(plain, OPS); }));
    std::printf("  xadd, no lock     %8.3f\n", single([] { return chain_xadd(&plain, OPS); }));
    std::printf("  atomic add        %8.3f\n", single([] { return chain_add(w, OPS); }));
    std::printf("  compare-and-swap  %8.3f\n", single([] { return chain_cas(w, OPS); }));
    std::printf("threads, ns per operation of each thread, best of 7 runs of %ld each:\n", OPS / 10);
    std::printf("  one word, 2 threads (%d,%d)   %8.3f\n", pair[0], pair[1],
                threaded(pair, [](std::size_t) -> std::atomic<std::uint64_t> & { return one.a; }));
    std::printf("  one word, %zu threads          %8.3f\n", all.size(),
                threaded(all, [](std::size_t) -> std::atomic<std::uint64_t> & { return one.a; }));
    double shared = threaded(pair, [](std::size_t k) -> std::atomic<std::uint64_t> & { return k ? one.b : one.a; });
    double own = threaded(pair, [](std::size_t k) -> std::atomic<std::uint64_t> & { return two[k].a; });
    std::printf("  two words of one line         %8.3f\n", shared);
    std::printf("  two words, 128 bytes apart    %8.3f\n", own);
    std::printf("  false sharing: %.2f times\n", shared / own);
    return 0;
}

// A core-to-core ping-pong written apart from opbench, as its yardstick:
// for each pair of the processors given (all those this process may use,
// by default), two threads made already pinned (pthread_attr_setaffinity_np)
// pass a counter in one cache line back and forth, ROUND_TRIPS times, and
// the first thread times its own loop with CLOCK_MONOTONIC. Two hand-offs:
//   cas    each side waits for its value and moves it on with a
//          compare-and-swap (what opbench's matrix does)
//   store  each side waits for its value and stores the next one (a plain
//          release store: no locked read-modify-write)
// The one-way time is half a round trip; each figure is the best of REPEATS.
//
//   g++ -O2 -std=c++20 -pthread pingpong.cpp -o pingpong
//   taskset -c 0-12 ./pingpong > pingpong.txt
#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

constexpr long ROUND_TRIPS = 100000;
constexpr int REPEATS = 7;

struct alignas(128) Line {
    std::atomic<std::uint64_t> value{0};
    char pad[120];
};
static Line line;
static std::atomic<int> ready{0};
static bool use_cas;

static double now()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

static void hand_on(std::uint64_t mine)
{
    while (line.value.load(std::memory_order_acquire) != mine) {
    }
    if (use_cas) {
        std::uint64_t expected = mine;
        while (!line.value.compare_exchange_weak(expected, mine + 1, std::memory_order_acq_rel)) {
            expected = mine;
        }
    } else {
        line.value.store(mine + 1, std::memory_order_release);
    }
}

struct Side {
    int first;  // 0 or 1: the values it waits for are first, first + 2, ...
    double seconds;
};

static void *run(void *arg)
{
    Side *s = static_cast<Side *>(arg);
    ready.fetch_add(1);
    while (ready.load() < 2) {
    }
    double t0 = now();
    for (long i = 0; i < ROUND_TRIPS; i++)
        hand_on(2 * std::uint64_t(i) + std::uint64_t(s->first));
    s->seconds = now() - t0;
    return nullptr;
}

// One measurement of the pair: ns one way, or -1.
static double once(int a, int b)
{
    line.value.store(0);
    ready.store(0);
    Side sides[2] = {{0, 0}, {1, 0}};
    pthread_t t[2];
    int cpus[2] = {a, b};
    for (int k = 0; k < 2; k++) {
        pthread_attr_t attr;
        pthread_attr_init(&attr);
        cpu_set_t set;
        CPU_ZERO(&set);
        CPU_SET(cpus[k], &set);
        pthread_attr_setaffinity_np(&attr, sizeof set, &set);
        if (pthread_create(&t[k], &attr, run, &sides[k]) != 0)
            return -1;
        pthread_attr_destroy(&attr);
    }
    for (pthread_t &x : t)
        pthread_join(x, nullptr);
    return sides[0].seconds / double(ROUND_TRIPS) / 2 * 1e9;
}

int main()
{
    cpu_set_t mask;
    sched_getaffinity(0, sizeof mask, &mask);
    std::vector<int> cpus;
    for (int c = 0; c < CPU_SETSIZE; c++)
        if (CPU_ISSET(c, &mask))
            cpus.push_back(c);
    std::printf("# pair: one way ns, best of %d runs of %ld round trips: cas store\n", REPEATS, ROUND_TRIPS);
    for (std::size_t i = 0; i < cpus.size(); i++)
        for (std::size_t j = i + 1; j < cpus.size(); j++) {
            double best[2] = {1e30, 1e30};
            for (int r = 0; r < REPEATS; r++)
                for (int kind = 0; kind < 2; kind++) {
                    use_cas = kind == 0;
                    double ns = once(cpus[i], cpus[j]);
                    if (ns > 0 && ns < best[kind])
                        best[kind] = ns;
                }
            std::printf("%d %d %.1f %.1f\n", cpus[i], cpus[j], best[0], best[1]);
            std::fflush(stdout);
        }
    return 0;
}

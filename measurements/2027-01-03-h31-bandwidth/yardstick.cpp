// A yardstick for opbench's bandwidth rows, written apart from it: its own
// memory (mmap'd, huge pages asked for), its own loops (AVX-512 or AVX2
// intrinsics: four accumulators of vpaddq, stores of one register), its own
// clock (the steady clock around each run; the core clock from a chain of
// dependent adds before and after every size) and its own threads.
//
//   g++ -O2 -Wall -pthread -o yardstick yardstick.cpp
//   ./yardstick sizes        one core: read, write, memcpy of half onto half
//   ./yardstick threads N..  the 256 MiB read, split over 1, 2, 4 ... N threads
//                            pinned to the processors listed
//
// Every figure is the best of seven runs of at least 0.2 s each.
#include <immintrin.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <thread>
#include <vector>

// The one-core figures are timed by this thread's CPU time, so that
// another process taking turns on the core does not count; the threads'
// by the steady clock (wall), as the threads run on several cores.
static bool wall;
static double now()
{
    if (wall)
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + ts.tv_nsec * 1e-9;
}

// GHz: 2^26 dependent adds, the fastest of three.
static double ghz()
{
    double best = 0;
    for (int r = 0; r < 3; r++) {
        std::uint64_t x = 0, n = std::uint64_t(1) << 22;
        double t0 = now();
        for (std::uint64_t i = 0; i < n; i++)
            asm volatile("add $1,%0\n\tadd $1,%0\n\tadd $1,%0\n\tadd $1,%0\n\t"
                         "add $1,%0\n\tadd $1,%0\n\tadd $1,%0\n\tadd $1,%0\n\t"
                         "add $1,%0\n\tadd $1,%0\n\tadd $1,%0\n\tadd $1,%0\n\t"
                         "add $1,%0\n\tadd $1,%0\n\tadd $1,%0\n\tadd $1,%0\n\t"
                         : "+r"(x));
        best = std::max(best, 16.0 * double(n) / (now() - t0) / 1e9);
    }
    return best;
}

static bool has512 = __builtin_cpu_supports("avx512f");

__attribute__((target("avx512f"))) static std::uint64_t read512(const char *p, std::size_t bytes, std::uint64_t passes)
{
    __m512i a = _mm512_setzero_si512(), b = a, c = a, d = a;
    for (std::uint64_t r = 0; r < passes; r++)
        for (std::size_t k = 0; k < bytes; k += 256) {
            a = _mm512_add_epi64(a, _mm512_load_si512(p + k));
            b = _mm512_add_epi64(b, _mm512_load_si512(p + k + 64));
            c = _mm512_add_epi64(c, _mm512_load_si512(p + k + 128));
            d = _mm512_add_epi64(d, _mm512_load_si512(p + k + 192));
        }
    alignas(64) std::uint64_t lanes[8];
    _mm512_store_si512(lanes, _mm512_add_epi64(_mm512_add_epi64(a, b), _mm512_add_epi64(c, d)));
    std::uint64_t sum = 0;
    for (std::uint64_t l : lanes)
        sum += l;
    return sum;
}

__attribute__((target("avx2"))) static std::uint64_t read256(const char *p, std::size_t bytes, std::uint64_t passes)
{
    __m256i a = _mm256_setzero_si256(), b = a, c = a, d = a;
    for (std::uint64_t r = 0; r < passes; r++)
        for (std::size_t k = 0; k < bytes; k += 128) {
            a = _mm256_add_epi64(a, _mm256_load_si256(reinterpret_cast<const __m256i *>(p + k)));
            b = _mm256_add_epi64(b, _mm256_load_si256(reinterpret_cast<const __m256i *>(p + k + 32)));
            c = _mm256_add_epi64(c, _mm256_load_si256(reinterpret_cast<const __m256i *>(p + k + 64)));
            d = _mm256_add_epi64(d, _mm256_load_si256(reinterpret_cast<const __m256i *>(p + k + 96)));
        }
    __m256i s = _mm256_add_epi64(_mm256_add_epi64(a, b), _mm256_add_epi64(c, d));
    return std::uint64_t(_mm256_extract_epi64(s, 0) + _mm256_extract_epi64(s, 3));
}

__attribute__((target("avx512f"))) static void write512(char *p, std::size_t bytes, std::uint64_t passes)
{
    __m512i v = _mm512_set1_epi64(0x0101010101010101);
    for (std::uint64_t r = 0; r < passes; r++) {
        for (std::size_t k = 0; k < bytes; k += 64)
            _mm512_store_si512(p + k, v);
        asm volatile("" ::: "memory");
    }
}

__attribute__((target("avx2"))) static void write256(char *p, std::size_t bytes, std::uint64_t passes)
{
    __m256i v = _mm256_set1_epi64x(0x0101010101010101);
    for (std::uint64_t r = 0; r < passes; r++) {
        for (std::size_t k = 0; k < bytes; k += 32)
            _mm256_store_si256(reinterpret_cast<__m256i *>(p + k), v);
        asm volatile("" ::: "memory");
    }
}

static void copy(char *p, std::size_t bytes, std::uint64_t passes)
{
    for (std::uint64_t r = 0; r < passes; r++) {
        std::memcpy(p + bytes / 2, p, bytes / 2);
        asm volatile("" ::: "memory");
    }
}

static char *memory(std::size_t bytes)
{
    void *p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        std::exit(1);
    madvise(p, bytes, MADV_HUGEPAGE);
    std::memset(p, 1, bytes);
    return static_cast<char *>(p);
}

static volatile std::uint64_t sink;

// GB/s, the best of seven runs of at least 0.2 s: passes doubled until a
// run lasts that long.
template <class F> static double best_rate(double bytes_per_pass, F run)
{
    std::uint64_t passes = 1;
    for (;;) {
        double t0 = now();
        run(passes);
        if (now() - t0 >= 0.2)
            break;
        passes *= 2;
    }
    double best = 1e300;
    for (int r = 0; r < 7; r++) {
        double t0 = now();
        run(passes);
        best = std::min(best, now() - t0);
    }
    return bytes_per_pass * double(passes) / best / 1e9;
}

static void sizes()
{
    const std::size_t largest = std::size_t(256) << 20;
    char *p = memory(largest);
    std::printf("%-10s %10s %10s %10s %10s %10s %10s %8s\n", "set", "read GB/s", "B/cycle", "write GB/s", "B/cycle",
                "copy GB/s", "B/cycle", "GHz");
    for (std::size_t bytes = std::size_t(16) << 10; bytes <= largest; bytes *= 2) {
        double g0 = ghz();
        double rd = best_rate(double(bytes), [&](std::uint64_t n) {
            sink = has512 ? read512(p, bytes, n) : read256(p, bytes, n);
        });
        double wr = best_rate(double(bytes), [&](std::uint64_t n) {
            if (has512)
                write512(p, bytes, n);
            else
                write256(p, bytes, n);
        });
        double cp = best_rate(double(bytes / 2), [&](std::uint64_t n) { copy(p, bytes, n); });
        double g = (g0 + ghz()) / 2;
        char name[32];
        if (bytes < (std::size_t(1) << 20))
            std::snprintf(name, sizeof name, "%zu KiB", bytes >> 10);
        else
            std::snprintf(name, sizeof name, "%zu MiB", bytes >> 20);
        std::printf("%-10s %10.2f %10.2f %10.2f %10.2f %10.2f %10.2f %8.3f\n", name, rd, rd / g, wr, wr / g, cp,
                    cp / g, g);
        std::fflush(stdout);
    }
}

// The 256 MiB read split over t threads, each pinned to its processor and
// reading its own 256/t MiB (rounded down to a 256-byte multiple) the same
// number of passes (32); all started together; the steady clock from the start
// to the last one's end.
static void threads(const std::vector<int> &cpus)
{
    const std::size_t largest = std::size_t(256) << 20;
    char *p = memory(largest);
    std::vector<int> counts;
    for (std::size_t t = 1; t < cpus.size(); t *= 2)
        counts.push_back(int(t));
    counts.push_back(int(cpus.size()));
    std::printf("%-8s %10s\n", "threads", "read GB/s");
    for (int t : counts) {
        std::size_t part = largest / t / 256 * 256;
        double best = 1e300;
        const std::uint64_t passes = 32;
        for (int r = 0; r < 7; r++) {
            std::atomic<int> ready{0};
            std::atomic<bool> go{false};
            std::vector<std::thread> ts;
            for (int k = 0; k < t; k++)
                ts.emplace_back([&, k] {
                    cpu_set_t set;
                    CPU_ZERO(&set);
                    CPU_SET(cpus[k], &set);
                    pthread_setaffinity_np(pthread_self(), sizeof set, &set);
                    ready++;
                    while (!go.load())
                        ;
                    const char *base = p + part * k;
                    sink = has512 ? read512(base, part, passes) : read256(base, part, passes);
                });
            while (ready.load() < t)
                ;
            double t0 = now();
            go = true;
            for (std::thread &x : ts)
                x.join();
            best = std::min(best, now() - t0);
        }
        std::printf("%-8d %10.2f\n", t, double(part) * t * passes / best / 1e9);
        std::fflush(stdout);
    }
}

int main(int argc, char **argv)
{
    if (argc >= 2 && std::strcmp(argv[1], "sizes") == 0) {
        std::printf("widest loads: %s\n", has512 ? "AVX-512 (64 bytes)" : "AVX2 (32 bytes)");
        sizes();
        return 0;
    }
    if (argc >= 3 && std::strcmp(argv[1], "threads") == 0) {
        wall = true;
        std::vector<int> cpus;
        for (int k = 2; k < argc; k++)
            cpus.push_back(std::atoi(argv[k]));
        threads(cpus);
        return 0;
    }
    std::fprintf(stderr, "usage: yardstick sizes | yardstick threads CPU...\n");
    return 2;
}

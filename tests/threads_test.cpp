// opbench's threads: the processors it may use, pinning, and a run of
// pinned threads. Nothing here depends on how many processors the machine
// has or how busy they are: a run that needs two processors puts both
// threads on the first one the mask gives.
#include "../bench/threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <unistd.h>
#endif

#if defined(OPCOST_PORTABLE) || !(defined(__linux__) || defined(_WIN32))
constexpr bool can_pin = false;
#else
constexpr bool can_pin = true;
#endif

static std::vector<int> usable()
{
    static int cpus[MAX_THREADS];
    int n = usable_processors(cpus, MAX_THREADS);
    return std::vector<int>(cpus, cpus + n);
}

TEST(Threads, UsableProcessorsAscendingAndBounded)
{
    std::vector<int> all = usable();
    if (!can_pin) {
        EXPECT_TRUE(all.empty()) << "a build that cannot pin says it cannot tell";
        return;
    }
    ASSERT_FALSE(all.empty());
    for (std::size_t i = 0; i < all.size(); i++) {
        EXPECT_GE(all[i], 0);
        if (i > 0) {
            EXPECT_LT(all[i - 1], all[i]) << "ascending, each once";
        }
    }
    // At most max of them, the first ones; nothing past them written.
    int few[3] = {-7, -7, -7};
    EXPECT_EQ(usable_processors(few, 1), 1);
    EXPECT_EQ(few[0], all[0]);
    EXPECT_EQ(few[1], -7);
    EXPECT_EQ(usable_processors(few, 0), 0);
}

// A thread pinned to one processor has a mask of that processor alone,
// and the threads it starts inherit it: the one-processor machine that a
// between-core row must see and refuse.
TEST(Threads, MaskOfOneProcessor)
{
    if (!can_pin)
        GTEST_SKIP() << "this build runs its threads unpinned";
#if defined(__linux__)
    int first = usable().at(0);
    std::vector<int> seen;
    char why[256] = "";
    bool ok = false;
    std::thread t([&] {
        ok = pin_this_thread(first, why, sizeof why);
        seen = usable();
    });
    t.join();
    ASSERT_TRUE(ok) << why;
    EXPECT_EQ(seen, std::vector<int>{first});
#else
    GTEST_SKIP() << "Windows reads the process's mask, not the thread's";
#endif
}

// A refusal names the call and the processor and says why; nothing is
// pinned.
TEST(Threads, PinningRefusedSaysWhy)
{
    struct Case {
        int cpu;
        const char *expect;  // in the reason, beside the processor
    };
    std::vector<Case> cases = {
        {-1, can_pin ? "no such logical processor" : "unpinned"},
        {INT_MAX, can_pin ? "no such logical processor" : "unpinned"},
    };
#if defined(_WIN32) && !defined(OPCOST_PORTABLE)
    cases[0].expect = cases[1].expect = "not in this process's processor group";
#endif
#if defined(__linux__) && !defined(OPCOST_PORTABLE)
    // A processor that the machine does not have: the system itself refuses.
    if (sysconf(_SC_NPROCESSORS_CONF) < 1000)
        cases.push_back({1023, "Invalid argument"});
#endif
    for (const Case &c : cases) {
        SCOPED_TRACE(c.cpu);
        char why[256] = "";
        bool ok = true;
        std::thread t([&] { ok = pin_this_thread(c.cpu, why, sizeof why); });
        t.join();
        EXPECT_FALSE(ok);
        EXPECT_NE(std::strstr(why, c.expect), nullptr) << why;
        EXPECT_NE(std::strstr(why, ("processor " + std::to_string(c.cpu)).c_str()), nullptr) << why;
    }
    // A reason that does not fit is cut, never written past its end.
    char small[8];
    std::memset(small, 'x', sizeof small);
    std::thread t([&] { pin_this_thread(-1, small, 5); });
    t.join();
    EXPECT_EQ(std::strlen(small), 4u);
    EXPECT_EQ(small[5], 'x');
}

namespace {
struct Tally {
    std::atomic<int> runs[MAX_THREADS];
    double seconds[MAX_THREADS];  // each worker's own work, by the steady clock
    int spin;                     // iterations of busy work each does
};
}  // namespace

static void count_and_spin(int k, void *arg)
{
    Tally *t = static_cast<Tally *>(arg);
    auto t0 = std::chrono::steady_clock::now();
    t->runs[k].fetch_add(1);
    volatile unsigned sink = 0;
    for (int i = 0; i < t->spin; i++)
        sink = sink + static_cast<unsigned>(i);
    t->seconds[k] = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Each run, pinned or not: every worker runs once with its own k, the time
// covers every worker's work, and the pinning and times say what held.
TEST(Threads, RunPinnedRunsEachWorkerOnce)
{
    std::vector<int> all = usable();
    int first = all.empty() ? 0 : all[0];
    int second = all.size() > 1 ? all[1] : first;
    struct Case {
        const char *name;
        std::vector<int> cpus;  // empty: unpinned
        int count;
        std::vector<bool> held;  // where this build can pin
        const char *why;         // in the reason, or "" for none
    };
    std::vector<Case> cases = {
        {"unpinned", {}, 3, {false, false, false}, ""},
        {"two on two processors", {first, second}, 2, {true, true}, ""},
        // more threads than one processor: they must still all be released
        {"eight on one processor", std::vector<int>(8, first), 8, std::vector<bool>(8, true), ""},
        {"one refused", {first, -1, second}, 3, {true, false, true}, "processor -1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        static Tally tally;
        for (auto &r : tally.runs)
            r.store(0);
        tally.spin = 20000;
        bool pinned[MAX_THREADS];
        ThreadTimes times[MAX_THREADS];
        char why[256] = "junk";
        double s = run_pinned(c.count, c.cpus.empty() ? nullptr : c.cpus.data(), count_and_spin, &tally, pinned,
                              times, why, sizeof why);
        ASSERT_GE(s, 0) << why;
        for (int k = 0; k < c.count; k++) {
            SCOPED_TRACE(k);
            EXPECT_EQ(tally.runs[k].load(), 1);
            EXPECT_GE(s, tally.seconds[k]) << "the steady time covers each worker's work";
            EXPECT_EQ(pinned[k], can_pin && c.held[k]);
#if defined(__linux__) && !defined(OPCOST_PORTABLE)
            EXPECT_GE(times[k].cpu, 0);
            EXPECT_GE(times[k].switches, 0);
#elif defined(_WIN32) && !defined(OPCOST_PORTABLE)
            EXPECT_GE(times[k].cpu, 0);
            EXPECT_EQ(times[k].switches, -1);
#else
            EXPECT_EQ(times[k].cpu, -1);
            EXPECT_EQ(times[k].switches, -1);
#endif
        }
        EXPECT_EQ(tally.runs[c.count].load(), 0) << "no worker past count";
        if (!can_pin && !c.cpus.empty()) {
            EXPECT_NE(std::strstr(why, "unpinned"), nullptr) << why;
        } else if (*c.why) {
            EXPECT_NE(std::strstr(why, c.why), nullptr) << why;
        } else {
            EXPECT_STREQ(why, "");
        }
    }
    // Nothing to run; null outputs are left alone.
    EXPECT_EQ(run_pinned(0, nullptr, count_and_spin, nullptr, nullptr, nullptr, nullptr, 0), 0);
    static Tally quiet;
    quiet.spin = 10;
    EXPECT_GE(run_pinned(2, nullptr, count_and_spin, &quiet, nullptr, nullptr, nullptr, 0), 0);
    EXPECT_EQ(quiet.runs[0].load() + quiet.runs[1].load(), 2);
}

// opbench's threads (threads.h): Linux through its affinity calls and
// pthreads, Windows through its own, and std::thread unpinned elsewhere and
// in the portable build.
#include "threads.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#if defined(OPCOST_PORTABLE) || !(defined(__linux__) || defined(_WIN32))
#define THREADS_STD 1
#include <system_error>
#include <thread>
#elif defined(__linux__)
#include <cerrno>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#elif defined(_WIN32)
#include <windows.h>
#include <process.h>
#endif

static void say(char *why, std::size_t why_size, const char *fmt, const char *call, int cpu, const char *error)
{
    if (why && why_size)
        std::snprintf(why, why_size, fmt, call, cpu, error);
}

#if defined(THREADS_STD)

int usable_processors(int *, int)
{
    return 0;
}

bool pin_this_thread(int cpu, char *why, std::size_t why_size)
{
    say(why, why_size, "%s (processor %d): %s", "pinning", cpu,
#if defined(OPCOST_PORTABLE)
        "the portable build runs its threads unpinned"
#else
        "this system has no affinity call that this build knows"
#endif
    );
    return false;
}

static bool own_times(ThreadTimes *t)
{
    t->cpu = -1;
    t->switches = -1;
    return false;
}

static bool on_processor(int)
{
    return true;
}

#elif defined(__linux__)

// The calling thread's mask, which every thread it starts inherits: the
// process's own unless this thread was pinned.
int usable_processors(int *cpus, int max)
{
    cpu_set_t mask;
    CPU_ZERO(&mask);
    if (sched_getaffinity(0, sizeof mask, &mask) != 0)
        return 0;
    int n = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE && n < max; cpu++)
        if (CPU_ISSET(cpu, &mask))
            cpus[n++] = cpu;
    return n;
}

bool pin_this_thread(int cpu, char *why, std::size_t why_size)
{
    if (cpu < 0 || cpu >= CPU_SETSIZE) {
        char range[64];
        std::snprintf(range, sizeof range, "no such logical processor (0 to %d)", CPU_SETSIZE - 1);
        say(why, why_size, "%s (processor %d): %s", "pthread_setaffinity_np", cpu, range);
        return false;
    }
    cpu_set_t mask;
    CPU_ZERO(&mask);
    CPU_SET(cpu, &mask);
    int err = pthread_setaffinity_np(pthread_self(), sizeof mask, &mask);
    if (err != 0) {
        say(why, why_size, "%s (processor %d): %s", "pthread_setaffinity_np", cpu, std::strerror(err));
        return false;
    }
    return true;
}

// The CPU time from the thread's CPU clock: getrusage counts a running
// thread's time only up to the scheduler's last update of it, a tick or
// so behind, which over a 5 ms run read 1.0 to 4.1 ms of 5
// (measurements/2027-01-03-h33-rusage). Its switches from getrusage.
static bool own_times(ThreadTimes *t)
{
    struct rusage u;
    struct timespec cpu;
    if (getrusage(RUSAGE_THREAD, &u) != 0 || clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu) != 0) {
        t->cpu = -1;
        t->switches = -1;
        return false;
    }
    t->cpu = static_cast<double>(cpu.tv_sec) + static_cast<double>(cpu.tv_nsec) * 1e-9;
    t->switches = u.ru_nivcsw;
    return true;
}

// Whether the thread runs on cpu now; true where the system does not say.
static bool on_processor(int cpu)
{
    int now = sched_getcpu();
    return now < 0 || now == cpu;
}

#elif defined(_WIN32)

// The process's mask in its processor group: the first 64 processors at
// most, numbered as the group's bits.
int usable_processors(int *cpus, int max)
{
    DWORD_PTR process = 0, system = 0;
    if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system) || !process)
        return 0;
    int n = 0;
    for (int cpu = 0; cpu < 64 && n < max; cpu++)
        if (static_cast<unsigned long long>(process) >> cpu & 1)
            cpus[n++] = cpu;
    return n;
}

static void windows_error(DWORD code, char *buf, std::size_t size)
{
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, buf,
                             static_cast<DWORD>(size), nullptr);
    while (n > 0 && (buf[n - 1] == '\n' || buf[n - 1] == '\r' || buf[n - 1] == ' ' || buf[n - 1] == '.'))
        buf[--n] = '\0';
    if (n == 0)
        std::snprintf(buf, size, "error %lu", static_cast<unsigned long>(code));
}

bool pin_this_thread(int cpu, char *why, std::size_t why_size)
{
    if (cpu < 0 || cpu >= 64) {
        say(why, why_size, "%s (processor %d): %s", "SetThreadAffinityMask", cpu,
            "not in this process's processor group (0 to 63)");
        return false;
    }
    if (SetThreadAffinityMask(GetCurrentThread(), static_cast<DWORD_PTR>(1) << cpu) == 0) {
        char error[160];
        windows_error(GetLastError(), error, sizeof error);
        say(why, why_size, "%s (processor %d): %s", "SetThreadAffinityMask", cpu, error);
        return false;
    }
    // Windows moves the thread at its next dispatch; this is it.
    Sleep(0);
    return true;
}

static bool own_times(ThreadTimes *t)
{
    FILETIME created, ended, kernel, user;
    t->switches = -1;
    if (!GetThreadTimes(GetCurrentThread(), &created, &ended, &kernel, &user)) {
        t->cpu = -1;
        return false;
    }
    auto ticks = [](const FILETIME &f) {
        return static_cast<double>((static_cast<unsigned long long>(f.dwHighDateTime) << 32) | f.dwLowDateTime);
    };
    t->cpu = (ticks(kernel) + ticks(user)) * 1e-7;  // 100 ns ticks
    return true;
}

static bool on_processor(int cpu)
{
    return static_cast<int>(GetCurrentProcessorNumber()) == cpu;
}

#endif

double thread_clock()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// What the threads of one run share. start counts the threads that are
// started and pinned; go releases them; abort tells them to skip their
// work when another could not be started.
namespace {
struct Run {
    int count;
    const int *cpus;
    void (*work)(int, void *);
    void *arg;
    std::atomic<int> started{0};
    std::atomic<int> go{0};
    std::atomic<int> abort{0};
    std::vector<std::chrono::steady_clock::time_point> ends;
    std::vector<char> held;
    std::vector<ThreadTimes> times;
    std::vector<std::string> why;
};
struct Worker {
    Run *run;
    int k;
};
}  // namespace

static void worker(Worker *w)
{
    Run &r = *w->run;
    int k = w->k;
    bool held = false;
    if (r.cpus) {
        char why[256] = "";
        held = pin_this_thread(r.cpus[k], why, sizeof why);
        r.why[k] = why;
    }
    r.started.fetch_add(1, std::memory_order_acq_rel);
    // A spin that gives the processor away while it waits: the threads are
    // released within a few hundred nanoseconds of each other where each has
    // a processor of its own, and still start where they share one.
    while (!r.go.load(std::memory_order_acquire))
#if defined(THREADS_STD)
        std::this_thread::yield();
#elif defined(__linux__)
        sched_yield();
#else
        SwitchToThread();
#endif
    if (r.abort.load(std::memory_order_acquire)) {
        r.ends[k] = std::chrono::steady_clock::now();
        return;
    }
    ThreadTimes before, after;
    bool counted = own_times(&before);
    r.work(k, r.arg);
    r.ends[k] = std::chrono::steady_clock::now();
    if (counted && own_times(&after)) {
        r.times[k].cpu = after.cpu - before.cpu;
        r.times[k].switches = before.switches < 0 ? -1 : after.switches - before.switches;
    }
    if (held && !on_processor(r.cpus[k])) {
        held = false;
        char why[256];
        std::snprintf(why, sizeof why, "thread %d was pinned to processor %d but ran elsewhere", k, r.cpus[k]);
        r.why[k] = why;
    }
    r.held[k] = held;
}

#if defined(THREADS_STD)
using Handle = std::thread;
static bool start(Handle *h, Worker *w, std::string *why)
{
    try {
        *h = std::thread(worker, w);
    } catch (const std::system_error &e) {
        *why = std::string("std::thread: ") + e.what();
        return false;
    }
    return true;
}
static void finish(Handle *h)
{
    h->join();
}
#elif defined(__linux__)
using Handle = pthread_t;
static void *linux_entry(void *w)
{
    worker(static_cast<Worker *>(w));
    return nullptr;
}
static bool start(Handle *h, Worker *w, std::string *why)
{
    int err = pthread_create(h, nullptr, linux_entry, w);
    if (err != 0) {
        *why = std::string("pthread_create: ") + std::strerror(err);
        return false;
    }
    return true;
}
static void finish(Handle *h)
{
    pthread_join(*h, nullptr);
}
#else
using Handle = HANDLE;
static unsigned __stdcall windows_entry(void *w)
{
    worker(static_cast<Worker *>(w));
    return 0;
}
static bool start(Handle *h, Worker *w, std::string *why)
{
    uintptr_t t = _beginthreadex(nullptr, 0, windows_entry, w, 0, nullptr);
    if (t == 0) {
        char error[160];
        windows_error(GetLastError(), error, sizeof error);
        *why = std::string("_beginthreadex: ") + error;
        return false;
    }
    *h = reinterpret_cast<HANDLE>(t);
    return true;
}
static void finish(Handle *h)
{
    WaitForSingleObject(*h, INFINITE);
    CloseHandle(*h);
}
#endif

double run_pinned(int count, const int *cpus, void (*work)(int k, void *arg), void *arg, bool *pinned,
                  ThreadTimes *times, char *why, std::size_t why_size)
{
    if (why && why_size)
        why[0] = '\0';
    if (count <= 0)
        return 0;
    Run r;
    r.count = count;
    r.cpus = cpus;
    r.work = work;
    r.arg = arg;
    r.ends.assign(count, {});
    r.held.assign(count, 0);
    r.times.assign(count, ThreadTimes{-1, -1});
    r.why.assign(count, std::string());
    std::vector<Worker> workers(count);
    std::vector<Handle> handles(count);
    int made = 0;
    std::string failed;
    for (; made < count; made++) {
        workers[made] = Worker{&r, made};
        if (!start(&handles[made], &workers[made], &failed))
            break;
    }
    while (r.started.load(std::memory_order_acquire) < made)
#if defined(THREADS_STD)
        std::this_thread::yield();
#elif defined(__linux__)
        sched_yield();
#else
        SwitchToThread();
#endif
    if (made < count)
        r.abort.store(1, std::memory_order_release);
    auto release = std::chrono::steady_clock::now();
    r.go.store(1, std::memory_order_release);
    for (int k = 0; k < made; k++)
        finish(&handles[k]);
    if (made < count) {
        if (why && why_size)
            std::snprintf(why, why_size, "thread %d of %d could not be started: %s", made, count, failed.c_str());
        return -1;
    }
    auto last = release;
    for (int k = 0; k < count; k++) {
        last = std::max(last, r.ends[k]);
        if (pinned)
            pinned[k] = r.held[k] != 0;
        if (times)
            times[k] = r.times[k];
    }
    if (why && why_size)
        for (int k = 0; k < count; k++)
            if (!r.why[k].empty()) {
                std::snprintf(why, why_size, "%s", r.why[k].c_str());
                break;
            }
    return std::chrono::duration<double>(last - release).count();
}

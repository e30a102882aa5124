// The counters around each run: wall and this thread's CPU time,
// involuntary context switches, and the host's steal time.
#include "counters.h"

#include "opbench.h"

#include <chrono>
#include <cstdio>
#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#else
#include <ctime>
#include <sys/resource.h>
#include <unistd.h>
#endif
#if defined(__linux__)
#include <sched.h>
#endif

#if defined(_WIN32)
bool lost_core_is_disturbed = true;
#else
bool lost_core_is_disturbed = false;
#endif

// Wall time beyond CPU time by more than WALL_LIMIT of it, and more than
// the two ticks of the CPU clock that each run's difference can be off by.
bool lost_core(double wall, double cpu, int runs)
{
    return cpu >= 0 && wall - cpu > WALL_LIMIT * cpu + 2 * CPU_TICK * runs;
}

double stat_steal(const char *text, int cpu, double ticks_per_second)
{
    char name[16];
    int len = std::snprintf(name, sizeof name, "cpu%d ", cpu);
    for (const char *line = text; line && *line;) {
        if (std::strncmp(line, name, len) == 0) {
            unsigned long long v[8];
            if (std::sscanf(line + len, "%llu %llu %llu %llu %llu %llu %llu %llu", &v[0], &v[1], &v[2], &v[3],
                            &v[4], &v[5], &v[6], &v[7]) == 8)
                return double(v[7]) / ticks_per_second;
            return -1;
        }
        line = std::strchr(line, '\n');
        if (line)
            line++;
    }
    return -1;
}

// The steal seconds of processor cpu under root, -1 where not known.
static double read_steal(const char *root, int cpu)
{
    if (cpu < 0)
        return -1;
    char path[512];
    std::snprintf(path, sizeof path, "%s/proc/stat", root);
    std::FILE *f = std::fopen(path, "r");
    if (!f)
        return -1;
    // The cpu lines come first; the rest (interrupts) is long and not read.
    static char text[1 << 15];
    std::size_t got = std::fread(text, 1, sizeof text - 1, f);
    std::fclose(f);
    text[got] = 0;
#if defined(_SC_CLK_TCK)
    double ticks = double(sysconf(_SC_CLK_TCK));
#else
    double ticks = 100;
#endif
    return stat_steal(text, cpu, ticks > 0 ? ticks : 100);
}

void read_counters(const char *root, int on, Counters *c)
{
    c->wall = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    c->cpu = -1;
    c->switches = -1;
    c->cpu_index = on;
#if defined(_WIN32)
    FILETIME created, exited, kernel, user;
    if (GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user)) {
        auto seconds = [](const FILETIME &t) {
            return (double(t.dwHighDateTime) * 4294967296.0 + double(t.dwLowDateTime)) * 1e-7;
        };
        c->cpu = seconds(kernel) + seconds(user);
    }
#else
#if defined(CLOCK_THREAD_CPUTIME_ID)
    struct timespec ts;
    if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts) == 0)
        c->cpu = double(ts.tv_sec) + ts.tv_nsec * 1e-9;
#endif
    struct rusage u;
#if defined(RUSAGE_THREAD)
    if (getrusage(RUSAGE_THREAD, &u) == 0)
#else
    if (getrusage(RUSAGE_SELF, &u) == 0)
#endif
        c->switches = u.ru_nivcsw;
#endif
#if defined(__linux__)
    if (on < 0)
        c->cpu_index = sched_getcpu();
#endif
    c->steal = read_steal(root, c->cpu_index);
}

void machine_counters(Counters *c, int on)
{
    read_counters("", on, c);
}

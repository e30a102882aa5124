// Put before the C library with LD_PRELOAD: clock() runs at another rate,
// so that a program sees a processor faster or slower than the one it runs
// on. OPCOST_CLOCK_RATE is the program's seconds per real second (0.25: a
// processor four times as fast; default 1). OPCOST_CLOCK_RATE_AFTER,
// "lines:rate", changes the rate once the program has flushed that many
// lines of standard output (the programs flush after every line): a test
// slows the clock for the first row and lets the rest of the run go by
// quickly. The clock never steps back where the rate changes. If
// OPCOST_CLOCK_SEEN names a file, the first call creates it, so a test can
// tell that the program's calls came here.
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

// clock_t is long wherever LD_PRELOAD exists; <time.h> is left out so that
// its declaration does not have to be matched word for word.
static long real_clock()
{
    static long (*real)() = reinterpret_cast<long (*)()>(dlsym(RTLD_NEXT, "clock"));
    return real();
}

// The program's clock is base_seen + (real - base_real) * rate.
static double rate = -1, base_real = 0, base_seen = 0;
static double rate_after = 1;
static long flushes = 0, flushes_to_change = -1;

static void start()
{
    if (rate >= 0)
        return;
    const char *r = getenv("OPCOST_CLOCK_RATE");
    rate = r ? strtod(r, nullptr) : 1.0;
    const char *after = getenv("OPCOST_CLOCK_RATE_AFTER");
    if (after) {
        char *end;
        flushes_to_change = strtol(after, &end, 10);
        rate_after = *end == ':' ? strtod(end + 1, nullptr) : 1.0;
    }
}

static double seen(long now)
{
    return base_seen + (double(now) - base_real) * rate;
}

extern "C" long clock()
{
    static bool marked = false;
    if (!marked) {
        marked = true;
        const char *mark = getenv("OPCOST_CLOCK_SEEN");
        int fd = mark ? open(mark, O_WRONLY | O_CREAT, 0600) : -1;
        if (fd >= 0)
            close(fd);
    }
    start();
    return static_cast<long>(seen(real_clock()));
}

extern "C" int fflush(FILE *f)
{
    static int (*real)(FILE *) = reinterpret_cast<int (*)(FILE *)>(dlsym(RTLD_NEXT, "fflush"));
    int status = real(f);
    start();
    if (f == stdout && ++flushes == flushes_to_change) {
        long now = real_clock();
        base_seen = seen(now);
        base_real = double(now);
        rate = rate_after;
    }
    return status;
}

// Put before the C library with LD_PRELOAD: clock() jumps 0.6 s ahead at
// each of the moments that OPCOST_CLOCK_JUMPS lists (comma-separated
// seconds of the clock() behind this one: the C library's, or the next
// library in LD_PRELOAD), as a virtual machine's clock does when its
// host takes the core away. The run in progress at each moment lasts 0.6 s
// longer as the program sees it. With OPCOST_CLOCK_JUMP_SHORT set, each
// jump waits for a reading that ends a short run, 1 to 10 ms after the
// reading before it: a run of a search, long before one lasts half a
// second. OPCOST_CLOCK_JUMP_SECONDS sets the size of each jump (default
// 0.6); a negative one steps the clock back. OPCOST_CLOCK_JUMP_LOG names a
// file ("-": standard error) that is told of each jump, with the time since
// the reading before it. OPCOST_CLOCK_FAILS makes clock() fail, return -1
// as when the time is not available: "always", or comma-separated moments
// at each of which one reading fails.
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// clock_t is long wherever LD_PRELOAD exists; <time.h> is left out so that
// its declaration does not have to be matched word for word.
static const long PER_SECOND = 1000000;  // glibc's CLOCKS_PER_SEC

extern "C" long clock()
{
    static long (*real)() = reinterpret_cast<long (*)()>(dlsym(RTLD_NEXT, "clock"));
    static double moments[16], failures[16];
    static int n_moments = -1, next = 0, n_failures = 0, next_failure = 0;
    static long offset = 0, last = 0, jump = PER_SECOND * 6 / 10;
    static bool always_fails = false;
    if (n_moments < 0) {
        n_moments = 0;
        const char *list = getenv("OPCOST_CLOCK_JUMPS");
        for (char *end; list && *list && n_moments < 16; list = *end ? end + 1 : end) {
            moments[n_moments++] = strtod(list, &end);
            if (end == list)
                break;
        }
        const char *size = getenv("OPCOST_CLOCK_JUMP_SECONDS");
        if (size)
            jump = static_cast<long>(strtod(size, nullptr) * PER_SECOND);
        const char *fails = getenv("OPCOST_CLOCK_FAILS");
        always_fails = fails && !strcmp(fails, "always");
        for (char *end; fails && !always_fails && *fails && n_failures < 16; fails = *end ? end + 1 : end) {
            failures[n_failures++] = strtod(fails, &end);
            if (end == fails)
                break;
        }
    }
    if (always_fails)
        return -1;
    static bool short_only = getenv("OPCOST_CLOCK_JUMP_SHORT") != nullptr;
    long now = real();
    if (next_failure < n_failures && now >= failures[next_failure] * PER_SECOND) {
        next_failure++;
        return -1;
    }
    bool ends_short_run = now - last >= PER_SECOND / 1000 && now - last <= PER_SECOND / 100;
    if (next < n_moments && now >= moments[next] * PER_SECOND && (!short_only || ends_short_run)) {
        offset += jump;
        const char *log = getenv("OPCOST_CLOCK_JUMP_LOG");
        FILE *f = !log ? nullptr : log[0] == '-' && !log[1] ? stderr : fopen(log, "a");
        if (f) {
            fprintf(f, "clock jumps %g s at %.6f s, %.6f s after the reading before\n", double(jump) / PER_SECOND,
                    double(now) / PER_SECOND, double(now - last) / PER_SECOND);
            if (f != stderr)
                fclose(f);
        }
        next++;
    }
    last = now;
    return now + offset;
}

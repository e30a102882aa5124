// Put before the C library with LD_PRELOAD: clock() runs at a third of its
// rate, so a program sees a processor three times as fast as the one it runs
// on (over 12 GHz on a 4 GHz core). If OPCOST_CLOCK_SEEN names a file, the
// first call creates it, so a test can tell that the program's calls came
// here.
#include <dlfcn.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

// clock_t is long wherever LD_PRELOAD exists; <time.h> is left out so that
// its declaration does not have to be matched word for word.
extern "C" long clock()
{
    static long (*real)() = reinterpret_cast<long (*)()>(dlsym(RTLD_NEXT, "clock"));
    static bool seen = false;
    if (!seen) {
        seen = true;
        const char *mark = getenv("OPCOST_CLOCK_SEEN");
        if (mark) {
            int fd = open(mark, O_WRONLY | O_CREAT, 0600);
            if (fd >= 0)
                close(fd);
        }
    }
    return real() / 3;
}

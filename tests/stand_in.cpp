// A stand-in for a program of the suite, for the run command's tests: it
// does what the start of its file name says. "passes...": a line, status 0;
// "fails...": a line, status 3; "crashes...": a line, then abort().
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int, char **argv)
{
    const char *name = std::strrchr(argv[0], '/');
    const char *back = std::strrchr(argv[0], '\\');
    name = back && (!name || back > name) ? back + 1 : name ? name + 1 : argv[0];
    std::printf("%s ran\n", name);
    std::fflush(stdout);
    if (std::strncmp(name, "fails", 5) == 0)
        return 3;
    if (std::strncmp(name, "crashes", 7) == 0)
        std::abort();
    return 0;
}

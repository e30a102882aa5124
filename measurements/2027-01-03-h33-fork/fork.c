// fork+_exit+wait of a process holding MIB MiB of touched anonymous memory,
// mapped in 4 KiB pages (MADV_NOHUGEPAGE) or in 2 MiB ones (MADV_HUGEPAGE):
// the best and the median of 40 forks, in microseconds, with the
// process's AnonHugePages from /proc/self/smaps_rollup.
//   cc -O2 -o fork fork.c && ./fork 0 && ./fork 128 small && ./fork 128 huge
#define _GNU_SOURCE
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double now(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

static int cmp(const void *a, const void *b)
{
    double x = *(const double *)a, y = *(const double *)b;
    return x < y ? -1 : x > y;
}

int main(int argc, char **argv)
{
    size_t mib = argc > 1 ? strtoul(argv[1], 0, 10) : 0;
    int huge = argc > 2 && strcmp(argv[2], "huge") == 0;
    size_t bytes = mib << 20, align = 2 << 20;
    if (bytes) {
        char *m = mmap(0, bytes + align, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (m == MAP_FAILED)
            return perror("mmap"), 1;
        char *p = (char *)(((unsigned long)m + align - 1) & ~(align - 1));
        madvise(p, bytes, huge ? MADV_HUGEPAGE : MADV_NOHUGEPAGE);
        for (size_t k = 0; k < bytes; k += 4096)
            p[k] = 1;
    }
    char line[256];
    long anon_huge = -1;
    FILE *f = fopen("/proc/self/smaps_rollup", "r");
    while (f && fgets(line, sizeof line, f))
        if (sscanf(line, "AnonHugePages: %ld", &anon_huge) == 1)
            break;
    if (f)
        fclose(f);
    double t[40];
    for (int k = 0; k < 40; k++) {
        double t0 = now();
        pid_t c = fork();
        if (c == 0)
            _exit(0);
        waitpid(c, 0, 0);
        t[k] = now() - t0;
    }
    qsort(t, 40, sizeof t[0], cmp);
    printf("%4zu MiB %-5s AnonHugePages %7ld kB  fork+_exit+wait best %8.1f us  median %8.1f us\n", mib,
           bytes ? (huge ? "huge" : "small") : "-", anon_huge, t[0] * 1e6, t[20] * 1e6);
    return 0;
}

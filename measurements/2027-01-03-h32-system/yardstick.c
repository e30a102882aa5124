/* An independent yardstick for opbench's system block: each cost timed
   here its own way, by CLOCK_MONOTONIC around many repetitions, the
   shortest of seven batches, with no code shared with opbench.
   cc -O2 -o yardstick yardstick.c -lpthread; run pinned: taskset -c A,B. */
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double now(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

#define BATCHES 7
/* The body is pasted into the caller, so a return inside it leaves main, and a comma outside
   parentheses would split it into extra macro arguments. Each batch gives a mean over reps, which
   spreads the cost of two clock reads thin; the smallest mean is kept, as interruptions can only
   add time. */
#define BEST(result, reps, body)                                  \
    do {                                                          \
        double best_ = 1e30;                                      \
        for (int b_ = 0; b_ < BATCHES; b_++) {                    \
            double t0_ = now();                                   \
            for (long r_ = 0; r_ < (reps); r_++) {                \
                body;                                             \
            }                                                     \
            double t_ = (now() - t0_) / (reps);                   \
            if (t_ < best_)                                       \
                best_ = t_;                                       \
        }                                                         \
        result = best_ * 1e9;                                     \
    } while (0)

static void pin(int cpu)
{
    cpu_set_t s;
    CPU_ZERO(&s);
    CPU_SET(cpu, &s);
    pthread_setaffinity_np(pthread_self(), sizeof s, &s);
}

/* For pipes the two entries of a side are ends of different pipes; for a socket both hold the same
   descriptor. */
static int fds[2][2];  /* side k writes fds[k][0], reads fds[k][1] */
static long passes;
static int cpu_of[2];
/* Side 1 takes one byte before its loop, and side 0 sends one more after its own, so writes and
   reads balance. With passes = 2, side 0 does w r w r w and side 1 does r w r w r: three bytes go
   one way, two the other, and nothing is left over for the next batch. */
static void *side(void *arg)
{
    int k = (int)(long)arg;
    char c = 0;
    if (cpu_of[k] >= 0)
        pin(cpu_of[k]);
    if (k == 1 && read(fds[1][1], &c, 1) != 1)
        return 0;
    for (long i = 0; i < passes; i++) {
        if (write(fds[k][0], &c, 1) != 1 || read(fds[k][1], &c, 1) != 1)
            return 0;
    }
    if (k == 0 && write(fds[0][0], &c, 1) != 1)
        return 0;
    return 0;
}

/* ns per round trip between two threads */
static double token(int cpu0, int cpu1, long n)
{
    double best = 1e30;
    for (int b = 0; b < BATCHES; b++) {
        pthread_t t[2];
        /* Set before the threads are created, which makes these values visible to them without a
           lock. */
        passes = n;
        cpu_of[0] = cpu0;
        cpu_of[1] = cpu1;
        double t0 = now();
        for (long k = 0; k < 2; k++)
            pthread_create(&t[k], 0, side, (void *)k);
        for (int k = 0; k < 2; k++)
            pthread_join(t[k], 0);
        /* The interval includes creating and joining both threads, so n must be large enough to
           make that share negligible. */
        double per = (now() - t0) / n;
        if (per < best)
            best = per;
    }
    return best * 1e9;
}

static void *nothing(void *a) { return a; }
static pthread_mutex_t mu = PTHREAD_MUTEX_INITIALIZER;
static long mutex_reps;
/* Both threads run this loop on the same mutex, each from its own processor, so the lock has to
   travel between them. */
static void *locker(void *arg)
{
    pin((int)(long)arg);
    for (long i = 0; i < mutex_reps; i++) {
        pthread_mutex_lock(&mu);
        pthread_mutex_unlock(&mu);
    }
    return 0;
}

int main(int argc, char **argv)
{
    /* The processors are taken from the command line only when both are given; a single argument
       is ignored and 0 and 1 are used. */
    int cpu0 = argc > 2 ? atoi(argv[1]) : 0, cpu1 = argc > 2 ? atoi(argv[2]) : 1;
    const char *dir = getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp";
    double ns;
    pin(cpu0);

    BEST(ns, 200000, syscall(SYS_getppid));
    printf("syscall getppid          %10.1f ns\n", ns);

    {
        long pages = 16384;
        double best = 1e30;
        for (int b = 0; b < BATCHES; b++) {
            /* Every batch needs a new mapping, because pages already touched would not fault
               again. Mapping and unmapping stay outside the timed part, and volatile keeps the
               compiler from dropping the stores. */
            volatile char *p = mmap(0, pages * 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            double t0 = now();
            for (long i = 0; i < pages; i++)
                p[i * 4096] = 1;
            double t = (now() - t0) / pages;
            munmap((void *)p, pages * 4096);
            if (t < best)
                best = t;
        }
        printf("page fault 4 KiB         %10.1f ns\n", best * 1e9);
    }
    /* The memory is not touched, so this is the cost of the mapping calls without page faults. */
    BEST(ns, 20000, {
        void *m = mmap(0, 1 << 20, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        munmap(m, 1 << 20);
    });
    printf("mmap+munmap 1 MiB        %10.1f ns\n", ns);
    BEST(ns, 2000000, {
        void *volatile m = malloc(64);
        free(m);
    });
    printf("malloc+free 64 B         %10.1f ns\n", ns);
    BEST(ns, 2000, {
        char *m = malloc(1 << 20);
        memset(m, 1, 1 << 20);
        __asm__ volatile("" : : "r"(m) : "memory");
        free(m);
    });
    printf("malloc+touch 1 MiB       %10.1f ns\n", ns);
    /* This has to stay ahead of the thread benchmark below, since the later repeat of the loop is
       compared with it. */
    BEST(ns, 2000000, {
        pthread_mutex_lock(&mu);
        pthread_mutex_unlock(&mu);
    });
    printf("mutex lock+unlock        %10.1f ns\n", ns);
    BEST(ns, 2000, {
        pthread_t t;
        pthread_create(&t, 0, nothing, 0);
        pthread_join(t, 0);
    });
    printf("thread start+join        %10.1f ns\n", ns);
    BEST(ns, 500, {
        pid_t p = fork();
        if (p == 0)
            _exit(0);
        waitpid(p, 0, 0);
    });
    printf("fork+_exit+wait          %10.1f ns\n", ns);

    static char buf[1 << 20];
    char path[512];
    snprintf(path, sizeof path, "%s/yardstick-XXXXXX", dir);
    int fd = mkstemp(path);
    memset(buf, 7, sizeof buf);
    /* Filling the file first puts its pages in the page cache, which the reads below rely on. A
       failed mkstemp also ends here, as pwrite rejects descriptor -1. */
    if (pwrite(fd, buf, sizeof buf, 0) != (ssize_t)sizeof buf)
        return 1;
    BEST(ns, 2000, if (pread(fd, buf, sizeof buf, 0) != (ssize_t)sizeof buf) return 1);
    printf("read 1 MiB cached        %10.1f ns\n", ns);
    /* The same first 4096 bytes are rewritten each time, so the file does not grow and fsync
       always has new dirty data to push out. */
    BEST(ns, 200, {
        if (pwrite(fd, buf, 4096, 0) != 4096 || fsync(fd) != 0)
            return 1;
    });
    printf("write+fsync 4 KiB        %10.1f ns\n", ns);
    close(fd);
    unlink(path);
    /* glibc locks a mutex without an atomic while the process has never had
       a second thread: the same loop again, now that it has had one */
    BEST(ns, 2000000, {
        pthread_mutex_lock(&mu);
        pthread_mutex_unlock(&mu);
    });
    printf("mutex lock+unlock        %10.1f ns (again, after the first thread)\n", ns);

    int p[3][2];
    for (int k = 0; k < 3; k++)
        if (pipe(p[k]))
            return 1;
    char c = 0;
    /* One thread does both ends: the byte is already in the pipe when read is called, so nothing
       blocks. */
    BEST(ns, 200000, {
        if (write(p[0][1], &c, 1) != 1 || read(p[0][0], &c, 1) != 1)
            return 1;
    });
    printf("pipe write+read          %10.1f ns\n", ns);
    /* p[1] carries bytes from side 0 to side 1 and p[2] carries them back. */
    fds[0][0] = p[1][1];
    fds[0][1] = p[2][0];
    fds[1][0] = p[2][1];
    fds[1][1] = p[1][0];
    /* With both sides on one processor, each hand-off needs a context switch. A round trip has
       two, so 3000 ns would print as 1500. */
    printf("switch, 1 processor      %10.1f ns (half a round trip, cpu %d)\n", token(cpu0, cpu0, 100000) / 2, cpu0);
    printf("wake-up, 2 processors    %10.1f ns (half a round trip, cpus %d and %d)\n",
           token(cpu0, cpu1, 100000) / 2, cpu0, cpu1);
    printf("pipe round trip          %10.1f ns (unpinned)\n", token(-1, -1, 100000));

    int l = socket(AF_INET, SOCK_STREAM, 0), s[2], one = 1;
    struct sockaddr_in a = {0};
    socklen_t len = sizeof a;
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    /* The port is still zero, so the system picks a free one, and getsockname reads it back for
       the connect. */
    bind(l, (struct sockaddr *)&a, sizeof a);
    listen(l, 1);
    getsockname(l, (struct sockaddr *)&a, &len);
    s[0] = socket(AF_INET, SOCK_STREAM, 0);
    /* One thread can connect before it accepts, because the listen queue completes the handshake. */
    connect(s[0], (struct sockaddr *)&a, sizeof a);
    s[1] = accept(l, 0, 0);
    /* Without TCP_NODELAY a one-byte write could be held back to be merged with later ones. */
    for (int k = 0; k < 2; k++)
        setsockopt(s[k], IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    fds[0][0] = fds[0][1] = s[0];
    fds[1][0] = fds[1][1] = s[1];
    printf("TCP round trip           %10.1f ns (unpinned)\n", token(-1, -1, 50000));

    {
        double best = 1e30;
        mutex_reps = 1000000;
        for (int b = 0; b < BATCHES; b++) {
            pthread_t t[2];
            double t0 = now();
            pthread_create(&t[0], 0, locker, (void *)(long)cpu0);
            pthread_create(&t[1], 0, locker, (void *)(long)cpu1);
            pthread_join(t[0], 0);
            pthread_join(t[1], 0);
            /* Both threads' pairs are counted against the wall time: 0.1 s over 2,000,000 pairs
               would give 50 ns. */
            double per = (now() - t0) / (2 * mutex_reps);
            if (per < best)
                best = per;
        }
        printf("mutex, 2 processors      %10.1f ns (per lock+unlock of either thread)\n", best * 1e9);
    }
    return 0;
}

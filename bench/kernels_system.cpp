// The kernels of what the operating system does for a program: a system
// call, a page's first touch, a mapping, an allocation, a lock, a thread,
// a child process, a read and a flush. Each has the profiler's shape
// (set-up, a clock read, n iterations of eight, the clock read again), and
// each of its eight steps is a call of the system's or the C library's
// function, or a store that faults a page in: the loops are C++, and the
// build's check holds them to their calls or stores (check/verdicts.cpp).
//
// The clock: clock(), the process's CPU time, where the work is the
// thread's own, in the process or in the kernel on its behalf (the system
// call, the faults, mmap, malloc, the lock, the read); thread_clock(), the
// steady clock (threads.h), where the work leaves the process or waits for something
// (a thread started and joined, a child forked and reaped, a flush to the
// disk), whose time no CPU clock of this process holds.
//
// A call that fails leaves its name and error in system_failure() and the
// kernel returns -1; a system without the call has a stand-in that reads
// no clock and says so the same way.
#include "costs.h"
#include "system.h"
#include "threads.h"

#include "../common/barrier.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#if defined(__unix__) || defined(__APPLE__)
#define SYSTEM_POSIX 1
#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/syscall.h>
#endif
#endif

#if defined(_WIN32)
// ntdll's entry to the system service that delivers the thread's pending
// user-mode APCs, declared here as its import library (libntdll.a) gives
// it: an NTSTATUS, which is a 32-bit long on Windows.
extern "C" long NtTestAlert();
#endif

static char failure[160];

const char *system_failure()
{
    return failure;
}

double system_fail(const char *call, int error)
{
    std::snprintf(failure, sizeof failure, "%s: %s", call, std::strerror(error));
    return -1;
}

double system_none(const char *what)
{
    std::snprintf(failure, sizeof failure, "%s", what);
    return -1;
}

int system_fds[2] = {-1, -1};
unsigned char system_buffer[SYSTEM_READ_BYTES];

// Each kernel is laid out as its eight steps run: clang-format leaves it alone.
// clang-format off

double op_sys_getppid(std::uint64_t n)
{
#if defined(__linux__)
    long nr = fresh(long(SYS_getppid));
    double t0 = clock();
    std::uint64_t i;
    for (i = 0; i != n; i++) {
        syscall(nr);
        syscall(nr);
        syscall(nr);
        syscall(nr);
        syscall(nr);
        syscall(nr);
        syscall(nr);
        syscall(nr);
        keep(i);
    }
    double seconds = (clock() - t0) / CLOCKS_PER_SEC;
    cost_end.i = i;
    return seconds;
#else
    (void)n;
    return system_none("no system call that does nothing is measured on this system");
#endif
}

// Windows' system call that does nothing: NtTestAlert with no APC queued
// (opbench queues none) looks at the thread's queue, which only the
// kernel holds, finds it empty and returns. Called once before the clock,
// so that a refusal is said rather than timed.
double op_sys_nttestalert(std::uint64_t n)
{
#if defined(_WIN32)
    long status = NtTestAlert();
    if (status < 0) {
        char why[48];
        std::snprintf(why, sizeof why, "NtTestAlert: status 0x%08lx", static_cast<unsigned long>(status));
        return system_none(why);
    }
    double t0 = clock();
    std::uint64_t i;
    for (i = 0; i != n; i++) {
        NtTestAlert();
        NtTestAlert();
        NtTestAlert();
        NtTestAlert();
        NtTestAlert();
        NtTestAlert();
        NtTestAlert();
        NtTestAlert();
        keep(i);
    }
    double seconds = (clock() - t0) / CLOCKS_PER_SEC;
    cost_end.i = i;
    return seconds;
#else
    (void)n;
    return system_none("NtTestAlert is a system call of Windows");
#endif
}

#if SYSTEM_POSIX
// Eight first touches of pages `step` bytes apart per iteration, over a
// fresh anonymous mapping of 8 n of them, unmapped after the clock. The
// small pages' mapping asks for no huge pages (where transparent huge
// pages are "always", a touch could otherwise fault 2 MiB in and the next
// 511 none); the huge pages' run counts only if every page was a huge
// one, which the system tells after the clock (smaps), never a mix of
// 2 MiB faults and 4 KiB ones under the huge pages' label.
template <std::size_t step>
[[gnu::always_inline]] static inline double touch_pages(std::uint64_t n, bool huge)
{
    std::size_t bytes = static_cast<std::size_t>(n) * 8 * step;
    std::size_t extra = huge ? step : 0;
    void *map = mmap(nullptr, bytes + extra, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED)
        return system_fail("mmap", errno);
    unsigned char *p = static_cast<unsigned char *>(map);
    if (huge) {
        p = reinterpret_cast<unsigned char *>((reinterpret_cast<std::uintptr_t>(p) + step - 1) & ~(step - 1));
#if defined(MADV_HUGEPAGE)
        madvise(p, bytes, MADV_HUGEPAGE);
#endif
    } else {
#if defined(MADV_NOHUGEPAGE)
        madvise(p, bytes, MADV_NOHUGEPAGE);
#endif
    }
    unsigned char *first = p;
    unsigned char one = fresh(static_cast<unsigned char>(1));
    double t0 = clock();
    std::uint64_t i;
    // Each touch then the step to the next page, the address held in its
    // register between them (keep): no store of AArch64 takes an offset
    // of 4 KiB, and clang would hold the pages' offsets in eight registers
    // set before the loop, whose values the loop does not show.
    for (i = 0; i != n; i++) {
        *p = one; p += step; keep(p);
        *p = one; p += step; keep(p);
        *p = one; p += step; keep(p);
        *p = one; p += step; keep(p);
        *p = one; p += step; keep(p);
        *p = one; p += step; keep(p);
        *p = one; p += step; keep(p);
        *p = one; p += step; keep(p);
        keep(i);
    }
    double seconds = (clock() - t0) / CLOCKS_PER_SEC;
    cost_end.p = p;
    cost_end.i = i;
    long long got = huge ? mapping_huge_bytes(first) : 0;
    munmap(map, bytes + extra);
    if (huge && got < 0)
        return system_none(NO_HUGE_PAGES " that can be told: no /proc/self/smaps says which pages were huge");
    if (huge && got < static_cast<long long>(bytes)) {
        std::snprintf(failure, sizeof failure,
                      NO_HUGE_PAGES ": the system gave %lld of %zu 2 MiB pages as huge pages, the rest were 4 KiB faults",
                      got / static_cast<long long>(step), bytes / step);
        return -1;
    }
    return seconds;
}
#endif

double op_page_fault(std::uint64_t n)
{
#if SYSTEM_POSIX
    return touch_pages<SYSTEM_PAGE>(n, false);
#else
    (void)n;
    return system_none("no anonymous mapping of this program's on this system");
#endif
}

double op_huge_fault(std::uint64_t n)
{
#if SYSTEM_POSIX
    return touch_pages<SYSTEM_HUGE_PAGE>(n, true);
#else
    (void)n;
    return system_none("no anonymous mapping of this program's on this system");
#endif
}

#if SYSTEM_POSIX
#define MAP_STEP()                                                                                                     \
    {                                                                                                                  \
        void *m = mmap(nullptr, SYSTEM_MAP_BYTES, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);       \
        if (m == MAP_FAILED)                                                                                           \
            return system_fail("mmap", errno);                                                                         \
        munmap(m, SYSTEM_MAP_BYTES);                                                                                   \
    }
#endif

double op_mmap_munmap(std::uint64_t n)
{
#if SYSTEM_POSIX
    double t0 = clock();
    std::uint64_t i;
    for (i = 0; i != n; i++) {
        MAP_STEP()
        MAP_STEP()
        MAP_STEP()
        MAP_STEP()
        MAP_STEP()
        MAP_STEP()
        MAP_STEP()
        MAP_STEP()
        keep(i);
    }
    double seconds = (clock() - t0) / CLOCKS_PER_SEC;
    cost_end.i = i;
    return seconds;
#else
    (void)n;
    return system_none("no mmap on this system");
#endif
}

// malloc's pointer through keep(), so that the pair is not dropped as one
// that does nothing (clang does, for a pointer nothing reads).
#define MALLOC_STEP(size)                                                                                              \
    {                                                                                                                  \
        void *m = std::malloc(size);                                                                                   \
        if (!m)                                                                                                        \
            return system_fail("malloc", errno);                                                                       \
        keep(m);                                                                                                       \
        std::free(m);                                                                                                  \
    }

double op_malloc_small(std::uint64_t n)
{
    std::size_t size = fresh(SYSTEM_SMALL_BYTES);
    double t0 = clock();
    std::uint64_t i;
    for (i = 0; i != n; i++) {
        MALLOC_STEP(size)
        MALLOC_STEP(size)
        MALLOC_STEP(size)
        MALLOC_STEP(size)
        MALLOC_STEP(size)
        MALLOC_STEP(size)
        MALLOC_STEP(size)
        MALLOC_STEP(size)
        keep(i);
    }
    double seconds = (clock() - t0) / CLOCKS_PER_SEC;
    cost_end.i = i;
    return seconds;
}

// 1 MiB, written whole by memset (its first touch of every page) before
// it is freed: where the C library hands it a fresh mapping each time
// that is the faults' cost too, where it keeps the memory it is not.
#define MALLOC_TOUCH_STEP(size, value)                                                                                 \
    {                                                                                                                  \
        void *m = std::malloc(size);                                                                                   \
        if (!m)                                                                                                        \
            return system_fail("malloc", errno);                                                                       \
        keep(m);                                                                                                       \
        std::memset(m, value, size);                                                                                   \
        keep(m);                                                                                                       \
        std::free(m);                                                                                                  \
    }

double op_malloc_large(std::uint64_t n)
{
    std::size_t size = fresh(SYSTEM_LARGE_BYTES);
    int value = fresh(1);
    double t0 = clock();
    std::uint64_t i;
    for (i = 0; i != n; i++) {
        MALLOC_TOUCH_STEP(size, value)
        MALLOC_TOUCH_STEP(size, value)
        MALLOC_TOUCH_STEP(size, value)
        MALLOC_TOUCH_STEP(size, value)
        MALLOC_TOUCH_STEP(size, value)
        MALLOC_TOUCH_STEP(size, value)
        MALLOC_TOUCH_STEP(size, value)
        MALLOC_TOUCH_STEP(size, value)
        keep(i);
    }
    double seconds = (clock() - t0) / CLOCKS_PER_SEC;
    cost_end.i = i;
    return seconds;
}

#if SYSTEM_POSIX
static pthread_mutex_t system_mutex = PTHREAD_MUTEX_INITIALIZER;
#define LOCK_STEP()                                                                                                    \
    pthread_mutex_lock(&system_mutex);                                                                                 \
    pthread_mutex_unlock(&system_mutex);
#endif

// std::mutex is the system's mutex (pthread_mutex_t on POSIX systems), and
// its lock and unlock are those calls: the loop makes them itself, which
// is what std::mutex's inline functions do, without the test of whether
// the program has threads that some of their forms add.
double op_mutex(std::uint64_t n)
{
#if SYSTEM_POSIX
    double t0 = clock();
    std::uint64_t i;
    for (i = 0; i != n; i++) {
        LOCK_STEP()
        LOCK_STEP()
        LOCK_STEP()
        LOCK_STEP()
        LOCK_STEP()
        LOCK_STEP()
        LOCK_STEP()
        LOCK_STEP()
        keep(i);
    }
    double seconds = (clock() - t0) / CLOCKS_PER_SEC;
    cost_end.i = i;
    return seconds;
#else
    (void)n;
    return system_none("no POSIX mutex on this system");
#endif
}

#if SYSTEM_POSIX
static void *thread_nothing(void *arg)
{
    return arg;
}

#define THREAD_STEP()                                                                                                  \
    {                                                                                                                  \
        pthread_t t;                                                                                                   \
        int e = pthread_create(&t, nullptr, thread_nothing, nullptr);                                                  \
        if (e != 0)                                                                                                    \
            return system_fail("pthread_create", e);                                                                   \
        pthread_join(t, nullptr);                                                                                      \
    }
#endif

double op_thread(std::uint64_t n)
{
#if SYSTEM_POSIX
    double t0 = thread_clock();
    std::uint64_t i;
    for (i = 0; i != n; i++) {
        THREAD_STEP()
        THREAD_STEP()
        THREAD_STEP()
        THREAD_STEP()
        THREAD_STEP()
        THREAD_STEP()
        THREAD_STEP()
        THREAD_STEP()
        keep(i);
    }
    double seconds = thread_clock() - t0;
    cost_end.i = i;
    return seconds;
#else
    (void)n;
    return system_none("no POSIX threads on this system");
#endif
}

#if SYSTEM_POSIX
// The child ends at once, without the parent's exit handlers or buffers.
#define FORK_STEP()                                                                                                    \
    {                                                                                                                  \
        pid_t pid = fork();                                                                                            \
        if (pid == 0)                                                                                                  \
            _exit(0);                                                                                                  \
        if (pid < 0)                                                                                                   \
            return system_fail("fork", errno);                                                                         \
        int status;                                                                                                    \
        waitpid(pid, &status, 0);                                                                                      \
    }
#endif

double op_fork(std::uint64_t n)
{
#if SYSTEM_POSIX
    double t0 = thread_clock();
    std::uint64_t i;
    for (i = 0; i != n; i++) {
        FORK_STEP()
        FORK_STEP()
        FORK_STEP()
        FORK_STEP()
        FORK_STEP()
        FORK_STEP()
        FORK_STEP()
        FORK_STEP()
        keep(i);
    }
    double seconds = thread_clock() - t0;
    cost_end.i = i;
    return seconds;
#else
    (void)n;
    return system_none("no fork on this system");
#endif
}

#if SYSTEM_POSIX
#define READ_STEP(fd)                                                                                                  \
    if (pread(fd, system_buffer, SYSTEM_READ_BYTES, 0) != static_cast<ssize_t>(SYSTEM_READ_BYTES))                  \
        return system_fail("pread", errno);
#endif

double op_read_cached(std::uint64_t n)
{
#if SYSTEM_POSIX
    int fd = system_fds[SYSTEM_READ_FILE];
    if (fd < 0)
        return system_none("no file to read");
    double t0 = clock();
    std::uint64_t i;
    for (i = 0; i != n; i++) {
        READ_STEP(fd)
        READ_STEP(fd)
        READ_STEP(fd)
        READ_STEP(fd)
        READ_STEP(fd)
        READ_STEP(fd)
        READ_STEP(fd)
        READ_STEP(fd)
        keep(i);
    }
    double seconds = (clock() - t0) / CLOCKS_PER_SEC;
    cost_end.i = i;
    return seconds;
#else
    (void)n;
    return system_none("no pread on this system");
#endif
}

#if SYSTEM_POSIX
#define FSYNC_STEP(fd)                                                                                                 \
    if (fsync(fd) != 0)                                                                                                \
        return system_fail("fsync", errno);                                                                            \
    if (pwrite(fd, system_buffer, SYSTEM_FLUSH_BYTES, 0) != static_cast<ssize_t>(SYSTEM_FLUSH_BYTES))               \
        return system_fail("pwrite", errno);
#endif

// Each flush has a fresh 4 KiB to write: the write before it.
double op_fsync(std::uint64_t n)
{
#if SYSTEM_POSIX
    int fd = system_fds[SYSTEM_FLUSH_FILE];
    if (fd < 0)
        return system_none("no file to write");
    if (pwrite(fd, system_buffer, SYSTEM_FLUSH_BYTES, 0) != static_cast<ssize_t>(SYSTEM_FLUSH_BYTES))
        return system_fail("pwrite", errno);
    double t0 = thread_clock();
    std::uint64_t i;
    for (i = 0; i != n; i++) {
        FSYNC_STEP(fd)
        FSYNC_STEP(fd)
        FSYNC_STEP(fd)
        FSYNC_STEP(fd)
        FSYNC_STEP(fd)
        FSYNC_STEP(fd)
        FSYNC_STEP(fd)
        FSYNC_STEP(fd)
        keep(i);
    }
    double seconds = thread_clock() - t0;
    cost_end.i = i;
    return seconds;
#else
    (void)n;
    return system_none("no fsync on this system");
#endif
}

thread_local int pass_side;
int pass_fds[2][2] = {{-1, -1}, {-1, -1}};

#if SYSTEM_POSIX

// One pass of the token: its byte written to the other side, the other
// side's byte read back (the read waits for it).
#define PASS_STEP(out, in, byte)                                                                                       \
    if (write(out, &byte, 1) != 1)                                                                                     \
        return system_fail("write", errno);                                                                            \
    if (read(in, &byte, 1) != 1)                                                                                       \
        return system_fail("read", errno);
#endif

// A side of the token's passes (system.cpp runs one, or two on two
// threads): pass_fds[pass_side] is what this side writes to and reads from.
double op_pipe_pass(std::uint64_t n)
{
#if SYSTEM_POSIX
    int out = pass_fds[pass_side][0], in = pass_fds[pass_side][1];
    char byte = 1;
    double t0 = thread_clock();
    std::uint64_t i;
    for (i = 0; i != n; i++) {
        PASS_STEP(out, in, byte)
        PASS_STEP(out, in, byte)
        PASS_STEP(out, in, byte)
        PASS_STEP(out, in, byte)
        PASS_STEP(out, in, byte)
        PASS_STEP(out, in, byte)
        PASS_STEP(out, in, byte)
        PASS_STEP(out, in, byte)
        keep(i);
    }
    double seconds = thread_clock() - t0;
    cost_end.i = i;
    return seconds;
#else
    (void)n;
    return system_none("no pipes of this program's on this system");
#endif
}
// clang-format on

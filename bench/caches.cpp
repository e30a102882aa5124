// The processor's caches and the chase's huge pages, as the system says:
// sysfs on Linux, sysctl on Apple's systems, GetLogicalProcessorInformation
// on Windows, and CPUID's cache leaf on any other x86-64 system.
#include "context.h"
#include "costs.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#if defined(__x86_64__)
#include <cpuid.h>
#endif
#if defined(_WIN32)
#include <windows.h>
#endif
#if defined(__APPLE__)
#include <sys/sysctl.h>
#endif

// A small file under root, its first line, or false.
static bool read_line(const char *root, const char *path, char *buf, std::size_t size)
{
    read_file(root, path, buf, size);
    buf[std::strcspn(buf, "\r\n")] = 0;
    return buf[0];
}

// Appends one cache and keeps n within MAX_CACHES. Sizes of zero or less are dropped here, so
// callers can pass on whatever they computed, and a failed size never reaches the list.
static void add_cache(Caches *c, int level, const char *type, long long bytes)
{
    if (c->n >= MAX_CACHES || bytes <= 0)
        return;
    Cache *k = &c->cache[c->n++];
    k->level = level;
    std::snprintf(k->type, sizeof k->type, "%s", type);
    k->bytes = bytes;
}

// Reads cpu0's cache directories in order and stops at the first index that lacks a level, type or
// size. The caches found before that point are kept, and the result is false only when none were.
bool sysfs_caches(const char *root, Caches *c)
{
    c->n = 0;
    for (int index = 0; index < 16; index++) {
        char path[128], level[16], type[32], size[32];
        std::snprintf(path, sizeof path, "/sys/devices/system/cpu/cpu0/cache/index%d/", index);
        std::string dir = path;
        if (!read_line(root, (dir + "level").c_str(), level, sizeof level) ||
            !read_line(root, (dir + "type").c_str(), type, sizeof type) ||
            !read_line(root, (dir + "size").c_str(), size, sizeof size))
            break;
        char *unit;
        // strtoll leaves unit at the first character after the digits: "32K" gives 32 and 'K',
        // hence 32 << 10 = 32768. A size with no suffix stays as plain bytes.
        long long bytes = std::strtoll(size, &unit, 10);
        if (*unit == 'K')
            bytes <<= 10;
        else if (*unit == 'M')
            bytes <<= 20;
        else if (*unit == 'G')
            bytes <<= 30;
        const char *kind = std::strcmp(type, "Data") == 0          ? "data"
                           : std::strcmp(type, "Instruction") == 0 ? "instruction"
                                                                   : "unified";
        add_cache(c, std::atoi(level), kind, bytes);
    }
    std::snprintf(c->source, sizeof c->source, "sysfs");
    return c->n > 0;
}

// Decodes n register sets, each in the order EAX, EBX, ECX, EDX, without running CPUID itself, so
// it can be given answers from any processor. It is false when the first entry already ends the
// list.
bool cpuid_caches(const unsigned (*answers)[4], int n, Caches *c)
{
    c->n = 0;
    for (int k = 0; k < n; k++) {
        // The fields hold their value less one, hence each + 1. With 7 in the ways field, 0
        // partitions, 63 for the line and 63 sets, the size is 8 * 1 * 64 * 64 = 32768 bytes.
        unsigned a = answers[k][0], b = answers[k][1], sets = answers[k][2] + 1;
        unsigned type = a & 0x1f;
        // Type 0 means no more caches, so the entries after it are not looked at.
        if (type == 0)
            break;
        long long ways = (b >> 22) + 1, partitions = ((b >> 12) & 0x3ff) + 1, line = (b & 0xfff) + 1;
        const char *kind = type == 1 ? "data" : type == 2 ? "instruction" : "unified";
        add_cache(c, (a >> 5) & 7, kind, ways * partitions * line * sets);
    }
    return c->n > 0;
}

// CPUID: leaf 4 on Intel, 0x8000001D on AMD (where leaf 4 answers 0).
static bool machine_cpuid_caches(Caches *c)
{
#if defined(__x86_64__)
    unsigned answers[MAX_CACHES][4];
    const unsigned leaves[] = {4, 0x8000001d};
    for (unsigned leaf : leaves) {
        // The top bit of the leaf picks the basic or the extended range, and each range reports
        // its own highest leaf. A leaf above that maximum must not be asked, since its answer
        // would not describe caches.
        unsigned top = __get_cpuid_max(leaf & 0x80000000u, nullptr);
        if (top < leaf)
            continue;
        // All the subleaves are fetched without checking for the end, because cpuid_caches stops
        // at the first of type 0. A leaf that yields no cache lets the loop go on to the next one.
        for (int k = 0; k < MAX_CACHES; k++)
            __cpuid_count(leaf, k, answers[k][0], answers[k][1], answers[k][2], answers[k][3]);
        if (cpuid_caches(answers, MAX_CACHES, c)) {
            std::snprintf(c->source, sizeof c->source, "CPUID 0x%X", leaf);
            return true;
        }
    }
#else
    (void)c;
#endif
    return false;
}

// Where neither branch is compiled in, as on Linux, the list stays empty and the result is false,
// which sends read_caches on to CPUID.
static bool system_caches(Caches *c)
{
    c->n = 0;
#if defined(__APPLE__)
    const struct {
        const char *name;
        int level;
        const char *type;
    } keys[] = {{"hw.l1dcachesize", 1, "data"},
                {"hw.l1icachesize", 1, "instruction"},
                {"hw.l2cachesize", 2, "unified"},
                {"hw.l3cachesize", 3, "unified"}};
    for (const auto &k : keys) {
        // Starts at zero so that an answer narrower than eight bytes leaves the upper bytes clear
        // on a little-endian machine. A key the system lacks makes the call fail and is passed
        // over.
        long long bytes = 0;
        std::size_t len = sizeof bytes;
        if (sysctlbyname(k.name, &bytes, &len, nullptr, 0) == 0)
            add_cache(c, k.level, k.type, bytes);
    }
    std::snprintf(c->source, sizeof c->source, "sysctl");
#elif defined(_WIN32)
    static SYSTEM_LOGICAL_PROCESSOR_INFORMATION info[256];
    DWORD len = sizeof info;
    if (GetLogicalProcessorInformation(info, &len)) {
        // One entry per cache and per group of processors that shares it:
        // the first of each level and type stands for them all.
        for (DWORD k = 0; k < len / sizeof info[0]; k++) {
            if (info[k].Relationship != RelationCache)
                continue;
            const CACHE_DESCRIPTOR &d = info[k].Cache;
            const char *kind = d.Type == CacheData ? "data" : d.Type == CacheInstruction ? "instruction" : "unified";
            bool seen = false;
            for (int j = 0; j < c->n; j++)
                seen |= c->cache[j].level == d.Level && std::strcmp(c->cache[j].type, kind) == 0;
            if (!seen)
                add_cache(c, d.Level, kind, d.Size);
        }
    }
    std::snprintf(c->source, sizeof c->source, "Windows");
#endif
    return c->n > 0;
}

void read_caches(Caches *c)
{
#if defined(_WIN32)
    // Windows' own word, else the processor's: under wine, /sys would be
    // the Linux host's.
    if (system_caches(c) || machine_cpuid_caches(c))
        return;
#else
    if (sysfs_caches("", c) || system_caches(c) || machine_cpuid_caches(c))
        return;
#endif
    c->n = 0;
    c->source[0] = 0;
}

// Picks the largest unit that divides the size exactly, so no rounding is ever shown: 1572864
// bytes is not a whole number of MiB and prints as "1536 KiB". It returns buf so that a call can
// stand as a printf argument.
const char *size_text(long long bytes, char *buf, std::size_t size)
{
    if (bytes >= (1ll << 30) && bytes % (1ll << 30) == 0)
        std::snprintf(buf, size, "%lld GiB", bytes >> 30);
    else if (bytes >= (1ll << 20) && bytes % (1ll << 20) == 0)
        std::snprintf(buf, size, "%lld MiB", bytes >> 20);
    else if (bytes >= 1024 && bytes % 1024 == 0)
        std::snprintf(buf, size, "%lld KiB", bytes >> 10);
    else
        std::snprintf(buf, size, "%lld bytes", bytes);
    return buf;
}

// Builds text such as "L1d 32 KiB, L1i 32 KiB, L2 1 MiB"; unified caches get no suffix. size must
// be at least 1, as buf is terminated before the loop.
const char *caches_text(const Caches &c, char *buf, std::size_t size)
{
    buf[0] = 0;
    std::size_t used = 0;
    for (int k = 0; k < c.n && used < size; k++) {
        const Cache &x = c.cache[k];
        const char *suffix = std::strcmp(x.type, "data") == 0 ? "d" : std::strcmp(x.type, "instruction") == 0 ? "i" : "";
        char bytes[32];
        // snprintf returns the length it wanted, so used can pass size when the text is cut. The
        // loop's test then stops before size - used could wrap round.
        used += std::snprintf(buf + used, size - used, "%sL%d%s %s", k ? ", " : "", x.level, suffix,
                              size_text(x.bytes, bytes, sizeof bytes));
    }
    return buf;
}

// Whether a working set of row bytes is the largest of the rows (powers of
// two) to fit in a cache of cache bytes: under its size, and the next row
// over it. A set as large as the cache does not fit: the page tables, the
// code and the stack take part of it, and the chase misses (on Zen 5 a
// 1 MiB chase in the 1 MiB L2 reads 25 to 30 cycles a load against 16
// at 512 KiB).
static bool last_to_fit(long long row, long long cache)
{
    return row < cache && 2 * row >= cache;
}

const char *fits_text(const Caches &c, long long bytes, char *buf, std::size_t size)
{
    buf[0] = 0;
    std::size_t used = 0;
    for (int k = 0; k < c.n && used < size; k++) {
        const Cache &x = c.cache[k];
        if (std::strcmp(x.type, "instruction") == 0 || !last_to_fit(bytes, x.bytes))
            continue;
        char text[32];
        used += std::snprintf(buf + used, size - used, "%s L%d%s (%s)", used ? "," : "  last to fit:", x.level,
                              std::strcmp(x.type, "data") == 0 ? "d" : "", size_text(x.bytes, text, sizeof text));
    }
    return buf;
}

// Extracts the word in brackets: "always [madvise] never" gives "madvise". Without a bracket pair,
// or when the word and its terminator do not fit, mode is left empty.
void thp_mode(const char *enabled, char *mode, std::size_t size)
{
    mode[0] = 0;
    const char *open = std::strchr(enabled, '['), *close = open ? std::strchr(open, ']') : nullptr;
    if (open && close && std::size_t(close - open - 1) < size) {
        std::memcpy(mode, open + 1, close - open - 1);
        mode[close - open - 1] = 0;
    }
}

// smaps: a header line per mapping, "start-end perms ...", then its
// "Key:   value kB" lines.
long long smaps_huge_bytes(const char *smaps, std::uintptr_t addr)
{
    bool inside = false;
    for (const char *line = smaps; *line;) {
        unsigned long long lo, hi;
        char dash;
        // Three conversions with a dash between mark a header line. The test on the count matters
        // because "AnonHugePages" begins with a hex digit, but it fails at the third conversion.
        // The end address is outside the mapping.
        if (std::sscanf(line, "%llx%c%llx", &lo, &dash, &hi) == 3 && dash == '-')
            inside = addr >= lo && addr < hi;
        else if (inside && std::strncmp(line, "AnonHugePages:", 14) == 0)
            return std::atoll(line + 14) * 1024;
        const char *next = std::strchr(line, '\n');
        line = next ? next + 1 : line + std::strlen(line);
    }
    return -1;
}

long long mapping_huge_bytes(const void *addr)
{
#if defined(__linux__)
    // The whole file: a mapping may come after many others.
    static char text[1 << 22];
    if (!read_file("", "/proc/self/smaps", text, sizeof text))
        return -1;
    return smaps_huge_bytes(text, reinterpret_cast<std::uintptr_t>(addr));
#else
    (void)addr;
    return -1;
#endif
}

void chase_huge_pages(HugePages *h)
{
    h->mode[0] = 0;
    h->huge_bytes = -1;
    h->bytes = CHASE_LARGEST;
#if defined(__linux__)
    // Linux only: under wine these files would be the host's, about
    // memory the Windows program never asked for huge pages.
    char enabled[128];
    if (read_line("", "/sys/kernel/mm/transparent_hugepage/enabled", enabled, sizeof enabled))
        thp_mode(enabled, h->mode, sizeof h->mode);
    const void *base = chase_memory_base();
    if (!h->mode[0] || !base)
        return;
    h->huge_bytes = mapping_huge_bytes(base);
#endif
}

int plateau_ends(const long long *bytes, const double *cycles, int n, long long *ends, int most)
{
    int found = 0;
    for (int start = 0; start < n;) {
        int end = start;
        while (end + 1 < n && cycles[end + 1] <= cycles[end] * (1 + PLATEAU_RISE))
            end++;
        // A plateau of two rows or more, and a step after it: the row
        // after its last one, or the one after that (a set that a shared
        // cache holds in part lies between), slower by PLATEAU_STEP at
        // least.
        bool step = (end + 1 < n && cycles[end + 1] >= cycles[end] * PLATEAU_STEP) ||
                    (end + 2 < n && cycles[end + 2] >= cycles[end] * PLATEAU_STEP);
        if (end > start && step && found < most)
            ends[found++] = bytes[end];
        start = end + 1;
    }
    return found;
}

// The largest working set of the rows (powers of two from smallest, which
// is under bytes) that fits in a cache of bytes.
static long long last_row_within(long long smallest, long long bytes)
{
    long long row = smallest;
    while (!last_to_fit(row, bytes))
        row *= 2;
    return row;
}

const char *plateaus_text(const long long *ends, int n, char *buf, std::size_t size)
{
    buf[0] = 0;
    std::size_t used = 0;
    for (int k = 0; k < n && used < size; k++) {
        char text[32];
        used += std::snprintf(buf + used, size - used, "%s%s", k == 0 ? "" : k + 1 < n ? ", " : " and ",
                              size_text(ends[k], text, sizeof text));
    }
    if (n == 0)
        std::snprintf(buf, size, "none: no run of rows at one cost and then a step up");
    return buf;
}

const char *plateau_warning(const Caches &c, long long smallest, long long largest, const long long *ends, int n,
                            char *buf, std::size_t size)
{
    buf[0] = 0;
    // The data and unified caches, smallest first (the system lists each
    // level's once), that a row fits in and that are not the largest row
    // or over it: a step can only show after them.
    long long expected[MAX_CACHES];
    const Cache *which[MAX_CACHES];
    int m = 0;
    for (int k = 0; k < c.n; k++) {
        const Cache &x = c.cache[k];
        if (std::strcmp(x.type, "instruction") == 0 || x.bytes <= smallest || x.bytes >= largest)
            continue;
        int at = m++;
        while (at > 0 && which[at - 1]->bytes > x.bytes) {
            which[at] = which[at - 1];
            expected[at] = expected[at - 1];
            at--;
        }
        which[at] = &x;
        expected[at] = last_row_within(smallest, x.bytes);
    }
    bool same = m == n;
    for (int k = 0; same && k < m; k++)
        same = expected[k] == ends[k];
    if (same || m == 0)
        return buf;
    char found[160], text[32];
    std::size_t used = std::snprintf(buf, size, "the chase's plateaus ended at %s in this run, where the system's "
                                     "caches would end them at ",
                                     plateaus_text(ends, n, found, sizeof found));
    for (int k = 0; k < m && used < size; k++)
        used += std::snprintf(buf + used, size - used, "%s%s (L%d%s, %s)", k == 0 ? "" : k + 1 < m ? ", " : " and ",
                              size_text(expected[k], text, sizeof text), which[k]->level,
                              std::strcmp(which[k]->type, "data") == 0 ? "d" : "",
                              size_text(which[k]->bytes, found, sizeof found));
    if (used < size)
        std::snprintf(buf + used, size - used,
                      ". The rows the system says fit in a cache did not all run at its speed: a cache shared "
                      "with other work (other cores, other guests of the host, another thread of the host's "
                      "core) holds less of the chase than the system says; read each row's cycles, not its "
                      "note");
    return buf;
}

// Which logical processors share a core and an L3 (topology.h).
#include "topology.h"
#include "context.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#endif

// Finds which processors share a core or an L3 and answers that for pairs of them. read_topology
// picks the source at build time: sysfs on Linux, a system call on Windows, nothing elsewhere.
// Each source starts from clear, then gives a processor found in a reported set the lowest number
// of that set as its id, so two processors share when their ids are equal and not -1. pair_share
// and topology_text work only from the filled Topology, and pair_share takes places in it, not
// processor numbers.
const char *share_name(PairShare s)
{
    switch (s) {
    case SHARE_CORE:
        return "same core";
    case SHARE_L3:
        return "same L3";
    case SHARE_NEITHER:
        return "neither";
    default:
        return "not reported";
    }
}

static void clear(const int *cpus, int n, Topology *t)
{
    // The arrays hold MAX_THREADS entries, so a count of 300 is cut to 256 and a negative one
    // becomes 0. Later loops must go by t->n, not by the caller's n.
    t->n = n < 0 ? 0 : (n > MAX_THREADS ? MAX_THREADS : n);
    for (int k = 0; k < t->n; k++) {
        t->cpu[k] = cpus[k];
        t->core[k] = t->l3[k] = -1;
    }
    t->source[0] = '\0';
}

// The lowest processor of a list as sysfs writes one, -1 where the file is
// missing or holds no list.
static int lowest_of(const char *root, const char *path)
{
    char text[4096];
    if (read_file(root, path, text, sizeof text) == 0)
        return -1;
    CpuSet set;
    if (parse_cpu_list(text, &set) <= 0)
        return -1;
    // Words and bits are walked upwards, so the first set bit is the lowest processor: for the
    // list 66-67 that is word 1, bit 2, which gives 1 * 64 + 2 = 66.
    for (int w = 0; w < CPU_WORDS; w++)
        if (set.bits[w])
            for (int b = 0; b < 64; b++)
                if (set.bits[w] >> b & 1)
                    return w * 64 + b;
    return -1;
}

bool sysfs_topology(const char *root, const int *cpus, int n, Topology *t)
{
    clear(cpus, n, t);
    bool any = false;
    char path[160];
    for (int k = 0; k < t->n; k++) {
        int cpu = t->cpu[k];
        std::snprintf(path, sizeof path, "/sys/devices/system/cpu/cpu%d/topology/core_cpus_list", cpu);
        t->core[k] = lowest_of(root, path);
        // Where core_cpus_list gives nothing, the same set is looked for under its other name
        // before the core is left at -1.
        if (t->core[k] < 0) {
            std::snprintf(path, sizeof path, "/sys/devices/system/cpu/cpu%d/topology/thread_siblings_list", cpu);
            t->core[k] = lowest_of(root, path);
        }
        // The first index without a readable level ends the search, and the first one of level 3
        // settles it; if its list cannot be read the L3 stays -1.
        for (int index = 0; index < 16; index++) {
            char level[16];
            std::snprintf(path, sizeof path, "/sys/devices/system/cpu/cpu%d/cache/index%d/level", cpu, index);
            if (read_file(root, path, level, sizeof level) == 0)
                break;
            if (std::atoi(level) != 3)
                continue;
            std::snprintf(path, sizeof path, "/sys/devices/system/cpu/cpu%d/cache/index%d/shared_cpu_list", cpu,
                          index);
            t->l3[k] = lowest_of(root, path);
            break;
        }
        any |= t->core[k] >= 0 || t->l3[k] >= 0;
    }
    if (any)
        std::snprintf(t->source, sizeof t->source, "sysfs");
    return any;
}

#if defined(_WIN32)
// The lowest processor of a mask in group 0, where processors are numbered
// as this process's affinity mask numbers them (threads.cpp).
static int lowest_in(const GROUP_AFFINITY &g)
{
    if (g.Group != 0 || g.Mask == 0)
        return -1;
    for (int b = 0; b < 64; b++)
        if (static_cast<unsigned long long>(g.Mask) >> b & 1)
            return b;
    return -1;
}

static bool in_mask(const GROUP_AFFINITY &g, int cpu)
{
    return g.Group == 0 && cpu >= 0 && cpu < 64 && (static_cast<unsigned long long>(g.Mask) >> cpu & 1);
}

// Needs t already cleared with its processors filled in, since it writes an id only where a
// record's mask holds the processor.
static bool windows_topology(Topology *t)
{
    DWORD size = 0;
    // Called without a buffer, this fails but leaves the number of bytes needed in size.
    GetLogicalProcessorInformationEx(RelationAll, nullptr, &size);
    if (size == 0)
        return false;
    std::vector<char> buf(size);
    auto *first = reinterpret_cast<SYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX *>(buf.data());
    if (!GetLogicalProcessorInformationEx(RelationAll, first, &size))
        return false;
    bool any = false;
    // The records differ in length, so each step goes by the record's own Size; a Size of 0 would
    // never advance, hence the break.
    for (DWORD at = 0; at < size;) {
        auto *info = reinterpret_cast<SYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX *>(buf.data() + at);
        if (info->Size == 0)
            break;
        for (int k = 0; k < t->n; k++) {
            // Processor and Cache overlap in one union, so Relationship has to be tested before
            // either is read.
            if (info->Relationship == RelationProcessorCore && info->Processor.GroupCount > 0 &&
                in_mask(info->Processor.GroupMask[0], t->cpu[k])) {
                t->core[k] = lowest_in(info->Processor.GroupMask[0]);
                any = true;
            } else if (info->Relationship == RelationCache && info->Cache.Level == 3 &&
                       (info->Cache.Type == CacheUnified || info->Cache.Type == CacheData) &&
                       in_mask(info->Cache.GroupMask, t->cpu[k])) {
                t->l3[k] = lowest_in(info->Cache.GroupMask);
                any = true;
            }
        }
        at += info->Size;
    }
    if (any)
        std::snprintf(t->source, sizeof t->source, "Windows");
    return any;
}
#endif

bool read_topology(const int *cpus, int n, Topology *t)
{
#if defined(__linux__)
    return sysfs_topology("", cpus, n, t);
#elif defined(_WIN32)
    clear(cpus, n, t);
    return windows_topology(t);
#else
    clear(cpus, n, t);
    return false;
#endif
}

PairShare pair_share(const Topology &t, int a, int b)
{
    if (a < 0 || b < 0 || a >= t.n || b >= t.n)
        return SHARE_UNKNOWN;
    // The core comes first because two threads of one core normally have equal L3 ids too. The
    // test for >= 0 keeps two unreported ids, both -1, from counting as shared.
    if (t.core[a] >= 0 && t.core[a] == t.core[b])
        return SHARE_CORE;
    if (t.l3[a] >= 0 && t.l3[a] == t.l3[b])
        return SHARE_L3;
    // Only two known and different L3s prove that nothing is shared; with either one missing the
    // answer stays unknown.
    if (t.l3[a] >= 0 && t.l3[b] >= 0)
        return SHARE_NEITHER;
    return SHARE_UNKNOWN;
}

// How many distinct ids of ids[0 .. n-1] there are, -1 ones aside.
static int distinct(const int *ids, int n)
{
    int count = 0;
    for (int k = 0; k < n; k++) {
        if (ids[k] < 0)
            continue;
        // An id counts only at its first place: 0, 0, 2, -1, 2 gives 2.
        bool seen = false;
        for (int j = 0; j < k && !seen; j++)
            seen = ids[j] == ids[k];
        count += !seen;
    }
    return count;
}

const char *topology_text(const Topology &t, char *buf, std::size_t size)
{
    if (!t.source[0]) {
        std::snprintf(buf, size, "not reported by this system");
        return buf;
    }
    int cores = distinct(t.core, t.n), l3s = distinct(t.l3, t.n);
    char c[48] = "cores not reported", l[48] = "L3 not reported";
    if (cores > 0)
        std::snprintf(c, sizeof c, "%d %s", cores, cores == 1 ? "core" : "cores");
    if (l3s > 0)
        std::snprintf(l, sizeof l, "%d %s", l3s, l3s == 1 ? "L3" : "L3s");
    std::snprintf(buf, size, "%s: %d %s on %s, %s", t.source, t.n, processors(t.n), c, l);
    return buf;
}

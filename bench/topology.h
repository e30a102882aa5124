// Which logical processors share what: the hardware threads of one core and
// the processors of one L3, as the system reports them, for the core-to-core
// matrix's groups. Linux: sysfs under a root ("" the machine; tests give
// fixture trees); Windows: GetLogicalProcessorInformationEx; elsewhere not
// reported.
#pragma once

#include "threads.h"

#include <cstddef>

struct Topology {
    int n;                 // the processors described, as given
    int cpu[MAX_THREADS];  // their numbers
    // An id shared by the processors of one core, and by those of one L3
    // (the lowest processor number of its set); -1 where not reported.
    int core[MAX_THREADS];
    int l3[MAX_THREADS];
    char source[32];  // "sysfs", "Windows", or "" where the system reports nothing
};

// What two processors share, closest first.
enum PairShare : unsigned char { SHARE_CORE, SHARE_L3, SHARE_NEITHER, SHARE_UNKNOWN };
constexpr int N_SHARES = 4;
// "same core", "same L3", "neither", "not reported"
const char *share_name(PairShare s);

// The topology of cpus[0 .. n-1] from sysfs under root: each one's
// topology/thread_siblings_list (core_cpus_list where the kernel names it
// so) and the shared_cpu_list of its cache/index* of level 3. false where
// none of it is there (then every id is -1 and source "").
bool sysfs_topology(const char *root, const int *cpus, int n, Topology *t);
// The machine's: sysfs on Linux, Windows' own call there, nothing elsewhere.
bool read_topology(const int *cpus, int n, Topology *t);
// What the processors at places a and b of t share.
PairShare pair_share(const Topology &t, int a, int b);
// The line that says where the topology came from: "sysfs: 8 cores, 2 L3s"
// or "not reported by this system".
const char *topology_text(const Topology &t, char *buf, std::size_t size);

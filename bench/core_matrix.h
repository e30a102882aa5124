// The core-to-core matrix as a record keeps it: the processors it covered
// and each pair's one-way time (cores.h measures it).
#pragma once

// At most this many processors in the matrix: every pair of up to 32 takes
// under a minute; a machine with more gets 32 of them, evenly spaced
// through its mask (cores.h says which).
constexpr int MATRIX_MOST = 32;

struct CoreMatrix {
    int n;                    // processors, 0 where the matrix was not run
    int usable;               // the processors the mask gave, of which n were taken
    int cpu[MATRIX_MOST];     // their numbers, ascending
    // one way (half the round trip) of each pair, best and median of its
    // runs, ns, in both [a][b] and [b][a]; 0 on the diagonal, -1 where the
    // pair was not measured
    float best_ns[MATRIX_MOST][MATRIX_MOST];
    float median_ns[MATRIX_MOST][MATRIX_MOST];
    // each pair's marks (opbench.h's MARK_*, as its row carries them), in
    // both places; this run's only, a record read back has none
    unsigned char marks[MATRIX_MOST][MATRIX_MOST];
    double ghz;               // the core clock the cycles are counted at
    int pinned;               // 1 every thread held its processor, 0 some did not, -1 not run
    int measured, pairs;      // pairs measured, of those chosen
    double budget;            // the seconds of runs the pairs were given
    char topology[96];        // where the groups came from (topology_text)
    char why[160];            // why the matrix was not run or not pinned, or ""
};

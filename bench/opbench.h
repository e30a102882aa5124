// opbench's measurements, apart from its main so that tests can drive them.
#pragma once

#include <cstdint>

// The core clock: a chain of 16 dependent one-cycle adds per iteration,
// each waiting for the one before, runs at exactly one add per core cycle on
// any out-of-order core, so adds per second is the frequency the kernels run
// at. Returns the seconds of n iterations; *end gets the chain's end value,
// 16 n modulo 2^32.
// noinline: the check reads its loop in opbench as a function of its own.
[[gnu::noinline]] double clock_chain(std::uint64_t n, std::uint32_t *end);
constexpr int CHAIN_ADDS = 16;

// GHz from a chain run of 2^22 iterations (2^26 adds, about 15 ms); chain
// is clock_chain, or a test's stand-in.
double core_ghz(double (*chain)(std::uint64_t n, std::uint32_t *end));

// One figure: nanoseconds and core cycles per operation (or per element).
struct Figure {
    double ns;
    double cycles;
};

// A neighbour's burst on a shared core slows a run down, never speeds it
// up. So a figure is the best of REPEATS runs of n, each paired with a fresh
// reading of ghz() and counted in cycles at the rate measured next to it;
// ops is the number of operations (or elements) in one unit of n.
constexpr int REPEATS = 5;
Figure best_of(double (*run)(std::uint64_t), std::uint64_t n, double ops,
               double (*ghz)());

// Cycles printed to three significant digits, however small: 0.539, 8.55,
// 103, and 1035 rather than 1.04e+03. Writes into buf (at least 32 bytes).
const char *three_digits(double cycles, char *buf);

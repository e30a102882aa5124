// The core clock: the chain of dependent adds, and its readings.
#include "opbench.h"

#include "../common/barrier.h"
#include "../common/count_search.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>

// The chain's value: 32 bits where a 32-bit add is one instruction that
// leaves the value as it must be held (x86-64 and AArch64 write it
// zero-extended, and the build's check tells the chain's adds from the
// 64-bit counter's by their width), and on a 32-bit machine; the machine's
// width elsewhere. RISC-V holds a 32-bit value sign-extended, and g++ 12
// copies the chain's last addw into the loop's register with a sext.w each
// pass, 17 instructions for 16 adds, where a 64-bit chain is 16 adds and
// the counter. The end value, taken modulo 2^32, is the same either way.
#if defined(__x86_64__) || defined(_M_X64) || defined(__aarch64__) || UINTPTR_MAX <= UINT32_MAX
using ChainValue = std::uint32_t;
#else
using ChainValue = std::uintptr_t;
#endif

// The chain's adds three to a line, as they are counted.
// clang-format off
double clock_chain(std::uint64_t n, std::uint32_t *end)
{
    ChainValue x = 0;
    std::uint64_t i;
    double t0 = clock();
    for (i = 0; i != n; i++) {
        x = x + 1; keep(x); x = x + 1; keep(x); x = x + 1; keep(x);
        x = x + 1; keep(x); x = x + 1; keep(x); x = x + 1; keep(x);
        x = x + 1; keep(x); x = x + 1; keep(x); x = x + 1; keep(x);
        x = x + 1; keep(x); x = x + 1; keep(x); x = x + 1; keep(x);
        x = x + 1; keep(x); x = x + 1; keep(x); x = x + 1; keep(x);
        x = x + 1; keep(x);
        keep(i);
    }
    double seconds = (clock() - t0) / CLOCKS_PER_SEC;
    *end = static_cast<std::uint32_t>(x);
    return seconds;
}

// clang-format on

double core_ghz(double (*chain)(std::uint64_t n, std::uint32_t *end))
{
    std::uint64_t n = 1u << 22;
    std::uint32_t end;
    double t = chain(n, &end);
    // On a clock of millisecond ticks 15 ms would be read to 7%: the chain
    // runs again, long enough for CHAIN_TICKS of them.
    double enough = CHAIN_TICKS * clock_tick();
    if (t < enough) {
        n *= t > 0 ? static_cast<std::uint64_t>(std::ceil(enough / t)) : 64;
        t = chain(n, &end);
    }
    return t > 0 ? double(CHAIN_ADDS) * n / t / 1e9 : 0;
}

double read_ghz(double (*ghz)())
{
    double best = 0;
    for (int r = 0; r < CLOCK_READINGS; r++)
        best = std::max(best, ghz());
    return best;
}

bool ghz_possible(double ghz)
{
    return ghz >= GHZ_LOWEST && ghz <= GHZ_HIGHEST;
}

bool ghz_possible_or_say(double ghz)
{
    if (ghz_possible(ghz))
        return true;
    std::fflush(stdout);
    std::fprintf(stderr,
                 "opbench: the core clock read %.3f GHz, outside what any processor runs at (%g to %g GHz): "
                 "clock() is not timing this process alone (a jump or a stop in every reading), so no "
                 "figure of this run could be trusted\n",
                 ghz, GHZ_LOWEST, GHZ_HIGHEST);
    return false;
}

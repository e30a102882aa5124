#include "opbench.h"

#include "../common/barrier.h"
#include "../common/disturbed.h"

#include <cmath>
#include <cstdio>
#include <ctime>

// The chain's adds three to a line, as they are counted.
// clang-format off
double clock_chain(std::uint64_t n, std::uint32_t *end)
{
    std::uint32_t x = 0;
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
    *end = x;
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

/*
 * Copies a kernel's final state into globals, which keep it until a later call overwrites it.
 */
#include "probe.h"

#include "../profiler/guard.h"

#include <cstring>

KernelEnd kernel_end;
char sprintf_end[8][32];

void probe_end(std::uint64_t i, const double *v, double fold)
{
    // With v null, kernel_end.v keeps its earlier values.
    if (v)
        std::memcpy(kernel_end.v, v, sizeof kernel_end.v);
    kernel_end.fold = fold;
    kernel_end.i = i;
}

void probe_sprintf(std::uint64_t i, const char *const s[8], int sum)
{
    // Copies 32 bytes whatever the string's length, so each s[k] must have that many readable.
    for (int k = 0; k < 8; k++)
        std::memcpy(sprintf_end[k], s[k], sizeof sprintf_end[k]);
    kernel_end.fold = sum;
    kernel_end.i = i;
}

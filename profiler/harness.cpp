// time_func: runs a kernel with n = 2, 4, 8, ... until one run lasts at least
// MIN_SECONDS, and prints that run as nanoseconds per operation.
#include "opcost.h"

#include "../common/output.h"

#include <cstdlib>

double nop_ns = 0.0;

void print_result(const char *label, double ns)
{
    out("%-15s %8g nanoseconds\n", label, ns);
}

double accepted_run(KernelFn kernel, std::uint32_t *count)
{
    std::uint32_t n = 1;
    double t;
    do {
        if (n > 2147483647u) {
            out("time_func: n too large\n");
            std::exit(1);
        }
        n = n * 2;
        t = kernel(n);
    } while (t < MIN_SECONDS);
    *count = n;
    return t;
}

double time_func(KernelFn kernel, const char *label)
{
    std::uint32_t n;
    double t = accepted_run(kernel, &n);
    double ns = t / n * 1.25e8 - nop_ns;  // 1e9 ns / OPS_PER_ITER
    print_result(label, ns);
    return ns;
}

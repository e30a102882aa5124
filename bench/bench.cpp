// Measures the core clock and prints every profiler kernel in nanoseconds and
// core cycles per operation, and both matsweep orders per element, so the
// figures can be set against what the processor can do at best.
//
// The clock: a chain of dependent one-cycle adds, each waiting for the one
// before, runs at exactly one add per core cycle on any out-of-order core, so
// adds per second is the frequency the kernels ran at.
#include "../matsweep/matsweep.h"
#include "../profiler/opcost.h"

#include "../common/barrier.h"

#include <cstdio>
#include <ctime>

static double clock_chain(std::uint32_t n)  // 16 dependent adds an iteration
{
    std::uint32_t x = 0, i = 0;
    double t0 = clock();
    asm volatile(ASM_LOOP_BEGIN
                 "add $1, %[x]\n\t add $1, %[x]\n\t add $1, %[x]\n\t add $1, %[x]\n\t"
                 "add $1, %[x]\n\t add $1, %[x]\n\t add $1, %[x]\n\t add $1, %[x]\n\t"
                 "add $1, %[x]\n\t add $1, %[x]\n\t add $1, %[x]\n\t add $1, %[x]\n\t"
                 "add $1, %[x]\n\t add $1, %[x]\n\t add $1, %[x]\n\t add $1, %[x]\n\t"
                 ASM_LOOP_END
                 : [x] "+r"(x), [i] "+r"(i)
                 : [n] "r"(n)
                 : "cc");
    return (clock() - t0) / CLOCKS_PER_SEC;
}

static double core_ghz()
{
    const std::uint32_t n = 1u << 26;  // 2^30 adds, about 0.3 s
    double best = 0;
    for (int r = 0; r < 3; r++) {
        double ghz = 16.0 * n / clock_chain(n) / 1e9;
        if (ghz > best)
            best = ghz;
    }
    return best;
}

// Seconds for one run of at least 0.5 s, and its count, as time_func finds it.
static double ns_per_op(KernelFn kernel)
{
    std::uint32_t n = 2;
    double t;
    while ((t = kernel(n)) < MIN_SECONDS && n < 0x80000000u)
        n = n * 2;
    return t / n * 1e9 / OPS_PER_ITER;
}

struct Row {
    const char *label;
    KernelFn kernel;
};

static const Row ROWS[] = {
    {"nop", op_nop},
    {"int++", op_int_inc},
    {"int=int+int", op_int_add},
    {"int=int*int", op_int_mul},
    {"flt++", op_flt_inc},
    {"flt=flt+flt", op_flt_add},
    {"flt=flt*flt", op_flt_mul},
    {"dbl++", op_dbl_inc},
    {"dbl=dbl+dbl", op_dbl_add},
    {"dbl=dbl*dbl", op_dbl_mul},
    {"dbl=sqrt(dbl)", op_dbl_sqrt},
    {"dbl=log(dbl)", op_dbl_log},
    {"dbl=exp(dbl)", op_dbl_exp},
    {"dbl=sin(dbl)", op_dbl_sin},
    {"dbl=cos(dbl)", op_dbl_cos},
    {"sprintf", op_sprintf},
};
constexpr int N_ROWS = sizeof ROWS / sizeof ROWS[0];

int main()
{
    double ghz = core_ghz();
    std::printf("core clock     %8.3f GHz (dependent adds)\n\n", ghz);
    std::printf("%-15s %10s %10s\n", "opcost21 row", "ns/op", "cycles/op");
    std::fflush(stdout);
    for (int r = 0; r < N_ROWS; r++) {
        double ns = ns_per_op(ROWS[r].kernel);
        std::printf("%-15s %10.4f %10.2f\n", ROWS[r].label, ns, ns * ghz);
        std::fflush(stdout);
    }

    // matsweep's own search and timing: a count whose row series lasts 1 s.
    std::printf("\n%-15s %10s %10s\n", "matsweep", "ns/elem", "cycles/elem");
    int niter = get_niter(sum_by_row, TARGET_SECONDS);
    const SweepFn orders[] = {sum_by_row, sum_by_col};
    const char *const names[] = {"by row", "by column"};
    for (int o = 0; o < 2; o++) {
        double ns = time_sweep(orders[o], niter) * 1e9 / niter / MAT_N / MAT_N;
        std::printf("%-15s %10.4f %10.2f\n", names[o], ns, ns * ghz);
        std::fflush(stdout);
    }
    return 0;
}

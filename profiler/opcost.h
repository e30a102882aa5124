// The operation-cost profiler: kernel type, timing harness and kernels.
//
// OPCOST_VERSION picks the variant at build time and has no default:
//   20  "Opcost, v 2.0", measures the empty loop first and subtracts it
//   21  "Opcost, v 2.1", no calibration
#pragma once

#include "operations.h"

#include "../common/count_search.h"

#include <cstdint>

#ifndef OPCOST_VERSION
#error "OPCOST_VERSION must be defined to 20 or 21"
#endif

// A kernel runs n iterations of eight operations and returns their elapsed
// seconds. n = 0 is valid; n = 2^63 is the largest count time_func passes.
// The count is 64 bits wide: an empty loop at one iteration per cycle needs
// more than 2^31 iterations for half a second on a core above 4.3 GHz, and
// a 64-bit counter costs the same add on a 64-bit processor.
//
// Every kernel has the same shape:
//   set-up       working variables a..h (and k) get their start values
//   t0 = clock   as a double
//   loop         i = 0; while i != n: eight operations, i++
//   seconds      (clock() - t0) / CLOCKS_PER_SEC
//   guard        (guard.h) so the returned value depends on every result
//                and on i; op_nop and op_sprintf have their own
// The loops are written statement by statement: INT_ADD(a, b) is a = b + b,
// FLT_ADD(b, a, k) is b = a + k, each the instruction or instructions of its
// processor (common/arch/), or a fenced C++ statement in the portable form.
typedef double Kernel(std::uint64_t n);
typedef Kernel *KernelFn;

constexpr int OPS_PER_ITER = 8;
constexpr double MIN_SECONDS = 0.5;

// Loop overhead in ns per operation, subtracted from every figure; 0.0 until
// opcost2's calibration sets it.
extern double nop_ns;

double time_func(KernelFn kernel, const char *label);

// time_func's search (common/count_search.h): runs kernel with n = 2, 4,
// 8, ... and takes the first count whose run lasts MIN_SECONDS. A run that
// lasts MIN_SECONDS but far longer than the runs before it predict was
// disturbed: its count is run again, up to MAX_REDOS times, and the
// shortest of its runs decides; one that is still disturbed, or far
// shorter than its prediction, is not taken. The count that would be taken
// is run again to confirm it, and again while its shortest run agrees with
// none of the others (at most MAX_CONFIRMS more): the shortest is the
// figure, unless it falls short of MIN_SECONDS, and the search doubles on.
// Every run is judged by the clock around the kernel call; a clock that
// keeps failing ends the process (EXIT_CLOCK_FAILED). After a run of
// MAX_KERNEL_COUNT that is still shorter (a loop that the compiler emptied,
// 63 calls in all) it prints TIME_FUNC_TOO_LARGE and ends the process with
// status 1. opbench's rows search their counts alike, without the
// confirmation: they time the count again and judge those runs themselves.
constexpr std::uint64_t MAX_KERNEL_COUNT = std::uint64_t(1) << 63;
constexpr char TIME_FUNC_TOO_LARGE[] = "time_func: n too large\n";

void print_result(const char *label, double ns);

// A row of the operation list (operations.h), as OPS holds it.
struct Op {
    const char *label;
    KernelFn kernel;
    const char *name;  // the kernel's name, "op_int_add"
};
extern const Op OPS[];
extern const int N_OPS;

// The profiler's run: the banner, in opcost2 the calibration on nop, then one
// time_func per row of ops, in order. Returns the exit status, 0. main passes
// op_nop and OPS; tests pass fake kernels.
int run_profiler(KernelFn nop, const Op *ops, int n_ops);

// The kernels. noinline: each stays a function of its own, with the one
// timed loop that the machine-code check reads; link-time optimisation may
// not copy it into a caller (clang otherwise inlines op_nop into main).
[[gnu::noinline]] Kernel op_nop;  // the empty loop, opcost2's calibration
#define OPCOST_DECLARE(label, kernel, check) [[gnu::noinline]] Kernel kernel;
OPERATIONS(OPCOST_DECLARE)

// x86-64 has the float and double kernels (FP_ROW in operations.h) in two
// forms, one per instruction encoding of their loops: sse (two-operand,
// every processor) and avx (VEX three-operand). op_flt_inc, op_dbl_mul and
// the rest above run the form that cpu_has_avx() chose once at start-up
// (fp_forms.cpp). Elsewhere they are the one form there is, and these two
// namespaces are not built.
namespace sse {
FP_FORM_OPERATIONS(OPCOST_DECLARE)
}
namespace avx {
FP_FORM_OPERATIONS(OPCOST_DECLARE)
}
#undef OPCOST_DECLARE
bool cpu_has_avx();  // the processor and its operating system run AVX
// The choice itself, from CPUID leaf 1's ECX and XCR0, which read_xcr0 reads
// (XGETBV) only where ECX says the system allows it.
bool avx_usable(std::uint32_t cpuid1_ecx, std::uint64_t (*read_xcr0)());
// The kernel that runs the form the processor has, as X(label, kernel,
// check) over a table's FP_ROWs; AVX is the file's own copy of
// cpu_has_avx(), read once at start-up.
#define FP_FORM_DISPATCH(label, kernel, check)        \
    double kernel(std::uint64_t n)                    \
    {                                                 \
        return AVX ? avx::kernel(n) : sse::kernel(n); \
    }

// The bandwidth kernels (bandwidth.h): the widest loads and stores at
// consecutive offsets through a working set, and memcpy of its halves.
#include "bandwidth.h"
#include "costs.h"

#include "../common/loops.h"

#include <cstdlib>
#include <cstring>
#include <ctime>

#if defined(__linux__)
#include <sys/mman.h>
#endif
#if defined(__x86_64__) && !defined(OPCOST_PORTABLE)
#include <cpuid.h>
#endif

// What a run of op_stream_read leaves behind: the eight accumulators, then the iteration count.
// The accumulators take eight vectors of the width in use, so acc must have room for 8 * 64 = 512
// bytes in the widest form.
StreamEnd stream_end;

// Null until a stream_prepare succeeds in allocating, then the same block for every later set
// size. It points inside the malloc block, not at its start, so it must not be handed to free.
static unsigned char *memory;  // STREAM_LARGEST bytes, huge-page aligned
// stream_prepare stores only powers of two here, which is what lets the kernels use set_bytes - 1
// as the mask that wraps their offset.
static std::size_t set_bytes = STREAM_SMALLEST;
constexpr std::size_t HUGE_PAGE = std::size_t(2) << 20;

// CPUID leaf 1 ECX: bit 27 the system enabled XSAVE, bit 28 AVX; leaf 7
// EBX bit 16 AVX-512F. XCR0: bits 1 and 2 the SSE and AVX registers, 5 to
// 7 the AVX-512 mask registers and the upper halves of all 32, each saved
// by the system on a switch.
int x86_stream_width(std::uint32_t ecx1, std::uint32_t ebx7, std::uint64_t (*read_xcr0)())
{
    // This test has to come before read_xcr0 is called: xgetbv is an undefined instruction unless
    // the system has enabled XSAVE. That is why the register comes in as a function to call and
    // not as a value.
    if (!(ecx1 & (1u << 27)) || !(ecx1 & (1u << 28)))
        return 16;
    std::uint64_t xcr0 = read_xcr0();
    // Both bits are needed: with the SSE state alone saved (0x2), the upper halves of the AVX
    // registers would not survive a task switch, so the width stays at 16.
    if ((xcr0 & 0x6) != 0x6)
        return 16;
    // 0xe6 is the 0x6 above plus bits 5 to 7. A processor with AVX-512F under a system that
    // reports XCR0 = 0x7 gets 32; with XCR0 = 0xe7 it gets 64.
    if ((ebx7 & (1u << 16)) && (xcr0 & 0xe6) == 0xe6)
        return 64;
    return 32;
}

#if defined(__x86_64__) && !defined(OPCOST_PORTABLE)
// Reads XCR0, the register selected by ecx = 0, which comes back in two halves in edx:eax. It may
// run only once CPUID has shown XSAVE enabled, so x86_stream_width makes the call.
static std::uint64_t xgetbv0()
{
    std::uint32_t lo, hi;
    __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    return (std::uint64_t(hi) << 32) | lo;
}

static int machine_width()
{
    unsigned a, b, c, d, b7 = 0;
    // __get_cpuid returns 0 where the leaf does not exist. The fallback of 16 bytes needs no test,
    // as SSE2 is part of x86-64.
    if (!__get_cpuid(1, &a, &b, &c, &d))
        return 16;
    unsigned a7, c7, d7;
    // Without leaf 7 there is no AVX-512 to report, but AVX from leaf 1 can still give 32.
    if (!__get_cpuid_count(7, 0, &a7, &b7, &c7, &d7))
        b7 = 0;
    return x86_stream_width(c, b7, xgetbv0);
}
#elif defined(__aarch64__) && !defined(OPCOST_PORTABLE)
// Nothing to detect: the 128-bit q registers are what the loops below use on every AArch64
// processor.
static int machine_width()
{
    return 16;
}
#else
static int machine_width()
{
    return 8;
}
#endif

// Fixed before main, so the loops and the byte counts below agree for the whole process. On x86-64
// it is filled at run time during static initialization: an initializer in another source file
// that ran earlier would read 0.
static const int WIDTH = machine_width();

int stream_width()
{
    return WIDTH;
}

// The text has to follow machine_width: a new width there needs its own case here, or on x86-64 it
// would be reported as SSE.
const char *stream_width_name()
{
#if defined(__x86_64__) && !defined(OPCOST_PORTABLE)
    return WIDTH == 64 ? "AVX-512, 64 bytes" : WIDTH == 32 ? "AVX, 32 bytes" : "SSE, 16 bytes";
#elif defined(__aarch64__) && !defined(OPCOST_PORTABLE)
    return "Advanced SIMD, 16 bytes";
#else
    return "portable C++, 8 bytes";
#endif
}

// Bytes moved by one iteration of the read or write loop, eight vectors: 128 at width 16, 256 at
// 32, 512 at 64, and 64 in the portable form.
double stream_read_bytes()
{
    return 8.0 * WIDTH;
}

// Bytes copied by one iteration of op_stream_copy, its eight memcpy calls of half a set each: 8 *
// 32768 = 262144 for a set of 65536. Each byte counts once, though it is both loaded and stored.
double stream_copy_bytes()
{
    return 8.0 * double(set_bytes / 2);
}

unsigned char *stream_memory()
{
    return memory;
}

std::size_t stream_set()
{
    return set_bytes;
}

// Chooses the working set for the kernels that follow, and must succeed once before any of them
// runs, since they use the memory unchecked. Every set is a prefix of the one allocation, so
// changing the size later costs nothing. On false the previous set stays in force.
bool stream_prepare(std::size_t bytes)
{
    // The last test keeps powers of two only: 128 & 127 is 0, while 96 & 95 is 64. Any other size
    // would make set_bytes - 1 a mask with holes, and the offset would skip parts of the set.
    if (bytes < STREAM_SMALLEST || bytes > STREAM_LARGEST || (bytes & (bytes - 1)) != 0)
        return false;
    if (!memory) {
        // Aligned by hand to a huge page: malloc is all there is everywhere.
        void *raw = std::malloc(STREAM_LARGEST + HUGE_PAGE);
        if (!raw)
            return false;
        // Rounds up to the next 2 MiB boundary: 0x201010 + 0x1fffff = 0x40100f, and clearing the
        // low 21 bits gives 0x400000. At most HUGE_PAGE - 1 bytes are skipped, which the extra
        // HUGE_PAGE in the malloc covers.
        std::uintptr_t at = (reinterpret_cast<std::uintptr_t>(raw) + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
        memory = reinterpret_cast<unsigned char *>(at);
#if defined(__linux__) && defined(MADV_HUGEPAGE)
        // Has to come before the loop below, which is what faults the pages in. The result is
        // ignored because the kernels work on ordinary pages as well.
        madvise(memory, STREAM_LARGEST, MADV_HUGEPAGE);
#endif
        // Every page touched before any run, so that no run pays its faults.
        auto *words = reinterpret_cast<std::uint64_t *>(memory);
        // Storing, not just loading, gives each page memory of its own; a load from an untouched
        // page can be served by a shared page of zeros. Word k holds k until a write or copy run
        // overwrites it.
        for (std::size_t k = 0; k < STREAM_LARGEST / 8; k++)
            words[k] = k;
    }
    // Reached only with the memory in place, so a failed allocation leaves the old size.
    set_bytes = bytes;
    return true;
}

// The loops, laid out as their instructions run: clang-format leaves them alone.
// clang-format off
#if defined(__x86_64__) && !defined(OPCOST_PORTABLE)

// Eight vectors at offsets 0 to 7 widths from base + j, each xor'ed into
// its own accumulator; j steps by the eight and wraps. The accumulators
// start at zero and go to acc after the loop; in the AVX forms vzeroupper
// (VZ) then leaves the upper halves clean for the SSE code after it.
#define VZ "vzeroupper\n\t"
// The step is an immediate operand, so w must be a constant. The wrap relies on the set being a
// power of two no smaller than the step: at w = 16 and a set of 1024, j runs 0, 128, ... 896, and
// then 1024 & 1023 = 0. Naming xmm0 to xmm7 as clobbered covers the ymm and zmm registers too,
// which contain them. acc is written through a plain input pointer, so the "memory" clobber is
// what tells the compiler its contents changed.
#define STREAM_READ_LOOP(zero, fold, out, w, after)                            \
    asm volatile(zero(0) zero(1) zero(2) zero(3) zero(4) zero(5) zero(6) zero(7) \
                 ASM_LOOP_BEGIN                                                \
                 fold(0, 0) fold(1, 1) fold(2, 2) fold(3, 3)                   \
                 fold(4, 4) fold(5, 5) fold(6, 6) fold(7, 7)                   \
                 "add %[step], %[j]\n\t"                                       \
                 "and %[mask], %[j]\n\t"                                       \
                 ASM_LOOP_END                                                  \
                 out(0) out(1) out(2) out(3) out(4) out(5) out(6) out(7)       \
                 after                                                         \
                 : [i] "+r"(i), [j] "+r"(j)                                    \
                 : [n] "r"(n), [base] "r"(base), [mask] "r"(mask),             \
                   [acc] "r"(acc), [step] "i"(8 * (w))                         \
                 : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6",     \
                   "xmm7", "cc", "memory")
#define ZERO_X(k) "xorps %%xmm" #k ", %%xmm" #k "\n\t"
// The SSE encoding of xorps faults on a memory operand not aligned to 16 bytes, so base must be
// aligned; the VEX and EVEX folds below have no such demand.
#define FOLD_X(k, o) "xorps " #o "*16(%[base],%[j]), %%xmm" #k "\n\t"
// An unaligned store, so acc needs no particular alignment.
#define OUT_X(k) "movups %%xmm" #k ", " #k "*16(%[acc])\n\t"
// The floating-point xor on purpose: on ymm registers it needs only AVX, whereas the integer vpxor
// would need AVX2, which x86_stream_width does not test for.
#define ZERO_Y(k) "vxorps %%ymm" #k ", %%ymm" #k ", %%ymm" #k "\n\t"
#define FOLD_Y(k, o) "vxorps " #o "*32(%[base],%[j]), %%ymm" #k ", %%ymm" #k "\n\t"
#define OUT_Y(k) "vmovups %%ymm" #k ", " #k "*32(%[acc])\n\t"
// Here the integer form is the one to use: vpxorq on zmm registers is in AVX-512F, the bit that
// was tested, while vxorps on zmm needs AVX-512DQ.
#define ZERO_Z(k) "vpxorq %%zmm" #k ", %%zmm" #k ", %%zmm" #k "\n\t"
#define FOLD_Z(k, o) "vpxorq " #o "*64(%[base],%[j]), %%zmm" #k ", %%zmm" #k "\n\t"
#define OUT_Z(k) "vmovdqu64 %%zmm" #k ", " #k "*64(%[acc])\n\t"

// One register holding the pattern, stored at the eight offsets.
#define STREAM_WRITE_LOOP(fill, store, w, after)                               \
    asm volatile(fill                                                          \
                 ASM_LOOP_BEGIN                                                \
                 store(0) store(1) store(2) store(3)                           \
                 store(4) store(5) store(6) store(7)                           \
                 "add %[step], %[j]\n\t"                                       \
                 "and %[mask], %[j]\n\t"                                       \
                 ASM_LOOP_END                                                  \
                 after                                                         \
                 : [i] "+r"(i), [j] "+r"(j)                                    \
                 : [n] "r"(n), [base] "r"(base), [mask] "r"(mask),             \
                   [pattern] "r"(pattern), [step] "i"(8 * (w))                 \
                 : "xmm0", "cc", "memory")
#define FILL_X "movups (%[pattern]), %%xmm0\n\t"
// An aligned store, as in the two wider forms, and it faults on a misaligned address. The
// addresses hold because memory is aligned to a huge page, j moves in steps of eight widths, and
// each offset is a multiple of one width.
#define STORE_X(o) "movaps %%xmm0, " #o "*16(%[base],%[j])\n\t"
#define FILL_Y "vmovups (%[pattern]), %%ymm0\n\t"
#define STORE_Y(o) "vmovaps %%ymm0, " #o "*32(%[base],%[j])\n\t"
#define FILL_Z "vmovdqu64 (%[pattern]), %%zmm0\n\t"
#define STORE_Z(o) "vmovdqa64 %%zmm0, " #o "*64(%[base],%[j])\n\t"

// WIDTH is tested once, outside the loop, so the choice costs nothing per iteration. The count
// comes back through i, and acc must have room for eight vectors of the width chosen.
[[gnu::always_inline]] static inline void read_loop(const unsigned char *base, std::size_t mask, std::uint64_t n,
                                                    std::uint64_t &i, unsigned char *acc)
{
    std::size_t j = 0;
    if (WIDTH == 64)
        STREAM_READ_LOOP(ZERO_Z, FOLD_Z, OUT_Z, 64, VZ);
    else if (WIDTH == 32)
        STREAM_READ_LOOP(ZERO_Y, FOLD_Y, OUT_Y, 32, VZ);
    else
        STREAM_READ_LOOP(ZERO_X, FOLD_X, OUT_X, 16, "");
}

// The counterpart of read_loop for stores. pattern must be readable for a full vector, up to 64
// bytes, though it is loaded only once, before the loop.
[[gnu::always_inline]] static inline void write_loop(unsigned char *base, std::size_t mask, std::uint64_t n,
                                                     std::uint64_t &i, const unsigned char *pattern)
{
    std::size_t j = 0;
    if (WIDTH == 64)
        STREAM_WRITE_LOOP(FILL_Z, STORE_Z, 64, VZ);
    else if (WIDTH == 32)
        STREAM_WRITE_LOOP(FILL_Y, STORE_Y, 32, VZ);
    else
        STREAM_WRITE_LOOP(FILL_X, STORE_X, 16, "");
}

#elif defined(__aarch64__) && !defined(OPCOST_PORTABLE)

// The address of the eight q registers made once per iteration (AArch64
// has no address of two registers and an offset), each folded into its
// accumulator by an eor.
#define STREAM_READ_LOOP()                                                     \
    asm volatile("movi v0.16b, #0\n\t movi v1.16b, #0\n\t"                     \
                 "movi v2.16b, #0\n\t movi v3.16b, #0\n\t"                     \
                 "movi v4.16b, #0\n\t movi v5.16b, #0\n\t"                     \
                 "movi v6.16b, #0\n\t movi v7.16b, #0\n\t"                     \
                 ASM_LOOP_BEGIN                                                \
                 "add %x[p], %x[base], %x[j]\n\t"                              \
                 "ldr q16, [%x[p]]\n\t"                                        \
                 "ldr q17, [%x[p], #16]\n\t"                                   \
                 "ldr q18, [%x[p], #32]\n\t"                                   \
                 "ldr q19, [%x[p], #48]\n\t"                                   \
                 "ldr q20, [%x[p], #64]\n\t"                                   \
                 "ldr q21, [%x[p], #80]\n\t"                                   \
                 "ldr q22, [%x[p], #96]\n\t"                                   \
                 "ldr q23, [%x[p], #112]\n\t"                                  \
                 "eor v0.16b, v0.16b, v16.16b\n\t"                             \
                 "eor v1.16b, v1.16b, v17.16b\n\t"                             \
                 "eor v2.16b, v2.16b, v18.16b\n\t"                             \
                 "eor v3.16b, v3.16b, v19.16b\n\t"                             \
                 "eor v4.16b, v4.16b, v20.16b\n\t"                             \
                 "eor v5.16b, v5.16b, v21.16b\n\t"                             \
                 "eor v6.16b, v6.16b, v22.16b\n\t"                             \
                 "eor v7.16b, v7.16b, v23.16b\n\t"                             \
                 "add %x[j], %x[j], #128\n\t"                                  \
                 "and %x[j], %x[j], %x[mask]\n\t"                              \
                 ASM_LOOP_END                                                  \
                 "stp q0, q1, [%x[acc]]\n\t stp q2, q3, [%x[acc], #32]\n\t"    \
                 "stp q4, q5, [%x[acc], #64]\n\t stp q6, q7, [%x[acc], #96]\n\t" \
                 : [i] "+r"(i), [j] "+r"(j), [p] "=&r"(p)                      \
                 : [n] "r"(n), [base] "r"(base), [mask] "r"(mask), [acc] "r"(acc) \
                 : "v0", "v1", "v2", "v3", "v4", "v5", "v6", "v7", "v16", "v17", \
                   "v18", "v19", "v20", "v21", "v22", "v23", "cc", "memory")
// The step of 128 is eight q registers of 16 bytes. p is marked early-clobber because it is
// written while base, j and mask are still to be read; sharing a register with one of them would
// corrupt the address.
#define STREAM_WRITE_LOOP()                                                    \
    asm volatile("ldr q0, [%x[pattern]]\n\t"                                   \
                 ASM_LOOP_BEGIN                                                \
                 "add %x[p], %x[base], %x[j]\n\t"                              \
                 "str q0, [%x[p]]\n\t"                                         \
                 "str q0, [%x[p], #16]\n\t"                                    \
                 "str q0, [%x[p], #32]\n\t"                                    \
                 "str q0, [%x[p], #48]\n\t"                                    \
                 "str q0, [%x[p], #64]\n\t"                                    \
                 "str q0, [%x[p], #80]\n\t"                                    \
                 "str q0, [%x[p], #96]\n\t"                                    \
                 "str q0, [%x[p], #112]\n\t"                                   \
                 "add %x[j], %x[j], #128\n\t"                                  \
                 "and %x[j], %x[j], %x[mask]\n\t"                              \
                 ASM_LOOP_END                                                  \
                 : [i] "+r"(i), [j] "+r"(j), [p] "=&r"(p)                      \
                 : [n] "r"(n), [base] "r"(base), [mask] "r"(mask),             \
                   [pattern] "r"(pattern)                                      \
                 : "v0", "cc", "memory")

[[gnu::always_inline]] static inline void read_loop(const unsigned char *base, std::size_t mask, std::uint64_t n,
                                                    std::uint64_t &i, unsigned char *acc)
{
    std::size_t j = 0;
    // Scratch for the assembly, which makes the address in it anew on each iteration; it carries
    // nothing in or out.
    const unsigned char *p;
    STREAM_READ_LOOP();
}

[[gnu::always_inline]] static inline void write_loop(unsigned char *base, std::size_t mask, std::uint64_t n,
                                                     std::uint64_t &i, const unsigned char *pattern)
{
    std::size_t j = 0;
    unsigned char *p;
    STREAM_WRITE_LOOP();
}

#else

// Portable: eight words per iteration, each into its own accumulator.
[[gnu::always_inline]] static inline void read_loop(const unsigned char *base, std::size_t mask, std::uint64_t n,
                                                    std::uint64_t &i, unsigned char *acc)
{
    std::uint64_t a[8] = {};
    std::size_t j = 0;
    // Runs exactly n times; with n = 0 the accumulators go out as zeros.
    for (i = 0; i != n; i++) {
        const std::uint64_t *w = reinterpret_cast<const std::uint64_t *>(base + fresh(j));
        a[0] ^= w[0]; a[1] ^= w[1]; a[2] ^= w[2]; a[3] ^= w[3];
        a[4] ^= w[4]; a[5] ^= w[5]; a[6] ^= w[6]; a[7] ^= w[7];
        // Makes the accumulators count as used on every iteration, so the compiler cannot fold
        // several iterations into one or drop the loads.
        keep(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]);
        // 64 bytes are the eight words just read. In a set of 4096 the last offset is 4032, and
        // (4032 + 64) & 4095 brings it back to 0.
        j = (j + 64) & mask;
        keep(i);
    }
    std::memcpy(acc, a, sizeof a);
}

[[gnu::always_inline]] static inline void write_loop(unsigned char *base, std::size_t mask, std::uint64_t n,
                                                     std::uint64_t &i, const unsigned char *pattern)
{
    std::uint64_t v;
    // Only the first eight bytes of the pattern are used in this form, which is enough because its
    // words are all equal.
    std::memcpy(&v, pattern, sizeof v);
    std::size_t j = 0;
    for (i = 0; i != n; i++) {
        std::uint64_t *w = reinterpret_cast<std::uint64_t *>(base + fresh(j));
        w[0] = v; w[1] = v; w[2] = v; w[3] = v;
        w[4] = v; w[5] = v; w[6] = v; w[7] = v;
        j = (j + 64) & mask;
        keep(i);
    }
}

#endif
// clang-format on

alignas(64) static const std::uint64_t PATTERN[8] = {STREAM_PATTERN, STREAM_PATTERN, STREAM_PATTERN, STREAM_PATTERN,
                                                     STREAM_PATTERN, STREAM_PATTERN, STREAM_PATTERN, STREAM_PATTERN};

// The read loop without the clock or the shared end values, over any span the caller gives. bytes
// must be a power of two and at least eight widths. One full pass takes bytes / (8 * WIDTH)
// iterations, 16 for 4096 bytes at width 32; a second pass xors the same data in again and brings
// the accumulators back to zero.
void stream_read_span(const unsigned char *base, std::size_t bytes, std::uint64_t n, unsigned char *acc)
{
    std::uint64_t i = 0;
    read_loop(base, bytes - 1, n, i, acc);
}

double op_stream_read(std::uint64_t n)
{
    // Base and mask are taken into locals before the first clock reading, so the loop does not go
    // back to the statics.
    const unsigned char *base = memory;
    const std::size_t mask = set_bytes - 1;
    std::uint64_t i = 0;
    double t0 = clock();
    // The accumulators are stored inside the timed span, but once per run and not per iteration,
    // so their share shrinks as n grows.
    read_loop(base, mask, n, i, stream_end.acc);
    double seconds = (clock() - t0) / CLOCKS_PER_SEC;
    stream_end.i = i;
    cost_end.i = i;
    return seconds;
}

// Times the stores alone and leaves the pattern behind: once n reaches set_bytes / (8 * WIDTH) the
// whole set holds it, and a later read run xors the pattern in place of the word indices stored by
// stream_prepare.
double op_stream_write(std::uint64_t n)
{
    unsigned char *base = memory;
    const std::size_t mask = set_bytes - 1;
    const unsigned char *pattern = reinterpret_cast<const unsigned char *>(PATTERN);
    std::uint64_t i = 0;
    double t0 = clock();
    write_loop(base, mask, n, i, pattern);
    double seconds = (clock() - t0) / CLOCKS_PER_SEC;
    cost_end.i = i;
    return seconds;
}

// Eight calls per iteration, as every call loop of the check has; the
// pointers and the length through keep(), so that no call is found the
// same as the one before it and dropped.
double op_stream_copy(std::uint64_t n)
{
    // The upper half is the destination and the lower half the source, so the two never overlap,
    // as memcpy requires. Only the lower half keeps its contents.
    unsigned char *to = memory + set_bytes / 2;
    const unsigned char *from = memory;
    std::size_t half = set_bytes / 2;
    double t0 = clock();
    std::uint64_t i;
    for (i = 0; i != n; i++) {
        std::memcpy(to, from, half);
        keep(to, from, half);
        std::memcpy(to, from, half);
        keep(to, from, half);
        std::memcpy(to, from, half);
        keep(to, from, half);
        std::memcpy(to, from, half);
        keep(to, from, half);
        std::memcpy(to, from, half);
        keep(to, from, half);
        std::memcpy(to, from, half);
        keep(to, from, half);
        std::memcpy(to, from, half);
        keep(to, from, half);
        std::memcpy(to, from, half);
        keep(to, from, half);
        keep(i);
    }
    double seconds = (clock() - t0) / CLOCKS_PER_SEC;
    cost_end.i = i;
    cost_end.p = to;
    return seconds;
}

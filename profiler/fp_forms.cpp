// The loop form of the float and double kernels, where a processor has more
// than one: chosen once at start-up from what the processor reports, not
// from the build's -march, so one program runs the best form on every
// processor of its architecture.
//
// x86-64: the VEX three-operand form where the processor has AVX and the
// operating system saves its registers, the SSE form on every other.
#include "opcost.h"

#include "../common/loops.h"

#ifdef ARCH_FP_FORMS

#include <cpuid.h>

// CPUID leaf 1, ECX: bit 28 the processor has AVX, bit 27 the operating
// system has enabled XSAVE, so that XGETBV may be run. XCR0 bits 1 and 2:
// the system saves the SSE and the AVX (upper YMM) registers on a switch.
// Without bit 27 XGETBV is an invalid instruction, so XCR0 is read only
// after it.
constexpr std::uint32_t CPUID1_ECX_OSXSAVE = 1u << 27;
constexpr std::uint32_t CPUID1_ECX_AVX = 1u << 28;
constexpr std::uint64_t XCR0_SSE_AVX = 0x6;

bool avx_usable(std::uint32_t cpuid1_ecx, std::uint64_t (*read_xcr0)())
{
    if (!(cpuid1_ecx & CPUID1_ECX_AVX) || !(cpuid1_ecx & CPUID1_ECX_OSXSAVE))
        return false;
    return (read_xcr0() & XCR0_SSE_AVX) == XCR0_SSE_AVX;
}

static std::uint64_t xgetbv0()
{
    std::uint32_t lo, hi;
    __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    return (std::uint64_t(hi) << 32) | lo;
}

bool cpu_has_avx()
{
    unsigned eax, ebx, ecx, edx;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx))
        return false;
    return avx_usable(ecx, xgetbv0);
}

static const bool AVX = cpu_has_avx();

// One dispatcher per kernel with forms (FP_ROW in operations.h).
FP_FORM_OPERATIONS(FP_FORM_DISPATCH)

#endif

// A yardstick for opbench's latency and throughput columns, written apart
// from the project (no header of it, not part of its build): for each
// operation one dependent chain and a loop of independent operations, in
// inline assembly, timed with clock_gettime, in ns and in cycles of the
// core clock measured here the same way as the figures (a chain of
// dependent adds, one cycle each, read again before each row). Each figure
// is the best of 25 runs of about 20 ms.
//
// Build and run (x86-64 with AVX only):
//   g++ -O2 -std=c++17 -o yardstick yardstick.cpp && taskset -c 12 ./yardstick
#include <cstdint>
#include <cstdio>
#include <ctime>

static double now()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

typedef void Loop(std::uint64_t n);

// ns per operation of loop(n), ops per iteration: the best of 25 runs of
// about 20 ms each, short enough that on a shared machine some of them run
// without losing the core.
static double ns_per_op(Loop *loop, int ops)
{
    std::uint64_t n = 1000;
    for (;;) {
        double t0 = now();
        loop(n);
        if (now() - t0 > 0.005)
            break;
        n *= 2;
    }
    n *= 4;
    double best = 1e30;
    for (int r = 0; r < 25; r++) {
        double t0 = now();
        loop(n);
        double t = (now() - t0) / (double(n) * ops) * 1e9;
        if (t < best)
            best = t;
    }
    return best;
}

#define R4(x) x x x x
#define R8(x) R4(x) R4(x)
#define R16(x) R8(x) R8(x)

// The clock: 32 dependent adds per iteration.
static void adds(std::uint64_t n)
{
    unsigned x = 0;
    asm volatile("1:\n\t" R16("add $1, %[x]\n\t") R16("add $1, %[x]\n\t") "dec %[n]\n\t jnz 1b"
                 : [x] "+r"(x), [n] "+r"(n));
}

// ---- latency: one chain of 16 (or 8 pairs) per iteration ----
static void lat_lea(std::uint64_t n)
{
    asm volatile("mov $1, %%eax\n1:\n\t" R16("lea (%%rax,%%rax), %%eax\n\t") "dec %[n]\n\t jnz 1b"
                 : [n] "+r"(n) : : "rax");
}
static void lat_imul(std::uint64_t n)
{
    asm volatile("mov $19, %%eax\n1:\n\t" R16("imul %%eax, %%eax\n\t") "dec %[n]\n\t jnz 1b"
                 : [n] "+r"(n) : : "rax");
}
// x = x + 1 in float and double; x = x * k, x = x * (1/k) alternating.
static float f_one = 1.0f, f_e = 2.718281828f, f_k = 1.5f, f_kinv = 1.0f / 1.5f;
static double d_one = 1.0, d_e = 2.718281828459045, d_k = 1.5, d_kinv = 1.0 / 1.5;
// one chain of 16: x = x + 1, or x = x * k; x = x * (1/k) eight times
#define LAT_ADD(name, load, add, X, ONE)                                                                 \
    static void name(std::uint64_t n)                                                                 \
    {                                                                                                 \
        asm volatile(load " %[x], %%xmm0\n\t" load " %[one], %%xmm1\n1:\n\t"                             \
                     R16(add " %%xmm1, %%xmm0, %%xmm0\n\t") "dec %[n]\n\t jnz 1b"                     \
                     : [n] "+r"(n) : [x] "m"(X), [one] "m"(ONE) : "xmm0", "xmm1");                    \
    }
#define LAT_MUL(name, load, mul, X, K, KINV)                                                             \
    static void name(std::uint64_t n)                                                                 \
    {                                                                                                 \
        asm volatile(load " %[x], %%xmm0\n\t" load " %[k], %%xmm1\n\t" load " %[ki], %%xmm2\n1:\n\t"     \
                     R8(mul " %%xmm1, %%xmm0, %%xmm0\n\t" mul " %%xmm2, %%xmm0, %%xmm0\n\t")             \
                     "dec %[n]\n\t jnz 1b"                                                            \
                     : [n] "+r"(n) : [x] "m"(X), [k] "m"(K), [ki] "m"(KINV) : "xmm0", "xmm1", "xmm2");  \
    }
LAT_ADD(lat_addss, "vmovss", "vaddss", f_e, f_one)
LAT_ADD(lat_addsd, "vmovsd", "vaddsd", d_e, d_one)
LAT_MUL(lat_mulss, "vmovss", "vmulss", f_e, f_k, f_kinv)
LAT_MUL(lat_mulsd, "vmovsd", "vmulsd", d_e, d_k, d_kinv)
// e / pi, then e / (e / pi) = pi: a = k / b; b = k / a.
static float f_pi = 3.14159265f;
static double d_pi = 3.141592653589793;
#define LAT_DIV(name, load, div, E, PI)                                                                  \
    static void name(std::uint64_t n)                                                                 \
    {                                                                                                 \
        asm volatile(load " %[e], %%xmm2\n\t" load " %[pi], %%xmm1\n1:\n\t"                              \
                     R8(div " %%xmm1, %%xmm2, %%xmm0\n\t" div " %%xmm0, %%xmm2, %%xmm1\n\t")             \
                     "dec %[n]\n\t jnz 1b"                                                            \
                     : [n] "+r"(n) : [e] "m"(E), [pi] "m"(PI) : "xmm0", "xmm1", "xmm2");              \
    }
LAT_DIV(lat_divss, "vmovss", "vdivss", f_e, f_pi)
LAT_DIV(lat_divsd, "vmovsd", "vdivsd", d_e, d_pi)
// sqrt from 10 pi: the chain's values reach 1 within 60 square roots and
// stay there; the second chain squares each root back (x = sqrt(x) * sqrt(x)
// stays about 10 pi), a multiply's latency more, which main subtracts.
static double d_root = 31.41592653589793;
static void lat_sqrtsd(std::uint64_t n)
{
    asm volatile("vmovsd %[x], %%xmm0\n1:\n\t" R16("vsqrtsd %%xmm0, %%xmm0, %%xmm0\n\t") "dec %[n]\n\t jnz 1b"
                 : [n] "+r"(n) : [x] "m"(d_root) : "xmm0");
}
static void lat_sqrtsd_squared(std::uint64_t n)
{
    asm volatile("vmovsd %[x], %%xmm0\n1:\n\t" R8("vsqrtsd %%xmm0, %%xmm0, %%xmm0\n\t vmulsd %%xmm0, %%xmm0, %%xmm0\n\t")
                 "dec %[n]\n\t jnz 1b"
                 : [n] "+r"(n) : [x] "m"(d_root) : "xmm0");
}
// One chain through the divisor, eight pairs: a = k / b into esi (rsi),
// then b = k / a (or j / a) back into ecx (rcx).
#define LAT_IDIV(name, set, first, second)                                                               \
    static void name(std::uint64_t n)                                                                 \
    {                                                                                                 \
        asm volatile(set "\n1:\n\t" R8(first second) "dec %[n]\n\t jnz 1b"                              \
                     : [n] "+r"(n) : : "rax", "rcx", "rdx", "rsi", "r8", "r9");                       \
    }
// 32-bit: b = 46341, a = (2^31 - 1) / b = 46340 and back; the remainder
// chain a = k % b (k = 2147435599) = 40000, b = j / a (j = 1853640001).
LAT_IDIV(lat_idiv32, "mov $2147483647, %%r8d\n\t mov $46341, %%ecx",
         "mov %%r8d, %%eax\n\t cltd\n\t idivl %%ecx\n\t mov %%eax, %%esi\n\t",
         "mov %%r8d, %%eax\n\t cltd\n\t idivl %%esi\n\t mov %%eax, %%ecx\n\t")
LAT_IDIV(lat_irem32, "mov $2147435599, %%r8d\n\t mov $1853640001, %%r9d\n\t mov $46341, %%ecx",
         "mov %%r8d, %%eax\n\t cltd\n\t idivl %%ecx\n\t mov %%edx, %%esi\n\t",
         "mov %%r9d, %%eax\n\t cltd\n\t idivl %%esi\n\t mov %%eax, %%ecx\n\t")
// 64-bit: b = 3037000500, a = (2^63 - 1) / b = 3037000499 and back; the
// remainder chain with k = 3037000498 * 3037000500 + 3e9, j = 3e9 * b + 1.
LAT_IDIV(lat_idiv64, "movabs $9223372036854775807, %%r8\n\t movabs $3037000500, %%rcx",
         "mov %%r8, %%rax\n\t cqto\n\t idivq %%rcx\n\t mov %%rax, %%rsi\n\t",
         "mov %%r8, %%rax\n\t cqto\n\t idivq %%rsi\n\t mov %%rax, %%rcx\n\t")
LAT_IDIV(lat_irem64, "movabs $9223372033926249000, %%r8\n\t movabs $9111001500000000001, %%r9\n\t movabs $3037000500, %%rcx",
         "mov %%r8, %%rax\n\t cqto\n\t idivq %%rcx\n\t mov %%rdx, %%rsi\n\t",
         "mov %%r9, %%rax\n\t cqto\n\t idivq %%rsi\n\t mov %%rax, %%rcx\n\t")

// ---- throughput: 24 independent operations per iteration, on constants ----
#define LEA12 "lea (%%r10,%%r10), %%eax\n\t lea (%%r10,%%r10), %%ebx\n\t lea (%%r10,%%r10), %%ecx\n\t" \
              "lea (%%r10,%%r10), %%edx\n\t lea (%%r10,%%r10), %%esi\n\t lea (%%r10,%%r10), %%edi\n\t" \
              "lea (%%r10,%%r10), %%r8d\n\t lea (%%r10,%%r10), %%r9d\n\t lea (%%r10,%%r10), %%r11d\n\t" \
              "lea (%%r10,%%r10), %%r12d\n\t lea (%%r10,%%r10), %%r13d\n\t lea (%%r10,%%r10), %%r14d\n\t"
static void tput_lea(std::uint64_t n)
{
    asm volatile("mov $19, %%r10d\n1:\n\t" LEA12 LEA12 "dec %[n]\n\t jnz 1b"
                 : [n] "+r"(n) : : "rax", "rbx", "rcx", "rdx", "rsi", "rdi", "r8", "r9", "r10", "r11", "r12",
                   "r13", "r14");
}
// The same with opbench's counter: i = i + 1, compared with n, where the
// loops above count down with one dec and jnz.
static void tput_lea_counted(std::uint64_t n)
{
    std::uint64_t i = 0;
    asm volatile("mov $19, %%r10d\n1:\n\t" LEA12 LEA12 "add $1, %[i]\n\t cmp %[n], %[i]\n\t jne 1b"
                 : [i] "+r"(i) : [n] "r"(n) : "rax", "rbx", "rcx", "rdx", "rsi", "rdi", "r8", "r9", "r10", "r11",
                   "r12", "r13", "r14");
}
#define IMUL1(r) "mov %%r10d, " r "\n\t imul %%r10d, " r "\n\t"
#define IMUL12 IMUL1("%%eax") IMUL1("%%ebx") IMUL1("%%ecx") IMUL1("%%edx") IMUL1("%%esi") IMUL1("%%edi") \
               IMUL1("%%r8d") IMUL1("%%r9d") IMUL1("%%r11d") IMUL1("%%r12d") IMUL1("%%r13d") IMUL1("%%r14d")
static void tput_imul(std::uint64_t n)
{
    asm volatile("mov $19, %%r10d\n1:\n\t" IMUL12 IMUL12 "dec %[n]\n\t jnz 1b"
                 : [n] "+r"(n) : : "rax", "rbx", "rcx", "rdx", "rsi", "rdi", "r8", "r9", "r10", "r11", "r12",
                   "r13", "r14");
}
// x_k = e op pi into xmm0..xmm11, e in xmm14, pi in xmm15
#define FP12(op) op " %%xmm15, %%xmm14, %%xmm0\n\t" op " %%xmm15, %%xmm14, %%xmm1\n\t" \
    op " %%xmm15, %%xmm14, %%xmm2\n\t" op " %%xmm15, %%xmm14, %%xmm3\n\t" op " %%xmm15, %%xmm14, %%xmm4\n\t" \
    op " %%xmm15, %%xmm14, %%xmm5\n\t" op " %%xmm15, %%xmm14, %%xmm6\n\t" op " %%xmm15, %%xmm14, %%xmm7\n\t" \
    op " %%xmm15, %%xmm14, %%xmm8\n\t" op " %%xmm15, %%xmm14, %%xmm9\n\t" op " %%xmm15, %%xmm14, %%xmm10\n\t" \
    op " %%xmm15, %%xmm14, %%xmm11\n\t"
#define FP_CLOBBERS "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10", \
    "xmm11", "xmm14", "xmm15"
#define FP_TPUT(name, op, load, E, PI)                                                                 \
    static void name(std::uint64_t n)                                                                 \
    {                                                                                                 \
        asm volatile(load " %[e], %%xmm14\n\t" load " %[p], %%xmm15\n1:\n\t" FP12(op) FP12(op)        \
                     "dec %[n]\n\t jnz 1b"                                                            \
                     : [n] "+r"(n) : [e] "m"(E), [p] "m"(PI) : FP_CLOBBERS);                          \
    }
FP_TPUT(tput_addss, "vaddss", "vmovss", f_e, f_pi)
FP_TPUT(tput_mulss, "vmulss", "vmovss", f_e, f_pi)
FP_TPUT(tput_divss, "vdivss", "vmovss", f_e, f_pi)
FP_TPUT(tput_addsd, "vaddsd", "vmovsd", d_e, d_pi)
FP_TPUT(tput_mulsd, "vmulsd", "vmovsd", d_e, d_pi)
FP_TPUT(tput_divsd, "vdivsd", "vmovsd", d_e, d_pi)
FP_TPUT(tput_sqrtsd, "vsqrtsd", "vmovsd", d_root, d_root)
// the divisions: the dividend into eax (rax), its sign into edx (rdx), the
// quotient or the remainder out into one of six registers.
#define DIV_ONE(in, sign, div, out, to) in "\n\t" sign "\n\t" div "\n\t mov " out ", " to "\n\t"
#define TPUT_DIV_(name, set, in, sign, div, out, r1, r2, r3, r4, r5, r6)                                 \
    static void name(std::uint64_t n)                                                                 \
    {                                                                                                 \
        asm volatile(set "\n1:\n\t"                                                                   \
                     R4(DIV_ONE(in, sign, div, out, r1) DIV_ONE(in, sign, div, out, r2)                \
                        DIV_ONE(in, sign, div, out, r3) DIV_ONE(in, sign, div, out, r4)                \
                        DIV_ONE(in, sign, div, out, r5) DIV_ONE(in, sign, div, out, r6))               \
                     "dec %[n]\n\t jnz 1b"                                                            \
                     : [n] "+r"(n) : : "rax", "rbx", "rcx", "rdx", "rsi", "rdi", "r8", "r9", "r10", "r11"); \
    }
#define TPUT_DIV(...) TPUT_DIV_(__VA_ARGS__)
#define R32 "%%ebx", "%%ecx", "%%esi", "%%edi", "%%r10d", "%%r11d"
#define R64 "%%rbx", "%%rcx", "%%rsi", "%%rdi", "%%r10", "%%r11"
TPUT_DIV(tput_idiv32, "mov $2147483647, %%r8d\n\t mov $46341, %%r9d", "mov %%r8d, %%eax", "cltd", "idivl %%r9d",
         "%%eax", R32)
TPUT_DIV(tput_irem32, "mov $2147435599, %%r8d\n\t mov $46341, %%r9d", "mov %%r8d, %%eax", "cltd", "idivl %%r9d",
         "%%edx", R32)
TPUT_DIV(tput_idiv64, "movabs $9223372036854775807, %%r8\n\t movabs $3037000500, %%r9", "mov %%r8, %%rax", "cqto",
         "idivq %%r9", "%%rax", R64)
TPUT_DIV(tput_irem64, "movabs $9223372033926249000, %%r8\n\t movabs $3037000500, %%r9", "mov %%r8, %%rax", "cqto",
         "idivq %%r9", "%%rdx", R64)

// ---- the division's latency by the quotient's width ----
// One chain through the divisor, as the rows' chains go: d = (q & 0) | d
// after each division, the dividend k moved in and its sign taken off the
// chain. The and and the or are two cycles of the chain (and_or measures
// them alone, and the width rows subtract it). k and d set per width.
static std::int64_t width_k, width_d;
static void and_or(std::uint64_t n)
{
    asm volatile("mov %[d], %%rcx\n1:\n\t" R16("and $0, %%rcx\n\t or %[d], %%rcx\n\t") "dec %[n]\n\t jnz 1b"
                 : [n] "+r"(n) : [d] "r"(width_d) : "rcx");
}
// the 32-bit registers (%k) or the 64-bit ones, cltd or cqto, idivl or idivq
#define WIDTH(name, w, sign, div, ax, cx)                                                                \
    static void name(std::uint64_t n)                                                                 \
    {                                                                                                 \
        asm volatile("mov %" w "[d], " cx "\n1:\n\t"                                                   \
                     R16("mov %" w "[k], " ax "\n\t" sign "\n\t" div " " cx "\n\t mov " ax ", " cx "\n\t" \
                         "and $0, " cx "\n\t or %" w "[d], " cx "\n\t")                                  \
                     "dec %[n]\n\t jnz 1b"                                                            \
                     : [n] "+r"(n) : [k] "r"(width_k), [d] "r"(width_d) : "rax", "rcx", "rdx");       \
    }
WIDTH(width32, "k", "cltd", "idivl", "%%eax", "%%ecx")
WIDTH(width64, "", "cqto", "idivq", "%%rax", "%%rcx")
static int bits(std::int64_t v)
{
    int b = 0;
    while (v > 0) {
        b++;
        v >>= 1;
    }
    return b;
}

int main()
{
    double ghz = 1 / ns_per_op(adds, 32);
    std::printf("core clock %.3f GHz (32 dependent adds per iteration)\n\n", ghz);
    std::printf("(each row in cycles of the clock read just before it)\n%-13s %12s %15s %14s %18s\n", "operation", "latency ns", "latency cycles", "throughput ns",
                "throughput cycles");
    struct {
        const char *label;
        Loop *lat;
        int lat_ops;
        Loop *tput;
        int tput_ops;
    } rows[] = {
        {"int=int+int", lat_lea, 16, tput_lea, 24},       {"int=int*int", lat_imul, 16, tput_imul, 24},
        {"flt=flt+flt", lat_addss, 16, tput_addss, 24},   {"flt=flt*flt", lat_mulss, 16, tput_mulss, 24},
        {"dbl=dbl+dbl", lat_addsd, 16, tput_addsd, 24},   {"dbl=dbl*dbl", lat_mulsd, 16, tput_mulsd, 24},
        {"int=int/int", lat_idiv32, 16, tput_idiv32, 24}, {"int=int%int", lat_irem32, 16, tput_irem32, 24},
        {"i64=i64/i64", lat_idiv64, 16, tput_idiv64, 24}, {"i64=i64%i64", lat_irem64, 16, tput_irem64, 24},
        {"flt=flt/flt", lat_divss, 16, tput_divss, 24},   {"dbl=dbl/dbl", lat_divsd, 16, tput_divsd, 24},
        {"dbl=sqrt(dbl)", lat_sqrtsd, 16, tput_sqrtsd, 24},
    };
    for (const auto &r : rows) {
        ghz = 1 / ns_per_op(adds, 32);
        double lat = ns_per_op(r.lat, r.lat_ops), tput = ns_per_op(r.tput, r.tput_ops);
        std::printf("%-13s %12.4f %15.2f %14.4f %18.3f\n", r.label, lat, lat * ghz, tput, tput * ghz);
    }
    double counted = ns_per_op(tput_lea_counted, 24);
    std::printf("int=int+int throughput with opbench's counter (add, cmp, jne): %.4f ns, %.3f cycles\n", counted,
                counted * ghz);
    double squared = ns_per_op(lat_sqrtsd_squared, 8) * ghz, mul = ns_per_op(lat_mulsd, 16) * ghz;
    std::printf("sqrt at 10 pi, one chain of sqrt and a multiply squaring it back: %.2f cycles, less a multiply's "
                "%.2f: %.2f cycles\n", squared, mul, squared - mul);
    std::printf("\nclock after %.3f GHz\n", 1 / ns_per_op(adds, 32));

    // idiv's latency by the quotient's width: dividend and divisor for each
    // quotient width, the divisor about half the dividend's bits or what the
    // width leaves.
    std::printf("\nidiv latency by quotient width, one chain through the divisor (its and and or subtracted)\n");
    std::printf("%-6s %-22s %-22s %8s %14s\n", "type", "dividend", "divisor", "quotient", "latency cycles");
    struct {
        bool wide;
        std::int64_t k, d;
    } widths[] = {
        {false, 2147483647, 2147483647},  // quotient 1: 1 bit
        {false, 2147483647, 1073741824},  // 1 bit, a 31-bit divisor
        {false, 2147483647, 715827883},   // 2 bits
        {false, 2147483647, 8388608},     // 8 bits
        {false, 2147483647, 46341},       // 16 bits, the row's
        {false, 2147483647, 256},         // 24 bits
        {false, 2147483647, 3},           // 30 bits
        {false, 2147483647, 1},           // 31 bits
        {true, 9223372036854775807, 9223372036854775807},  // 1 bit
        {true, 9223372036854775807, 2147483648LL},         // 32 bits
        {true, 9223372036854775807, 3037000500LL},         // 32 bits, the row's
        {true, 9223372036854775807, 65536},                // 48 bits
        {true, 9223372036854775807, 2},                    // 62 bits
        {true, 9223372036854775807, 1},                    // 63 bits
    };
    width_d = 46341;
    double overhead = ns_per_op(and_or, 16) * ghz;
    std::printf("(and + or: %.2f cycles)\n", overhead);
    for (const auto &w : widths) {
        ghz = 1 / ns_per_op(adds, 32);
        width_k = w.k;
        width_d = w.d;
        double c = ns_per_op(w.wide ? width64 : width32, 16) * ghz - overhead;
        std::printf("%-6s %-22lld %-22lld %8d %14.2f\n", w.wide ? "i64" : "int", (long long)w.k, (long long)w.d,
                    bits(w.k / w.d), c);
    }
    std::printf("\nclock after %.3f GHz\n", 1 / ns_per_op(adds, 32));
    return 0;
}

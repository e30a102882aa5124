// opbench's costs beyond the operation list: the division kernels' end
// values, the branch sequences, the chase's cycle, and the caches and huge
// pages read from fixture files.
#include "../bench/costs.h"
#include "../bench/rows.h"
#include "../bench/shapes.h"
#include "../common/loops.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

// Every division kernel ends, after any n >= 1, with a, c, e, g at the
// first statement's result and b, d, f, h back at their start, bit for bit:
// the values never drift. The float and double ones run in every form the
// processor has.
TEST(Division, EndValuesStayPut)
{
    const float fk = std::exp(1.0), fb = 4.0 * std::atan(1.0);
    const double dk = std::exp(1.0), db = 4.0 * std::atan(1.0);
    struct Case {
        const char *name;
        KernelFn kernel;
        double first, second;
    };
    std::vector<Case> cases = {
        {"op_int_div", op_int_div, INT_QUOTIENT, INT_DIVISOR},
        {"op_int_rem", op_int_rem, INT_REMAINDER, INT_DIVISOR},
        {"op_i64_div", op_i64_div, double(I64_QUOTIENT), double(I64_DIVISOR)},
        {"op_i64_rem", op_i64_rem, double(I64_REMAINDER), double(I64_DIVISOR)},
        {"op_flt_div", op_flt_div, fk / fb, fb},
        {"op_dbl_div", op_dbl_div, dk / db, db},
    };
#ifdef ARCH_FP_FORMS
    cases.push_back({"sse::op_flt_div", sse::op_flt_div, fk / fb, fb});
    cases.push_back({"sse::op_dbl_div", sse::op_dbl_div, dk / db, db});
    if (cpu_has_avx()) {
        cases.push_back({"avx::op_flt_div", avx::op_flt_div, fk / fb, fb});
        cases.push_back({"avx::op_dbl_div", avx::op_dbl_div, dk / db, db});
    }
#endif
    // Every division row of the table has its case here.
#define CHECK_INSN(...) true
#define CHECK_BRANCH() false
#define CHECK_BRANCH_LOADED() false
#define CHECK_CHASE() false
#define CHECK_PINGPONG() false
#define CHECK_ATOMIC() false
#define CHECK_CALL(functions) false
#define CHECK_TOUCH() false
#define CHECK_READS() false
#define CHECK_WRITES() false
#define CHECK_CALLS(...) false
#define COST_DIVISION(label, kernel, block, unit, rows, check) {#kernel, check},
    const std::pair<const char *, bool> rows[] = {COSTS(COST_DIVISION)};
#undef COST_DIVISION
#undef CHECK_INSN
#undef CHECK_BRANCH
#undef CHECK_BRANCH_LOADED
#undef CHECK_CHASE
#undef CHECK_PINGPONG
#undef CHECK_ATOMIC
#undef CHECK_CALL
#undef CHECK_TOUCH
#undef CHECK_READS
#undef CHECK_WRITES
#undef CHECK_CALLS
    for (const auto &row : rows) {
        bool found = false;
        for (const Case &c : cases)
            found |= std::strcmp(c.name, row.first) == 0;
        EXPECT_EQ(found, row.second) << row.first;
    }
    // The int64 values are exact in a double: below 2^53.
    static_assert(I64_DIVISOR < (1ll << 53) && I64_REMAINDER < (1ll << 53));
    for (const Case &c : cases)
        for (std::uint64_t n : {1ull, 2ull, 1000ull}) {
            cost_end = {};
            double t = c.kernel(n);
            EXPECT_GE(t, 0.0);
            EXPECT_EQ(cost_end.i, n) << c.name;
            for (int v = 0; v < 8; v++)
                EXPECT_EQ(cost_end.v[v], v % 2 == 0 ? c.first : c.second) << c.name << " n=" << n << " v" << v;
        }
}

// The operands are what the comments say: each statement's result is the
// other's operand again, in exact integer arithmetic.
TEST(Division, OperandsAreAFixedPoint)
{
    EXPECT_EQ(INT_DIVIDEND / INT_DIVISOR, INT_QUOTIENT);
    EXPECT_EQ(INT_DIVIDEND / INT_QUOTIENT, INT_DIVISOR);
    EXPECT_EQ(INT_REM_K % INT_DIVISOR, INT_REMAINDER);
    EXPECT_EQ(INT_REM_J / INT_REMAINDER, INT_DIVISOR);
    EXPECT_EQ(I64_DIVIDEND / I64_DIVISOR, I64_QUOTIENT);
    EXPECT_EQ(I64_DIVIDEND / I64_QUOTIENT, I64_DIVISOR);
    EXPECT_EQ(I64_REM_K % I64_DIVISOR, I64_REMAINDER);
    EXPECT_EQ(I64_REM_J / I64_REMAINDER, I64_DIVISOR);
    // a full-width dividend, a half-width divisor
    EXPECT_GT(INT_REM_K, 1 << 30);
    EXPECT_GT(I64_REM_K, 1ll << 62);
    EXPECT_GT(INT_REM_K / INT_DIVISOR, 1 << 15);
    EXPECT_GT(I64_REM_K / I64_DIVISOR, 1ll << 31);
}

// The latency kernels' end values: n iterations of the row's two
// statements four times over, a = first(b) and b = second(a), in the
// kernel's type; c..h keep their start.
template <class T, class F, class G>
std::vector<double> chain_end(std::uint64_t n, T start, F first, G second)
{
    T a = start, b = start;
    for (std::uint64_t r = 0; r < 4 * n; r++) {
        a = first(b);
        b = second(a);
    }
    std::vector<double> v(8, double(start));
    v[0] = double(a);
    v[1] = double(b);
    return v;
}

// An integer division chain's end values: a = k / b (or k % b), b = j / a,
// from the divisor.
template <class T, T k, T j, T divisor, bool remainder>
std::vector<double> division_end(std::uint64_t n)
{
    return chain_end(n, divisor, [](T b) { return remainder ? k % b : k / b; }, [](T a) { return j / a; });
}

// Every latency and throughput kernel ends where its statements, run in
// the test in the kernel's type, end: the latency chain's a and b after 4n
// pairs of the row's statements, c..h untouched; the throughput kernel's
// a..h all the result of one statement on its constants, whatever n. The
// float and double ones in every form the processor has.
TEST(Shapes, EndValues)
{
    const float fe = std::exp(1.0), fpi = 4.0 * std::atan(1.0), fk_add = -std::exp(1.0), fk_mul = std::exp(-1.0);
    const double de = std::exp(1.0), dpi = 4.0 * std::atan(1.0), dk_add = -std::exp(1.0), dk_mul = std::exp(-1.0);
    const std::uint32_t k = SHAPE_INT_K;
    struct Case {
        std::string name;
        KernelFn kernel;
        std::vector<double> (*end)(std::uint64_t n);
    };
    // The float and double cases, once per form.
    struct FpCase {
        const char *name;
        KernelFn kernel, sse, avx;
        std::vector<double> (*end)(std::uint64_t n);
    };
#ifdef ARCH_FP_FORMS
#define FORMS(k) k, sse::k, avx::k
#else
#define FORMS(k) k, nullptr, nullptr
#endif
    static float sfe, sfpi, sfk_add, sfk_mul;
    static double sde, sdpi, sdk_add, sdk_mul;
    static std::uint32_t sk;
    static double sdroot;
    sdroot = std::atan(1.0) * 40;
    sfe = fe, sfpi = fpi, sfk_add = fk_add, sfk_mul = fk_mul;
    sde = de, sdpi = dpi, sdk_add = dk_add, sdk_mul = dk_mul;
    sk = k;
    const FpCase fp[] = {
        {"lat_flt_add", FORMS(lat_flt_add),
         [](std::uint64_t n) { return chain_end(n, sfe, [](float b) { return b + b; }, [](float a) { return a + sfk_add; }); }},
        {"lat_flt_mul", FORMS(lat_flt_mul),
         [](std::uint64_t n) { return chain_end(n, sfe, [](float b) { return b * b; }, [](float a) { return a * sfk_mul; }); }},
        {"lat_dbl_add", FORMS(lat_dbl_add),
         [](std::uint64_t n) { return chain_end(n, sde, [](double b) { return b + b; }, [](double a) { return a + sdk_add; }); }},
        {"lat_dbl_mul", FORMS(lat_dbl_mul),
         [](std::uint64_t n) { return chain_end(n, sde, [](double b) { return b * b; }, [](double a) { return a * sdk_mul; }); }},
        {"lat_dbl_sqrt", FORMS(lat_dbl_sqrt),
         [](std::uint64_t n) {
             return chain_end(n, sdroot, [](double b) { return std::sqrt(b); }, [](double a) { return std::sqrt(a); });
         }},
        {"tput_dbl_sqrt", FORMS(tput_dbl_sqrt), [](std::uint64_t) { return std::vector<double>(8, std::sqrt(sdroot)); }},
        {"lat_flt_div", FORMS(lat_flt_div),
         [](std::uint64_t n) { return chain_end(n, sfpi, [](float b) { return sfe / b; }, [](float a) { return sfe / a; }); }},
        {"lat_dbl_div", FORMS(lat_dbl_div),
         [](std::uint64_t n) { return chain_end(n, sdpi, [](double b) { return sde / b; }, [](double a) { return sde / a; }); }},
        {"tput_flt_add", FORMS(tput_flt_add), [](std::uint64_t) { return std::vector<double>(8, float(sfe + sfpi)); }},
        {"tput_flt_mul", FORMS(tput_flt_mul), [](std::uint64_t) { return std::vector<double>(8, float(sfe * sfpi)); }},
        {"tput_dbl_add", FORMS(tput_dbl_add), [](std::uint64_t) { return std::vector<double>(8, sde + sdpi); }},
        {"tput_dbl_mul", FORMS(tput_dbl_mul), [](std::uint64_t) { return std::vector<double>(8, sde * sdpi); }},
        {"tput_flt_div", FORMS(tput_flt_div), [](std::uint64_t) { return std::vector<double>(8, float(sfe / sfpi)); }},
        {"tput_dbl_div", FORMS(tput_dbl_div), [](std::uint64_t) { return std::vector<double>(8, sde / sdpi); }},
    };
#undef FORMS
    std::vector<Case> cases = {
        {"lat_int_add", lat_int_add,
         [](std::uint64_t n) {
             return chain_end(n, std::uint32_t(1), [](std::uint32_t b) { return b + b; },
                              [](std::uint32_t a) { return a + a; });
         }},
        {"lat_int_mul", lat_int_mul,
         [](std::uint64_t n) {
             return chain_end(n, std::uint32_t(19), [](std::uint32_t b) { return b * b; },
                              [](std::uint32_t a) { return a * a; });
         }},
        {"tput_int_add", tput_int_add, [](std::uint64_t) { return std::vector<double>(8, sk + sk); }},
        {"tput_int_mul", tput_int_mul, [](std::uint64_t) { return std::vector<double>(8, sk * sk); }},
        {"lat_int_div", lat_int_div, division_end<std::int32_t, INT_DIVIDEND, INT_DIVIDEND, INT_DIVISOR, false>},
        {"lat_int_rem", lat_int_rem, division_end<std::int32_t, INT_REM_K, INT_REM_J, INT_DIVISOR, true>},
        {"lat_i64_div", lat_i64_div, division_end<std::int64_t, I64_DIVIDEND, I64_DIVIDEND, I64_DIVISOR, false>},
        {"lat_i64_rem", lat_i64_rem, division_end<std::int64_t, I64_REM_K, I64_REM_J, I64_DIVISOR, true>},
        {"tput_int_div", tput_int_div, [](std::uint64_t) { return std::vector<double>(8, INT_QUOTIENT); }},
        {"tput_int_rem", tput_int_rem, [](std::uint64_t) { return std::vector<double>(8, INT_REMAINDER); }},
        {"tput_i64_div", tput_i64_div, [](std::uint64_t) { return std::vector<double>(8, double(I64_QUOTIENT)); }},
        {"tput_i64_rem", tput_i64_rem, [](std::uint64_t) { return std::vector<double>(8, double(I64_REMAINDER)); }},
    };
    for (const FpCase &c : fp) {
        cases.push_back({c.name, c.kernel, c.end});
        if (c.sse)
            cases.push_back({std::string("sse::") + c.name, c.sse, c.end});
#ifdef ARCH_FP_FORMS
        if (cpu_has_avx())
            cases.push_back({std::string("avx::") + c.name, c.avx, c.end});
#endif
    }
    // Every kernel of the table has its case here.
#define SHAPE_NAMES(label, of, latency, throughput, check) #latency, #throughput,
    for (const char *name : {SHAPES(SHAPE_NAMES)}) {
        bool found = false;
        for (const Case &c : cases)
            found |= c.name == name;
        EXPECT_TRUE(found) << name;
    }
#undef SHAPE_NAMES
    for (const Case &c : cases)
        for (std::uint64_t n : {1ull, 2ull, 1000ull}) {
            cost_end = {};
            EXPECT_GE(c.kernel(n), 0.0);
            EXPECT_EQ(cost_end.i, n) << c.name;
            std::vector<double> want = c.end(n);
            for (int v = 0; v < 8; v++)
                EXPECT_EQ(cost_end.v[v], want[v]) << c.name << " n=" << n << " v" << v;
        }
    // The chains' values stay put as the rows' do: after one iteration
    // already at the pair the rows' kernels end at.
    EXPECT_EQ(chain_end(1, fpi, [&](float b) { return fe / b; }, [&](float a) { return fe / a; })[1], fpi);
    EXPECT_EQ(chain_end(1, INT_DIVISOR, [](std::int32_t b) { return INT_REM_K % b; },
                        [](std::int32_t a) { return INT_REM_J / a; })[0],
              INT_REMAINDER);
}

static std::uint64_t fnv1a(const unsigned char *p, std::size_t size)
{
    std::uint64_t h = 0xcbf29ce484222325u;
    for (std::size_t k = 0; k < size; k++)
        h = (h ^ p[k]) * 0x100000001b3u;
    return h;
}

static std::uint64_t set_bits(const unsigned char *p, std::size_t size)
{
    std::uint64_t bits = 0;
    for (std::size_t k = 0; k < size; k++)
        for (int b = 0; b < 8; b++)
            bits += (p[k] >> b) & 1;
    return bits;
}

// The random sequence is the same on every run, with every compiler and on
// every processor: its bytes hash to one fixed value. Half its bits are
// set, as in the pattern, so both rows do the same work.
TEST(Branch, SequenceIsFixedAndHalfSet)
{
    const unsigned char *r = branch_random();
    EXPECT_EQ(fnv1a(r, BRANCH_BYTES), 0x5f06e1ede2d1f56fu);
    const unsigned char first[] = {220, 100, 123, 48};
    EXPECT_EQ(std::memcmp(r, first, sizeof first), 0);
    unsigned char again[16];
    random_bytes(again, sizeof again);
    EXPECT_EQ(std::memcmp(again, r, sizeof again), 0);
    double share = double(set_bits(r, BRANCH_BYTES)) / (8 * BRANCH_BYTES);
    EXPECT_NEAR(share, 0.5, 0.0005);
    EXPECT_EQ(set_bits(branch_pattern(), BRANCH_BYTES), 4 * BRANCH_BYTES);
}

// The shortest p with seq[k + p] == seq[k] for every k < n - p, or n where
// there is none. Each p is dropped at its first mismatch, which for random
// bytes is the first or second byte: n tries, not n^2.
static std::size_t shortest_period(const unsigned char *seq, std::size_t n)
{
    for (std::size_t p = 1; p < n; p++) {
        std::size_t k = 0;
        while (k + p < n && seq[k] == seq[k + p])
            k++;
        if (k + p == n)
            return p;
    }
    return n;
}

// A predictor learns a sequence that repeats. The random row reads the
// bytes in order from its start and once per iteration: within a timed
// count of up to BRANCH_BYTES (32 Mi bytes here) no stretch of it comes
// again, so nothing it met before tells it the next bit. The finder itself
// is held to sequences with a period.
TEST(Branch, RandomSequenceIsNotPeriodicWithinTheTimedCount)
{
    EXPECT_EQ(shortest_period(branch_random(), BRANCH_BYTES), BRANCH_BYTES);
    const unsigned char repeats[] = {1, 2, 3, 1, 2, 3, 1, 2}, once[] = {1, 2, 3, 1, 2, 4}, same[] = {7, 7, 7};
    EXPECT_EQ(shortest_period(repeats, sizeof repeats), 3u);
    EXPECT_EQ(shortest_period(once, sizeof once), sizeof once);  // 1, 2 comes again, then not 3
    EXPECT_EQ(shortest_period(same, sizeof same), 1u);
    // A sequence that came round to its start within the count, as the
    // 64 KiB one did every 64 Ki iterations.
    std::vector<unsigned char> wrapped(3 * 4096);
    for (std::size_t k = 0; k < wrapped.size(); k++)
        wrapped[k] = branch_random()[k % 4096];
    EXPECT_EQ(shortest_period(wrapped.data(), wrapped.size()), 4096u);
}

// Every step adds 1 where its bit is set: taken counts the set bits of the
// bytes the loop read, in both forms; the sequence read again from its
// start after BRANCH_BYTES iterations.
TEST(Branch, TakenCountsTheSetBits)
{
    const unsigned char *r = branch_random();
    const std::uint64_t wrap = BRANCH_BYTES + 3;
    struct Case {
        KernelFn kernel;
        std::uint64_t n, taken;
    };
    const Case cases[] = {
        {op_branch_pattern, 0, 0},
        {op_branch_pattern, 1000, 4000},
        {op_branch_random, 1, set_bits(r, 1)},
        {op_branch_random, 1000, set_bits(r, 1000)},
        {op_branch_random, wrap, set_bits(r, BRANCH_BYTES) + set_bits(r, 3)},
        {op_branch_pattern_loaded, 0, 0},
        {op_branch_pattern_loaded, 1000, 4000},
        {op_branch_random_loaded, 1, set_bits(r, 1)},
        {op_branch_random_loaded, 1000, set_bits(r, 1000)},
        {op_branch_random_loaded, wrap, set_bits(r, BRANCH_BYTES) + set_bits(r, 3)},
    };
    for (const Case &c : cases) {
        cost_end = {};
        c.kernel(c.n);
        EXPECT_EQ(cost_end.i, c.n);
        EXPECT_EQ(cost_end.taken, c.taken) << c.n;
    }
}

// The mispredict row is the two branch rows' difference per miss. Its
// spread holds both rows' own: the run above had a random row steadier
// than the pattern, whose median minus best then made a negative spread.
TEST(Branch, MispredictIsTheDifferencePerMiss)
{
    Row pattern = {}, random = {}, miss = {};
    pattern.best_ns = 0.16, pattern.median_ns = 0.31;
    pattern.best_cycles = 0.48, pattern.median_cycles = 0.90;
    random.best_ns = 3.70, random.median_ns = 3.78;
    random.best_cycles = 11.1, random.median_cycles = 11.4;
    random.runs = RUNS;
    mispredict_row(&miss, pattern, random);
    EXPECT_STREQ(miss.label, "mispredict");
    EXPECT_DOUBLE_EQ(miss.best_ns, (3.70 - 0.16) / RANDOM_MISSES);
    EXPECT_DOUBLE_EQ(miss.median_ns, (3.78 - 0.31) / RANDOM_MISSES);
    EXPECT_DOUBLE_EQ(miss.best_cycles, (11.1 - 0.48) / RANDOM_MISSES);
    EXPECT_DOUBLE_EQ(miss.median_cycles, (11.4 - 0.90) / RANDOM_MISSES);
    double both = (3.78 - 3.70) + (0.31 - 0.16);
    EXPECT_NEAR(miss.spread, both / RANDOM_MISSES / miss.best_ns * 100, 1e-9);
    EXPECT_NE(miss.marks & MARK_SPREAD, 0u) << "a spread of " << miss.spread << "% is past the limit";
    // either row's marks are the difference's: a clock that moved, or a
    // core lost, under the pattern row moves the difference too
    for (unsigned mark : {unsigned(MARK_CLOCK), unsigned(MARK_WALL), unsigned(MARK_STEAL)}) {
        Row marked = pattern;
        marked.marks = mark;
        mispredict_row(&miss, marked, random);
        EXPECT_NE(miss.marks & mark, 0u) << "the pattern row's mark " << mark;
        marked = random;
        marked.marks = mark;
        mispredict_row(&miss, pattern, marked);
        EXPECT_NE(miss.marks & mark, 0u) << "the random row's mark " << mark;
    }
    // the clock's move named is that of the row it moved in, never none
    Row moved = random;
    moved.marks = MARK_CLOCK;
    moved.clock_from = 4.36, moved.clock_to = 4.46;
    mispredict_row(&miss, pattern, moved);
    char line[256];
    EXPECT_NE(std::string(row_line(miss, line, sizeof line)).find("clock 4.36->4.46 GHz"), std::string::npos) << line;
    Row also = pattern;
    also.marks = MARK_CLOCK;
    also.clock_from = 4.40, also.clock_to = 4.42;
    mispredict_row(&miss, also, moved);
    EXPECT_NE(std::string(row_line(miss, line, sizeof line)).find("clock 4.36->4.46 GHz"), std::string::npos) << line;
    // a pattern row no faster than the random one: nothing to trust
    Row steady = random;
    steady.median_ns = steady.best_ns;
    mispredict_row(&miss, steady, steady);
    EXPECT_LE(miss.best_ns, 0.0);
    EXPECT_NE(miss.marks & MARK_SPREAD, 0u) << "a difference of " << miss.best_ns << " ns";
}

// The chase's nodes form one cycle through every node: from the first, the
// walk meets every node exactly once and is back after as many steps.
TEST(Chase, OneCycleThroughEveryNode)
{
    for (std::size_t nodes : {1u, 2u, 3u, 64u, 4099u}) {
        std::vector<unsigned char> memory(nodes * NODE_BYTES + NODE_BYTES);
        unsigned char *base = memory.data();
        link_cycle(base, nodes);
        std::set<const unsigned char *> seen;
        const unsigned char *p = base;
        for (std::size_t step = 0; step < nodes; step++) {
            ASSERT_GE(p, base);
            ASSERT_LT(p, base + nodes * NODE_BYTES);
            ASSERT_EQ((p - base) % NODE_BYTES, 0u);
            seen.insert(p);
            p = *reinterpret_cast<unsigned char *const *>(p);
        }
        EXPECT_EQ(p, base) << nodes;
        EXPECT_EQ(seen.size(), nodes);
    }
}

// The page chase: one node in every page, each page met once before the
// walk is back at its start; and the nodes of any 1024 pages in a row fall
// in 1024 different sets of a cache indexed by the address's bits 6 to 15,
// so that one line per page does not crowd a few sets out of the cache.
TEST(Chase, OneNodePerPageSpreadOverTheSets)
{
    const std::size_t pages = 1100;
    std::vector<unsigned char> memory((pages + 1) * PAGE_BYTES);
    unsigned char *base = memory.data() + (PAGE_BYTES - reinterpret_cast<std::uintptr_t>(memory.data()) % PAGE_BYTES);
    link_pages(base, pages);
    std::set<std::size_t> seen;
    const unsigned char *p = page_node(base, 0);
    for (std::size_t step = 0; step < pages; step++) {
        std::size_t page = (p - base) / PAGE_BYTES;
        ASSERT_LT(page, pages);
        ASSERT_EQ(p, page_node(base, page));
        ASSERT_EQ((p - base) % NODE_BYTES, 0u);
        seen.insert(page);
        p = *reinterpret_cast<unsigned char *const *>(p);
    }
    EXPECT_EQ(p, page_node(base, 0));
    EXPECT_EQ(seen.size(), pages);
    for (std::size_t from : {0u, 76u}) {
        std::set<std::size_t> sets;
        for (std::size_t k = from; k < from + 1024; k++)
            sets.insert((page_node(base, k) - base) / NODE_BYTES % 1024);
        EXPECT_EQ(sets.size(), 1024u) << from;
    }
}

// The windowed chase meets every node of a window before it leaves it,
// the windows in order, and every node once: 4 windows of 128 nodes, a
// node per line and a node per two.
TEST(Chase, WindowByWindow)
{
    for (std::size_t stride : {NODE_BYTES, WINDOW_STRIDE}) {
        const std::size_t window = 128 * stride, windows = 4;
        std::vector<unsigned char> memory(windows * window);
        unsigned char *base = memory.data();
        link_windows(base, windows * window, window, stride);
        std::set<const unsigned char *> seen;
        const unsigned char *p = base;
        for (std::size_t step = 0; step < windows * 128; step++) {
            ASSERT_EQ(std::size_t(p - base) / window, step / 128) << step;
            ASSERT_EQ((p - base) % stride, 0u);
            seen.insert(p);
            p = *reinterpret_cast<unsigned char *const *>(p);
        }
        EXPECT_EQ(p, base);
        EXPECT_EQ(seen.size(), windows * 128);
    }
}

// op_chase follows the links load by load: eight per iteration, so after
// n iterations it stands where 8 n steps of the walk lead, and a working
// set of 64 nodes is back at its start after 8 iterations.
TEST(Chase, KernelWalksTheCycle)
{
    ASSERT_TRUE(chase_prepare(CHASE_SMALLEST));
    const void *start = chase_memory_base();
    for (std::uint64_t n : {0ull, 1ull, 3ull, 8ull}) {
        op_chase(n);
        const void *p = start;
        for (std::uint64_t k = 0; k < 8 * n; k++)
            p = *static_cast<void *const *>(p);
        EXPECT_EQ(cost_end.p, p) << n;
        EXPECT_EQ(cost_end.i, n);
    }
    EXPECT_EQ(cost_end.p, start);  // 64 loads, 64 nodes
}

static std::string caches_of(const Caches &c)
{
    char text[160];
    return caches_text(c, text, sizeof text);
}

// The caches as sysfs and CPUID give them, both from this processor (an
// AMD Zen 5 in a virtual machine).
TEST(Caches, FromSysfsAndCpuid)
{
    Caches c;
    ASSERT_TRUE(sysfs_caches(MC_FIXTURES "/caches", &c));
    EXPECT_EQ(caches_of(c), "L1d 48 KiB, L1i 32 KiB, L2 1 MiB, L3 32 MiB");
    EXPECT_STREQ(c.source, "sysfs");
    EXPECT_FALSE(sysfs_caches(MC_FIXTURES "/no such tree", &c));

    unsigned answers[MAX_CACHES][4] = {};
    std::FILE *f = std::fopen(MC_FIXTURES "/cpuid_8000001d_zen5.txt", "r");
    ASSERT_NE(f, nullptr);
    char line[256];
    int n = 0;
    while (std::fgets(line, sizeof line, f) && n < MAX_CACHES) {
        int sub;
        if (line[0] != '#' && std::sscanf(line, "%d %x %x %x %x", &sub, &answers[n][0], &answers[n][1],
                                          &answers[n][2], &answers[n][3]) == 5)
            n++;
    }
    std::fclose(f);
    ASSERT_EQ(n, 5);
    ASSERT_TRUE(cpuid_caches(answers, n, &c));
    EXPECT_EQ(caches_of(c), "L1d 48 KiB, L1i 32 KiB, L2 1 MiB, L3 32 MiB");
    // Leaf 4 on this processor: zeros, no cache.
    const unsigned none[1][4] = {};
    EXPECT_FALSE(cpuid_caches(none, 1, &c));
#if defined(_WIN32)
    // Windows always has an answer, and is asked first.
    read_caches(&c);
    EXPECT_STREQ(c.source, "Windows");
    EXPECT_GT(c.n, 0) << caches_of(c);
#endif
}

TEST(HugePages, ModeAndTheMappingsHugeBytes)
{
    char mode[16];
    const std::pair<const char *, const char *> modes[] = {
        {"always [madvise] never\n", "madvise"}, {"[always] madvise never", "always"},
        {"always madvise [never]", "never"},     {"", ""},
    };
    for (const auto &m : modes) {
        thp_mode(m.first, mode, sizeof mode);
        EXPECT_STREQ(mode, m.second) << m.first;
    }
    std::FILE *f = std::fopen(MC_FIXTURES "/smaps_chase.txt", "r");
    ASSERT_NE(f, nullptr);
    static char text[8192];
    text[std::fread(text, 1, sizeof text - 1, f)] = 0;
    std::fclose(f);
    EXPECT_EQ(smaps_huge_bytes(text, 0x7f3a40200000u), 260096ll * 1024);
    EXPECT_EQ(smaps_huge_bytes(text, 0x558e7e6c2000u), 0);
    EXPECT_EQ(smaps_huge_bytes(text, 0x1000u), -1);  // in no mapping
}

// A table that outgrows the record says so on standard error, naming the
// first row it leaves out, and plans nothing past the record's end.
TEST(CostTable, OutgrowingTheRecordIsSaid)
{
    static Record record;
    static Plan plan;
    static CostRows placed;
    record.n_rows = MAX_ROWS - 1;
    plan.n_jobs = 0;
    testing::internal::CaptureStderr();
    run_costs(&record, &plan, &placed);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("opbench: the record holds " + std::to_string(MAX_ROWS) + " rows, and " +
                       std::to_string(MAX_ROWS - 1) + " are made before the division block's \"int=int/int\": it "
                       "and the rows after it are left out\n"),
              std::string::npos)
        << err;
    EXPECT_EQ(plan.n_jobs, 0);
    EXPECT_EQ(record.n_rows, MAX_ROWS - 1);
    EXPECT_EQ(placed.end, MAX_ROWS - 1);
}

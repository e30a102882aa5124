// The bandwidth kernels' end values (what each read folded, what each
// write and copy left in memory), the width each processor report gives,
// and the many-thread rows' counts and parts.
#include "../bench/bandwidth.h"
#include "../bench/costs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Word k of the memory holds k, as stream_prepare leaves it: the set's
// words and a few after it, which the tests read.
void refill(std::size_t set)
{
    auto *w = reinterpret_cast<std::uint64_t *>(stream_memory());
    for (std::size_t k = 0; k < set / 8 + 512; k++)
        w[k] = k;
}

// The accumulators a read of n iterations over set bytes must leave: each
// byte of accumulator a the xor of that byte of the vector at offset a of
// every iteration's eight, the index wrapping at the set's end.
std::vector<unsigned char> folded(std::size_t set, std::uint64_t n, int width)
{
    std::vector<unsigned char> acc(8 * width, 0);
    const unsigned char *m = stream_memory();
    std::size_t j = 0;
    for (std::uint64_t i = 0; i < n; i++) {
        for (int b = 0; b < 8 * width; b++)
            acc[b] ^= m[j + b];
        j = (j + 8 * width) % set;
    }
    return acc;
}

struct StreamCase {
    std::size_t set;
    std::uint64_t n;  // iterations: one, a few, a whole pass, past the wrap
};

class StreamKernels : public testing::TestWithParam<StreamCase> {
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(stream_prepare(GetParam().set));
        refill(GetParam().set);
    }
    int width = stream_width();
    std::uint64_t pass() const { return GetParam().set / (8 * width); }
};

// n of each case, as iterations or passes of the set
std::uint64_t iterations(const StreamCase &c, std::uint64_t pass)
{
    return c.n < 1000 ? c.n : (c.n - 1000) * pass + 3;
}

TEST_P(StreamKernels, ReadFoldsEveryVectorOfTheSetIntoItsAccumulator)
{
    const std::uint64_t n = iterations(GetParam(), pass());
    op_stream_read(n);
    EXPECT_EQ(stream_end.i, n);
    std::vector<unsigned char> want = folded(GetParam().set, n, width);
    EXPECT_EQ(std::vector<unsigned char>(stream_end.acc, stream_end.acc + 8 * width), want);
}

// What each thread of the many-thread rows runs: the same loop over
// memory of its own.
TEST_P(StreamKernels, SpanFoldsAsTheKernelDoes)
{
    const std::uint64_t n = iterations(GetParam(), pass());
    alignas(64) unsigned char acc[8 * 64];
    stream_read_span(stream_memory(), GetParam().set, n, acc);
    std::vector<unsigned char> want = folded(GetParam().set, n, width);
    EXPECT_EQ(std::vector<unsigned char>(acc, acc + 8 * width), want);
}

TEST_P(StreamKernels, WriteStoresThePatternWhereItWentAndNowhereElse)
{
    const std::uint64_t n = iterations(GetParam(), pass());
    const std::size_t set = GetParam().set;
    op_stream_write(n);
    EXPECT_EQ(cost_end.i, n);
    std::uint64_t written = n >= pass() ? set : n * 8 * width;  // bytes from the set's start
    const auto *w = reinterpret_cast<const std::uint64_t *>(stream_memory());
    std::size_t wrong = 0;
    for (std::size_t k = 0; k < set / 8 + 64; k++)
        wrong += w[k] != (k * 8 < written ? STREAM_PATTERN : k);
    EXPECT_EQ(wrong, 0u) << "words of the set and after it not as the write leaves them";
}

INSTANTIATE_TEST_SUITE_P(Sets, StreamKernels,
                         testing::Values(StreamCase{STREAM_SMALLEST, 1}, StreamCase{STREAM_SMALLEST, 5},
                                         StreamCase{STREAM_SMALLEST, 1001}, StreamCase{STREAM_SMALLEST, 1002},
                                         StreamCase{STREAM_SMALLEST * 4, 1003}));

TEST(StreamCopy, FirstHalfOntoTheSecondAndNothingPast)
{
    const std::size_t set = STREAM_SMALLEST * 2;
    ASSERT_TRUE(stream_prepare(set));
    refill(set);
    op_stream_copy(1);
    const auto *w = reinterpret_cast<const std::uint64_t *>(stream_memory());
    const std::size_t half = set / 16;  // words
    std::size_t wrong = 0;
    for (std::size_t k = 0; k < half; k++)
        wrong += w[k] != k || w[half + k] != k;
    for (std::size_t k = 2 * half; k < 2 * half + 64; k++)
        wrong += w[k] != k;
    EXPECT_EQ(wrong, 0u);
    EXPECT_EQ(cost_end.i, 1u);
    EXPECT_EQ(stream_copy_bytes(), 8.0 * double(set / 2));
}

// Only the sizes the kernels' mask can wrap: powers of two between the
// smallest and the largest set.
TEST(StreamPrepare, TakesPowersOfTwoInItsRangeOnly)
{
    EXPECT_FALSE(stream_prepare(STREAM_SMALLEST / 2));
    EXPECT_FALSE(stream_prepare(STREAM_LARGEST * 2));
    EXPECT_FALSE(stream_prepare(STREAM_SMALLEST * 3));
    EXPECT_TRUE(stream_prepare(STREAM_LARGEST));
    EXPECT_EQ(stream_set(), STREAM_LARGEST);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(stream_memory()) % (std::uintptr_t(2) << 20), 0u)
        << "the memory starts on a huge page";
}

// The width from what the processor and its system report.
int xcr0_reads;
std::uint64_t xcr0_value;
std::uint64_t scripted_xcr0()
{
    xcr0_reads++;
    return xcr0_value;
}

struct WidthCase {
    const char *name;
    std::uint32_t ecx1, ebx7;
    std::uint64_t xcr0;
    int width;
    bool reads_xcr0;
};
constexpr std::uint32_t OSXSAVE = 1u << 27, AVX = 1u << 28, AVX512F = 1u << 16;
const WidthCase WIDTHS[] = {
    {"NoAvx", OSXSAVE, AVX512F, 0xe7, 16, false},
    {"AvxWithoutXsave", AVX, AVX512F, 0xe7, 16, false},
    {"AvxRegistersNotSaved", OSXSAVE | AVX, 0, 0x3, 16, true},
    {"Avx", OSXSAVE | AVX, 0, 0x7, 32, true},
    {"Avx512", OSXSAVE | AVX, AVX512F, 0xe7, 64, true},
    {"Avx512RegistersNotSaved", OSXSAVE | AVX, AVX512F, 0x67, 32, true},
};

TEST(StreamWidth, FromTheProcessorsReport)
{
    for (const WidthCase &c : WIDTHS) {
        xcr0_reads = 0;
        xcr0_value = c.xcr0;
        EXPECT_EQ(x86_stream_width(c.ecx1, c.ebx7, scripted_xcr0), c.width) << c.name;
        EXPECT_EQ(xcr0_reads > 0, c.reads_xcr0) << c.name;
    }
}

TEST(StreamWidth, NamedInTheHeader)
{
    char width[8];
    std::snprintf(width, sizeof width, "%d", stream_width());
    EXPECT_NE(std::strstr(stream_width_name(), width), nullptr) << stream_width_name();
}

// 1, 2, 4 ... and every usable processor; none on one processor.
TEST(ThreadCounts, DoublingToEveryProcessor)
{
    struct Case {
        int usable, most;
        std::vector<int> counts;
    };
    const Case cases[] = {
        {0, 10, {}},          {1, 10, {}},           {2, 10, {1, 2}},  {4, 10, {1, 2, 4}},
        {15, 10, {1, 2, 4, 8, 15}}, {16, 10, {1, 2, 4, 8, 16}}, {15, 3, {1, 2, 4}},
    };
    for (const Case &c : cases) {
        int got[16];
        int n = thread_counts(c.usable, got, c.most);
        EXPECT_EQ(std::vector<int>(got, got + n), c.counts) << c.usable << " processors, at most " << c.most;
    }
}

TEST(ThreadParts, LargestPowerOfTwoInEachShare)
{
    const std::size_t mib = std::size_t(1) << 20;
    EXPECT_EQ(thread_part(256 * mib, 1), 256 * mib);
    EXPECT_EQ(thread_part(256 * mib, 2), 128 * mib);
    EXPECT_EQ(thread_part(256 * mib, 3), 64 * mib);
    EXPECT_EQ(thread_part(256 * mib, 15), 16 * mib);
    EXPECT_EQ(thread_part(256 * mib, 16), 16 * mib);
    EXPECT_EQ(thread_part(256 * mib, 0), 256 * mib);
    // what a row says its threads read: the parts, not the set
    struct Read {
        int threads;
        const char *note;
    };
    for (const Read &r : {Read{1, "  1 x 256 MiB = 256 MiB"}, Read{3, "  3 x 64 MiB = 192 MiB"},
                          Read{13, "  13 x 16 MiB = 208 MiB"}, Read{16, "  16 x 16 MiB = 256 MiB"}}) {
        char note[64];
        EXPECT_STREQ(thread_read_note(256 * mib, r.threads, note, sizeof note), r.note);
    }
}

// The row's count from a search at an eighth of the run time: scaled to
// the whole, rounded up, never 0, never past what a kernel may run; a run
// that took no time leaves the count as it was.
TEST(StreamCount, ScaledFromTheSearchedRun)
{
    struct Case {
        std::uint64_t n;
        double seconds, target;
        std::uint64_t want;
    };
    const Case cases[] = {
        {1024, 0.00625, 0.05, 8192}, {1000, 0.007, 0.05, 7143}, {1, 0.2, 0.05, 1},
        {512, 0, 0.05, 512},         {std::uint64_t(1) << 62, 1e-9, 1.0, MAX_KERNEL_COUNT},
    };
    for (const Case &c : cases)
        EXPECT_EQ(scaled_count(c.n, c.seconds, c.target), c.want) << c.n << " in " << c.seconds << " s";
    EXPECT_GE(stream_target(), STREAM_SECONDS);
}

// What the output says where threads cannot be had: a refused pinning
// after the row, with the refusing call; no rows on one processor, or
// where the system cannot tell which it may use.
TEST(ThreadLines, RefusedPinningAndOneProcessor)
{
    char note[200];
    EXPECT_STREQ(unpinned_note("pthread_setaffinity_np(cpu 3): Invalid argument", note, sizeof note),
                 "  not pinned: pthread_setaffinity_np(cpu 3): Invalid argument");
    EXPECT_STREQ(unpinned_note("", note, sizeof note), "  not pinned: the system did not say why");
    EXPECT_STREQ(no_threads_line(1), "threads        one usable processor: no rows of many threads");
    EXPECT_STREQ(no_threads_line(0), "threads        the system does not say which processors this process may "
                                     "use: no rows of many threads");
    int counts[4];
    EXPECT_EQ(thread_counts(1, counts, 4), 0) << "one processor: no counts, so the line";
}

}  // namespace

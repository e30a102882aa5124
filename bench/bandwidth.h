// Bandwidth: how many bytes a second one core reads, writes and copies
// through a working set of each size, and how many all of them read from
// main memory together.
//
// The read and write kernels are loops of the widest loads (stores) the
// processor runs: 64 bytes (AVX-512), 32 (AVX) or 16 (SSE) on x86-64, 16
// (a q register) on AArch64, 8 in the portable form; the width is chosen
// once at start-up from what the processor and its system report, as the
// float loops' form is. Each iteration reads (writes) eight vectors at
// consecutive offsets from the index into the working set, then steps the
// index by the eight and wraps it with the set's mask, so every set is a
// power of two of bytes and the loop sweeps it again and again. A read
// folds each vector into one of eight accumulators (an xor), each the
// accumulator of one offset: eight independent chains of one-cycle xors,
// so the loads bound the loop, never a dependency. A write stores one
// register's bytes, the pattern, at each offset. The copy is the C
// library's memcpy of the set's first half onto its second, eight calls
// per iteration.
//
// Timed by clock(), the process's CPU time, as every one-thread row; the
// rows of many threads are timed by the steady clock from their release to
// the last one's return (run_pinned, threads.h), since clock() sums the CPU
// time of every thread.
#pragma once

#include <cstddef>
#include <cstdint>

struct Record;
struct Plan;
struct CostRows;

// The working sets: 16 KiB to 256 MiB, doubling. The memory is one block of
// STREAM_LARGEST bytes aligned to a huge page (2 MiB), with transparent
// huge pages asked for, so that every set starts on a page of its own size
// (a 4 KiB one below 2 MiB) and the large ones need few translations.
constexpr std::size_t STREAM_SMALLEST = std::size_t(16) << 10, STREAM_LARGEST = std::size_t(256) << 20;
// What a run of each row lasts: STREAM_SECONDS, or STREAM_TICKS ticks of
// clock() where it ticks coarsely (Windows' 15.6 ms). The search looks for
// the first count whose run lasts an eighth of it (STREAM_SEARCH), and the
// row's count is that count scaled to the whole, so that a search costs
// little and each of the five runs lasts the time asked for, not up to
// twice it as a doubling search's would. About 50 rows then take well
// under two minutes.
constexpr double STREAM_SECONDS = 0.05, STREAM_TICKS = 20, STREAM_SEARCH = 8;
// The run time asked for, and the count for it from a searched count n
// whose run lasted seconds (at least 1).
double stream_target();
std::uint64_t scaled_count(std::uint64_t n, double seconds, double target);
// The pattern the write kernel stores, in every 8 bytes.
constexpr std::uint64_t STREAM_PATTERN = 0x5a5a0f0f3c3cc3c3u;

// The vector width in bytes the kernels run at (64, 32, 16 or 8), and its
// name for the header ("AVX-512, 64 bytes").
int stream_width();
const char *stream_width_name();
// The width the processor's own report allows, x86-64: from CPUID leaf 1's
// ECX, leaf 7's EBX and XCR0 (read_xcr0 called only where ECX says the
// system allows it): 64 where AVX-512F is there and the system saves its
// registers, 32 with AVX, else 16. Tests pass their own.
int x86_stream_width(std::uint32_t cpuid1_ecx, std::uint32_t cpuid7_ebx, std::uint64_t (*read_xcr0)());

// The memory, allocated on the first call and filled (every page touched,
// word k holding k), and the set the kernels run over from then on: its
// first bytes, a power of two between the two sizes above. false where it
// cannot be allocated or bytes is no such size.
bool stream_prepare(std::size_t bytes);
unsigned char *stream_memory();
// The set's bytes, as stream_prepare set them.
std::size_t stream_set();

// What the last read left: the eight accumulators, each stream_width()
// bytes, and the counter.
struct StreamEnd {
    alignas(64) unsigned char acc[8 * 64];
    std::uint64_t i;
};
extern StreamEnd stream_end;
// The bytes each kernel's iteration moves: read and write eight vectors,
// copy eight calls of half the set.
double stream_read_bytes();
double stream_copy_bytes();

// The read loop on memory of the caller's: n iterations over bytes at base
// (a power of two, at least eight vectors), the accumulators into acc
// (8 * stream_width() bytes). What each thread of the many-thread rows runs.
void stream_read_span(const unsigned char *base, std::size_t bytes, std::uint64_t n, unsigned char *acc);

// The thread counts of the many-thread rows: 1, 2, 4, ... and the count of
// every usable processor where it is no power of two; n of them, at most
// most. usable 0 or 1 gives none (no row of many threads on one processor).
int thread_counts(int usable, int *counts, int most);
// Each of count threads' part of the largest set: the largest power of two
// no larger than its share.
std::size_t thread_part(std::size_t bytes, int count);
// What count threads read of a set of bytes, as a many-thread row's note
// says it: "  13 x 16 MiB = 208 MiB", the parts thread_part gives.
const char *thread_read_note(std::size_t bytes, int count, char *buf, std::size_t size);

// The rows (costs.cpp calls these from the table's rows column): one per
// working set of a kernel, and for the read kernel after its sets those of
// many threads at the largest; their lines in the table.
void stream_rows(const char *label, double (*kernel)(std::uint64_t), const char *name, const char *block,
                 bool threads, Record *record, Plan *plan, CostRows *placed);
void print_stream_header(const char *block, bool threads);
// A row's line: GB/s (best, median), bytes per cycle (best, median), the
// spread and its marks.
void print_stream_row(const Record &record, int at, const CostRows &placed);
// The note after a many-thread row whose threads were not all pinned:
// "  not pinned: " and the refusal's reason (the call and its error); the
// line after the table where there are no such rows, for usable processors
// (1, or 0 where the system cannot tell).
const char *unpinned_note(const char *why, char *buf, std::size_t size);
const char *no_threads_line(int usable);
// The lines after the table's last block: memory that could not be
// allocated, no rows of many threads and why.
void print_stream_notes();

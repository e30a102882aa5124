// opbench's atomic rows: the kernels' end values on one thread.
#include "../bench/atomics.h"
#include "../bench/blocks.h"
#include "../bench/costs.h"
#include "../bench/record.h"
#include "../bench/rows.h"
#include "../bench/threads.h"

#include "../common/count_search.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

// F(k) mod 2^64, F(0) = 0, F(1) = 1.
std::uint64_t fibonacci(std::uint64_t k)
{
    std::uint64_t a = 0, b = 1;
    for (std::uint64_t j = 0; j < k; j++) {
        std::uint64_t c = a + b;
        a = b;
        b = c;
    }
    return a;
}

std::uint64_t word()
{
    return std::atomic_ref<std::uint64_t>(*atomic_target()).load();
}

// Each add hands the word's old value on as the next one's operand, so from
// a word of 0 and an operand of 1 the two step as a Fibonacci pair: after
// 8n adds the word is F(8n) and the operand F(8n - 1), wrapping past 2^64
// (n = 1000 wraps), atomic or plain alike. Both the word and the operand's
// end catch a dropped, doubled or reordered add.
TEST(AtomicKernels, AddsStepAsAFibonacciPair)
{
    struct Case {
        const char *name;
        KernelFn kernel;
    };
    for (const Case &c : {Case{"op_atomic_add", op_atomic_add}, Case{"op_plain_add", op_plain_add}})
        for (std::uint64_t n : {1ull, 2ull, 1000ull}) {
            atomic_reset();
            cost_end = {};
            EXPECT_GE(c.kernel(n), 0.0) << c.name;
            EXPECT_EQ(cost_end.i, n) << c.name;
            EXPECT_EQ(cost_end.p, atomic_target()) << c.name;
            EXPECT_EQ(word(), fibonacci(8 * n)) << c.name << " n=" << n;
            EXPECT_EQ(cost_end.taken, fibonacci(8 * n - 1)) << c.name << " n=" << n;
        }
}

// Every compare-and-swap succeeds: the word steps by one per operation and
// the last expected value is the word, from wherever the word stood.
TEST(AtomicKernels, CompareAndSwapsAllSucceed)
{
    atomic_reset();
    std::uint64_t at = 0;
    for (std::uint64_t n : {1ull, 2ull, 1000ull}) {
        cost_end = {};
        op_atomic_cas(n);
        at += 8 * n;
        EXPECT_EQ(cost_end.i, n);
        EXPECT_EQ(word(), at) << "n=" << n;
        EXPECT_EQ(cost_end.taken, at) << "n=" << n;
    }
}

// A thread's kernels work on the word it was given, and on their own line
// again once it is taken back.
TEST(AtomicKernels, WorkOnTheWordGiven)
{
    alignas(ATOMIC_LINE) std::uint64_t mine[2] = {5, 7};
    atomic_reset();
    atomic_use(&mine[1]);
    op_atomic_cas(3);
    atomic_use(nullptr);
    EXPECT_EQ(mine[0], 5u);
    EXPECT_EQ(mine[1], 7u + 24u);
    EXPECT_EQ(word(), 0u);
}

// --only, first on the command line or after --json FILE: the blocks it
// names, and no others, are measured; a name that is no block's, an empty
// one, a missing list or a command that measures nothing is an error that
// lists the blocks, and nothing is measured.
std::vector<std::string> measured;  // the blocks chosen when measure ran
bool ran = false;
int measure_stub(Record *)
{
    ran = true;
    measured.clear();
    const char *names[MAX_BLOCKS];
    int n = block_names(names, MAX_BLOCKS);
    for (int k = 0; k < n; k++)
        if (block_chosen(names[k]))
            measured.push_back(std::string(names[k]).substr(0, std::string(names[k]).find(' ')));
    return 0;
}

TEST(OnlyOption, ChoosesTheBlocksNamed)
{
    const std::vector<std::string> every = {"opcost21", "matsweep", "division", "branch", "chase",  "core",
                                            "atomic",   "contended", "system",  "read",   "write", "copy"};
    struct Case {
        std::vector<const char *> args;
        int status;
        std::vector<std::string> blocks;  // chosen, where it measured
        const char *says;                 // on standard error
    };
    const Case cases[] = {
        {{}, 0, every, ""},
        {{"--only", "atomic"}, 0, {"atomic"}, ""},
        {{"--only", "contended,opcost21"}, 0, {"opcost21", "contended"}, ""},
        {{"--only", "atomic,atomic"}, 0, {"atomic"}, ""},
        {{"--only", "nosuch"}, 2, {}, "--only: no block is named \"nosuch\"; the blocks are opcost21, matsweep, division, branch, chase, core, atomic, contended, system, read, write, copy"},
        {{"--only", "Atomic"}, 2, {}, "no block is named \"Atomic\""},
        {{"--only", "opcost21 row"}, 2, {}, "no block is named \"opcost21 row\""},
        {{"--only", "atomic,"}, 2, {}, "an empty block name in \"atomic,\""},
        {{"--only", ""}, 2, {}, "an empty block name"},
        {{"--only"}, 2, {}, "--only takes the blocks"},
        {{"--only", "atomic", "--compare", "a.json", "b.json"}, 2, {}, "not with --compare"},
        {{"--chart", "c.svg", "a.json", "--only", "chase"}, 2, {}, "not with --chart"},
    };
    for (const Case &c : cases) {
        std::vector<char *> argv = {const_cast<char *>("opbench")};
        std::string line;
        for (const char *a : c.args) {
            argv.push_back(const_cast<char *>(a));
            line += std::string(" ") + a;
        }
        argv.push_back(nullptr);
        ran = false;
        testing::internal::CaptureStderr();
        int status = opbench_main(static_cast<int>(argv.size()) - 1, argv.data(), measure_stub);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(status, c.status) << line;
        EXPECT_EQ(ran, c.status == 0) << line;
        if (c.status == 0) {
            EXPECT_EQ(measured, c.blocks) << line;
        }
        EXPECT_NE(err.find(c.says), std::string::npos) << line << "\n" << err;
    }
    choose_all_blocks();
}

// The progress line: rewritten in place on a terminal, a shorter line
// blanking what the longer one before it left, and cleared at the end; on
// a file or a pipe, and on standard error when it is one, nothing at all.
TEST(ProgressLine, RewrittenOnATerminalOnly)
{
    std::FILE *f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    auto text = [&] {
        std::fflush(f);
        std::string r(static_cast<std::size_t>(std::ftell(f)), '\0');
        std::rewind(f);
        r.resize(std::fread(&r[0], 1, r.size(), f));
        std::rewind(f);
        return r;
    };
    progress_to(f, true);
    progress_search("division", 2);
    progress_pass(1, 5, "opcost21 row", 36, 80);
    progress_pass(4, 5, "atomic", 8, 80);
    progress_done();
    // each line from the start of the line, blanks over what the one
    // before had more, and the line again where it had
    const std::string lines[] = {"opbench: searching the counts, division, row 3",
                                 "opbench: pass 2 of 5, opcost21, row 37 of 80",
                                 "opbench: pass 5 of 5, atomic, row 9 of 80"};
    std::string want, before;
    for (const std::string &l : lines) {
        want += "\r" + l;
        if (before.size() > l.size())
            want += std::string(before.size() - l.size(), ' ') + "\r" + l;
        before = l;
    }
    want += "\r" + std::string(before.size(), ' ') + "\r";
    EXPECT_EQ(text(), want);

    std::FILE *g = std::tmpfile();
    ASSERT_NE(g, nullptr);
    progress_to(g, false);
    progress_pass(0, 5, "chase", 0, 3);
    progress_done();
    EXPECT_EQ(std::ftell(g), 0L);
    std::fclose(g);

    // a test's standard error is a pipe or a file, never a terminal
    testing::internal::CaptureStderr();
    progress_to_stderr();
    progress_search("branch", 0);
    progress_done();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    progress_to(nullptr, false);
    std::fclose(f);
}

// The threaded rows from a scripted system: its processors, and a run that
// does each thread's work in turn (so that what each thread touched can be
// read) and says what the script says of its pinning and its time; its
// clock, which judges each run of a search, moves 100 s at every reading,
// so that every scripted time is a possible one.
std::vector<int> script_cpus;
bool script_pins = true;
bool script_starts = true;
std::vector<const void *> touched;  // the word each thread of the last run added to
int script_usable(int *cpus, int max)
{
    int n = 0;
    for (int c : script_cpus)
        if (n < max)
            cpus[n++] = c;
    return n;
}
double script_run(int count, const int *, void (*work)(int, void *), void *arg, bool *pinned, ThreadTimes *times,
                  char *why, std::size_t why_size)
{
    if (!script_starts) {
        std::snprintf(why, why_size, "pthread_create: Resource temporarily unavailable");
        return -1;
    }
    touched.clear();
    std::uint64_t n = 0;
    for (int k = 0; k < count; k++) {
        work(k, arg);
        touched.push_back(cost_end.p);
        n = cost_end.i;
        pinned[k] = script_pins;
        times[k] = {1e-3 * double(n), 0};
    }
    if (!script_pins)
        std::snprintf(why, why_size, "sched_setaffinity: Operation not permitted");
    return 1e-3 * double(n);  // a millisecond an iteration
}
std::clock_t roomy_clock()
{
    static std::clock_t now = 0;
    return now += 100 * CLOCKS_PER_SEC;
}
const ThreadSystem SCRIPT = {script_usable, script_run, roomy_clock};

struct Planned {
    Record record;
    Plan plan;
    CostRows placed;
};
Planned *plan_script()
{
    static Planned p;
    p.record.n_rows = 0;
    p.plan.n_jobs = 0;
    p.plan.failed = false;
    p.placed.first = 0;
    set_thread_system(&SCRIPT);
    plan_threaded(&p.record, &p.plan, &p.placed, "contended", "op_contended_add", "op");
    set_thread_system(nullptr);
    EXPECT_EQ(run_clock, &std::clock);  // as it was before
    return &p;
}

TEST(ThreadedRows, OneProcessorAndThreadsThatCannotStartSkipTheBlock)
{
    script_cpus = {3};
    Planned *p = plan_script();
    EXPECT_EQ(p->record.n_rows, 0);
    EXPECT_STREQ(threaded_skipped(), "skipped: this run may use one logical processor (3), and threads on one "
                                     "processor take turns instead of contending");
    script_cpus = {0, 1};
    script_starts = false;
    p = plan_script();
    script_starts = true;
    EXPECT_EQ(p->record.n_rows, 0);
    EXPECT_STREQ(threaded_skipped(), "skipped: 2 threads could not be started");
}

TEST(ThreadedRows, WordsThreadsAndNotes)
{
    script_cpus = {0, 1, 2, 4, 6};
    script_pins = true;
    Planned *p = plan_script();
    EXPECT_STREQ(threaded_skipped(), "");
    ASSERT_EQ(p->record.n_rows, 4);
    const char *labels[] = {"add 2 threads", "add all threads", "shared line", "own lines"};
    // the word of each thread: one for all, two of one line, two lines apart
    const std::ptrdiff_t apart[] = {0, 0, 8, static_cast<std::ptrdiff_t>(ATOMIC_APART)};
    const std::size_t threads[] = {2, 5, 2, 2};
    for (int r = 0; r < 4; r++) {
        EXPECT_STREQ(p->record.rows[r].label, labels[r]);
        EXPECT_EQ(p->placed.shape[r], COST_THREADS);
        EXPECT_NE(p->plan.jobs[r].counters, nullptr) << labels[r];
        set_thread_system(&SCRIPT);
        p->plan.jobs[r].run(4);
        set_thread_system(nullptr);
        ASSERT_EQ(touched.size(), threads[r]) << labels[r];
        for (std::size_t k = 1; k < touched.size(); k++)
            EXPECT_EQ(static_cast<const char *>(touched[k]) - static_cast<const char *>(touched[k - 1]), apart[r])
                << labels[r];
    }
    char note[256];
    Row *rows = p->record.rows;
    rows[0].best_ns = 10;
    rows[1].best_ns = 50;
    rows[2].best_ns = 30;
    rows[3].best_ns = 10;
    EXPECT_STREQ(threaded_note(rows[0], p->record, note, sizeof note),
                 "  one word: 2e+08 adds/s in all, 2 threads on 0,1");
    EXPECT_STREQ(threaded_note(rows[1], p->record, note, sizeof note),
                 "  one word: 1e+08 adds/s in all, 5 threads on 0-2,4,6");
    EXPECT_STREQ(threaded_note(rows[2], p->record, note, sizeof note),
                 "  two words of one line: 3.00 times own lines, the false sharing, 2 threads on 0,1");

    // pinning refused: every row says so, with the refusal
    script_pins = false;
    p = plan_script();
    script_pins = true;
    ASSERT_EQ(p->record.n_rows, 4);
    EXPECT_STREQ(threaded_note(p->record.rows[3], p->record, note, sizeof note),
                 "  two words 128 bytes apart, 2 threads on 0,1  ! not pinned: sched_setaffinity: Operation not "
                 "permitted");
}

}  // namespace

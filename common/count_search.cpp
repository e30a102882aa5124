#include "count_search.h"

#include "output.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

// Three steps of the clock, the smallest kept: a jump of the clock inside
// one of them (a test's interposed clock, a suspended virtual machine)
// cannot make the tick look long. A clock that does not move in a million
// reads (a stopped one) gets its nominal tick.
static double measure_tick()
{
    double tick = 0;
    std::clock_t last = std::clock();
    for (int step = 0; step < 4; step++) {
        std::clock_t now = last;
        for (long reads = 0; now == last && reads < 1000000; reads++)
            now = std::clock();
        if (now == last)
            break;
        double seconds = double(now - last) / CLOCKS_PER_SEC;
        if (step > 0 && (tick == 0 || seconds < tick))  // step 0 starts mid-tick
            tick = seconds;
        last = now;
    }
    if (tick <= 0 || tick > 0.05)
        tick = 1.0 / CLOCKS_PER_SEC;
    return tick;
}

static double tick = 0;  // 0 until measured or set

double clock_tick()
{
    if (tick == 0)
        tick = measure_tick();
    return tick;
}

void set_clock_tick(double seconds)
{
    tick = seconds;
}

bool disturbed(double t, double predicted)
{
    return t > DISTURBED_FACTOR * predicted + 2 * clock_tick();
}

bool runs_agree(double a, double b)
{
    double shorter = std::min(a, b), longer = std::max(a, b);
    return longer <= shorter * (1 + CLOCK_NOISE) + 2 * clock_tick();
}

std::clock_t (*run_clock)() = std::clock;

bool valid_run(std::clock_t c0, double t, std::clock_t c1)
{
    const std::clock_t failed = static_cast<std::clock_t>(-1);
    if (c0 == failed || c1 == failed || c1 < c0)
        return false;
    // The run's own readings lie between these two, on a clock that does
    // not step back: its seconds can be no more than theirs (one step of
    // clock_t allowed for the rounding of a scripted clock). A -1 among
    // its own readings makes its seconds negative or the whole time since
    // the process started; NaN fails both tests.
    double around = static_cast<double>(c1 - c0) / CLOCKS_PER_SEC;
    return t >= 0 && t <= around + 1.0 / CLOCKS_PER_SEC;
}

double timed_run(double (*run)(std::uint64_t n), std::uint64_t n)
{
    for (int failures = 0; failures < MAX_CLOCK_FAILURES; failures++) {
        std::clock_t c0 = run_clock();
        double t = run(n);
        std::clock_t c1 = run_clock();
        if (valid_run(c0, t, c1))
            return t;
    }
    std::fprintf(stderr, "clock() gave no valid time in %d runs in a row: it returned -1 or went back\n",
                 MAX_CLOCK_FAILURES);
    std::exit(EXIT_CLOCK_FAILED);
}

// The shortest run of at agrees with another of them, or with reference.
static bool confirmed(const double *at, int count, double reference)
{
    int s = 0;
    for (int k = 1; k < count; k++)
        if (at[k] < at[s])
            s = k;
    for (int k = 0; k < count; k++)
        if (k != s && runs_agree(at[s], at[k]))
            return true;
    return reference > 0 && runs_agree(at[s], reference);
}

double confirmed_run(double (*run)(std::uint64_t n), std::uint64_t n, double *at, int *count, double reference)
{
    for (int c = 0; c < MAX_CONFIRMS && !confirmed(at, *count, reference); c++)
        at[(*count)++] = timed_run(run, n);
    return *std::min_element(at, at + *count);
}

// A doubling search's last two runs, 0 where there were none.
struct SearchRuns {
    double last, before;
};

static double predicted_run(const SearchRuns &runs)
{
    double predicted = 2 * runs.last;
    if (runs.before >= WELL_MEASURED_TICKS * clock_tick() && 4 * runs.before < predicted)
        predicted = 4 * runs.before;
    return predicted;
}

// One count of the search: run(n), and while the run reaches target but is
// disturbed, up to MAX_REDOS more runs of n; a run that would be taken for
// a figure is confirmed (confirmed_run). Returns the shortest, sets *taken
// if the search ends with it, and moves *runs on.
static double run_count(double (*run)(std::uint64_t n), std::uint64_t n, double target, SearchFor what,
                        SearchRuns *runs, bool *taken)
{
    double predicted = predicted_run(*runs);
    double at[MAX_RUNS_AT_A_COUNT];
    int count = 0;
    double t = at[count++] = timed_run(run, n);
    for (int r = 0; r < MAX_REDOS && t >= target && disturbed(t, predicted); r++) {
        at[count] = timed_run(run, n);
        t = std::min(t, at[count++]);
    }
    // Far shorter than predicted: the runs that predicted it were disturbed.
    bool too_short = t < predicted / DISTURBED_FACTOR - 2 * clock_tick();
    *taken = t >= target && !disturbed(t, predicted) && !too_short;
    if (*taken && what == A_FIGURE) {
        // Confirmed, or not taken after all: a confirmation short of the
        // target shows that the run which reached it was disturbed.
        t = confirmed_run(run, n, at, &count, 0.0);
        *taken = t >= target;
    }
    *runs = {t, runs->last};
    return t;
}

CountFound search_count(double (*run)(std::uint64_t n), double target, SearchFor what, std::uint64_t max_count,
                        const char *too_large)
{
    std::uint64_t n = 1;
    SearchRuns runs = {0.0, 0.0};
    for (;;) {
        if (n > max_count / 2) {  // the next count would pass max_count
            out("%s", too_large);
            std::exit(1);
        }
        n = n * 2;
        bool taken;
        double t = run_count(run, n, target, what, &runs, &taken);
        if (taken)
            return {n, t};
    }
}

#include "disturbed.h"

#include <algorithm>
#include <ctime>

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

double clock_tick()
{
    static const double tick = measure_tick();
    return tick;
}

bool disturbed(double t, double predicted)
{
    return t > DISTURBED_FACTOR * predicted + 2 * clock_tick();
}

static double predicted_run(const SearchRuns &runs)
{
    double predicted = 2 * runs.last;
    if (runs.before >= WELL_MEASURED_TICKS * clock_tick() && 4 * runs.before < predicted)
        predicted = 4 * runs.before;
    return predicted;
}

double search_count(double (*run)(std::uint64_t n), std::uint64_t n, double target,
                    SearchRuns *runs, bool *taken)
{
    double predicted = predicted_run(*runs);
    double t = run(n);
    for (int r = 0; r < MAX_REDOS && t >= target && disturbed(t, predicted); r++)
        t = std::min(t, run(n));
    // Far shorter than predicted: the runs that predicted it were disturbed.
    bool too_short = t < predicted / DISTURBED_FACTOR - 2 * clock_tick();
    *taken = t >= target && !disturbed(t, predicted) && !too_short;
    *runs = {t, runs->last};
    return t;
}

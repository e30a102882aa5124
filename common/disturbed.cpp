#include "disturbed.h"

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

// opbench: every profiler kernel in nanoseconds and core cycles per
// operation, and both matsweep orders per element, so the figures can be set
// against what the processor can do at best, with what they were measured
// on and how far each can be trusted (cmake --workflow --preset bench).
#include "opbench.h"

int main()
{
    static Record record;
    return run_opbench(&record);
}

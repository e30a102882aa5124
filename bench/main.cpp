// opbench: every profiler kernel in nanoseconds and core cycles per
// operation, and both matsweep orders per element, so the figures can be set
// against what the processor can do at best, with what they were measured
// on and how far each can be trusted (cmake --workflow --preset bench).
// With --json it keeps the run as a record; --compare and --chart read
// records and measure nothing (opbench --help).
#include "opbench.h"
#include "record.h"

int main(int argc, char **argv)
{
    return opbench_main(argc, argv, run_opbench);
}

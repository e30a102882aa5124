// opbench's warnings: what the machine read before and after the run says
// about its figures (the load, the clock's governor and boost, a
// hypervisor), and what disturbed the rows.
#include "context.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

// [*low, *high] widened to hold the clock reading g, if there was one.
static void widen(double g, double *low, double *high)
{
    // A low of 0 stands for no reading so far, so both ends must start at 0: readings of 3.0 and
    // then 2.9 give [3.0, 3.0] and then [2.9, 3.0].
    if (g > 0) {
        *low = *low > 0 ? std::min(*low, g) : g;
        *high = std::max(*high, g);
    }
}

// One warning, a blank line apart from the one before.
static void warn(std::FILE *f, int *n, const char *text)
{
    // The running count also decides the blank line, so every warning of a run has to go through
    // the same n.
    std::fprintf(f, "%sopbench: %s\n", *n ? "\n" : "", text);
    (*n)++;
}

// The load's words: "0.20 before the run and 2.00 after it", or the one
// reading there is.
static void two_loads(char *buf, std::size_t size, double before, double after)
{
    // A negative load means no reading. Loads less than 0.005 apart would look alike at two
    // decimals, so 0.200 and 0.203 are given as one figure, the later one.
    if (before >= 0 && after >= 0 && std::fabs(before - after) >= 0.005)
        std::snprintf(buf, size, "load average %.2f before the run and %.2f after it", before, after);
    else if (before >= 0 || after >= 0)
        std::snprintf(buf, size, "load average %.2f", after >= 0 ? after : before);
    else
        buf[0] = 0;
}

// "2 other processes ready to run before the run and 0 after it"; this
// process is one of the runnable ones.
static void two_counts(char *buf, std::size_t size, int before, int after)
{
    // A count of 0 or less means no reading. With one reading missing, its value here is -1 or
    // lower, so the larger of a and b below is the one that was read.
    int b = before - 1, a = after - 1;
    if (before > 0 && after > 0 && a != b)
        std::snprintf(buf, size, "%d other process%s ready to run before the run and %d after it", b,
                      b == 1 ? "" : "es", a);
    else if (before > 0 || after > 0)
        std::snprintf(buf, size, "%d other process%s ready to run", std::max(a, b), std::max(a, b) == 1 ? "" : "es");
    else
        buf[0] = 0;
}

// The load, before the run and after it: the higher of the two load
// averages, or of the processes ready to run, is judged.
static void load_warning(std::FILE *f, int *n, const Machine &before, const Machine &m, bool *busy)
{
    // This process is one of the runnable ones and adds about 1 to the load.
    double load = std::max(before.load1, m.load1);
    // Without any reading this comes out negative and cannot reach the limit of 2 below.
    int others = std::max(before.runnable, m.runnable) - 1;
    // Windows: the processors kept busy between the two readings, less
    // this process's own time, as a count of processors on average.
    double other_busy = -1;
    // The total must have grown, as it is the divisor. If the total grew by 80, the busy time by
    // 30 and this process's own by 10, on 8 processors, the others kept (30 - 10) / 80 * 8 = 2.0
    // of them busy. The floor of 0 keeps a small negative difference from reading as -1, not
    // known.
    if (before.system_total >= 0 && m.system_total > before.system_total && before.own_cpu >= 0 &&
        m.own_cpu >= 0 && m.logical > 0)
        other_busy = std::max(0.0, ((m.system_busy - before.system_busy) - (m.own_cpu - before.own_cpu)) /
                                       (m.system_total - before.system_total) * m.logical);
    *busy = load >= 1.5 || others >= 2 || other_busy >= 0.5;
    // The caller reads *busy later to choose its advice on marked rows, so it is set before this
    // return, quiet machine or not.
    if (!*busy)
        return;
    char text[1024], loads[96], ready[96], on[160] = "";
    two_loads(loads, sizeof loads, before.load1, m.load1);
    two_counts(ready, sizeof ready, before.runnable, m.runnable);
    // The busy figure takes the load average's place in the sentence only where there was no load
    // average to print.
    if (other_busy >= 0 && !loads[0])
        std::snprintf(loads, sizeof loads, "other processes kept %.1f %s busy on average over the run", other_busy,
                      processors(other_busy >= 0.95 && other_busy < 1.05 ? 1 : 2));
    // A mask that leaves out some processors is spelled out, because the load is counted over the
    // whole machine while this run can use only its own part.
    if (m.logical > 0 && m.allowed > 0 && m.allowed < m.logical)
        std::snprintf(on, sizeof on, ", on %d %s, of which this run may use %d (%s)", m.logical,
                      processors(m.logical), m.allowed, m.allowed_list);
    else if (m.logical > 0)
        std::snprintf(on, sizeof on, ", on %d %s", m.logical, processors(m.logical));
    // With more ready to run than there are processors some wait for a
    // turn, and the scheduler hands them this run's processor too,
    // whatever its mask.
    const char *what =
        m.logical > 0 && others + 1 > m.logical
            ? "More were ready to run than there are processors, so they took turns on the cores, likely on "
              "this run's too. Stop them, or run opbench again when the machine is idle."
            : "Stop them, or run opbench again when the machine is idle.";
    // opbench checks each run against its thread's CPU time there; the
    // three programs time with clock() alone, which counts wall time.
    const char *programs = m.windows ? " On Windows clock() counts wall time, so the figures of opcost2, "
                                       "opcost21 and matsweep, which time with it, include those turns too."
                                     : "";
    // The comma goes in only when both the load and the ready count have words; either one may be
    // empty.
    std::snprintf(text, sizeof text,
                  "other work is running: %s%s%s%s. They take turns on the cores and share the caches, the "
                  "memory and the power budget, so figures come out high and noisy.%s %s",
                  loads, loads[0] && ready[0] ? ", " : "", ready, on, programs, what);
    warn(f, n, text);
}

// The governor and boost: what they are, or that they cannot be read.
static void clock_control_warnings(std::FILE *f, int *n, const Machine &m)
{
    char text[1024];
    // What follows speaks of cpufreq files under /sys, so Windows gets its one warning and leaves
    // here.
    if (m.windows) {
        warn(f, n, "Windows' power plan and boost are not read here: the core clock follows the plan and "
             "can change within a row. For the run, choose the \"High performance\" plan "
             "(powercfg /setactive SCHEME_MIN) and close other programs.");
        return;
    }
    // An empty governor means it could not be read, which is reported further down rather than as
    // a wrong setting.
    if (m.governor[0] && std::strcmp(m.governor, "performance") != 0) {
        std::snprintf(text, sizeof text,
                      "the frequency governor is \"%s\", not \"performance\": the core clock follows the load and "
                      "can change within a row. Where you may, set it with "
                      "\"cpupower frequency-set -g performance\" (as root) for the run.",
                      m.governor);
        warn(f, n, text);
    }
    // boost has three states: 1 is on, 0 is off and -1 could not be read, so only a plain 1 warns
    // here.
    if (m.boost == 1)
        warn(f, n, "boost is on: the core runs above its base clock while it is cool and power allows, so "
             "rows early and late in the run can see different clocks. The cycle figures follow the clock; "
             "for steady nanoseconds, turn boost off for the run (as root: echo 0 > "
             "/sys/devices/system/cpu/cpufreq/boost, or echo 1 > "
             "/sys/devices/system/cpu/intel_pstate/no_turbo).");
    // With both known there is nothing left to report: governor "performance" and boost 0 pass
    // through this function without a warning.
    if (m.governor[0] && m.boost != -1)
        return;
    // At least one of the two is missing by now, so the last branch can only mean a governor that
    // was read and a boost that was not.
    const char *what = !m.governor[0] && m.boost == -1
                           ? "neither the frequency governor nor boost can be read here (there is no cpufreq "
                             "under /sys/devices/system/cpu)"
                       : !m.governor[0] ? "the frequency governor cannot be read here (there is no "
                                          "cpufreq/scaling_governor under /sys/devices/system/cpu)"
                                        : "whether boost is on cannot be read here (there is no cpufreq/boost "
                                          "or intel_pstate/no_turbo under /sys/devices/system/cpu)";
    // The reason depends on whether a hypervisor was found: a guest does not own the clock, while
    // elsewhere the kernel merely does not show it.
    const char *why = m.hypervisor[0] ? "A virtual machine has no governor of its own: its host sets the core "
                                        "clock, and nothing inside the guest can hold it still."
                                      : "This kernel does not show it, so opbench cannot tell whether the clock "
                                        "is held still.";
    std::snprintf(text, sizeof text,
                  "%s. %s The core clock may change within a row; the cycle figures follow the clock read "
                  "around each row, and a row whose clock moved is marked.",
                  what, why);
    warn(f, n, text);
}

// Prints the warnings from the general to the particular: emulator, load, clock control, virtual
// machine, marked rows, clock range. Returns how many were printed; print_disturbances takes such
// a count as n and carries on from it.
int print_warnings(std::FILE *f, const Machine &before, const Machine &m, const Record &record)
{
    int n = 0;
    char text[1024];
    const Context &c = record.context;
    if (c.emulator[0]) {
        std::snprintf(text, sizeof text,
                      "%s. Every figure is the emulator's time to translate and run the code, not the time "
                      "the processor the build is for would take: to measure that processor, run opbench on "
                      "one.",
                      c.emulator);
        warn(f, &n, text);
    }
    // Left unset here because load_warning writes it on every path; it must run before the marked
    // rows are explained below.
    bool busy;
    load_warning(f, &n, before, m, &busy);
    clock_control_warnings(f, &n, m);
    if (m.hypervisor[0]) {
        std::snprintf(text, sizeof text,
                      "this is a virtual machine (%s): the host can take the core away at any moment, and "
                      "the time it keeps it counts as this process's. Runs that show it are run again, but "
                      "figures can still be high; run opbench twice and compare, or measure on a machine "
                      "of its own.",
                      m.hypervisor);
        warn(f, &n, text);
    }
    // labels joined by semicolons: some hold commas ("wake-up, 2 processors")
    int marked = 0, named = 0;
    char labels[512] = "";
    std::size_t used = 0;
    for (int r = 0; r < record.n_rows; r++) {
        if (!record.rows[r].marks)
            continue;
        marked++;
        // A label is added only while more than 40 bytes are left, so that there is room for the
        // closing "and N more". marked goes on counting past that point, named does not.
        if (used + 40 < sizeof labels) {
            used += std::snprintf(labels + used, sizeof labels - used, "%s%s", used ? "; " : "",
                                  record.rows[r].label);
            named++;
        }
    }
    // With 30 rows marked and 25 named this adds " and 5 more".
    if (named < marked)
        std::snprintf(labels + used, sizeof labels - used, " and %d more", marked - named);
    if (marked) {
        // The likeliest cause comes first: other work seen by load_warning, then the host of a
        // virtual machine, and only then advice to move to another processor, worded for the
        // system.
        const char *what = busy ? "run opbench again when the machine is idle."
                           : m.hypervisor[0]
                               ? "the machine was quiet, so the likely cause is the host (its other guests, "
                                 "or its clock): run opbench again and compare the marked rows."
                           : m.windows ? "the machine was quiet: run opbench again on a processor of its own "
                                         "(start /affinity 4 opbench.exe) and compare the marked rows."
                                       : "the machine was quiet: run opbench again on a processor of its own "
                                         "(taskset -c 2 opbench) and compare the marked rows.";
        // CLOCK_MOVED is a fraction and is multiplied by 100 for the text, while SPREAD_LIMIT is
        // already in percent.
        std::snprintf(text, sizeof text,
                      "%d row%s marked (%s), each with what was measured: the core clock moved by more than "
                      "%.0f%% during one of its runs, its runs spread by more than %.0f%%, the host took its "
                      "processor (steal), or another process took turns on its core (switched out, wall "
                      "time over CPU time). Their figures are less certain than the rest: %s",
                      marked, marked == 1 ? " is" : "s are", labels, CLOCK_MOVED * 100, SPREAD_LIMIT, what);
        warn(f, &n, text);
    }
    // The range takes in the readings around the whole run and around every row, marked or not.
    // Rows that each held steady can still add up to a drift across the run, which only this check
    // shows.
    double low = 0, high = 0;
    widen(c.ghz_before, &low, &high);
    widen(c.ghz_after, &low, &high);
    for (int r = 0; r < record.n_rows; r++) {
        widen(record.rows[r].ghz_before, &low, &high);
        widen(record.rows[r].ghz_after, &low, &high);
    }
    // The spread is taken relative to the lowest clock: 3.00 to 3.15 GHz is 0.15 / 3.00, or 5%.
    // Without any reading low is still 0, and the test on it prevents a division by zero.
    if (low > 0 && (high - low) / low > CLOCK_MOVED) {
        // The order matters: an empty governor fails the comparison with "performance" and falls
        // to the two cases for a missing one. The last case is left with another governor, or with
        // boost on or unreadable.
        const char *what =
            m.windows ? "the \"High performance\" power plan holds it steadier."
            : std::strcmp(m.governor, "performance") == 0 && m.boost == 0
                ? "the governor is \"performance\" and boost is off, so something else moved it: heat, the "
                  "power budget shared with busy cores, or the host of a virtual machine."
            : !m.governor[0] && m.hypervisor[0]
                ? "in a virtual machine the host sets the clock, and nothing inside the guest holds it still."
            : !m.governor[0]
                ? "this kernel shows no governor, so what moved it (the firmware's power management, heat, the "
                  "power shared with busy cores) cannot be held from here."
                : "a governor set to \"performance\" with boost off holds it still.";
        std::snprintf(text, sizeof text,
                      "the core clock ranged from %.3f to %.3f GHz over the run (%.1f%%): the nanosecond "
                      "figures of different rows were taken at different clocks. The cycle figures are "
                      "counted at each row's own clock; %s",
                      low, high, (high - low) / low * 100, what);
        warn(f, &n, text);
    }
    return n;
}

// What disturbed the rows, counted over the record.
int print_disturbances(std::FILE *f, const Record &record, int n)
{
    int lost = 0, stolen = 0, rows = 0;
    long switches = 0;
    double wall = 0, cpu = 0, steal = 0, worst = 0;
    // One row without a CPU time makes the summed ratio meaningless, so it turns the ratio off for
    // the whole record.
    bool cpu_known = true;
    for (int r = 0; r < record.n_rows; r++) {
        const Row &row = record.rows[r];
        // Rows that never ran and difference rows are left out of every total and of the row
        // count, so "3 of 40 rows" speaks of the remaining ones only.
        if (row.runs == 0 || is_difference(row))
            continue;
        rows++;
        // Either mark makes the row lost, and a row with both counts once.
        if (row.marks & (MARK_WALL | MARK_SWITCHES))
            lost++;
        if (row.marks & MARK_STEAL)
            stolen++;
        wall += row.wall_seconds;
        cpu_known = cpu_known && row.cpu_seconds >= 0;
        // An unknown CPU time is negative and is added all the same; cpu_known then keeps the sum
        // from being used.
        cpu += row.cpu_seconds;
        // A negative count means the system does not tell, and adding it would lower the total.
        if (row.switches >= 0)
            switches += row.switches;
        if (row.steal_seconds > 0)
            steal += row.steal_seconds;
        // The worst ratio is taken over every counted row, not just the marked ones: 1.10 s of
        // wall time for 1.00 s of CPU time gives 1.10. One such row above the limit is enough to
        // rule out the milder message below.
        if (row.cpu_seconds > 0)
            worst = std::max(worst, row.wall_seconds / row.cpu_seconds);
    }
    // Rows marked for their switches alone, whose wall time stayed within
    // WALL_LIMIT of their CPU time: the processor was taken from them
    // often but each time for a moment, so they waited for no one's turn.
    bool brief = cpu_known && cpu > 0 && worst <= 1 + WALL_LIMIT;
    if (lost && brief) {
        std::fprintf(f,
                     "%sopbench: %d of %d rows were switched out often while they ran (%ld involuntary "
                     "context switches), each time for a moment: their runs took %.2f times their CPU time "
                     "in wall time (up to %.2f), so they lost no time to it, but something else (another "
                     "process, a kernel thread) ran on the processor opbench ran on, between its runs and "
                     "in its caches. To rule it out, run opbench on a processor nothing else runs on "
                     "(taskset -c N opbench, with N an idle processor).\n",
                     n ? "\n" : "", lost, rows, switches, wall / cpu, worst);
        n++;
    } else if (lost) {
        // Stays empty when the CPU time is not known, so the sentence still reads whole without
        // the ratio.
        char ratio[96] = "";
        if (cpu_known && cpu > 0)
            std::snprintf(ratio, sizeof ratio, "; their runs took %.2f times their CPU time in wall time (up to %.2f)",
                          wall / cpu, worst);
        std::fprintf(f,
                     "%sopbench: %d of %d rows lost their core to other work while they ran (%ld involuntary "
                     "context switches%s): other work (another process, a kernel thread) shares the processor "
                     "opbench ran on. Every run "
                     "waited for its turn and shared the caches with it, so figures come out high and "
                     "noisy. Run opbench on a processor nothing else runs on (taskset -c N opbench, with N "
                     "an idle processor).\n",
                     n ? "\n" : "", lost, rows, switches, ratio);
        n++;
    }
    // Independent of the lost rows, so both messages can appear. The steal and wall seconds are
    // sums over all counted rows, not over the stolen ones alone.
    if (stolen) {
        std::fprintf(f,
                     "%sopbench: the host took the processor away during %d of %d rows (steal time %.2f s in "
                     "%.1f s of runs, from /proc/stat): other guests of the host ran on it. Those rows' "
                     "figures can be high; run opbench again when the host is quieter, or on a machine of "
                     "its own.\n",
                     n ? "\n" : "", stolen, rows, steal, wall);
        n++;
    }
    // The count passed in plus what was printed here, at most two more.
    return n;
}


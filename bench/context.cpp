/*
 * Gathers a description of the machine and the build into fixed-size buffers, prints it as header
 * lines and turns it into warnings. Each fact is sought in turn: CPUID when root is empty, then
 * files under root, with an empty buffer after one source meaning that the next is tried.
 * read_context takes its processor count from read_machine, while print_warnings works on a
 * Machine and a Record that its caller passes in. cpuinfo_text is one static buffer that both
 * readers overwrite, so whatever is wanted from it must be copied out before the other runs.
 */
#include "context.h"

#include "../common/loops.h"
#include "../common/output.h"
#include "../profiler/opcost.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <thread>

#if defined(__x86_64__)
#include <cpuid.h>
#endif
#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/utsname.h>
#endif

#ifndef OPCOST_TIMED_FLAGS
#define OPCOST_TIMED_FLAGS "unknown"
#endif
#ifndef OPCOST_BUILD_TYPE
#define OPCOST_BUILD_TYPE ""
#endif

// A /proc/cpuinfo as read, for the processor's name and the count of
// processors in a fixture tree.
static char cpuinfo_text[1 << 16];

// The whole of a small file under root, or "" (false) where it cannot be read.
static bool read_file(const char *root, const char *path, char *buf, std::size_t size)
{
    char full[512];
    // root goes in front unchanged, so "" leaves the absolute path and reads the machine itself.
    std::snprintf(full, sizeof full, "%s%s", root, path);
    // Emptied before the open, so that a caller who ignores the result still finds a terminated
    // string.
    buf[0] = 0;
    std::FILE *f = std::fopen(full, "r");
    if (!f)
        return false;
    // Files in /proc do not report a useful size, so up to size - 1 bytes are simply read; the
    // last byte is kept for the terminator, and a longer file is cut.
    std::size_t got = std::fread(buf, 1, size - 1, f);
    std::fclose(f);
    buf[got] = 0;
    // An empty file counts as unreadable, which sends callers on to their next source.
    return got > 0;
}

// text into buf, cut to fit.
static void copy_text(char *buf, std::size_t size, const char *text)
{
    std::size_t len = std::strlen(text);
    // size must be at least 1, or size - 1 would wrap around.
    if (len >= size)
        len = size - 1;
    std::memcpy(buf, text, len);
    buf[len] = 0;
}

// buf without the blanks and newlines at its ends.
static void trim(char *buf)
{
    char *start = buf;
    while (*start == ' ' || *start == '\t' || *start == '\n')
        start++;
    std::size_t len = std::strlen(start);
    // A carriage return is dropped here but not at the start. Text made of blanks alone has
    // already shrunk to length 0 and ends up as "".
    while (len > 0 && (start[len - 1] == ' ' || start[len - 1] == '\t' || start[len - 1] == '\n' ||
                       start[len - 1] == '\r'))
        len--;
    // The two ranges overlap when leading blanks were skipped, hence memmove and not memcpy.
    std::memmove(buf, start, len);
    buf[len] = 0;
}

// After a last line without a newline this gives the terminator, so loops that test *line end
// there.
static const char *next_line(const char *p)
{
    const char *newline = std::strchr(p, '\n');
    return newline ? newline + 1 : p + std::strlen(p);
}

// The value of the first "key : value" line of a /proc/cpuinfo.
static bool cpuinfo_field(const char *text, const char *key, char *buf, std::size_t size)
{
    std::size_t klen = std::strlen(key);
    for (const char *line = text; *line; line = next_line(line)) {
        if (std::strncmp(line, key, klen) != 0)
            continue;
        const char *p = line + klen;
        while (*p == ' ' || *p == '\t')
            p++;
        // The key matched only as a prefix. Looking for "model" in "model name : x" stops at the
        // "n" here and goes on to the next line.
        if (*p != ':')
            continue;
        p++;
        std::size_t len = std::strcspn(p, "\n");
        if (len >= size)
            len = size - 1;
        std::memcpy(buf, p, len);
        buf[len] = 0;
        trim(buf);
        // The first line with the key decides: if its value is blank the result is false, and
        // later lines are not tried.
        return buf[0] != 0;
    }
    return false;
}

// The implementers and parts of AArch64 processors, as MIDR_EL1 holds them.
struct MidrPart {
    // Both numbers are compared, since a part number has a meaning only within its implementer.
    unsigned implementer, part;
    const char *name;
};
struct MidrImplementer {
    unsigned code;
    const char *name;
};
// A code absent from this table gives no name at all, even if PARTS has an entry for it, so a new
// maker has to be added here first.
static const MidrImplementer IMPLEMENTERS[] = {
    {0x41, "Arm"},    {0x42, "Broadcom"}, {0x43, "Cavium"},    {0x46, "Fujitsu"}, {0x48, "HiSilicon"},
    {0x4e, "NVIDIA"}, {0x51, "Qualcomm"}, {0x61, "Apple"},     {0x6d, "Microsoft"}, {0xc0, "Ampere"},
};
static const MidrPart PARTS[] = {
    {0x41, 0xd03, "Cortex-A53"},   {0x41, 0xd04, "Cortex-A35"},   {0x41, 0xd05, "Cortex-A55"},
    {0x41, 0xd07, "Cortex-A57"},   {0x41, 0xd08, "Cortex-A72"},   {0x41, 0xd09, "Cortex-A73"},
    {0x41, 0xd0a, "Cortex-A75"},   {0x41, 0xd0b, "Cortex-A76"},   {0x41, 0xd0c, "Neoverse-N1"},
    {0x41, 0xd0d, "Cortex-A77"},   {0x41, 0xd40, "Neoverse-V1"},  {0x41, 0xd41, "Cortex-A78"},
    {0x41, 0xd44, "Cortex-X1"},    {0x41, 0xd46, "Cortex-A510"},  {0x41, 0xd47, "Cortex-A710"},
    {0x41, 0xd48, "Cortex-X2"},    {0x41, 0xd49, "Neoverse-N2"},  {0x41, 0xd4f, "Neoverse-V2"},
    {0x41, 0xd80, "Cortex-A520"},  {0x41, 0xd81, "Cortex-A720"},  {0x41, 0xd82, "Cortex-X4"},
    {0x41, 0xd84, "Neoverse-V3"},  {0x41, 0xd8e, "Neoverse-N3"},  {0x46, 0x001, "A64FX"},
    {0x48, 0xd01, "Kunpeng-920"},  {0xc0, 0xac3, "Ampere-1"},     {0xc0, 0xac4, "Ampere-1a"},
};

void midr_processor(unsigned long midr, char *buf, std::size_t size)
{
    // For 0x413fd0c1, bits 24 to 31 give implementer 0x41 and bits 4 to 15 give part 0xd0c, which
    // comes out as "Arm Neoverse-N1 (MIDR 0x413fd0c1)".
    unsigned implementer = (midr >> 24) & 0xff, part = (midr >> 4) & 0xfff;
    buf[0] = 0;
    const char *maker = nullptr;
    for (const MidrImplementer &i : IMPLEMENTERS)
        if (i.code == implementer)
            maker = i.name;
    // buf is still "" here, which tells the caller that nothing was found.
    if (!maker)
        return;
    for (const MidrPart &p : PARTS)
        if (p.implementer == implementer && p.part == part) {
            std::snprintf(buf, size, "%s %s (MIDR 0x%08lx)", maker, p.name, midr);
            return;
        }
    // A known maker with an unlisted part still gets a usable line, with the part number in place
    // of a name.
    std::snprintf(buf, size, "%s part 0x%03x (MIDR 0x%08lx)", maker, part, midr);
}

void cpuinfo_processor(const char *cpuinfo, char *buf, std::size_t size)
{
    buf[0] = 0;
    if (cpuinfo_field(cpuinfo, "model name", buf, size))
        return;
    // Variant and revision start at "0" because a missing line leaves its buffer untouched;
    // implementer and part are required.
    char implementer[32], part[32], variant[32] = "0", revision[32] = "0";
    if (!cpuinfo_field(cpuinfo, "CPU implementer", implementer, sizeof implementer) ||
        !cpuinfo_field(cpuinfo, "CPU part", part, sizeof part))
        return;
    cpuinfo_field(cpuinfo, "CPU variant", variant, sizeof variant);
    cpuinfo_field(cpuinfo, "CPU revision", revision, sizeof revision);
    // Rebuilds the register from its separate fields, with 0xf in the architecture bits 16 to 19.
    // Implementer 0x41, variant 0x3, part 0xd0c and revision 1 give 0x413fd0c1. Base 0 lets
    // strtoul take both the hexadecimal fields and the decimal revision.
    unsigned long midr = (std::strtoul(implementer, nullptr, 0) & 0xff) << 24 |
                         (std::strtoul(variant, nullptr, 0) & 0xf) << 20 | 0xful << 16 |
                         (std::strtoul(part, nullptr, 0) & 0xfff) << 4 | (std::strtoul(revision, nullptr, 0) & 0xf);
    midr_processor(midr, buf, size);
}

void hypervisor_name(const char *vendor12, char *buf, std::size_t size)
{
    static const char *const NAMES[][2] = {
        {"KVMKVMKVM", "KVM"},          {"Microsoft Hv", "Hyper-V"},  {"VMwareVMware", "VMware"},
        {"XenVMMXenVMM", "Xen"},       {"TCGTCGTCGTCG", "QEMU (TCG)"}, {"VBoxVBoxVBox", "VirtualBox"},
        {" lrpepyh  vr", "Parallels"}, {"bhyve bhyve ", "bhyve"},      {"ACRNACRNACRN", "ACRN"},
    };
    // vendor12 is 12 raw bytes with no terminator of its own, so it is copied into a buffer with
    // room for one.
    char vendor[13];
    std::memcpy(vendor, vendor12, 12);
    vendor[12] = 0;
    // An entry of 12 characters must match in full. A shorter one must be followed by a null byte:
    // "KVMKVMKVM" has 9 characters, so vendor[9] has to be 0.
    for (const auto &n : NAMES)
        if (std::strncmp(vendor, n[0], std::strlen(n[0])) == 0 &&
            (std::strlen(n[0]) == 12 || vendor[std::strlen(n[0])] == 0)) {
            std::snprintf(buf, size, "%s", n[1]);
            return;
        }
    std::snprintf(buf, size, "%s", vendor);
    trim(buf);
    // The vendor bytes can be all blank or null. A name is still written, because callers read an
    // empty buffer as no hypervisor.
    if (!buf[0])
        std::snprintf(buf, size, "an unnamed hypervisor");
}

// CPUID on x86-64: the brand string with family and model, and the
// hypervisor that the processor reports, if any.
static void cpuid_processor(char *buf, std::size_t size)
{
    buf[0] = 0;
#if defined(__x86_64__)
    unsigned regs[12];
    // The brand string takes the three leaves 0x80000002 to 0x80000004, so the processor must
    // report the last of them. Otherwise buf stays "" and read_context turns to /proc/cpuinfo.
    if (unsigned(__get_cpuid_max(0x80000000, nullptr)) < 0x80000004)
        return;
    for (unsigned leaf = 0; leaf < 3; leaf++)
        __get_cpuid(0x80000002 + leaf, &regs[4 * leaf], &regs[4 * leaf + 1], &regs[4 * leaf + 2],
                    &regs[4 * leaf + 3]);
    // Three leaves of four 4-byte registers make 48 bytes, plus the terminator.
    char brand[49];
    std::memcpy(brand, regs, 48);
    brand[48] = 0;
    trim(brand);
    unsigned a = 0, b, c, d;
    __get_cpuid(1, &a, &b, &c, &d);
    // The extended fields count only for some families. EAX 0x000906ea gives family 6 and model
    // 0xe | 9 << 4 = 158; EAX 0x00a20f12 gives family 15 + 10 = 25 and model 1 | 2 << 4 = 33.
    unsigned family = (a >> 8) & 0xf, model = (a >> 4) & 0xf;
    if (family == 0xf)
        family += (a >> 20) & 0xff;
    if (family >= 6)
        model |= ((a >> 16) & 0xf) << 4;
    std::snprintf(buf, size, "%s (family %u, model %u)", brand, family, model);
#else
    (void)size;
#endif
}

static void cpuid_hypervisor(char *buf, std::size_t size)
{
    buf[0] = 0;
#if defined(__x86_64__)
    unsigned a, b, c, d;
    // Bit 31 of ECX is how a hypervisor announces itself. Without it, leaf 0x40000000 has no
    // defined content and must not be read as a vendor.
    if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & (1u << 31)))
        return;
    // The unchecked __cpuid is needed, as __get_cpuid compares the leaf with the highest basic one
    // and would refuse 0x40000000.
    __cpuid(0x40000000, a, b, c, d);
    // The vendor text runs through EBX, ECX, EDX in that order, unlike leaf 0, where EDX comes
    // second.
    unsigned vendor[3] = {b, c, d};
    hypervisor_name(reinterpret_cast<const char *>(vendor), buf, size);
#else
    (void)size;
#endif
}

void read_machine(const char *root, Machine *m)
{
    char text[4096];
    // These stay at -1 where /proc/loadavg is absent or does not parse, and print_warnings then
    // finds nothing to report from them.
    m->load1 = -1;
    m->runnable = -1;
    if (read_file(root, "/proc/loadavg", text, sizeof text)) {
        double load1;
        int running, total;
        // Skipped %*f fields are not counted, so a full match is 3. "0.52 0.40 0.30 2/512 1234"
        // gives load1 0.52 and runnable 2. The locals keep a partial match out of m.
        if (std::sscanf(text, "%lf %*f %*f %d/%d", &load1, &running, &total) == 3) {
            m->load1 = load1;
            m->runnable = running;
        }
    }
    // The machine itself says how many it has; a fixture tree has its
    // /proc/cpuinfo, one "processor" line each.
    m->logical = 0;
    // hardware_concurrency returns 0 when it cannot tell, which is also this field's value for
    // unknown.
    if (!root[0])
        m->logical = static_cast<int>(std::thread::hardware_concurrency());
    else if (read_file(root, "/proc/cpuinfo", cpuinfo_text, sizeof cpuinfo_text))
        for (const char *line = cpuinfo_text; *line; line = next_line(line))
            if (std::strncmp(line, "processor", 9) == 0)
                m->logical++;

    m->governor[0] = 0;
    // "performance" is kept only until a processor with another governor turns up, and that one
    // ends the search: "performance" on cpu0 and "powersave" on cpu1 give "powersave". The first
    // number without a governor file ends it too.
    for (int cpu = 0; cpu < 4096; cpu++) {
        char path[96];
        std::snprintf(path, sizeof path, "/sys/devices/system/cpu/cpu%d/cpufreq/scaling_governor", cpu);
        if (!read_file(root, path, text, sizeof text))
            break;
        trim(text);
        if (!m->governor[0] || std::strcmp(text, "performance") != 0)
            copy_text(m->governor, sizeof m->governor, text);
        if (std::strcmp(text, "performance") != 0)
            break;
    }
    // The two files have opposite senses: 1 in boost means on, 1 in no_turbo means off. Either way
    // the field becomes 1 for on.
    m->boost = -1;
    if (read_file(root, "/sys/devices/system/cpu/cpufreq/boost", text, sizeof text))
        m->boost = std::atoi(text) != 0;
    else if (read_file(root, "/sys/devices/system/cpu/intel_pstate/no_turbo", text, sizeof text))
        m->boost = std::atoi(text) == 0;

    m->hypervisor[0] = 0;
    if (!root[0])
        cpuid_hypervisor(m->hypervisor, sizeof m->hypervisor);
    // Consulted only when CPUID named nothing or was not asked, as in a fixture tree.
    if (!m->hypervisor[0] && read_file(root, "/sys/hypervisor/type", text, sizeof text)) {
        trim(text);
        copy_text(m->hypervisor, sizeof m->hypervisor, text);
    }
}

#if defined(_WIN32)
// Windows' name and build, as the registry keeps them: "Windows 10 Pro
// 22H2 (build 19045)".
static void windows_version(char *buf, std::size_t size)
{
    const char *key = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
    char name[64] = "Windows", version[32] = "", build[32] = "";
    // RegGetValueA takes the buffer's size in len and writes the value's length back to it, so len
    // is set again before each call.
    DWORD len = sizeof name;
    RegGetValueA(HKEY_LOCAL_MACHINE, key, "ProductName", RRF_RT_REG_SZ, nullptr, name, &len);
    len = sizeof version;
    if (RegGetValueA(HKEY_LOCAL_MACHINE, key, "DisplayVersion", RRF_RT_REG_SZ, nullptr, version, &len) != ERROR_SUCCESS)
        version[0] = 0;
    len = sizeof build;
    if (RegGetValueA(HKEY_LOCAL_MACHINE, key, "CurrentBuildNumber", RRF_RT_REG_SZ, nullptr, build, &len) != ERROR_SUCCESS)
        build[0] = 0;
    std::snprintf(buf, size, "%.60s%s%.20s (build %.20s) x86_64", name, version[0] ? " " : "", version,
                  build[0] ? build : "unknown");
}
#endif

// Clang defines __GNUC__ as well, so it has to be tested for first.
static const char *compiler()
{
#if defined(__clang__)
    return "clang++ " __clang_version__;
#elif defined(__GNUC__)
    return "g++ " __VERSION__;
#else
    return "an unknown compiler";
#endif
}

// Only builds with ARCH_FP_FORMS decide at run time, by what the processor supports; the other
// answers are fixed when compiling.
static const char *loop_form()
{
#if defined(ARCH_FP_FORMS)
    return cpu_has_avx() ? "AVX (x86-64 assembly)" : "SSE (x86-64 assembly)";
#elif defined(__aarch64__) && !defined(OPCOST_PORTABLE)
    return "AArch64 assembly";
#else
    return "portable C++";
#endif
}

void read_context(const char *root, Context *c)
{
    c->processor[0] = 0;
    if (!root[0])
        cpuid_processor(c->processor, sizeof c->processor);
    // The name is copied into c->processor here, before read_machine may fill cpuinfo_text again.
    if (!c->processor[0] && read_file(root, "/proc/cpuinfo", cpuinfo_text, sizeof cpuinfo_text))
        cpuinfo_processor(cpuinfo_text, c->processor, sizeof c->processor);
    char text[64];
    // The last source, for systems whose /proc/cpuinfo gave no name. Base 16 accepts the value
    // with or without a leading 0x.
    if (!c->processor[0] &&
        read_file(root, "/sys/devices/system/cpu/cpu0/regs/identification/midr_el1", text, sizeof text))
        midr_processor(std::strtoul(text, nullptr, 16), c->processor, sizeof c->processor);
    if (!c->processor[0])
        std::snprintf(c->processor, sizeof c->processor, "unknown");

    Machine m;
    read_machine(root, &m);
    c->logical_processors = m.logical;
    // From here on root plays no part: compiler, flags, loop form, system and date describe the
    // running program, even when a fixture tree was given.
    std::snprintf(c->compiler, sizeof c->compiler, "%s", compiler());
    std::snprintf(c->build_type, sizeof c->build_type, "%s", OPCOST_BUILD_TYPE[0] ? OPCOST_BUILD_TYPE : "none");
    std::snprintf(c->flags, sizeof c->flags, "%s", OPCOST_TIMED_FLAGS);
    trim(c->flags);
    std::snprintf(c->form, sizeof c->form, "%s", loop_form());

#if defined(_WIN32)
    windows_version(c->os, sizeof c->os);
#else
    struct utsname u;
    if (uname(&u) == 0)
        std::snprintf(c->os, sizeof c->os, "%.20s %.50s %.20s", u.sysname, u.release, u.machine);
    else
        std::snprintf(c->os, sizeof c->os, "unknown");
#endif
    std::time_t now = std::time(nullptr);
    std::strftime(c->date, sizeof c->date, "%Y-%m-%d %H:%M UTC", std::gmtime(&now));
    // 0 stands for no reading, and widen passes over it.
    c->ghz_before = c->ghz_after = 0;
}

void print_context(const Context &c)
{
    if (c.logical_processors > 0)
        out("processor      %s, %d logical processors\n", c.processor, c.logical_processors);
    else
        out("processor      %s, logical processors unknown\n", c.processor);
    out("compiler       %s, %s build\n", c.compiler, c.build_type);
    out("timed code     %s\n", c.flags);
    out("loop form      %s\n", c.form);
    out("system         %s\n", c.os);
    out("date           %s\n", c.date);
}

// [*low, *high] widened to hold the clock reading g, if there was one.
static void widen(double g, double *low, double *high)
{
    // A *low of 0 means that no reading has been seen yet, so both ends must start at 0. Readings
    // 3.2, 0 and 3.0 give [3.0, 3.2].
    if (g > 0) {
        *low = *low > 0 ? std::min(*low, g) : g;
        *high = std::max(*high, g);
    }
}

// One warning, a blank line apart from the one before.
static void warn(std::FILE *f, int *n, const char *text)
{
    // *n is both the count and the sign that a paragraph came before, so every warning has to go
    // through here to keep the spacing and the total right.
    std::fprintf(f, "%sopbench: %s\n", *n ? "\n" : "", text);
    (*n)++;
}

int print_warnings(std::FILE *f, const Machine &m, const Record &record)
{
    int n = 0;
    char text[1024];
    // This process is one of the runnable ones and adds about 1 to the load.
    int others = m.runnable - 1;
    // An unknown state (-1 in both fields) makes others -2 and passes neither test. With load 1.4,
    // runnable 2 leaves one other process and no warning, while runnable 3 leaves two and warns.
    if (m.load1 >= 1.5 || others >= 2) {
        char on[48] = "";
        if (m.logical > 0)
            std::snprintf(on, sizeof on, " on %d logical processors", m.logical);
        // Clamped for the text only: a high load can raise the warning when others is below 0.
        if (others < 0)
            others = 0;
        std::snprintf(text, sizeof text,
                      "other work is running: load average %.2f, %d other process%s ready to run%s. "
                      "They take turns on the cores and share the caches, the memory and the power budget, "
                      "so figures come out high and noisy. Stop them, or run opbench again when the "
                      "machine is idle.",
                      m.load1, others, others == 1 ? "" : "es", on);
        warn(f, &n, text);
    }
    if (m.governor[0] && std::strcmp(m.governor, "performance") != 0) {
        std::snprintf(text, sizeof text,
                      "the frequency governor is \"%s\", not \"performance\": the core clock follows the load and "
                      "can change within a row. Where you may, set it with "
                      "\"cpupower frequency-set -g performance\" (as root) for the run.",
                      m.governor);
        warn(f, &n, text);
    }
    // Compared with 1 because the unknown value, -1, would also count as true.
    if (m.boost == 1)
        warn(f, &n, "boost is on: the core runs above its base clock while it is cool and power allows, so "
             "rows early and late in the run can see different clocks. The cycle figures follow the clock; "
             "for steady nanoseconds, turn boost off for the run (as root: echo 0 > "
             "/sys/devices/system/cpu/cpufreq/boost, or echo 1 > "
             "/sys/devices/system/cpu/intel_pstate/no_turbo).");
    if (m.hypervisor[0]) {
        std::snprintf(text, sizeof text,
                      "this is a virtual machine (%s): the host can take the core away at any moment, and "
                      "the time it keeps it counts as this process's. Runs that show it are run again, but "
                      "figures can still be high; run opbench twice and compare, or measure on a machine "
                      "of its own.",
                      m.hypervisor);
        warn(f, &n, text);
    }
    int marked = 0;
    char labels[512] = "";
    std::size_t used = 0;
    for (int r = 0; r < record.n_rows; r++) {
        if (!record.rows[r].marks)
            continue;
        marked++;
        // Labels are added only while more than 40 bytes are left, but marked goes on counting, so
        // the number stays right when the list is cut short. snprintf returns the length it
        // wanted, so a label that did not fit also stops further ones.
        if (used + 40 < sizeof labels)
            used += std::snprintf(labels + used, sizeof labels - used, "%s%s", used ? ", " : "",
                                  record.rows[r].label);
    }
    if (marked) {
        // CLOCK_MOVED is a fraction and is scaled to percent here; SPREAD_LIMIT is already a
        // percentage.
        std::snprintf(text, sizeof text,
                      "%d row%s marked (%s): the core clock moved by more than %.0f%% during the row, or its "
                      "runs spread by more than %.0f%%. Their figures are less certain than the rest: run "
                      "opbench again on an idle machine.",
                      marked, marked == 1 ? " is" : "s are", labels, CLOCK_MOVED * 100, SPREAD_LIMIT);
        warn(f, &n, text);
    }
    const Context &c = record.context;
    double low = 0, high = 0;
    // Takes in the readings around the whole run as well as those around each row, so a slow drift
    // shows even if no single row moved enough to be marked.
    widen(c.ghz_before, &low, &high);
    widen(c.ghz_after, &low, &high);
    for (int r = 0; r < record.n_rows; r++) {
        widen(record.rows[r].ghz_before, &low, &high);
        widen(record.rows[r].ghz_after, &low, &high);
    }
    // The range is relative to the lowest clock: 3.0 to 3.3 GHz is 0.1, printed as 10.0%. Testing
    // low first also avoids a division by 0 when there were no readings.
    if (low > 0 && (high - low) / low > CLOCK_MOVED) {
        std::snprintf(text, sizeof text,
                      "the core clock ranged from %.3f to %.3f GHz over the run (%.1f%%): the nanosecond "
                      "figures of different rows were taken at different clocks. The cycle figures are "
                      "counted at each row's own clock; a governor set to \"performance\" with boost off "
                      "holds it still.",
                      low, high, (high - low) / low * 100);
        warn(f, &n, text);
    }
    return n;
}

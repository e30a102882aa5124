/*
 * Gathers what a record says about where and how it was measured, and turns it into labelled lines
 * of text. An empty root means the running machine, which may also be asked directly (CPUID,
 * affinity mask, system counts); another root is a tree of files, and those questions are skipped
 * for it. Sources are tried in turn, the next one where the last left an empty string or a count
 * of 0. read_machine must run before anything looks at cpuinfo_text, the one buffer it fills, so
 * read_context_as calls it first. The compiler, flags, system and date describe this build and
 * this run even when root names a tree.
 */
#include "context.h"

#include "../common/loops.h"
#include "../common/output.h"
#include "../profiler/opcost.h"

#include <algorithm>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>

#if defined(__x86_64__)
#include <cpuid.h>
#endif
#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/utsname.h>
#include <unistd.h>
#endif
#if defined(__linux__)
#include <sched.h>
#include <sys/auxv.h>
#endif

#ifndef OPCOST_TIMED_FLAGS
#define OPCOST_TIMED_FLAGS "unknown"
#endif
#ifndef OPCOST_BUILD_TYPE
#define OPCOST_BUILD_TYPE ""
#endif

// A /proc/cpuinfo as read, for the processor's name, its family, a
// hypervisor's flag and, where no list of processors online is there,
// their count: whole on a machine of hundreds of processors (about 1.5 KiB
// each on x86-64).
static char cpuinfo_text[1 << 20];

// Returns the bytes read; a missing file and an empty one both give 0 and an empty buf. The count
// matters for files holding several NUL-separated strings, whose length strlen would not tell.
// size must be at least 1, for the terminator.
std::size_t read_file(const char *root, const char *path, char *buf, std::size_t size)
{
    char full[512];
    std::snprintf(full, sizeof full, "%s%s", root, path);
    buf[0] = 0;
    std::FILE *f = std::fopen(full, "rb");
    if (!f)
        return 0;
    std::size_t got = std::fread(buf, 1, size - 1, f);
    std::fclose(f);
    buf[got] = 0;
    return got;
}

// text into buf, cut to fit.
static void copy_text(char *buf, std::size_t size, const char *text)
{
    // size must be at least 1: with 0 the subtraction below would wrap and the cut would be lost.
    std::size_t len = std::strlen(text);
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
    while (len > 0 && (start[len - 1] == ' ' || start[len - 1] == '\t' || start[len - 1] == '\n' ||
                       start[len - 1] == '\r'))
        len--;
    // The text moves down within its own buffer, so the two ranges may overlap and memcpy would
    // not do. All blanks leave len at 0 and buf empty.
    std::memmove(buf, start, len);
    buf[len] = 0;
}

// A last line without a newline yields the terminator itself, on which the callers' loops over
// *line end.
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
        // Only blanks may stand between key and colon, so a key that merely begins a longer one is
        // passed over: "model" on a line "model name : X" stops at the 'n' and the search goes on.
        if (*p != ':')
            continue;
        p++;
        std::size_t len = std::strcspn(p, "\n");
        if (len >= size)
            len = size - 1;
        std::memcpy(buf, p, len);
        buf[len] = 0;
        trim(buf);
        // A field that is there but blank counts as not found, and later lines with the same key
        // are not tried. When no line matches, buf keeps what it held.
        return buf[0] != 0;
    }
    return false;
}

// The implementers and parts of AArch64 processors, as MIDR_EL1 holds them.
struct MidrPart {
    // In the register's own numbering: implementer is bits 31 to 24, part is bits 15 to 4. A part
    // number means something only together with its implementer, so a lookup must compare both.
    unsigned implementer, part;
    const char *name;
};
struct MidrImplementer {
    unsigned code;
    const char *name;
};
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

// 0x410fd0c1 splits into implementer 0x41 and part 0xd0c and gives "Arm Neoverse-N1 (MIDR
// 0x410fd0c1)". An unknown part of a known implementer is given by number; an unknown implementer
// leaves buf empty, which tells the caller to try another source.
void midr_processor(unsigned long midr, char *buf, std::size_t size)
{
    unsigned implementer = (midr >> 24) & 0xff, part = (midr >> 4) & 0xfff;
    buf[0] = 0;
    const char *maker = nullptr;
    for (const MidrImplementer &i : IMPLEMENTERS)
        if (i.code == implementer)
            maker = i.name;
    if (!maker)
        return;
    for (const MidrPart &p : PARTS)
        if (p.implementer == implementer && p.part == part) {
            std::snprintf(buf, size, "%s %s (MIDR 0x%08lx)", maker, p.name, midr);
            return;
        }
    std::snprintf(buf, size, "%s part 0x%03x (MIDR 0x%08lx)", maker, part, midr);
}

void cpuinfo_processor(const char *cpuinfo, char *buf, std::size_t size)
{
    buf[0] = 0;
    // An AArch64 one by its MIDR fields first: a kernel or an emulator may
    // add a "model name" that says less.
    char implementer[32], part[32], variant[32] = "0", revision[32] = "0";
    if (cpuinfo_field(cpuinfo, "CPU implementer", implementer, sizeof implementer) &&
        cpuinfo_field(cpuinfo, "CPU part", part, sizeof part)) {
        cpuinfo_field(cpuinfo, "CPU variant", variant, sizeof variant);
        cpuinfo_field(cpuinfo, "CPU revision", revision, sizeof revision);
        // Puts the register back together from its printed fields. Base 0 lets strtoul take both
        // "0x41" and a plain "1"; the masks keep an odd value from spilling into its neighbour.
        // The architecture field, bits 19 to 16, is not read from the text but set to 0xf.
        // Implementer 0x41, variant 0x3, part 0xd0c and revision 1 give 0x413fd0c1.
        unsigned long midr = (std::strtoul(implementer, nullptr, 0) & 0xff) << 24 |
                             (std::strtoul(variant, nullptr, 0) & 0xf) << 20 | 0xful << 16 |
                             (std::strtoul(part, nullptr, 0) & 0xfff) << 4 |
                             (std::strtoul(revision, nullptr, 0) & 0xf);
        midr_processor(midr, buf, size);
        // An implementer the table lacks leaves buf empty, and the text fields below get their
        // turn.
        if (buf[0])
            return;
    }
    if (cpuinfo_field(cpuinfo, "model name", buf, size))
        return;
    cpuinfo_field(cpuinfo, "uarch", buf, size);
}

// Tells the family by which fields the text has, since each kernel port prints its own set. A
// vendor_id alone proves nothing, x86 has one too, so its value is looked at. The words returned
// must stay those of build_arch, as read_context_as compares the two with strcmp; "" means unknown
// and switches that comparison off.
const char *cpuinfo_arch(const char *cpuinfo)
{
    char value[64];
    if (cpuinfo_field(cpuinfo, "CPU implementer", value, sizeof value))
        return "arm";
    if (cpuinfo_field(cpuinfo, "vendor_id", value, sizeof value) && std::strstr(value, "S390"))
        return "s390";
    if (cpuinfo_field(cpuinfo, "cpu family", value, sizeof value))
        return "x86";
    if (cpuinfo_field(cpuinfo, "isa", value, sizeof value) && std::strncmp(value, "rv", 2) == 0)
        return "riscv";
    if (cpuinfo_field(cpuinfo, "timebase", value, sizeof value))
        return "ppc";
    return "";
}

// The family the code was compiled for, settled by the preprocessor, in the same words as
// cpuinfo_arch. A family added to one needs adding to the other and to ARCH_NAMES.
const char *build_arch()
{
#if defined(__x86_64__) || defined(__i386__) || defined(_M_X64) || defined(_M_IX86)
    return "x86";
#elif defined(__aarch64__) || defined(__arm__) || defined(_M_ARM64)
    return "arm";
#elif defined(__riscv)
    return "riscv";
#elif defined(__powerpc__) || defined(__powerpc64__)
    return "ppc";
#elif defined(__s390__)
    return "s390";
#else
    return "";
#endif
}

// A family by name ("Arm"), and with its article ("an Arm").
static const char *const ARCH_NAMES[][3] = {
    {"x86", "x86-64", "an x86-64"}, {"arm", "Arm", "an Arm"},       {"riscv", "RISC-V", "a RISC-V"},
    {"ppc", "POWER", "a POWER"},    {"s390", "s390x", "an s390x"},
};
static const char *arch_name(const char *arch, bool article = false)
{
    for (const auto &n : ARCH_NAMES)
        if (std::strcmp(arch, n[0]) == 0)
            return n[article ? 2 : 1];
    // A word the table lacks is returned as it came, so the result then points into the caller's
    // string.
    return arch;
}

// vendor12 is twelve raw bytes with no terminator, hence the copy into thirteen. The result is
// never empty, because callers read an empty name as no hypervisor at all.
void hypervisor_name(const char *vendor12, char *buf, std::size_t size)
{
    static const char *const NAMES[][2] = {
        {"KVMKVMKVM", "KVM"},          {"Microsoft Hv", "Hyper-V"},  {"VMwareVMware", "VMware"},
        {"XenVMMXenVMM", "Xen"},       {"TCGTCGTCGTCG", "QEMU (TCG)"}, {"VBoxVBoxVBox", "VirtualBox"},
        {" lrpepyh  vr", "Parallels"}, {"bhyve bhyve ", "bhyve"},      {"ACRNACRNACRN", "ACRN"},
    };
    char vendor[13];
    std::memcpy(vendor, vendor12, 12);
    vendor[12] = 0;
    // A table name shorter than twelve characters must be followed by a NUL in the vendor text:
    // "KVMKVMKVM" has nine, so vendor[9] has to be 0. Without that test any longer vendor
    // beginning the same way would match.
    for (const auto &n : NAMES)
        if (std::strncmp(vendor, n[0], std::strlen(n[0])) == 0 &&
            (std::strlen(n[0]) == 12 || vendor[std::strlen(n[0])] == 0)) {
            std::snprintf(buf, size, "%s", n[1]);
            return;
        }
    std::snprintf(buf, size, "%s", vendor);
    trim(buf);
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
    // The brand string is spread over leaves 0x80000002 to 0x80000004, sixteen bytes each, so the
    // highest extended leaf must reach the last of them.
    if (unsigned(__get_cpuid_max(0x80000000, nullptr)) < 0x80000004)
        return;
    for (unsigned leaf = 0; leaf < 3; leaf++)
        __get_cpuid(0x80000002 + leaf, &regs[4 * leaf], &regs[4 * leaf + 1], &regs[4 * leaf + 2],
                    &regs[4 * leaf + 3]);
    // One byte more than the 48 the three leaves fill, as the processor's text need not end in a
    // NUL.
    char brand[49];
    std::memcpy(brand, regs, 48);
    brand[48] = 0;
    trim(brand);
    unsigned a = 0, b, c, d;
    __get_cpuid(1, &a, &b, &c, &d);
    unsigned family = (a >> 8) & 0xf, model = (a >> 4) & 0xf;
    // The extended family is added only to a base of 0xf, and the extended model goes above the
    // base model as its high four bits. With a = 0x00a20f12 the family is 15 + 10 = 25 and the
    // model 0x21 = 33.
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
    // Bit 31 of ecx is the hypervisor's flag. Without it leaf 0x40000000 has no defined meaning,
    // so it is not asked.
    if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & (1u << 31)))
        return;
    // __cpuid rather than __get_cpuid, which checks the leaf against the highest basic one and
    // would refuse this number.
    __cpuid(0x40000000, a, b, c, d);
    // The vendor's twelve characters lie in ebx, ecx, edx, in that order.
    unsigned vendor[3] = {b, c, d};
    hypervisor_name(reinterpret_cast<const char *>(vendor), buf, size);
#else
    (void)size;
#endif
}

// Reads the kernel's list form and returns how many different processors it names: "0-3,8" gives
// 5, and "0-3,2" gives 4, as a repeated one counts once. An empty list gives 0. Malformed text, a
// range running backwards or a number beyond the set gives -1, and then set may be partly filled,
// so look at the result before using it.
int parse_cpu_list(const char *text, CpuSet *set)
{
    std::memset(set, 0, sizeof *set);
    int count = 0;
    const char *p = text;
    while (*p == ' ' || *p == '\t')
        p++;
    while (*p && *p != '\n' && *p != '\r') {
        char *end;
        long first = std::strtol(p, &end, 10), last = first;
        if (end == p || first < 0)
            return -1;
        p = end;
        if (*p == '-') {
            last = std::strtol(p + 1, &end, 10);
            if (end == p + 1 || last < first)
                return -1;
            p = end;
        }
        // Checked before the loop below, which relies on it to keep cpu / 64 inside the array.
        if (last >= CPU_WORDS * 64)
            return -1;
        for (long cpu = first; cpu <= last; cpu++) {
            unsigned long long bit = 1ull << (cpu % 64);
            if (!(set->bits[cpu / 64] & bit))
                count++;
            set->bits[cpu / 64] |= bit;
        }
        if (*p == ',')
            p++;
        else if (*p && *p != '\n' && *p != '\r')
            return -1;
    }
    return count;
}

// The reverse of parse_cpu_list: bits 0, 1, 2 and 5 become "0-2,5" and the result is 4. The count
// covers the whole set even where the text was cut to fit, so the two need not agree in a small
// buffer.
int cpu_list_text(const CpuSet &set, char *buf, std::size_t size)
{
    buf[0] = 0;
    std::size_t used = 0;
    int count = 0;
    // The bound is part of the test because the run search below asks for last + 1, which may lie
    // one past the set's end.
    auto has = [&set](int cpu) { return cpu < CPU_WORDS * 64 && (set.bits[cpu / 64] >> (cpu % 64) & 1); };
    for (int cpu = 0; cpu < CPU_WORDS * 64; cpu++) {
        if (!has(cpu))
            continue;
        int last = cpu;
        while (has(last + 1))
            last++;
        count += last - cpu + 1;
        if (used < size) {
            int n = last == cpu ? std::snprintf(buf + used, size - used, "%s%d", used ? "," : "", cpu)
                                : std::snprintf(buf + used, size - used, "%s%d-%d", used ? "," : "", cpu, last);
            // snprintf returns the length it wanted, not the length it wrote. The cap holds used
            // at the terminator, so size - used stays at least 1 and later runs add nothing.
            used = std::min(size - 1, used + static_cast<std::size_t>(n));
        }
        cpu = last;
    }
    return count;
}

// The processors this process may run on, from the system: its affinity
// mask. false where the system has none to give.
static bool own_affinity(CpuSet *set)
{
    std::memset(set, 0, sizeof *set);
#if defined(__linux__)
    cpu_set_t mask;
    CPU_ZERO(&mask);
    // Process 0 means the caller. A failure returns false with the set empty.
    if (sched_getaffinity(0, sizeof mask, &mask) != 0)
        return false;
    // Two limits, as the system's mask and this set may differ in size; a processor beyond either
    // is left out.
    for (int cpu = 0; cpu < CPU_SETSIZE && cpu < CPU_WORDS * 64; cpu++)
        if (CPU_ISSET(cpu, &mask))
            set->bits[cpu / 64] |= 1ull << (cpu % 64);
    return true;
#elif defined(_WIN32)
    // The mask of the process's processor group (64 processors at most).
    DWORD_PTR process = 0, system = 0;
    if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system) || !process)
        return false;
    set->bits[0] = static_cast<unsigned long long>(process);
    return true;
#else
    return false;
#endif
}

// The machine's logical processors, from the system where no file says.
static int own_logical()
{
#if defined(_WIN32)
    return static_cast<int>(GetActiveProcessorCount(ALL_PROCESSOR_GROUPS));
#elif defined(_SC_NPROCESSORS_ONLN)
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf gives -1 when it can't tell; 0 is this code's word for unknown.
    return n > 0 ? static_cast<int>(n) : 0;
#else
    return 0;
#endif
}

// A guest as DMI names it: the system's vendor or product, as the
// hypervisors and clouds of the day fill them in.
struct DmiGuest {
    // file chooses which DMI string is searched, "sys_vendor" or else the product name; text is
    // looked for anywhere in it, with case counting; name is what gets reported.
    const char *file, *text, *name;
};
// The first row that matches wins, so order carries meaning: a product naming KVM is reported as
// KVM even if its vendor is QEMU. The broad "Virtual Machine" stands last, and a more exact row
// has to go before it.
static const DmiGuest DMI_GUESTS[] = {
    {"product_name", "KVM", "KVM"},
    {"sys_vendor", "QEMU", "QEMU"},
    {"sys_vendor", "VMware", "VMware"},
    {"product_name", "VMware", "VMware"},
    {"product_name", "VirtualBox", "VirtualBox"},
    {"sys_vendor", "innotek", "VirtualBox"},
    {"sys_vendor", "Xen", "Xen"},
    {"product_name", "HVM domU", "Xen"},
    {"sys_vendor", "Parallels", "Parallels"},
    {"sys_vendor", "BHYVE", "bhyve"},
    {"product_name", "Google Compute Engine", "Google Compute Engine"},
    {"product_name", "OpenStack", "OpenStack"},
    {"product_name", "Alibaba Cloud ECS", "Alibaba Cloud ECS"},
    {"sys_vendor", "Amazon EC2", "Amazon EC2"},
    {"product_name", "Virtual Machine", "Hyper-V"},  // Microsoft's: "Virtual Machine"
};

static void dmi_hypervisor(const char *root, char *buf, std::size_t size)
{
    char vendor[128], product[128];
    read_file(root, "/sys/class/dmi/id/sys_vendor", vendor, sizeof vendor);
    read_file(root, "/sys/class/dmi/id/product_name", product, sizeof product);
    trim(vendor);
    trim(product);
    // EC2's bare machines ("m7g.metal") are named as its guests are.
    std::size_t len = std::strlen(product);
    // The length test keeps product + len - 6 inside the string for short or empty names.
    // Returning here leaves buf as the caller emptied it, so the later sources are still tried.
    if (len >= 6 && std::strcmp(product + len - 6, ".metal") == 0)
        return;
    for (const DmiGuest &g : DMI_GUESTS)
        if (std::strstr(std::strcmp(g.file, "sys_vendor") == 0 ? vendor : product, g.text)) {
            // A virtual machine of another maker than Microsoft's names its maker.
            if (std::strcmp(g.name, "Hyper-V") == 0 && vendor[0] && !std::strstr(vendor, "Microsoft"))
                copy_text(buf, size, vendor);
            else
                copy_text(buf, size, g.name);
            return;
        }
}

// A guest as its device tree shows it: a hypervisor node ("xen,xen") or
// QEMU's virtual board ("linux,dummy-virt").
static void device_tree_hypervisor(const char *root, char *buf, std::size_t size)
{
    char text[512];
    std::size_t got = read_file(root, "/proc/device-tree/hypervisor/compatible", text, sizeof text);
    if (got) {
        // "compatible" holds NUL-separated strings, the most specific first by convention, so text
        // used as one string is the first of them.
        const char *name = std::strncmp(text, "xen,", 4) == 0 ? "Xen" : text;
        copy_text(buf, size, name[0] ? name : "an unnamed hypervisor");
        return;
    }
    got = read_file(root, "/proc/device-tree/compatible", text, sizeof text);
    // Steps from string to string over their NULs. read_file's own terminator ends the last one
    // even where the file was cut, so strlen and strcmp stay inside text.
    for (std::size_t k = 0; k < got; k += std::strlen(text + k) + 1)
        if (std::strcmp(text + k, "linux,dummy-virt") == 0) {
            copy_text(buf, size, "QEMU (virt)");
            return;
        }
}

// /proc/cpuinfo's flags: x86's "hypervisor" is CPUID's bit, named nowhere.
static bool cpuinfo_hypervisor(const char *cpuinfo)
{
    char flags[4096];
    if (!cpuinfo_field(cpuinfo, "flags", flags, sizeof flags))
        return false;
    // Accepts the word only when it stands alone between blanks or ends of the text. 10 is the
    // length of "hypervisor"; p[-1] is read only when p is past the start.
    for (const char *p = flags; (p = std::strstr(p, "hypervisor")); p += 10)
        if ((p == flags || p[-1] == ' ') && (p[10] == 0 || p[10] == ' '))
            return true;
    return false;
}

// Fills the machine's state from the files under root, and from the system itself when root is
// empty. Each number starts at its unknown value, -1 for loads, times and boost and 0 for
// processor counts, so a source that is absent leaves a field readable as unknown. It also leaves
// the /proc/cpuinfo text in cpuinfo_text for read_context_as.
void read_machine(const char *root, Machine *m)
{
    // Windows' facts come from Windows: under wine the files below would
    // be the Linux host's. A fixture tree is read as a Linux machine's.
#if defined(_WIN32)
    const bool files = root[0] != 0;
#else
    const bool files = true;
#endif
    m->windows = !files;
    m->system_busy = m->system_total = m->own_cpu = -1;
#if defined(_WIN32)
    if (!files) {
        auto seconds = [](const FILETIME &t) {
            // A FILETIME counts units of 100 ns, split into two 32-bit halves; 1e-7 turns the
            // joined count into seconds.
            return static_cast<double>(static_cast<unsigned long long>(t.dwHighDateTime) << 32 | t.dwLowDateTime) *
                   1e-7;
        };
        FILETIME idle, kernel, user, created, ended;
        // the kernel's time includes the idle time
        if (GetSystemTimes(&idle, &kernel, &user)) {
            m->system_total = seconds(kernel) + seconds(user);
            // With 90 s of kernel time, 20 s of user time and 80 s idle, the total is 110 s and 30
            // s of it were busy.
            m->system_busy = m->system_total - seconds(idle);
        }
        if (GetProcessTimes(GetCurrentProcess(), &created, &ended, &kernel, &user))
            m->own_cpu = seconds(kernel) + seconds(user);
    }
#endif
    char text[4096];
    m->load1 = -1;
    m->runnable = -1;
    if (files && read_file(root, "/proc/loadavg", text, sizeof text)) {
        double load1;
        int running, total;
        // The starred fields are skipped and not counted, so a full match is 3. A line "0.52 0.40
        // 0.35 2/713 9999" gives a load of 0.52 and 2 runnable; on a partial match both stay -1.
        if (std::sscanf(text, "%lf %*f %*f %d/%d", &load1, &running, &total) == 3) {
            m->load1 = load1;
            m->runnable = running;
        }
    }

    // The machine's processors: those online, as the kernel lists them,
    // else a /proc/cpuinfo's "processor" lines, else the system's count.
    CpuSet set;
    m->logical = 0;
    // The -1 of a malformed list becomes 0, so the next source is tried instead of a negative
    // count being kept.
    if (files && read_file(root, "/sys/devices/system/cpu/online", text, sizeof text))
        m->logical = std::max(0, parse_cpu_list(text, &set));
    bool have_cpuinfo = files && read_file(root, "/proc/cpuinfo", cpuinfo_text, sizeof cpuinfo_text);
    // When the file was not even tried, the static buffer may still hold the text of an earlier
    // call for another root.
    if (!have_cpuinfo)
        cpuinfo_text[0] = 0;
    if (!m->logical)
        for (const char *line = cpuinfo_text; *line; line = next_line(line))
            if (std::strncmp(line, "processor", 9) == 0 && (line[9] == ' ' || line[9] == '\t' || line[9] == ':'))
                m->logical++;
    // Only for the running machine: for a tree this would report the wrong computer's count.
    if (!m->logical && !root[0])
        m->logical = own_logical();

    // Those it may run on: the affinity mask, from the system for this
    // process, from /proc/self/status's list in a tree.
    m->allowed = 0;
    m->allowed_list[0] = 0;
    bool have_set = false;
    if (!root[0])
        have_set = own_affinity(&set);
    else if (read_file(root, "/proc/self/status", text, sizeof text)) {
        char list[1024];
        // set still holds the online list at this point; parse_cpu_list clears it first. An empty
        // or malformed list counts as no set, which leaves allowed at 0 and its list empty.
        have_set = cpuinfo_field(text, "Cpus_allowed_list", list, sizeof list) && parse_cpu_list(list, &set) > 0;
    }
    if (have_set)
        m->allowed = cpu_list_text(set, m->allowed_list, sizeof m->allowed_list);

    m->governor[0] = 0;
    // Ends at the first processor without a governor file or the first one not on "performance".
    // So "performance" is reported only if every governor read was that, and otherwise the first
    // exception is: cpu0 on performance and cpu1 on powersave gives "powersave".
    for (int cpu = 0; files && cpu < 4096; cpu++) {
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
    m->boost = -1;
    if (files && read_file(root, "/sys/devices/system/cpu/cpufreq/boost", text, sizeof text))
        m->boost = std::atoi(text) != 0;
    else if (files && read_file(root, "/sys/devices/system/cpu/intel_pstate/no_turbo", text, sizeof text))
        m->boost = std::atoi(text) == 0;

    // The hypervisor: the processor's word on x86-64, else what the
    // system's files say, in the order of how much they name.
    m->hypervisor[0] = 0;
    // CPUID answers for the processor this code runs on, so it is not asked for a tree.
    if (!root[0])
        cpuid_hypervisor(m->hypervisor, sizeof m->hypervisor);
    if (!files)
        return;
    if (!m->hypervisor[0] && read_file(root, "/sys/hypervisor/type", text, sizeof text)) {
        trim(text);
        // A file holding only blanks leaves the name empty after trim, and the search goes on
        // below.
        copy_text(m->hypervisor, sizeof m->hypervisor, text);
    }
    if (!m->hypervisor[0])
        dmi_hypervisor(root, m->hypervisor, sizeof m->hypervisor);
    if (!m->hypervisor[0])
        device_tree_hypervisor(root, m->hypervisor, sizeof m->hypervisor);
    if (!m->hypervisor[0] && cpuinfo_hypervisor(cpuinfo_text))
        copy_text(m->hypervisor, sizeof m->hypervisor, "an unnamed hypervisor");
}

#if defined(_WIN32)
// Windows' name and build, as the registry keeps them: "Windows 10 Pro
// 22H2 (build 19045)".
static void windows_version(char *buf, std::size_t size)
{
    const char *key = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
    char name[64] = "Windows", version[32] = "", build[32] = "";
    DWORD len = sizeof name;
    RegGetValueA(HKEY_LOCAL_MACHINE, key, "ProductName", RRF_RT_REG_SZ, nullptr, name, &len);
    // RegGetValueA overwrites len with the size it returned, so it has to be set again before each
    // call.
    len = sizeof version;
    if (RegGetValueA(HKEY_LOCAL_MACHINE, key, "DisplayVersion", RRF_RT_REG_SZ, nullptr, version, &len) != ERROR_SUCCESS)
        version[0] = 0;
    len = sizeof build;
    if (RegGetValueA(HKEY_LOCAL_MACHINE, key, "CurrentBuildNumber", RRF_RT_REG_SZ, nullptr, build, &len) != ERROR_SUCCESS)
        build[0] = 0;
    std::snprintf(buf, size, "%.60s%s%.20s (build %.20s) x86_64", name, version[0] ? " " : "", version,
                  build[0] ? build : "unknown");
}

// The processor's name as Windows keeps it, where CPUID has none to give.
static void windows_processor(char *buf, std::size_t size)
{
    DWORD len = static_cast<DWORD>(size);
    if (RegGetValueA(HKEY_LOCAL_MACHINE, "HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0",
                     "ProcessorNameString", RRF_RT_REG_SZ, nullptr, buf, &len) != ERROR_SUCCESS)
        buf[0] = 0;
    trim(buf);
}
#endif

// GCC's releases by the date its libstdc++ carries (__GLIBCXX__), for a g++
// whose own version macros leave out the minor and patch numbers.
static const struct {
    long date;
    const char *version;
} GCC_RELEASES[] = {
    {20210427, "11.1.0"}, {20210728, "11.2.0"}, {20220421, "11.3.0"}, {20230529, "11.4.0"},
    {20220506, "12.1.0"}, {20220819, "12.2.0"}, {20230508, "12.3.0"}, {20240620, "12.4.0"},
    {20230426, "13.1.0"}, {20230727, "13.2.0"}, {20240521, "13.3.0"},
    {20240507, "14.1.0"}, {20240801, "14.2.0"},
};

// Gives "name major.minor.patch" where the macros can be believed, and otherwise looks for the
// release by the library's date. With major 12, minor and patch 0, the text "12-posix" and the
// date of the 12.2.0 row, the result is "g++ 12.2.0".
void compiler_name(const char *name, int major, int minor, int patch, const char *version, long library_date,
                   char *buf, std::size_t size)
{
    // A version text that begins "major.minor" agrees with the macros;
    // Debian's MinGW-w64 g++ says "12-posix" instead, and 12.0.0 by its
    // macros, while it is the same 12.2.0 as the Linux one.
    char dotted[32];
    std::snprintf(dotted, sizeof dotted, "%d.", major);
    // The dot belongs to the prefix: "12." matches "12.2.0" but not "12-posix". A minor or patch
    // other than 0 is enough by itself, since macros with missing numbers hold 0 in both.
    bool macros_whole = std::strncmp(version, dotted, std::strlen(dotted)) == 0 || minor != 0 || patch != 0;
    if (macros_whole || std::strcmp(name, "g++") != 0) {
        std::snprintf(buf, size, "%s %d.%d.%d", name, major, minor, patch);
        return;
    }
    for (const auto &r : GCC_RELEASES)
        if (r.date == library_date && std::atoi(r.version) == major) {
            std::snprintf(buf, size, "%s %s", name, r.version);
            return;
        }
    // A date the table lacks is still printed, as it tells two builds with the same major apart. A
    // date of 0 means none is known.
    if (library_date > 0)
        std::snprintf(buf, size, "%s %d (libstdc++ %ld)", name, major, library_date);
    else
        std::snprintf(buf, size, "%s %d", name, major);
}

// The compiler by its version macros, which every system's build of it
// sets alike, where its version text may not ("12-posix").
static const char *compiler()
{
    static char name[64];
#if defined(__GLIBCXX__)
    const long library_date = __GLIBCXX__;
#else
    const long library_date = 0;
#endif
    (void)library_date;
#if defined(__clang__)
#if defined(__apple_build_version__)
    // clang is asked about before GNU C because it defines __GNUC__ too, and Apple's before plain
    // clang for the same kind of reason. Both pass 0 as the date: the library's release says
    // nothing about clang's own.
    compiler_name("Apple clang++", __clang_major__, __clang_minor__, __clang_patchlevel__, __clang_version__,
                  0, name, sizeof name);
#else
    compiler_name("clang++", __clang_major__, __clang_minor__, __clang_patchlevel__, __clang_version__, 0, name,
                  sizeof name);
#endif
#elif defined(__GNUC__)
    compiler_name("g++", __GNUC__, __GNUC_MINOR__, __GNUC_PATCHLEVEL__, __VERSION__, library_date, name,
                  sizeof name);
#elif defined(_MSC_FULL_VER)
    std::snprintf(name, sizeof name, "MSVC %d", _MSC_FULL_VER);
#else
    std::snprintf(name, sizeof name, "an unknown compiler");
#endif
    return name;
}

static const char *loop_form()
{
#if defined(ARCH_FP_FORMS)
    // The one form settled at run time: the same build reports AVX or SSE by what the processor
    // offers. The others are fixed when compiling.
    return cpu_has_avx() ? "AVX (x86-64 assembly)" : "SSE (x86-64 assembly)";
#elif defined(__aarch64__) && !defined(OPCOST_PORTABLE)
    return "AArch64 assembly";
#else
    return "portable C++";
#endif
}

// This AArch64 processor's MIDR_EL1, which Linux (and qemu-user) let a
// program read where HWCAP_CPUID says so; 0 elsewhere.
static unsigned long own_midr()
{
#if defined(__aarch64__) && defined(__linux__)
    const unsigned long hwcap_cpuid = 1ul << 11;
    // The read has to wait for this bit: MIDR_EL1 is not open to user programs as such, and where
    // the kernel does not emulate the access the instruction raises an illegal instruction signal.
    if (!(getauxval(AT_HWCAP) & hwcap_cpuid))
        return 0;
    unsigned long midr;
    asm volatile("mrs %0, midr_el1" : "=r"(midr));
    return midr;
#else
    return 0;
#endif
}

// The build's own processor where the /proc/cpuinfo is of another family
// (an emulator's host): its MIDR where there is one to read, else the family.
static void emulated_processor(const char *root, const char *arch, char *buf, std::size_t size)
{
    char text[64];
    unsigned long midr = 0;
    if (std::strcmp(arch, "arm") == 0) {
        // A tree gives the register as a file in hexadecimal, whose "0x" base 16 accepts. On the
        // running machine the register itself is read, as it answers for the processor that
        // executes this code.
        if (root[0] && read_file(root, "/sys/devices/system/cpu/cpu0/regs/identification/midr_el1", text, sizeof text))
            midr = std::strtoul(text, nullptr, 16);
        else if (!root[0])
            midr = own_midr();
    }
    buf[0] = 0;
    if (midr)
        midr_processor(midr, buf, size);
    // Reached when the implementer is not in the table: the number is kept in the text, so the
    // processor can still be told from others. One of the two lines below fills buf if the lookup
    // did not.
    if (!buf[0] && midr)
        std::snprintf(buf, size, "emulated %s processor (MIDR 0x%08lx)", arch_name(arch), midr);
    else if (!buf[0])
        std::snprintf(buf, size, "emulated %s processor", arch_name(arch));
}

// arch is the family of the code, in the words cpuinfo_arch returns, or "" to leave out the test
// for an emulator. The processor's name is then taken from the first source that gives one.
void read_context_as(const char *root, const char *arch, Context *c)
{
    Machine m;
    read_machine(root, &m);  // reads the /proc/cpuinfo as well
    const char *host = cpuinfo_text[0] ? cpuinfo_arch(cpuinfo_text) : "";

    c->processor[0] = 0;
    c->emulator[0] = 0;
    // Both families must be known; an unknown one on either side is no sign of an emulator.
    if (host[0] && arch[0] && std::strcmp(host, arch) != 0) {
        // qemu-user passes the host's /proc/cpuinfo through: what it names
        // is the processor the emulator runs on, not the one of the code.
        char name[80];
        cpuinfo_processor(cpuinfo_text, name, sizeof name);
        char line[256];
        std::snprintf(line, sizeof line, "this %s build runs on %s host%s%s%s, under an emulator",
                      arch_name(arch), arch_name(host, true), name[0] ? " (" : "", name, name[0] ? ")" : "");
        copy_text(c->emulator, sizeof c->emulator, line);
        // Fills processor in every case, which makes the steps below pass over CPUID and the
        // host's cpuinfo.
        emulated_processor(root, arch, c->processor, sizeof c->processor);
    }
    if (!c->processor[0] && !root[0])
        cpuid_processor(c->processor, sizeof c->processor);
#if defined(_WIN32)
    if (!c->processor[0] && !root[0])
        windows_processor(c->processor, sizeof c->processor);
#endif
    // cpuinfo_text may be empty here; the name then stays empty too and the MIDR sources follow.
    if (!c->processor[0])
        cpuinfo_processor(cpuinfo_text, c->processor, sizeof c->processor);
    char text[64];
    if (!c->processor[0] &&
        read_file(root, "/sys/devices/system/cpu/cpu0/regs/identification/midr_el1", text, sizeof text))
        midr_processor(std::strtoul(text, nullptr, 16), c->processor, sizeof c->processor);
    if (!c->processor[0] && !root[0] && own_midr())
        midr_processor(own_midr(), c->processor, sizeof c->processor);
    if (!c->processor[0])
        std::snprintf(c->processor, sizeof c->processor, "unknown");

    c->logical_processors = m.logical;
    c->allowed_processors = m.allowed;
    copy_text(c->allowed, sizeof c->allowed, m.allowed_list);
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
    // No clock is measured here, so both readings start at 0.
    c->ghz_before = c->ghz_after = 0;
}

// printf onto the end of buf, cut to fit.
[[gnu::format(printf, 4, 5)]] static void append(char *buf, std::size_t size, std::size_t *used, const char *format,
                                                 ...)
{
    // Room for one character besides the terminator is the least worth writing into; a full buffer
    // drops the rest without a word.
    if (*used + 1 >= size)
        return;
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(buf + *used, size - *used, format, args);
    va_end(args);
    // vsnprintf returns the untruncated length, so used is held at size - 1 after a cut. The test
    // above then turns each later call away, and no line can follow a cut one.
    if (n > 0)
        *used = std::min(size - 1, *used + static_cast<std::size_t>(n));
}

// Writes one labelled line per fact into buf and returns buf itself, so the text lives as long as
// the caller's buffer. size must be at least 1.
const char *context_lines(const Context &c, char *buf, std::size_t size)
{
    std::size_t used = 0;
    buf[0] = 0;
    if (c.logical_processors > 0)
        append(buf, size, &used, "processor      %s, %d %s\n", c.processor,
               c.logical_processors, processors(c.logical_processors));
    else
        append(buf, size, &used,
               "processor      %s, logical processors unknown\n", c.processor);
    // Four cases, by which counts are known. 8 allowed of 8 prints "all 8", 4 of 8 prints "4 of
    // the 8", a known mask with an unknown total prints its own count alone, and a count of 0
    // means that no mask was read.
    if (c.allowed_processors > 0 &&
        c.allowed_processors == c.logical_processors)
        append(buf, size, &used, "runs on        all %d %s (%s)\n",
               c.allowed_processors, processors(c.allowed_processors),
               c.allowed);
    else if (c.allowed_processors > 0 && c.logical_processors > 0)
        append(buf, size, &used, "runs on        %d of the %d %s (%s)\n",
               c.allowed_processors, c.logical_processors,
               processors(c.logical_processors), c.allowed);
    else if (c.allowed_processors > 0)
        append(buf, size, &used, "runs on        %d %s (%s)\n",
               c.allowed_processors, processors(c.allowed_processors),
               c.allowed);
    else
        append(buf, size, &used,
               "runs on        the processors this system gives it (it has no "
               "affinity mask to read)\n");
    if (c.emulator[0])
        append(buf, size, &used,
               "emulator       %s: the figures are the emulator's\n",
               c.emulator);
    append(buf, size, &used, "compiler       %s, %s build\n", c.compiler,
           c.build_type);
    append(buf, size, &used, "timed code     %s\n", c.flags);
    append(buf, size, &used, "loop form      %s\n", c.form);
    append(buf, size, &used, "system         %s\n", c.os);
    append(buf, size, &used, "date           %s\n", c.date);
    return buf;
}

void print_context(const Context &c)
{
    char text[2048];
    // Passed through "%s" because the text holds names from outside, in which a percent sign must
    // not be read as a format.
    out("%s", context_lines(c, text, sizeof text));
}

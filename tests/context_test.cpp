// What opbench says about the machine: its header's context and its
// warnings, read from fixture trees laid out as a machine's /proc and /sys
// are, and from machines made up field by field.
#include "../bench/context.h"
#include "../bench/rows.h"
#include "../bench/costs.h"
#include "child.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

static std::string fixture_text(const char *name)
{
    std::ifstream f(std::string(MC_FIXTURES) + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// A /proc and /sys tree in a temporary directory: files by path and
// contents (a device tree's hold NULs).
struct FixtureFile {
    const char *path;
    std::string text;
};
static std::vector<std::filesystem::path> trees;
static void remove_trees()
{
    for (const auto &t : trees)
        std::filesystem::remove_all(t);
    trees.clear();
}
static std::string make_tree(const char *name, const std::vector<FixtureFile> &files)
{
    // a name of this process's own, so that test programs running side by
    // side do not write into each other's trees
    static const std::string stamp = std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
    std::filesystem::path root = std::filesystem::temp_directory_path() / (std::string(name) + "." + stamp);
    std::filesystem::remove_all(root);
    trees.push_back(root);
    std::filesystem::create_directories(root);
    for (const FixtureFile &f : files) {
        std::filesystem::path p = root / (f.path + 1);
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << f.text;
    }
    return root.string();
}

// "g++ 12.2.0", "clang++ 14.0.6", "Apple clang++ 15.0.0": a name and three
// numbers, nothing after them. (Read with sscanf: std::regex makes g++ 12
// with the sanitizers warn inside <functional>.)
static bool full_version(const char *compiler)
{
    const char *p = compiler;
    if (std::strncmp(p, "Apple ", 6) == 0)
        p += 6;
    if (std::strncmp(p, "g++ ", 4) == 0)
        p += 4;
    else if (std::strncmp(p, "clang++ ", 8) == 0)
        p += 8;
    else
        return false;
    int major, minor, patch, end = -1;
    return *p >= '0' && *p <= '9' && std::sscanf(p, "%d.%d.%d%n", &major, &minor, &patch, &end) == 3 && end > 0 &&
           p[end] == 0;
}

static bool has(const std::string &text, const char *part)
{
    return text.find(part) != std::string::npos;
}

TEST(Context, ProcessorFromCpuinfoOrMidr)
{
    char buf[80];
    cpuinfo_processor(fixture_text("cpuinfo_x86_64.txt").c_str(), buf, sizeof buf);
    EXPECT_STREQ(buf, "AMD EPYC");
    cpuinfo_processor(fixture_text("cpuinfo_aarch64.txt").c_str(), buf, sizeof buf);
    EXPECT_STREQ(buf, "Arm Neoverse-N1 (MIDR 0x413fd0c1)");
    // the MIDR fields name an AArch64 one before any "model name"
    std::string named = "model name\t: ARMv8 Processor rev 1 (v8l)\n" + fixture_text("cpuinfo_aarch64.txt");
    cpuinfo_processor(named.c_str(), buf, sizeof buf);
    EXPECT_STREQ(buf, "Arm Neoverse-N1 (MIDR 0x413fd0c1)");
    cpuinfo_processor(fixture_text("cpuinfo_riscv64.txt").c_str(), buf, sizeof buf);
    EXPECT_STREQ(buf, "sifive,u74-mc");
    cpuinfo_processor("processor\t: 0\n", buf, sizeof buf);
    EXPECT_STREQ(buf, "");
    midr_processor(0x610f0230, buf, sizeof buf);  // an implementer's part not in the table
    EXPECT_STREQ(buf, "Apple part 0x023 (MIDR 0x610f0230)");
    midr_processor(0x990f0010, buf, sizeof buf);  // an implementer not known here
    EXPECT_STREQ(buf, "");
    const char *const vendors[][2] = {
        {"KVMKVMKVM\0\0\0", "KVM"}, {"Microsoft Hv", "Hyper-V"}, {"VMwareVMware", "VMware"}, {"NewVisor    ", "NewVisor"}};
    for (const auto &v : vendors) {
        hypervisor_name(v[0], buf, sizeof buf);
        EXPECT_STREQ(buf, v[1]);
    }
}

TEST(Context, ArchitectureOfACpuinfo)
{
    EXPECT_STREQ(cpuinfo_arch(fixture_text("cpuinfo_x86_64.txt").c_str()), "x86");
    EXPECT_STREQ(cpuinfo_arch(fixture_text("cpuinfo_aarch64.txt").c_str()), "arm");
    EXPECT_STREQ(cpuinfo_arch(fixture_text("cpuinfo_riscv64.txt").c_str()), "riscv");
    EXPECT_STREQ(cpuinfo_arch("vendor_id\t: IBM/S390\n# processors\t: 2\n"), "s390");
    EXPECT_STREQ(cpuinfo_arch("processor\t: 0\n"), "");
    EXPECT_NE(build_arch()[0], 0);
}

TEST(CpuList, ParsedAndWrittenAsLinuxWritesThem)
{
    struct Case {
        const char *text;
        int count;
        const char *list;  // written back
    };
    const Case cases[] = {
        {"0-14\n", 15, "0-14"},       {"3", 1, "3"},
        {"0-3,8,10-11", 7, "0-3,8,10-11"}, {"0,1,2,5", 4, "0-2,5"},
        {"63-64", 2, "63-64"},        {"1023", 1, "1023"},
        {"", 0, ""},                  {"a", -1, ""},
        {"3-1", -1, ""},              {"1024", -1, ""},
        {"0-2,", 3, "0-2"},           {"0;1", -1, ""},
    };
    for (const Case &c : cases) {
        CpuSet set;
        EXPECT_EQ(parse_cpu_list(c.text, &set), c.count) << c.text;
        if (c.count < 0)
            continue;
        char buf[64];
        EXPECT_EQ(cpu_list_text(set, buf, sizeof buf), c.count) << c.text;
        EXPECT_STREQ(buf, c.list) << c.text;
    }
    // a list longer than its buffer is cut, and still counted whole
    CpuSet set;
    ASSERT_EQ(parse_cpu_list("0,2,4,6,8,10,12,14,16,18,20", &set), 11);
    char small[8];
    EXPECT_EQ(cpu_list_text(set, small, sizeof small), 11);
    EXPECT_EQ(std::strlen(small), sizeof small - 1);
}

// The machine's processors, those this run may use, and the header's
// words for them.
TEST(Context, ProcessorsAndTheAffinityMaskFromATree)
{
    struct Case {
        const char *name;
        std::vector<FixtureFile> files;
        int logical, allowed;
        const char *list;
        const char *header;  // the header's lines about them
    };
    std::string x86 = fixture_text("cpuinfo_x86_64.txt"), arm = fixture_text("cpuinfo_aarch64.txt");
    std::string one = arm.substr(0, arm.find("\n\n") + 2);
    const Case cases[] = {
        {"pinned",
         {{"/proc/cpuinfo", x86},
          {"/sys/devices/system/cpu/online", "0-14\n"},
          {"/proc/self/status", "Name:\topbench\nCpus_allowed:\t0008\nCpus_allowed_list:\t3\n"}},
         15, 1, "3",
         "processor      AMD EPYC, 15 logical processors\nruns on        1 of the 15 logical processors (3)\n"},
        {"all",
         {{"/proc/cpuinfo", arm},
          {"/sys/devices/system/cpu/online", "0-1\n"},
          {"/proc/self/status", "Cpus_allowed_list:\t0-1\n"}},
         2, 2, "0-1",
         "processor      Arm Neoverse-N1 (MIDR 0x413fd0c1), 2 logical processors\n"
         "runs on        all 2 logical processors (0-1)\n"},
        // no online list: /proc/cpuinfo's processors are counted
        {"one", {{"/proc/cpuinfo", one}, {"/proc/self/status", "Cpus_allowed_list:\t0\n"}}, 1, 1, "0",
         "processor      Arm Neoverse-N1 (MIDR 0x413fd0c1), 1 logical processor\n"
         "runs on        all 1 logical processor (0)\n"},
        {"unknown", {}, 0, 0, "",
         "processor      unknown, logical processors unknown\n"
         "runs on        the processors this system gives it (it has no affinity mask to read)\n"},
    };
    for (const Case &c : cases) {
        std::string root = make_tree(c.name, c.files);
        Machine m;
        read_machine(root.c_str(), &m);
        EXPECT_EQ(m.logical, c.logical) << c.name;
        EXPECT_EQ(m.allowed, c.allowed) << c.name;
        EXPECT_STREQ(m.allowed_list, c.list) << c.name;
        Context ctx;
        read_context_as(root.c_str(), cpuinfo_arch(c.files.empty() ? "" : c.files[0].text.c_str()), &ctx);
        EXPECT_EQ(ctx.logical_processors, c.logical) << c.name;
        EXPECT_EQ(ctx.allowed_processors, c.allowed) << c.name;
        char text[2048];
        std::string header = context_lines(ctx, text, sizeof text);
        EXPECT_EQ(header.substr(0, std::strlen(c.header)), c.header) << c.name;
        EXPECT_FALSE(has(header, "emulator")) << c.name;
    }
    remove_trees();
}

// The system's own word, where this build has one: the affinity mask and
// the count, as Linux's /proc/self/status lists the mask; on Windows none
// of the Linux host's files under wine.
TEST(Context, TheSystemsOwnProcessorsAndMask)
{
    Machine m;
    read_machine("", &m);
#if defined(__linux__) || defined(_WIN32)
    ASSERT_GT(m.allowed, 0);
    EXPECT_GE(m.logical, m.allowed);
    CpuSet set;
    EXPECT_EQ(parse_cpu_list(m.allowed_list, &set), m.allowed) << m.allowed_list;
#endif
#if defined(__linux__)
    std::ifstream status("/proc/self/status");
    std::string line, list;
    while (std::getline(status, line))
        if (line.rfind("Cpus_allowed_list:", 0) == 0)
            list = line.substr(line.find_first_not_of(" \t", 18));
    if (!list.empty()) {
        EXPECT_EQ(m.allowed_list, list);
    }
    EXPECT_FALSE(m.windows);
#endif
#if defined(_WIN32)
    EXPECT_TRUE(m.windows);
    EXPECT_EQ(m.load1, -1);
    EXPECT_EQ(m.runnable, -1);
    EXPECT_STREQ(m.governor, "");
    EXPECT_EQ(m.boost, -1);
    EXPECT_GT(m.system_total, 0);
    EXPECT_GE(m.system_total, m.system_busy);
    EXPECT_GE(m.own_cpu, 0);
    Caches caches;
    read_caches(&caches);
    EXPECT_STRNE(caches.source, "sysfs");
#endif
}

// An emulator's host shows in a /proc/cpuinfo of another family than the
// build's: the processor is then the build's own, and the header says whose
// figures they are.
TEST(Context, AnEmulatorIsNamedAndItsHostIsNot)
{
    std::string x86 = fixture_text("cpuinfo_x86_64.txt");
    struct Case {
        const char *name;
        std::vector<FixtureFile> files;
        const char *arch;
        const char *processor, *emulator;
    };
    const Case cases[] = {
        {"qemu_arm", {{"/proc/cpuinfo", x86}}, "arm", "emulated Arm processor",
         "this Arm build runs on an x86-64 host (AMD EPYC), under an emulator"},
        {"qemu_arm_midr",
         {{"/proc/cpuinfo", x86},
          {"/sys/devices/system/cpu/cpu0/regs/identification/midr_el1", "0x00000000410fd4f0\n"}},
         "arm", "Arm Neoverse-V2 (MIDR 0x410fd4f0)",
         "this Arm build runs on an x86-64 host (AMD EPYC), under an emulator"},
        {"qemu_riscv", {{"/proc/cpuinfo", x86}}, "riscv", "emulated RISC-V processor",
         "this RISC-V build runs on an x86-64 host (AMD EPYC), under an emulator"},
        {"qemu_x86", {{"/proc/cpuinfo", fixture_text("cpuinfo_aarch64.txt")}}, "x86", "emulated x86-64 processor",
         "this x86-64 build runs on an Arm host (Arm Neoverse-N1 (MIDR 0x413fd0c1)), under an emulator"},
        {"native_x86", {{"/proc/cpuinfo", x86}}, "x86", "AMD EPYC", ""},
        {"native_arm", {{"/proc/cpuinfo", fixture_text("cpuinfo_aarch64.txt")}}, "arm",
         "Arm Neoverse-N1 (MIDR 0x413fd0c1)", ""},
        {"native_riscv", {{"/proc/cpuinfo", fixture_text("cpuinfo_riscv64.txt")}}, "riscv", "sifive,u74-mc", ""},
        // a /proc/cpuinfo of no family known here says nothing of emulation
        {"unknown", {{"/proc/cpuinfo", "processor\t: 0\n"}}, "arm", "unknown", ""},
    };
    for (const Case &c : cases) {
        Context ctx;
        read_context_as(make_tree(c.name, c.files).c_str(), c.arch, &ctx);
        EXPECT_STREQ(ctx.processor, c.processor) << c.name;
        EXPECT_STREQ(ctx.emulator, c.emulator) << c.name;
        char text[2048];
        std::string header = context_lines(ctx, text, sizeof text);
        EXPECT_EQ(has(header, "emulator       this"), c.emulator[0] != 0) << c.name << ":\n" << header;
        EXPECT_EQ(has(header, "the figures are the emulator's"), c.emulator[0] != 0) << c.name;
    }
    remove_trees();
}

TEST(Context, ReadFromATree)
{
    std::string root = make_tree("opbench_arm", {{"/proc/cpuinfo", fixture_text("cpuinfo_aarch64.txt")}});
    Context c;
    read_context_as(root.c_str(), "arm", &c);
    EXPECT_STREQ(c.processor, "Arm Neoverse-N1 (MIDR 0x413fd0c1)");
    EXPECT_EQ(c.logical_processors, 2);
    EXPECT_NE(c.form[0], 0);
    EXPECT_NE(std::string(c.date).find(" UTC"), std::string::npos);
    // the compiler's full version, from its version macros, alike on every
    // system (not MinGW-w64's "12-posix")
    EXPECT_TRUE(full_version(c.compiler)) << c.compiler;
    struct Named {
        const char *name;
        int major, minor, patch;
        const char *version;
        long date;
        const char *full;
    };
    const Named names[] = {
        {"g++", 12, 2, 0, "12.2.0", 20220819, "g++ 12.2.0"},
        // Debian's MinGW-w64 g++, the same release
        {"g++", 12, 0, 0, "12-posix", 20220819, "g++ 12.2.0"},
        {"g++", 12, 0, 0, "12-win32", 20990101, "g++ 12 (libstdc++ 20990101)"},
        {"g++", 13, 0, 0, "13-posix", 20220819, "g++ 13 (libstdc++ 20220819)"},
        {"g++", 13, 0, 1, "13.0.1 20230101 (experimental)", 20230101, "g++ 13.0.1"},
        {"clang++", 14, 0, 6, "14.0.6 ", 20220819, "clang++ 14.0.6"},
        {"clang++", 16, 0, 0, "16.0.0 (https://example.org 1234abcd)", 0, "clang++ 16.0.0"},
    };
    for (const Named &n : names) {
        char buf[64];
        compiler_name(n.name, n.major, n.minor, n.patch, n.version, n.date, buf, sizeof buf);
        EXPECT_STREQ(buf, n.full) << n.version;
    }
    std::string midr_only = make_tree("opbench_midr", {
        {"/sys/devices/system/cpu/cpu0/regs/identification/midr_el1", "0x00000000410fd4f0\n"},
    });
    read_context_as(midr_only.c_str(), "arm", &c);
    EXPECT_STREQ(c.processor, "Arm Neoverse-V2 (MIDR 0x410fd4f0)");
    read_context_as(make_tree("opbench_none", {}).c_str(), "arm", &c);
    EXPECT_STREQ(c.processor, "unknown");
    remove_trees();
}

// A virtual machine as each system shows it: /sys/hypervisor, DMI, the
// device tree, /proc/cpuinfo's flags, the first that names it.
TEST(Machine, AVirtualMachineFromTheSystemsFiles)
{
    struct Case {
        const char *name;
        std::vector<FixtureFile> files;
        const char *hypervisor;
    };
    auto dmi = [](const char *vendor, const char *product) {
        return std::vector<FixtureFile>{{"/sys/class/dmi/id/sys_vendor", std::string(vendor) + "\n"},
                                        {"/sys/class/dmi/id/product_name", std::string(product) + "\n"}};
    };
    const std::string arm = fixture_text("cpuinfo_aarch64.txt");
    const Case cases[] = {
        {"xen", {{"/sys/hypervisor/type", "xen\n"}}, "xen"},
        {"qemu_kvm", dmi("QEMU", "KVM Virtual Machine"), "KVM"},
        {"qemu_tcg", dmi("QEMU", "QEMU Virtual Machine"), "QEMU"},
        {"ec2", dmi("Amazon EC2", "m7g.large"), "Amazon EC2"},
        {"ec2_metal", dmi("Amazon EC2", "m7g.metal"), ""},
        {"hyperv", dmi("Microsoft Corporation", "Virtual Machine"), "Hyper-V"},
        {"other_vm", dmi("Acme Cloud", "Virtual Machine"), "Acme Cloud"},
        {"vmware", dmi("VMware, Inc.", "VMware20,1"), "VMware"},
        {"gce", dmi("Google", "Google Compute Engine"), "Google Compute Engine"},
        {"metal", dmi("Ampere(R)", "Mt.Collins"), ""},
        {"dt_xen", {{"/proc/device-tree/hypervisor/compatible", std::string("xen,xen-4.17\0xen,xen\0", 21)}}, "Xen"},
        {"dt_virt", {{"/proc/device-tree/compatible", std::string("linux,dummy-virt\0", 17)}}, "QEMU (virt)"},
        {"dt_board", {{"/proc/device-tree/compatible", std::string("raspberrypi,5-model-b\0brcm,bcm2712\0", 35)}}, ""},
        {"flags", {{"/proc/cpuinfo", fixture_text("cpuinfo_x86_64.txt")}}, "an unnamed hypervisor"},
        {"arm_metal", {{"/proc/cpuinfo", arm}}, ""},
        // the file that names the hypervisor comes before one that only
        // says there is one
        {"named", {{"/proc/cpuinfo", fixture_text("cpuinfo_x86_64.txt")}, dmi("QEMU", "KVM")[0], dmi("QEMU", "KVM")[1]},
         "KVM"},
    };
    for (const Case &c : cases) {
        Machine m;
        read_machine(make_tree(c.name, c.files).c_str(), &m);
        EXPECT_STREQ(m.hypervisor, c.hypervisor) << c.name;
    }
    remove_trees();
}

static Record steady_record()
{
    Record r = {};
    r.context.ghz_before = r.context.ghz_after = 3.0;
    r.n_rows = 2;
    for (int k = 0; k < 2; k++) {
        name_row(&r.rows[k], k ? "int++" : "nop", k ? "op_int_inc" : "op_nop", "op");
        r.rows[k].ghz_before = r.rows[k].ghz_after = 3.0;
    }
    return r;
}

// What a printer wrote to f, a scratch_file(), which is closed.
static std::string written(std::FILE *f)
{
    if (!f) {
        ADD_FAILURE() << "no scratch file";
        return "";
    }
    std::rewind(f);
    std::string text;
    for (int c; (c = std::fgetc(f)) != EOF;)
        text += char(c);
    std::fclose(f);
    return text;
}

static std::string warnings_of(const Machine &before, const Machine &after, const Record &r)
{
    std::FILE *f = scratch_file();
    if (f)
        print_warnings(f, before, after, r);
    return written(f);
}
static std::string warnings_of(const Machine &m, const Record &r)
{
    return warnings_of(m, m, r);
}

// An idle machine on bare metal, its clock held: nothing to warn of.
static Machine quiet_machine()
{
    Machine m = {};
    m.load1 = 0.2;
    m.runnable = 1;
    m.logical = 15;
    m.allowed = 15;
    std::snprintf(m.allowed_list, sizeof m.allowed_list, "0-14");
    std::snprintf(m.governor, sizeof m.governor, "performance");
    m.boost = 0;
    m.system_busy = m.system_total = m.own_cpu = -1;
    return m;
}

TEST(Warnings, EachSourceSaysWhatAndWhatToDoAndAQuietMachineGetsNone)
{
    std::string cpuinfo = fixture_text("cpuinfo_aarch64.txt");
    std::string quiet = make_tree("opbench_quiet", {
        {"/proc/loadavg", "1.02 0.80 0.40 1/240 5000\n"},
        {"/proc/cpuinfo", cpuinfo},
        {"/sys/devices/system/cpu/cpu0/cpufreq/scaling_governor", "performance\n"},
        {"/sys/devices/system/cpu/cpu1/cpufreq/scaling_governor", "performance\n"},
        {"/sys/devices/system/cpu/cpufreq/boost", "0\n"},
    });
    std::string busy = make_tree("opbench_busy", {
        {"/proc/loadavg", "15.90 9.10 4.00 16/260 6000\n"},
        {"/proc/cpuinfo", cpuinfo},
        {"/sys/devices/system/cpu/cpu0/cpufreq/scaling_governor", "performance\n"},
        {"/sys/devices/system/cpu/cpu1/cpufreq/scaling_governor", "schedutil\n"},
        {"/sys/devices/system/cpu/intel_pstate/no_turbo", "0\n"},
        {"/sys/hypervisor/type", "xen\n"},
    });

    Machine m;
    read_machine(quiet.c_str(), &m);
    EXPECT_EQ(m.logical, 2);
    EXPECT_EQ(m.runnable, 1);
    EXPECT_STREQ(m.governor, "performance");
    EXPECT_EQ(m.boost, 0);
    EXPECT_STREQ(m.hypervisor, "");
    EXPECT_FALSE(m.windows);
    EXPECT_EQ(warnings_of(m, steady_record()), "");

    read_machine(busy.c_str(), &m);
    EXPECT_STREQ(m.governor, "schedutil");
    EXPECT_EQ(m.boost, 1);
    std::string w = warnings_of(m, steady_record());
    for (const char *says : {"load average 15.90, 15 other processes ready to run, on 2 logical processors.",
                             "Stop them", "governor is \"schedutil\"", "cpupower frequency-set -g performance",
                             "boost is on", "no_turbo", "virtual machine (xen)"})
        EXPECT_TRUE(has(w, says)) << says << " in:\n" << w;

    // an empty tree: nothing is known, and only that the clock's control
    // cannot be read is said
    read_machine(make_tree("opbench_empty", {}).c_str(), &m);
    EXPECT_EQ(m.load1, -1);
    EXPECT_EQ(m.boost, -1);
    w = warnings_of(m, steady_record());
    EXPECT_EQ(w.rfind("opbench: neither the frequency governor nor boost can be read here", 0), 0u) << w;
    EXPECT_EQ(w.find("\nopbench: "), std::string::npos) << w;

    // marked rows and a clock that moved over the run
    read_machine(quiet.c_str(), &m);
    Record r = steady_record();
    r.rows[1].marks = MARK_SPREAD;
    r.rows[1].ghz_after = 3.3;
    w = warnings_of(m, r);
    EXPECT_TRUE(has(w, "1 row is marked (int++)")) << w;
    EXPECT_TRUE(has(w, "ranged from 3.000 to 3.300 GHz over the run (10.0%)")) << w;
    // every mark counts a row among the marked, the clock's alone too
    for (unsigned mark : {unsigned(MARK_CLOCK), unsigned(MARK_SPREAD), unsigned(MARK_STEAL), unsigned(MARK_SWITCHES),
                          unsigned(MARK_WALL)}) {
        r = steady_record();
        r.rows[0].marks = mark;
        w = warnings_of(m, r);
        EXPECT_TRUE(has(w, "1 row is marked (nop)")) << mark << ": " << w;
    }
    // a label with a comma in it stays one item of the list
    r = steady_record();
    std::snprintf(r.rows[0].label, sizeof r.rows[0].label, "%s", "wake-up, 2 processors");
    r.rows[0].marks = r.rows[1].marks = MARK_SPREAD;
    w = warnings_of(m, r);
    EXPECT_TRUE(has(w, "2 rows are marked (wake-up, 2 processors; int++)")) << w;
    remove_trees();
}

// What disturbed the rows, said after the table in the run's own words: a
// core shared with other work, a host that took it; nothing for rows alone.
static std::string disturbances_of(const Record &r)
{
    std::FILE *f = scratch_file();
    if (f)
        print_disturbances(f, r, 0);
    return written(f);
}

TEST(Warnings, WhatDisturbedTheRows)
{
    Record r = steady_record();
    for (int k = 0; k < r.n_rows; k++) {
        r.rows[k].runs = RUNS;
        r.rows[k].wall_seconds = r.rows[k].cpu_seconds = 2.5;
        r.rows[k].switches = 3;
        r.rows[k].steal_seconds = 0;
    }
    EXPECT_EQ(disturbances_of(r), "");

    Record shared = r;
    shared.rows[1].wall_seconds = 5.0;
    shared.rows[1].switches = 600;
    shared.rows[1].marks = MARK_WALL | MARK_SWITCHES;
    std::string w = disturbances_of(shared);
    for (const char *says : {"1 of 2 rows lost their core to other work", "603 involuntary context switches",
                             "1.50 times their CPU time in wall time (up to 2.00)",
                             "other work (another process, a kernel thread) shares the processor", "taskset -c N"})
        EXPECT_TRUE(has(w, says)) << says << " in:\n" << w;
    EXPECT_FALSE(has(w, "host")) << w;
    EXPECT_FALSE(has(w, "for a moment")) << w;

    // switched out often, at no cost in wall time: said so, never "waited"
    Record brief = r;
    brief.rows[1].wall_seconds = 2.55;
    brief.rows[1].switches = 86;
    brief.rows[1].marks = MARK_SWITCHES;
    w = disturbances_of(brief);
    for (const char *says : {"1 of 2 rows were switched out often", "89 involuntary context switches",
                             "each time for a moment", "1.01 times their CPU time in wall time (up to 1.02)",
                             "lost no time to it", "taskset -c N"})
        EXPECT_TRUE(has(w, says)) << says << " in:\n" << w;
    EXPECT_FALSE(has(w, "waited")) << w;

    Record stolen = r;
    stolen.rows[0].steal_seconds = 0.25;
    stolen.rows[0].marks = MARK_STEAL;
    w = disturbances_of(stolen);
    EXPECT_TRUE(has(w, "the host took the processor away during 1 of 2 rows (steal time 0.25 s in 5.0 s")) << w;
    EXPECT_FALSE(has(w, "shares")) << w;
}

// The counters of the machine's own thread move forward; steal is read
// from the processor's line of a /proc/stat under root.
TEST(Counters, ReadFromTheThreadAndATree)
{
    std::string root = make_tree("opbench_stat", {
        {"/proc/stat", "cpu  10 0 10 100 0 0 0 300 0 0\ncpu0 5 0 5 50 0 0 0 100 0 0\n"
                       "cpu1 5 0 5 50 0 0 0 200 0 0\n"},
    });
    Counters a, b;
    read_counters(root.c_str(), 1, &a);
    EXPECT_EQ(a.cpu_index, 1);
    EXPECT_GT(a.steal, 0.0);
    read_counters(root.c_str(), 0, &b);
    EXPECT_DOUBLE_EQ(b.steal * 2, a.steal);
    read_counters(root.c_str(), 2, &b);
    EXPECT_EQ(b.steal, -1);
    read_counters(make_tree("opbench_nostat", {}).c_str(), 0, &b);
    EXPECT_EQ(b.steal, -1);
    machine_counters(&a, -1);
    machine_counters(&b, a.cpu_index);
    EXPECT_GE(b.wall, a.wall);
    if (a.cpu >= 0) {
        EXPECT_GE(b.cpu, a.cpu);
    }
    if (a.switches >= 0) {
        EXPECT_GE(b.switches, a.switches);
    }
    remove_trees();
}

// The load, read before the run and after it: either a high load average
// or many processes ready to run is other work, in either reading.
TEST(Warnings, LoadBeforeOrAfterTheRun)
{
    struct Case {
        const char *name;
        double load_before;
        int runnable_before;
        double load_after;
        int runnable_after;
        int allowed;
        std::vector<const char *> says;  // empty: no load warning
        std::vector<const char *> not_said;
    };
    const Case cases[] = {
        {"quiet", 0.2, 1, 0.3, 1, 15, {}, {}},
        {"load alone", 0.2, 1, 2.0, 1, 15,
         {"load average 0.20 before the run and 2.00 after it, 0 other processes ready to run, on 15 logical "
          "processors."},
         {}},
        {"runnable alone", 0.3, 1, 0.3, 4, 15,
         {"load average 0.30, 0 other processes ready to run before the run and 3 after it, on 15"}, {}},
        {"before alone", 3.0, 3, 0.2, 1, 15,
         {"load average 3.00 before the run and 0.20 after it, 2 other processes ready to run before the run and "
          "0 after it"},
         {}},
        {"pinned", 0.5, 3, 0.5, 3, 1,
         {"2 other processes ready to run, on 15 logical processors, of which this run may use 1 (3)."},
         {"took turns on the cores"}},
        // more ready to run than there are processors: some share this run's
        {"crowded", 16.0, 16, 16.0, 16, 1,
         {"15 other processes ready to run, on 15 logical processors, of which",
          "took turns on the cores, likely on this run's too"},
         {}},
        {"spread out", 0.5, 3, 0.5, 3, 15, {"2 other processes ready to run, on 15 logical processors."},
         {"took turns on the cores"}},
        {"one other", 2.5, 2, 2.5, 2, 15, {"1 other process ready to run"}, {}},
    };
    for (const Case &c : cases) {
        Machine before = quiet_machine(), after = quiet_machine();
        before.load1 = c.load_before;
        before.runnable = c.runnable_before;
        after.load1 = c.load_after;
        after.runnable = c.runnable_after;
        for (Machine *m : {&before, &after}) {
            m->allowed = c.allowed;
            std::snprintf(m->allowed_list, sizeof m->allowed_list, "%s", c.allowed == 1 ? "3" : "0-14");
        }
        std::string w = warnings_of(before, after, steady_record());
        EXPECT_EQ(has(w, "other work is running"), !c.says.empty()) << c.name << ":\n" << w;
        for (const char *says : c.says)
            EXPECT_TRUE(has(w, says)) << c.name << ": " << says << " in:\n" << w;
        for (const char *said : c.not_said)
            EXPECT_FALSE(has(w, said)) << c.name << ": " << said << " in:\n" << w;
    }
}

// Windows has no load average: its processor times, read before the run
// and after it, say how many processors other work kept busy.
TEST(Warnings, LoadOnWindowsFromItsProcessorTimes)
{
    struct Case {
        double other_seconds;  // busy beyond this process's own 10 s
        const char *says;      // "" for no warning
    };
    const Case cases[] = {
        {0, ""},
        {4, ""},  // 0.4 of a processor
        {7.6, "other processes kept 0.8 logical processors busy on average over the run"},
        {10, "other processes kept 1.0 logical processor busy on average over the run"},
        {30, "other processes kept 3.0 logical processors busy on average over the run, on 15 logical processors."},
    };
    for (const Case &c : cases) {
        Machine before = quiet_machine(), after = quiet_machine();
        for (Machine *m : {&before, &after}) {
            m->windows = true;
            m->load1 = m->runnable = -1;
            m->governor[0] = 0;
            m->boost = -1;
        }
        // 10 s of a 15-processor machine, this process busy all of it
        before.system_total = 1000, before.system_busy = 100, before.own_cpu = 2;
        after.system_total = 1000 + 150, after.system_busy = 100 + 10 + c.other_seconds, after.own_cpu = 12;
        std::string w = warnings_of(before, after, steady_record());
        EXPECT_EQ(has(w, "other work is running"), c.says[0] != 0) << c.other_seconds << ":\n" << w;
        if (c.says[0]) {
            EXPECT_TRUE(has(w, c.says)) << c.says << " in:\n" << w;
            EXPECT_TRUE(has(w, "the figures of opcost2, opcost21 and matsweep, which time with it, include "
                               "those turns too"))
                << w;
        }
    }
}

// Advice that fits the machine: governor advice only where there is a
// governor, and a word where the governor or boost cannot be read.
TEST(Warnings, ClockControlAdviceFitsTheMachine)
{
    struct Case {
        const char *name;
        const char *governor;
        int boost;
        const char *hypervisor;
        bool windows;
        std::vector<const char *> says, not_said;
    };
    const Case cases[] = {
        {"held", "performance", 0, "", false, {}, {"governor", "boost", "power plan"}},
        {"guest", "", -1, "KVM", false,
         {"neither the frequency governor nor boost can be read here",
          "A virtual machine has no governor of its own: its host sets the core clock",
          "in a virtual machine the host sets the clock"},
         {"cpupower", "governor set to \"performance\""}},
        {"no cpufreq", "", -1, "", false, {"neither the frequency governor nor boost", "This kernel does not show it",
          "this kernel shows no governor, so what moved it"},
         {"cpupower", "virtual machine", "governor set to"}},
        {"governor alone", "", 0, "", false, {"the frequency governor cannot be read here"}, {"cpupower", "boost is"}},
        {"boost unknown", "performance", -1, "", false, {"whether boost is on cannot be read here"},
         {"cpupower", "governor cannot"}},
        {"schedutil", "schedutil", 0, "", false, {"cpupower frequency-set -g performance"}, {"cannot be read"}},
        {"windows", "", -1, "", true,
         {"Windows' power plan and boost are not read here", "powercfg /setactive SCHEME_MIN",
          "the \"High performance\" power plan holds it steadier"},
         {"cpupower", "/sys/devices", "cannot be read"}},
    };
    for (const Case &c : cases) {
        Machine m = quiet_machine();
        std::snprintf(m.governor, sizeof m.governor, "%s", c.governor);
        m.boost = c.boost;
        std::snprintf(m.hypervisor, sizeof m.hypervisor, "%s", c.hypervisor);
        m.windows = c.windows;
        if (c.windows)
            m.load1 = m.runnable = -1;
        // the clock moved over the run, so that its advice shows too
        Record r = steady_record();
        r.context.ghz_after = c.says.empty() ? 3.0 : 3.3;
        std::string w = warnings_of(m, r);
        if (c.says.empty()) {
            EXPECT_EQ(w, "") << c.name;
        }
        for (const char *says : c.says)
            EXPECT_TRUE(has(w, says)) << c.name << ": " << says << " in:\n" << w;
        for (const char *said : c.not_said)
            EXPECT_FALSE(has(w, said)) << c.name << ": " << said << " in:\n" << w;
    }
    // governor "performance" with boost off leaves another cause for a
    // clock that moved
    Record r = steady_record();
    r.context.ghz_after = 3.3;
    EXPECT_TRUE(has(warnings_of(quiet_machine(), r), "so something else moved it"));
}

TEST(Warnings, MarkedRowsAdviceFollowsTheMachine)
{
    Record r = steady_record();
    r.rows[0].marks = MARK_CLOCK;
    Machine m = quiet_machine();
    EXPECT_TRUE(has(warnings_of(m, r), "the machine was quiet: run opbench again on a processor of its own (taskset"));
    std::snprintf(m.hypervisor, sizeof m.hypervisor, "KVM");
    EXPECT_TRUE(has(warnings_of(m, r), "the likely cause is the host"));
    m.load1 = 4;
    std::string w = warnings_of(m, r);
    EXPECT_TRUE(has(w, "Their figures are less certain than the rest: run opbench again when the machine is idle."))
        << w;
}

TEST(Warnings, AnEmulatorsFiguresAreSaidToBeItsOwn)
{
    Record r = steady_record();
    std::snprintf(r.context.emulator, sizeof r.context.emulator,
                  "this Arm build runs on an x86-64 host (AMD EPYC), under an emulator");
    std::string w = warnings_of(quiet_machine(), r);
    EXPECT_EQ(w.rfind("opbench: this Arm build runs on an x86-64 host (AMD EPYC), under an emulator. Every figure "
                      "is the emulator's",
                      0),
              0u)
        << w;
    EXPECT_EQ(warnings_of(quiet_machine(), steady_record()), "");
}

// The chase rows' notes: a row is the last to fit in a data or unified
// cache larger than it and at most twice its size; a row of the cache's
// own size does not fit (on Zen 5 the 1 MiB chase reads twice the L2's
// cycles: the page tables and the code share the L2).
TEST(Caches, TheLastRowToFitInEach)
{
    Caches c = {};
    const Cache caches[] = {
        {1, "data", 48 << 10}, {1, "instruction", 32 << 10}, {2, "unified", 1 << 20},
        {3, "unified", 24 << 20}, {4, "unified", 32 << 20},
    };
    for (const Cache &k : caches)
        c.cache[c.n++] = k;
    struct Case {
        long long bytes;
        const char *note;
    };
    const Case cases[] = {
        {16 << 10, ""},                                      // L1d is three times as large
        {32 << 10, "  last to fit: L1d (48 KiB)"},           // L1i's size, but an instruction cache
        {64 << 10, ""},                                      // over L1d
        {256 << 10, ""},                                     // L2 four times as large: 512 KiB fits too
        {512 << 10, "  last to fit: L2 (1 MiB)"},            // L2 twice as large
        {1 << 20, ""},                                       // exactly its size: shared with page tables
        {16 << 20, "  last to fit: L3 (24 MiB), L4 (32 MiB)"},  // two caches, one note
        {32 << 20, ""},
    };
    for (const Case &k : cases) {
        char buf[160];
        EXPECT_STREQ(fits_text(c, k.bytes, buf, sizeof buf), k.note) << k.bytes;
    }
}

// Chase rows made here, the cycles per load of 17 rows from 4 KiB to
// 256 MiB, beside a system that names L1d 48 KiB, L1i 32 KiB, L2 1 MiB and
// L3 32 MiB: steps after the last rows to fit (32 KiB, 512 KiB, 16 MiB),
// a rise within each plateau, the rows of two runs on this guest
// (late/opbench.txt, whose plateaus ended where the system's caches say,
// and one whose 16 MiB row was half way up to memory), a climb of 15% a
// row, no step at all (an emulator's flat memory) and a slow climb that is
// never flat.
static const double AT_THE_SIZES[17] = {4, 4, 4, 4, 14, 14, 14, 14, 27, 45, 46, 47, 48, 300, 310, 320, 330};
static const double RISING[17] = {4, 4.2, 4.4, 4.7, 14, 14, 15, 15.5, 27, 45, 50, 52, 53, 300, 330, 350, 370};
static const double GUEST[17] = {4, 4, 4, 4, 14, 14, 14, 15.8, 27.2, 41.4, 50.8, 52.9, 59, 325, 524, 605, 642};
static const double HALF_WAY[17] = {4.01, 4.01, 4.00, 4.01, 14.0, 14.0, 14.0, 15.8, 26.4,
                                    41.8, 49.1, 54.5, 79.2, 378,  560,  612,  647};
static const double CLIMB[17] = {4, 4, 4, 4, 14, 16.1, 18.5, 21.3, 24.5, 28.2, 32.4, 37.3, 42.9, 49.3, 56.7, 65.2, 75};
static const double FLAT[17] = {50, 50, 50, 50, 50, 50, 50, 50, 50, 50, 50, 50, 50, 50, 50, 50, 50};
static const double STEEP[17] = {4, 6, 9, 13, 19, 28, 40, 60, 90, 130, 190, 280, 400, 600, 900, 1300, 1900};

static Caches zen5_caches()
{
    Caches c = {};
    const Cache caches[] = {
        {1, "data", 48 << 10}, {1, "instruction", 32 << 10}, {2, "unified", 1 << 20}, {3, "unified", 32 << 20}};
    for (const Cache &k : caches)
        c.cache[c.n++] = k;
    return c;
}

// Only the first three warn nothing.
TEST(Caches, PlateausFoundFromTheRowsAndAWarningWhereTheSystemDisagrees)
{
    const Caches c = zen5_caches();
    struct Case {
        const double *cycles;
        const char *ends;
        bool warned;
    };
    const char *no_end = "none: no run of rows at one cost and then a step up";
    const Case cases[] = {
        {AT_THE_SIZES, "32 KiB, 512 KiB and 16 MiB", false}, {RISING, "32 KiB, 512 KiB and 16 MiB", false},
        {GUEST, "32 KiB, 512 KiB and 16 MiB", false},        {HALF_WAY, "32 KiB, 512 KiB and 8 MiB", true},
        {CLIMB, "32 KiB", true},                           {FLAT, no_end, true},
        {STEEP, no_end, true},
    };
    long long bytes[17];
    for (int k = 0; k < 17; k++)
        bytes[k] = 4096ll << k;
    for (const Case &k : cases) {
        long long ends[8];
        int n = plateau_ends(bytes, k.cycles, 17, ends, 8);
        char text[160], warning[600];
        EXPECT_STREQ(plateaus_text(ends, n, text, sizeof text), k.ends) << k.cycles[16];
        plateau_warning(c, bytes[0], bytes[16], ends, n, warning, sizeof warning);
        EXPECT_EQ(warning[0] != 0, k.warned) << k.ends << ": " << warning;
    }
    // The warning names what was found and what the system says.
    long long ends[8];
    int n = plateau_ends(bytes, HALF_WAY, 17, ends, 8);
    char warning[600];
    EXPECT_EQ(std::string(plateau_warning(c, bytes[0], bytes[16], ends, n, warning, sizeof warning))
                  .rfind("the chase's plateaus ended at 32 KiB, 512 KiB and 8 MiB in this run, where the system's "
                         "caches would end them at 32 KiB (L1d, 48 KiB), 512 KiB (L2, 1 MiB) and 16 MiB (L3, 32 MiB). ",
                         0),
              0u)
        << warning;
    // A system that names no cache has nothing to disagree with.
    Caches none = {};
    EXPECT_STREQ(plateau_warning(none, bytes[0], bytes[16], ends, n, warning, sizeof warning), "");
    // Room for fewer ends than were found: the first ones.
    EXPECT_EQ(plateau_ends(bytes, GUEST, 17, ends, 2), 2);
    EXPECT_EQ(ends[1], 512 << 10);
}

// The warning on standard error comes from the record's chase rows alone
// (the load per page and in windows are no working sets of the curve):
// none where the steps are at the system's sizes, one naming both where
// they came early. The tail's split reads the rows it names. Without the
// page row there is no split.
TEST(Caches, PlateauWarningFromTheRecordsChaseRows)
{
    static Record r;
    r = Record{};
    r.context.caches = zen5_caches();
    CostRows placed = {};
    placed.first = 0;
    placed.sets = true;
    auto add = [&](CostShape shape, long long bytes, double cycles) {
        placed.shape[r.n_rows] = shape;
        placed.bytes[r.n_rows] = bytes;
        r.rows[r.n_rows++].best_cycles = cycles;
    };
    add(COST_ONE, 0, 0.5);  // a branch row before them
    for (const double *cycles : {AT_THE_SIZES, HALF_WAY}) {
        r.n_rows = 1;
        for (int k = 0; k < 17; k++)
            add(COST_SET, 4096ll << k, cycles[k]);
        add(COST_PAGES, 256 << 20, 5);  // a step down and up again, were it a set
        add(COST_WINDOWS, 256 << 20, 600);
        placed.end = r.n_rows;
        // the tail: the 256 MiB set, the windows, the pages less the 4 MiB set
        ChaseTail t;
        ASSERT_TRUE(chase_tail(r, placed, &t));
        EXPECT_EQ(t.all, cycles[16]);
        EXPECT_EQ(t.memory, 600);
        EXPECT_EQ(t.walk, 5 - cycles[10]);
        EXPECT_EQ(t.lines, 4 << 20);
        std::FILE *f = std::tmpfile();
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(print_cost_warnings(f, r, placed, 1), cycles == HALF_WAY ? 2 : 1);
        std::rewind(f);
        char text[2048] = "";
        std::size_t got = std::fread(text, 1, sizeof text - 1, f);
        text[got] = 0;
        std::fclose(f);
        if (cycles == AT_THE_SIZES)
            EXPECT_STREQ(text, "");
        else
            EXPECT_EQ(std::string(text).rfind("\nopbench: the chase's plateaus ended at 32 KiB, 512 KiB and 8 MiB in "
                                              "this run, where the system's caches would end them at 32 KiB",
                                              0),
                      0u)
                << text;
    }
    placed.shape[r.n_rows - 2] = COST_ONE;
    ChaseTail t;
    EXPECT_FALSE(chase_tail(r, placed, &t));
}

// What opbench says about the machine: the context of its table and the
// warnings after it. Every fact is read from the system the build runs on:
// on Linux from files under a root directory ("" is the machine itself;
// tests give a fixture tree) and its calls, on Windows from Windows alone
// (under wine, /proc and /sys are the Linux host's, not Windows' facts),
// and on x86-64 from the processor (CPUID).
#pragma once

#include "opbench.h"

#include <cstddef>
#include <cstdio>

// A file under root, as much as fits in buf with a NUL after it, NULs and
// all (a device tree's strings are NUL-separated): the bytes read, 0 where
// none (buf then "").
std::size_t read_file(const char *root, const char *path, char *buf, std::size_t size);

// What the warnings judge.
struct Machine {
    double load1;        // the one-minute load average, -1 where unknown
    int runnable;        // processes running or ready to, this one included; -1
    int logical;         // the machine's logical processors, 0 where unknown
    int allowed;         // those this process may run on (its affinity), 0 unknown
    char allowed_list[64];  // their numbers, "0-3,8"; "" where unknown
    char governor[32];   // the first cpufreq governor other than "performance",
                         // or "performance", or "" where unknown
    int boost;           // 1 boost on, 0 off, -1 unknown
    char hypervisor[64]; // the hypervisor's name, "" where none is known
    bool windows;        // read from Windows, which has no load average or
                         // governor of this kind: its power plan sets the clock
    // Where there is no load average, Windows' processor times: seconds
    // busy and in all, summed over the processors, and this process's
    // own CPU seconds; -1 where unknown. Two readings tell how many
    // processors other work kept busy between them.
    double system_busy, system_total, own_cpu;
};

// Processor numbers as a bit set, as an affinity mask holds them.
constexpr int CPU_WORDS = 16;  // 1024 processors
struct CpuSet {
    unsigned long long bits[CPU_WORDS];
};
// The set from a list as Linux writes one ("0-3,8,10-11"); the count of
// processors in it, or -1 where the text is not such a list.
int parse_cpu_list(const char *text, CpuSet *set);
// The list of a set, in the same form; returns its count.
int cpu_list_text(const CpuSet &set, char *buf, std::size_t size);

// The architecture family the text of a /proc/cpuinfo describes ("x86",
// "arm", "riscv", "ppc", "s390"), "" where it cannot be told.
const char *cpuinfo_arch(const char *cpuinfo);
// The family this build's code is for, in the same words.
const char *build_arch();

// The processor's name from the text of a /proc/cpuinfo: the MIDR fields of
// an AArch64 one named from the implementers and parts known here ("Arm
// Neoverse-N1"), else its "model name", else a RISC-V one's "uarch". Writes
// "" when none is there.
void cpuinfo_processor(const char *cpuinfo, char *buf, std::size_t size);

// The AArch64 processor named from its MIDR_EL1 value (implementer and
// part), "" for an implementer not known here.
void midr_processor(unsigned long midr, char *buf, std::size_t size);

// The hypervisor named from CPUID's vendor leaf 0x40000000 ("KVMKVMKVM"
// is KVM), or the vendor text itself.
void hypervisor_name(const char *vendor12, char *buf, std::size_t size);

// Reads the machine's state. Under root: /proc/loadavg, the processors
// (/sys/devices/system/cpu/online, else /proc/cpuinfo) and those this
// process may use (/proc/self/status), /sys/devices/system/cpu (governors,
// boost), and a hypervisor from /sys/hypervisor/type, DMI
// (/sys/class/dmi/id), the device tree (/proc/device-tree) or /proc/cpuinfo's
// flags. Where root is "" the system is asked instead where it can say:
// sched_getaffinity, CPUID's hypervisor bit and vendor; on Windows only
// Windows (its processor count and affinity mask, CPUID).
void read_machine(const char *root, Machine *m);

// The context of the header: processor, processors, compiler, flags, form,
// system and date, read under root as read_machine does, for a build whose
// code is for the architecture family arch (build_arch() for this one). A
// /proc/cpuinfo of another family is an emulator's host: the processor is
// then the build's own (its MIDR where the emulator gives one) and
// c->emulator names the host.
void read_context_as(const char *root, const char *arch, Context *c);
inline void read_context(const char *root, Context *c)
{
    read_context_as(root, build_arch(), c);
}

// The compiler's name and full version from its version macros: name
// major.minor.patch, "g++ 12.2.0". A g++ whose version text (__VERSION__)
// does not begin with its major number and a dot, and whose macros give
// minor and patch 0, is named from the release of its libstdc++
// (__GLIBCXX__'s date) where that is known here.
void compiler_name(const char *name, int major, int minor, int patch, const char *version, long library_date,
                   char *buf, std::size_t size);

// The header lines of the table, into buf, and on standard output.
const char *context_lines(const Context &c, char *buf, std::size_t size);
void print_context(const Context &c);

// The warnings (warnings.cpp), each a paragraph in plain words with its
// likely cause and what to do, to f, from the machine read before the run
// and after it. Writes nothing when nothing applies. Returns how many.
int print_warnings(std::FILE *f, const Machine &before, const Machine &after, const Record &record);
// "logical processor" or "logical processors", as n asks.
inline const char *processors(int n)
{
    return n == 1 ? "logical processor" : "logical processors";
}

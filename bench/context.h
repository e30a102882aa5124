// What opbench says about the machine: the context of its table and the
// warnings after it. Every fact is read from files under a root directory
// ("" is the machine itself; tests give a fixture tree) or, on x86-64,
// from the processor (CPUID).
#pragma once

#include "opbench.h"

#include <cstddef>
#include <cstdio>

// What the warnings judge.
struct Machine {
    double load1;        // the one-minute load average, -1 where unknown
    int runnable;        // processes running or ready to, this one included; -1
    int logical;         // logical processors, 0 where unknown
    char governor[32];   // the first cpufreq governor other than "performance",
                         // or "performance", or "" where unknown
    int boost;           // 1 boost on, 0 off, -1 unknown
    char hypervisor[64]; // the hypervisor's name, "" where none is known
};

// The processor's name from the text of a /proc/cpuinfo: its "model name",
// else the MIDR fields of an AArch64 one named from the implementers and
// parts known here ("Arm Neoverse-N1"). Writes "" when neither is there.
void cpuinfo_processor(const char *cpuinfo, char *buf, std::size_t size);

// The AArch64 processor named from its MIDR_EL1 value (implementer and
// part), "" for an implementer not known here.
void midr_processor(unsigned long midr, char *buf, std::size_t size);

// The hypervisor named from CPUID's vendor leaf 0x40000000 ("KVMKVMKVM"
// is KVM), or the vendor text itself.
void hypervisor_name(const char *vendor12, char *buf, std::size_t size);

// Reads the machine's state under root: /proc/loadavg, /proc/cpuinfo
// (processors), /sys/devices/system/cpu (governors, boost),
// /sys/hypervisor/type. Where root is "" the processor is asked as well
// (CPUID's hypervisor bit and vendor).
void read_machine(const char *root, Machine *m);

// The context of the header: processor, compiler, flags, form, system and
// date, read under root as read_machine does.
void read_context(const char *root, Context *c);

// The header lines of the table, on standard output.
void print_context(const Context &c);

// The warnings, each a paragraph in plain words with its likely cause and
// what to do, to f. Writes nothing when nothing applies. Returns how many.
int print_warnings(std::FILE *f, const Machine &m, const Record &record);

// The check of one program, stage by stage: its file and listing read
// (disassembly.h, exe_file.h), its functions found (functions.h), each
// kernel's timed loops found (loops.h) and summarised once (summary.h), and
// the summaries judged against the operation table's rows (verdicts.h).
#pragma once

#include "binary.h"
#include "rules.h"
#include "verdicts.h"

#include <string>
#include <vector>

// A whole program by its name (opcost2, opcost21, matsweep, opbench): one
// line per fault, "op_dbl_sqrt: 7 calls of sqrt in the loop, not 8", each
// followed by the loop it is about.
std::vector<std::string> program_faults(const Binary &bin, const std::string &program, bool portable);

// The stages for one function of a program, summarised and judged, as the
// tests take them.
std::vector<std::string> kernel_faults(const Binary &bin, const ArchRules &rules, const KernelFacts &k,
                                       const std::string &form, const Build &build, std::string *code);
std::vector<std::string> sweep_faults(const Binary &bin, const ArchRules &rules, const char *sweep, long step);
std::vector<std::string> chain_faults(const Binary &bin, const ArchRules &rules, std::string *code);
std::vector<std::string> dispatcher_faults(const Binary &bin, const ArchRules &rules, const std::string &kernel);
std::vector<std::string> instrumentation_faults(const Binary &bin);
bool may_lack(const Binary &bin, const std::string &program, const KernelFacts &k);
std::vector<KernelCase> kernel_cases(const Binary &bin, bool portable);

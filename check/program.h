// The check of one program, in five stages run once each, in this order,
// each handing the next a plain result and none calling back into an
// earlier one:
//   read        its file (exe_file.h), then objdump's listing (disassembly.h): a Binary
//   functions   each function the plan judges, its parts and what its
//               calls reach (functions.h): ProgramFunctions
//   loops       a kernel's set-up and timed region and their loops, a
//               sweep's loops (timed_loops.h): ProgramLoops
//   summary     each loop's instructions by class, its calls by target, a
//               sweep's step (summary.h): ProgramSummary
//   judgement   the summaries against the plan's rows of the operation
//               table (verdicts.h): a Judgement
#pragma once

#include "binary.h"
#include "verdicts.h"

#include <string>
#include <vector>

// The build's check of a program by its name (opcost2, opcost21, matsweep,
// opbench), at path with objdump's listing of it in the file listing: one
// line per fault, "op_dbl_sqrt: 7 calls of sqrt in the loop, not 8", each
// followed by the loop it is about.
std::vector<std::string> program_faults(const std::string &program, const std::string &path, const std::string &listing,
                                        bool portable);
// The read: a program's executable file at path and objdump's listing of
// it in the file listing. bin.error says why there is nothing to judge; a
// program of a processor without rules gets its machine and no code.
Binary load_program(const std::string &path, const std::string &listing);
// The check on a program read already.
std::vector<std::string> binary_faults(const Binary &bin, const std::string &program, bool portable);

// What a program of this name for this processor is judged for, and the
// stages after the read on a plan.
CheckPlan plan_of(const std::string &program, const std::string &machine, bool portable);
std::vector<KernelCase> kernel_cases(const std::string &machine, bool portable);
Judgement judged(const Binary &bin, const CheckPlan &plan);

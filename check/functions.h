// Finding the functions: a kernel's code by its name (and the parts the
// compiler split off it), where that code really starts, and the functions
// that a call reaches (through PLT stubs, GOT slots, IFUNCs and import
// tables).
#pragma once

#include "binary.h"
#include "names.h"
#include "rules.h"

#include <set>
#include <string>
#include <vector>

// The functions whose name starts with prefix, e.g. "op_dbl_sin(": the
// function itself first and any part of it the compiler split off
// ("[clone .cold]") after it.
std::vector<int> find_functions(const Binary &bin, const std::string &prefix);

// A function that starts with a short jump forward over bytes that are no
// code of it, as clang's -fsanitize=function puts its signature there: the
// fault, or "". Read as instructions, those bytes hide where the code
// starts.
std::string entry_fault(const Binary &bin, const ArchRules &rules, const std::vector<int> &parts);

// The names a call at code[index] reaches: its direct target's labels and
// symbols, a stub's or GOT slot's relocation, an IFUNC's resolver. Empty if
// it cannot be told (an indirect call through an unknown register).
std::set<std::string> call_names(const Binary &bin, const ArchRules &rules, long index);

// Reading the disassembly: objdump -d -C --no-show-raw-insn output (GNU
// objdump or llvm-objdump) into instructions and functions, each
// instruction normalised so that one regex fits both disassemblers.
#pragma once

#include "binary.h"
#include "rules.h"

#include <string>

// The instructions and functions of a listing, read with rules, into bin.
// Sets bin->error if the listing holds no instructions.
void read_listing(const std::string &objdump_output, const ArchRules &rules, Binary *bin);

// A program: its executable file at path and objdump's listing of it in
// the file listing. bin->error says why there is nothing to judge; a
// program of a processor without rules gets its machine and no code.
Binary load_program(const std::string &path, const std::string &listing);

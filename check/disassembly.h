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

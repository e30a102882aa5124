// Reading the executable file: what an ELF program (Linux) or a PE program
// (a MinGW-w64 .exe) says about itself, beside its instructions.
#pragma once

#include "binary.h"

#include <string>

// Fills bin->machine, has_symbols, symbols, names, irelative, relative and
// slot_symbol from the file at path. Returns an error or "".
std::string read_exe(const std::string &path, Binary *bin);

// The two formats (elf_file.cpp, pe_file.cpp), file being the whole file.
bool is_pe_file(const std::string &file);
std::string read_elf(const std::string &path, const std::string &file, Binary *bin);
std::string read_pe(const std::string &path, const std::string &file, Binary *bin);

// The Windows side of the machine-code reader: what a PE executable (a
// MinGW-w64 .exe) says about the targets of its calls.
#pragma once

#include "machine_code.h"

#include <string>

// True if file (the whole executable) is a PE image: "MZ", then "PE\0\0"
// where the DOS header points.
bool is_pe_file(const std::string &file);

// Fills bin->symbols with the functions of the COFF symbol table (at their
// virtual addresses, image base included, as objdump prints them) and
// bin->slot_symbol with the import address table: each slot that an import
// stub ("jmp *__imp_clock(%rip)") or a dllimport call ("call
// *__imp_clock(%rip)") goes through, named by the function it imports.
// Returns an error or "".
std::string read_pe(const std::string &path, const std::string &file, Binary *bin);

// What objdump -d -C --no-show-raw-insn printed for path, as the build ran
// it into MC_LISTING_DIR/<file name>.objdump (tests/objdump_listing.cmake,
// after each link of the program): a Windows test
// under wine cannot start the build machine's objdump. *status is objdump's
// exit status as the build recorded it, or -1 with *err saying why there
// is no usable listing (none, or older than the program).
std::string objdump_listing(const std::string &path, int *status, std::string *err);

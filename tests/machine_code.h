// A reader of the linked programs' machine code, enough to find a kernel's
// timed loop and judge what is in it.
//
// The disassembly comes from objdump (GNU or llvm-objdump, whichever CMake
// found as CMAKE_OBJDUMP), started without a shell. The names of call
// targets come from the ELF file itself: its symbol tables and relocations,
// so a call through a PLT stub, an IFUNC stub of a static program or a GOT
// slot (-fno-plt) is named by the function it reaches, not by whatever label
// the disassembler printed beside it. A Windows program (PE) is read the
// same way from its COFF symbols and import table (pe_file.cpp): an import
// stub's slot is named by the function imported into it.
//
// What is particular to an instruction set (mnemonics, operand syntax, the
// shape of a stub) is in one table per architecture, ArchRules; the target's
// table is chosen at build time.
#pragma once

#include <cstdint>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

struct Insn {
    std::uint64_t addr = 0;
    std::string mnemonic;  // prefixes (addr32, bnd, notrack...) dropped,
                           // llvm-objdump's size suffixes (addl) too
    std::string operands;  // comment and <label> dropped, no blanks after
                           // commas, immediates and displacements in hex
    std::uint64_t target = 0;  // a direct branch's or call's target, else 0
    std::string label;         // the <label> objdump printed beside it
    std::string text;      // the line as objdump printed it, for messages
    int function = -1;     // index into Binary::functions
    std::string form() const { return operands.empty() ? mnemonic : mnemonic + " " + operands; }
};

struct Function {
    std::string name;  // as objdump -C prints it
    std::size_t begin = 0, end = 0;  // [begin, end) in Binary::code
};

struct Binary {
    std::string path;
    std::string error;  // why there is nothing to read, or ""
    std::vector<Insn> code;  // every instruction of every code section, by address
    std::vector<Function> functions;
    std::multimap<std::uint64_t, std::string> symbols;  // ELF .symtab and .dynsym, PE COFF symbols
    std::map<std::uint64_t, std::uint64_t> irelative;   // GOT slot -> IFUNC resolver
    std::map<std::uint64_t, std::string> slot_symbol;   // GOT slot -> symbol (JUMP_SLOT, GLOB_DAT);
                                                        // PE import address table slot -> import

    // The index of the instruction at addr, or -1.
    long at(std::uint64_t addr) const;
    // The functions whose name starts with prefix, e.g. "op_dbl_sin(": the
    // function itself and any part of it the compiler split off
    // ("[clone .cold]").
    std::vector<int> find_functions(const std::string &prefix) const;
};

// Runs objdump -d on path and reads the ELF file; the result is cached, so
// every test that looks at one program shares one disassembly.
const Binary &load_binary(const std::string &path);

// The objdump this test runs: the build's CMAKE_OBJDUMP, else "objdump".
const char *objdump_program();

// Starts argv[0] (looked up in PATH if it has no '/') without a shell and
// returns what it printed on standard output; *status gets its exit status
// (-1 if it could not be started), *err what it printed on standard error.
std::string run_program(const std::vector<std::string> &argv, int *status, std::string *err);

// What is particular to an instruction set. Every regex is matched against
// Insn::form(), the normalised "mnemonic operands".
struct ArchRules {
    const char *name;
    const char *comment;  // where objdump's comment starts in a line

    // Control flow.
    std::regex call;         // a call, direct or indirect
    std::regex cond_branch;  // a conditional branch with a direct target
    std::regex jump;         // an unconditional direct jump
    std::regex stop;         // no fall-through, no known target: ret, indirect jmp

    // Operands.
    std::regex memory;  // an instruction that loads or stores
    std::regex frame;   // a load or store in the function's own stack frame
    std::regex packed;  // any arithmetic on a vector of lanes

    // The counting loop of the assembly kernels: i = i + 1; compare; branch.
    std::regex counter_add, counter_cmp, counter_branch;
    // A copy from one register to another, nothing else.
    std::regex reg_copy;
    // A register set to zero by an instruction that reads none (x86-64: a
    // register xor'ed with itself), as clang does to a square root's
    // destination before it, so that it waits for nothing in that register.
    std::regex zero_idiom;

    // The operation of each arithmetic kernel, one row each, in the order
    // of ArithOp.
    std::regex arith[9];
    std::regex inline_sqrt;  // the square root as one scalar instruction
    std::regex sweep_add;    // matsweep's scalar double add

    // The register a counter add steps ("%ebp", "w9").
    std::string (*counter_reg)(const Insn &add);
    // The GOT slot that the instruction at index (a stub's first, or a
    // -fno-plt call through memory) jumps or calls through, or 0.
    std::uint64_t (*slot_of)(const Binary &bin, long index);
    // For an indirect call through a register: the GOT slot that register
    // was loaded from (*is_slot true), or the address it was set to (a load
    // the linker relaxed into an immediate: *is_slot false); 0 if that
    // cannot be told.
    std::uint64_t (*register_source)(const Binary &bin, long call_index, bool *is_slot);

    // Matsweep's step analysis. A memory access of elements: its address is
    // base + index * scale + disp, and it may move its base afterwards
    // (post-index) or before (pre-index). elems: doubles it reads.
    struct Access {
        std::string base, index;
        long scale = 1, disp = 0, post = 0, pre = 0;
        int elems = 0;
    };
    // The element loads of one instruction of a sweep loop (empty if none):
    // on x86-64 the add's own memory operand, on AArch64 a load of a d or q
    // register. Returns false if the instruction touches memory in a way the
    // analysis does not understand.
    bool (*element_access)(const Insn &in, Access *acc);
    // If in adds a constant to a register: its name and the constant.
    bool (*reg_step)(const Insn &in, std::string *reg, long *delta);
    // If in writes reg (canonical name, as element_access gives it).
    bool (*writes_reg)(const Insn &in, const std::string &reg);
};

// The table of the architecture this test is built for, or nullptr; the
// table of an architecture by its name ("x86-64", "AArch64"), or nullptr.
const ArchRules *target_rules();
const ArchRules *rules_named(const std::string &name);

// The instructions and functions of objdump -d -C --no-show-raw-insn output,
// read with rules, into bin (a fixture's listing, or a program's).
void read_listing(const std::string &objdump_output, const ArchRules &rules, Binary *bin);

enum ArithOp { INT_INC, INT_ADD, INT_MUL, FLT_INC, FLT_ADD, FLT_MUL, DBL_INC, DBL_ADD, DBL_MUL };

// The names a call at code[index] reaches: its direct target's labels and
// symbols, a stub's or GOT slot's relocation, an IFUNC's resolver. Empty if
// it cannot be told (an indirect call through an unknown register).
std::set<std::string> call_names(const Binary &bin, const ArchRules &rules, long index);
// A call of function: one of names is function, __function,
// __function_chk, _IO_function or __function_ifunc (any @version dropped,
// and a C++ name's parameter list: "sprintf(char*, char const*, ...)").
bool names_function(const std::set<std::string> &names, const std::string &function);
// The names for a message: "sin@plt" or "sin, __sin" or "an unknown target".
std::string describe(const std::set<std::string> &names);

// A loop: the instructions on a cycle through one backward branch.
struct Loop {
    std::vector<long> body;  // by address
    long back = -1;          // the backward branch that closes it
};

// A kernel's shape, as found from its two clock() calls.
struct Kernel {
    std::vector<long> set_up;  // reached from the entry before the first clock() call
    std::vector<long> timed;   // reached after it, before the second
    std::vector<Loop> loops;   // the loops of the timed region
    std::vector<std::string> faults;  // what stopped the analysis
};
Kernel analyse_kernel(const Binary &bin, const ArchRules &rules, const std::vector<int> &parts);

// The lines of the instructions, for a message.
std::string listing(const Binary &bin, const std::vector<long> &insns);

// Every loop of a function (all its instructions reached from its entry).
std::vector<Loop> function_loops(const Binary &bin, const ArchRules &rules, const std::vector<int> &parts);

// Matsweep: the innermost loops of a function that hold scalar adds, each
// body in the order one iteration runs it, from the loop's head to its back
// branch; and the step in bytes per element, or a fault.
struct SweepLoop {
    std::vector<long> body;
    int adds = 0;
    long step = 0;      // bytes per element, valid if fault is empty
    std::string fault;  // why the step cannot be told
};
std::vector<SweepLoop> sweep_loops(const Binary &bin, const ArchRules &rules, const std::vector<int> &parts);

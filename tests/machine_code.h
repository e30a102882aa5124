// A small reader of objdump's disassembly, enough to find a function's timed
// loop and look at its instructions.
#pragma once

#include <map>
#include <string>
#include <vector>

struct Insn {
    unsigned long addr;
    std::string mnemonic;
    std::string operands;
    std::string text;  // the whole line, for messages
};

typedef std::map<std::string, std::vector<Insn>> Program;  // by function name

struct Loop {
    std::vector<Insn> body;  // from the loop's first instruction to its jump back
};

// objdump -d -C of path, split into functions.
Program disassemble(const std::string &path);

// The innermost loop of function: the instructions from the target of its
// last backward conditional jump up to that jump. With nested loops, the
// inner one is the jump back with the shortest span.
Loop timed_loop(const Program &prog, const std::string &function);

// A load or a store: a memory operand on anything but lea and nop.
bool touches_memory(const Insn &in);

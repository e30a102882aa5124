// Reads the machine code of the built programs (objdump -d) and checks each
// timed loop: its eight scalar operations are there, nothing is packed into
// vector lanes, and the arithmetic loops touch no memory. A compiler upgrade
// that deletes, merges or vectorises a benchmark fails here.
#include "machine_code.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <string>

struct LoopRule {
    const char *kernel;  // the function, as objdump -C names it
    const char *op;      // the instruction, or call target, that is the operation
    bool memory_ok;      // calls need their arguments and results spilled
};

// Arithmetic: every instruction of the loop is one of its operations, a
// register copy, or the counter's add, cmp and jne.
static const LoopRule ARITHMETIC[] = {
    {"op_int_inc(unsigned int)", "inc", false},
    {"op_int_add(unsigned int)", "lea", false},
    {"op_int_mul(unsigned int)", "imul", false},
    {"op_flt_inc(unsigned int)", "addss", false},
    {"op_flt_add(unsigned int)", "addss", false},
    {"op_flt_mul(unsigned int)", "mulss", false},
    {"op_dbl_inc(unsigned int)", "addsd", false},
    {"op_dbl_add(unsigned int)", "addsd", false},
    {"op_dbl_mul(unsigned int)", "mulsd", false},
};

static const std::regex PACKED("^v?(add|sub|mul|div|sqrt|min|max|hadd|fn?m(add|sub))(p[sd]|[0-9]+p[sd])$|^vfn?m");
static const std::regex COUNTER("^(add|cmp|j[a-z]+)$");
static const std::regex COPY("^(mov|movaps|movapd)$");

static void check_arithmetic(const Program &prog, const LoopRule &rule)
{
    SCOPED_TRACE(rule.kernel);
    Loop loop = timed_loop(prog, rule.kernel);
    ASSERT_FALSE(loop.body.empty()) << "no loop found";
    int ops = 0, counter = 0;
    for (const Insn &in : loop.body) {
        SCOPED_TRACE(in.text);
        EXPECT_FALSE(touches_memory(in));
        if (in.mnemonic == rule.op)
            ops++;
        else if (std::regex_match(in.mnemonic, COUNTER))
            counter++;
        else
            EXPECT_TRUE(std::regex_match(in.mnemonic, COPY) &&
                        in.operands.find('$') == std::string::npos)
                << "an instruction that is no part of the operation";
    }
    EXPECT_EQ(ops, 8);
    EXPECT_EQ(counter, 3);  // add $1, cmp, jne: i = i + 1; i != n
}

static void check_math(const Program &prog, const char *kernel,
                       const char *function, bool inline_sqrt_ok)
{
    SCOPED_TRACE(kernel);
    Loop loop = timed_loop(prog, kernel);
    ASSERT_FALSE(loop.body.empty()) << "no loop found";
    const std::regex target(std::string("<(__)?") + function +
                            "(_chk)?(@[^>]*)?>");
    int calls = 0, sqrtsd = 0;
    for (const Insn &in : loop.body) {
        SCOPED_TRACE(in.text);
        EXPECT_FALSE(std::regex_match(in.mnemonic, PACKED));
        if (in.mnemonic == "call") {
            EXPECT_TRUE(std::regex_search(in.operands, target))
                << "a call that is not the operation";
            calls++;
        }
        if (in.mnemonic == "sqrtsd")
            sqrtsd++;
    }
    if (inline_sqrt_ok && sqrtsd > 0) {
        EXPECT_EQ(sqrtsd, 8);
        EXPECT_EQ(calls, 0);
    } else {
        EXPECT_EQ(calls, 8);
    }
}

static void check_program(const char *path)
{
    Program prog = disassemble(path);
    ASSERT_FALSE(prog.empty()) << "objdump gave nothing for " << path;

    Loop nop = timed_loop(prog, "op_nop(unsigned int)");
    ASSERT_EQ(nop.body.size(), 3u);  // add, cmp, jne
    for (const Insn &in : nop.body)
        EXPECT_FALSE(touches_memory(in)) << in.text;

    for (const LoopRule &rule : ARITHMETIC)
        check_arithmetic(prog, rule);

    check_math(prog, "op_dbl_sqrt(unsigned int)", "sqrt", true);
    check_math(prog, "op_dbl_log(unsigned int)", "log", false);
    check_math(prog, "op_dbl_exp(unsigned int)", "exp", false);
    check_math(prog, "op_dbl_sin(unsigned int)", "sin", false);
    check_math(prog, "op_dbl_cos(unsigned int)", "cos", false);
    check_math(prog, "op_sprintf(unsigned int)", "sprintf", false);
}

TEST(MachineCode, Opcost2TimedLoops)
{
    check_program(OPCOST2_EXE);
}

TEST(MachineCode, Opcost21TimedLoops)
{
    check_program(OPCOST21_EXE);
}

// The sweeps: one scalar double add per element, each reading its element
// from memory, inside a loop, and nothing packed anywhere in the function.
// (clang unrolls the inner loop and adds a remainder loop; both qualify.)
TEST(MachineCode, MatsweepSweepsAddOneScalarPerElement)
{
    Program prog = disassemble(MATSWEEP_EXE);
    for (const char *kernel : {"sum_by_row(double const*, int, int)",
                               "sum_by_col(double const*, int, int)"}) {
        SCOPED_TRACE(kernel);
        ASSERT_TRUE(prog.count(kernel)) << "not in the program";
        int adds = 0;
        for (const Insn &in : prog.at(kernel)) {
            SCOPED_TRACE(in.text);
            EXPECT_FALSE(std::regex_match(in.mnemonic, PACKED));
            if (in.mnemonic == "addsd") {
                adds++;
                EXPECT_TRUE(touches_memory(in)) << "an add of no element";
            }
        }
        EXPECT_GE(adds, 1);
        // every add sits inside a loop: some jump back spans it
        for (const Insn &add : prog.at(kernel)) {
            if (add.mnemonic != "addsd")
                continue;
            bool in_loop = false;
            for (const Insn &j : prog.at(kernel)) {
                unsigned long to = std::strtoul(j.operands.c_str(), nullptr, 16);
                in_loop |= j.mnemonic[0] == 'j' && to <= add.addr &&
                           add.addr < j.addr;
            }
            EXPECT_TRUE(in_loop) << add.text;
        }
    }
}

// The summary stage: each timed loop read once into plain data, which is
// all that the judgement sees of the machine code. An instruction is summarised
// by the classes it belongs to (as its processor's rules read it), what a
// call reaches and what the step analysis needs; a loop by its
// instructions, their counts by class, where it starts, how it is left and,
// for a sweep, its step.
#pragma once

#include "binary.h"
#include "functions.h"
#include "timed_loops.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

// The classes of instruction, one bit each in InsnSummary::classes.
enum InsnClass {
    CALL,            // a call, direct or indirect
    COND_BRANCH,     // a conditional branch with a direct target
    JUMP,            // an unconditional direct jump
    MEMORY,          // a load or a store (a call's own access included)
    FRAME,           // a load or store in the function's stack frame
    PACKED,          // arithmetic on a vector of lanes
    COUNTER_ADD,     // the counter's add 1
    COUNTER_CMP,     // the counter's compare with n
    COUNTER_BRANCH,  // the counter's branch back
    COUNTER_INC,     // the counter's add 1 written another way
    COMPARE,         // any compare or test
    REG_COPY,        // a copy from one register to another
    ZERO_IDIOM,      // a register zeroed by an instruction that reads none
    ARG_SET,         // a register set to a constant or an address
    NOP_INSN,        // a nop
    FP_COMPARE,      // a compare of floating-point values
    INLINE_SQRT,     // a scalar square root
    SWEEP_ADD,       // a scalar double add
    DOUBLING,        // a scalar double add of a register to itself
    FP_GPR_MOVE,     // a floating-point value moved to or from an integer register
    CHAIN_ADD,       // a 32-bit add of 1
    LEGACY_FP,       // x87
    STEP,            // a constant added to a register
    DERIVE,          // a register set from another: a copy, a shift, an address
    ELEMENTS,        // a load of a sweep's elements
    NO_ELEMENT,      // a memory access of no element, as the step analysis reads it
    BIT_TEST,        // a test of one bit, for the branch after it
    TEST_BRANCH,     // a conditional branch on a bit it tests itself
    INDEX_MASK,      // an index wrapped by an and with a mask
    POINTER_LOAD,    // a load of a register from the address in a register
    ATOMIC_CAS,      // an atomic compare-and-swap of memory (x86-64's with its lock)
    PLAIN_CAS,       // a compare-and-swap that is not atomic (x86-64's cmpxchg without lock)
    EXCLUSIVE_LOAD,  // a load that opens an exclusive access (AArch64's ldxr, ldaxr)
    EXCLUSIVE_STORE, // a store that closes one (stxr, stlxr)
    ATOMIC_RMW,      // an atomic read-modify-write, or a load or store of an exclusive pair
    VECTOR_LOAD,     // a load of a whole vector register (vector, below)
    VECTOR_STORE,    // a store of one
    VECTOR_FOLD,     // a vector register folded into another
    N_CLASSES
};
static_assert(N_CLASSES <= 64, "a bit of InsnSummary::classes for every class");

struct InsnSummary {
    std::uint64_t addr = 0;
    std::string text;                // the line as objdump printed it, for messages
    std::string mnemonic, operands;  // normalised (Insn)
    std::uint64_t classes = 0;       // bits of InsnClass
    std::vector<std::string> ops;    // the kernels whose operation it is, by the rules' patterns
    std::vector<std::string> companions;  // the kernels whose operation it belongs to beside it
    std::set<std::string> reaches;   // a call: the names of what it reaches (Reach)
    std::set<std::string> callees;   // a call: the functions those names call
    std::string counter;             // a counter's add 1: the register it steps
    std::string dest;                // the register it writes (an add, a load) or a bit test reads
    std::string base;                // a pointer load, a compare-and-swap, an exclusive load or
                                     // store: the register its address is in
    std::string vector_address;      // a vector load or store: its address registers,
    long vector_offset = 0;          // its offset
    int vector_bytes = 0;            // and its width
    std::string step_reg;            // a constant added to a register: the register (canonical)
    long step_delta = 0;             // and the constant
    ArchRules::Derive derive;        // a register set from others (DERIVE): how
    bool addressed = false;          // a load or store at registers and a constant:
    ArchRules::Access address;       // the address (ArchRules::address)
    std::vector<std::string> reads, writes;  // the registers it reads and writes (ArchRules::registers)
    bool in_loop = false;            // a sweep's instruction: on some loop of its function
    bool forward = false;            // a conditional branch forward to an instruction of its loop
    std::uint64_t target = 0;        // a direct branch: where it goes
    int bit = -1;                    // a bit test, or a branch that tests a bit: which bit, -1 if not one
    bool is(InsnClass c) const { return (classes >> c & 1u) != 0; }
    bool is_op_of(const std::string &k) const { return std::find(ops.begin(), ops.end(), k) != ops.end(); }
    bool is_companion_of(const std::string &k) const
    {
        return std::find(companions.begin(), companions.end(), k) != companions.end();
    }
};

struct LoopSummary {
    std::vector<InsnSummary> insns;  // by address; a sweep's in the order one iteration runs
    std::uint64_t head = 0;          // its first instruction, where its back branch goes
    int counts[N_CLASSES] = {};      // its instructions by class
    int exits = 1;                   // conditional branches that leave it, the back branch included
    int adds = 0;                    // a sweep's scalar double adds
    long step = 0;                   // a sweep's bytes per element, if step_fault is empty
    std::string step_fault;          // why a sweep's step cannot be told
    std::string listing() const      // its lines, for a message
    {
        std::string r;
        for (const InsnSummary &in : insns)
            r += in.text + "\n";
        return r;
    }
};

// A kernel (or opbench's clock chain) by the function that holds it.
struct KernelSummary {
    std::string function;            // "avx::op_flt_add"
    std::string machine;             // the rules' processor
    std::set<std::string> patterns;  // the kernels whose instruction the rules know
    bool found = false;              // the function is in the program
    bool set_up_reached = false;     // code runs before the first clock() call
    std::vector<InsnSummary> set_up_calls;
    std::vector<std::string> faults;  // why its timed loops cannot be found
    std::string timed;                // the timed region's lines
    std::vector<LoopSummary> loops;   // the loops of the timed region
};

// A sweep: every instruction of its function and its innermost loops that
// hold adds.
struct SweepSummary {
    std::string function, machine;
    bool found = false;
    std::string entry_fault;
    std::vector<InsnSummary> insns;
    std::vector<LoopSummary> inner;
};

// The kernel of a row in two forms that runs the one the processor has
// (FP_FORM_DISPATCH, "op_flt_inc"): the functions whose entry its direct
// branches and calls reach.
struct DispatchSummary {
    std::string function;
    bool found = false;
    std::set<std::string> reaches;  // as objdump -C names them
    int unknown = 0;                // its indirect jumps and calls whose target cannot be told
};

// What the program as a whole is, and each function wanted, by its name,
// as it was wanted (found or not).
struct ProgramSummary {
    std::string error;  // why there is nothing to read, or ""
    std::string machine;
    bool has_rules = false;  // the check has rules for its processor
    bool has_symbols = false;
    std::set<std::string> names;  // every symbol named, defined or imported
    std::set<std::string> functions;  // the functions of its listing, as objdump -C names them
    std::map<std::string, KernelSummary> timed;
    std::map<std::string, SweepSummary> sweeps;
    std::map<std::string, DispatchSummary> dispatchers;
};

ProgramSummary summarise(const Binary &bin, const Wanted &wanted, const ProgramFunctions &functions,
                         const ProgramLoops &loops);
// One instruction, bin.code[k] of fn, by the classes its processor's rules
// put it in.
InsnSummary summarise_insn(const Binary &bin, const ArchRules &r, const FoundFunction &fn, long k);

// What is particular to an instruction set: mnemonics, operand syntax, the
// shape of a stub, how an address register steps. One table per
// architecture, in arch/ (as common/arch/ has one set of loops for each);
// the rules of a program are those of the machine its file names.
#pragma once

#include "binary.h"

#include <cstdint>
#include <regex>
#include <string>
#include <vector>

// The instruction of an arithmetic kernel (CHECK_INSN in the operation
// table), by the kernel's name, and what belongs to it where one statement
// takes more than the one instruction: a division's dividend sign-extended
// into its upper half (x86-64's cltd, cqto), a remainder's multiply and
// subtract after the division (AArch64's msub). At most one companion per
// operation.
struct OpPattern {
    const char *kernel;
    std::regex insn;
    std::regex companion = std::regex("a^");
};

// What is particular to an instruction set, each field set by its name in
// arch/. Every regex is matched against Insn::form(), the normalised
// "mnemonic operands".
struct ArchRules {
    const char *name;
    const char *comment;  // where objdump's comment starts in a line

    // Control flow.
    std::regex call;         // a call, direct or indirect
    std::regex cond_branch;  // a conditional branch with a direct target
    std::regex jump;         // an unconditional direct jump
    std::regex stop;         // no fall-through, no known target: ret, indirect jmp
    std::regex indirect;     // a jump or call through a register or memory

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

    // The counter's add 1 written another way, as the compiler may in a C++
    // loop: an increment (x86-64's inc, for -march=native), or into another
    // register (lea 0x1, where sprintf's loop hands the old value on).
    std::regex counter_inc;
    // The operation of each arithmetic kernel of the operation table. A
    // kernel without one is a fault of the check, named as such.
    std::vector<OpPattern> ops;
    std::regex inline_sqrt;  // the square root as one scalar instruction
    std::regex sweep_add;    // matsweep's scalar double add
    // A chained call's argument, its chain's last result doubled: a scalar
    // double add of a register to itself (CHECK_CHAIN rows only).
    std::regex doubling;
    // A floating-point value moved between a floating-point register and a
    // general-purpose one, either way.
    std::regex fp_gpr_move;
    std::regex chain_add;  // opbench's clock chain: a 32-bit add of 1
    // Floating point on another unit than the scalar one the loops are
    // written for: x86-64's x87 stack (-mfpmath=387, -mno-sse2).
    std::regex legacy_fp;
    // What a call loop may hold besides its calls, saves and copies: a
    // compare (of the counter, one per pass), a register set to a constant
    // or an address (sprintf's varargs count, a buffer in the frame), a nop.
    std::regex compare;
    std::regex arg_set;
    std::regex nop;
    // A compare of floating-point values (ucomisd, fcmp): with math errno,
    // of a square root's argument, before the branch to the library's
    // error path.
    std::regex fp_compare;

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
    // base + index * scale + disp, and it may move its base by post after
    // it (post-index; a pre-index access moves it by disp, set as post
    // too). elems: doubles it reads.
    struct Access {
        std::string base, index;
        long scale = 1, disp = 0, post = 0;
        int elems = 0;
    };
    // The element loads of one instruction of a sweep loop (empty if none):
    // on x86-64 the add's own memory operand, on AArch64 a load of a d or q
    // register. Returns false if the instruction touches memory in a way the
    // analysis does not understand.
    bool (*element_access)(const Insn &in, Access *acc);
    // The address of any load or store with a memory operand of registers
    // and a constant (base, index, scale, disp, post as above; elems 0):
    // what the page touches are judged by. False for one that has none
    // (x86-64's rip-relative operand, a call's own access).
    bool (*address)(const Insn &in, Access *acc);
    // If in adds a constant to a register: its name and the constant.
    bool (*reg_step)(const Insn &in, std::string *reg, long *delta);
    // If in sets a register to a multiple of another plus a constant and,
    // optionally, a third register (other): a copy (sign- or
    // zero-extending it, as movslq does an int index), a shift by a
    // constant, x86-64's lea. The registers' canonical names; dst may be
    // src (shl, an add of other).
    struct Derive {
        std::string dst, src, other;
        long mult = 1, offset = 0;
    };
    bool (*reg_derive)(const Insn &in, Derive *d);
    // If in writes reg (canonical name, as element_access gives it).
    bool (*writes_reg)(const Insn &in, const std::string &reg);
    // The register an arithmetic instruction writes, as it is written
    // ("%xmm0", "d0"): a sweep's accumulator; the register a load writes
    // and a bit test reads (x86-64's test $0x4,%ecx, AArch64's tbz w3).
    std::string (*dest_reg)(const Insn &in);
    // A register's canonical name ("rax" for "%eax", "x3" for "w3").
    std::string (*canonical)(std::string reg);

    // The registers an instruction reads and writes, by canonical name
    // (x86-64's xmm and AArch64's v for every width of a vector register):
    // a memory operand's address registers are read, an instruction's own
    // implicit ones (a division's rax and rdx, cltd's) included. What the
    // latency and throughput kernels' shapes are judged by.
    void (*registers)(const Insn &in, std::vector<std::string> *reads, std::vector<std::string> *writes);

    // opbench's branch loop over data: a test of one bit whose flags the
    // branch after it takes (x86-64), a conditional branch that tests a
    // bit of a register itself (AArch64's tbz), the sequence's index
    // wrapped by an and with the mask. bit_test's first group is the mask
    // it tests (hex), test_branch's the number of the bit (hex).
    std::regex bit_test, test_branch, index_mask;
    // opbench's chase: a load of a register from the address another (or
    // the same) register holds, nothing added; its first group the base.
    std::regex pointer_load;
    // opbench's core-to-core ping-pong: a compare-and-swap of memory (its
    // first group the address's register), atomic where its form matches
    // cas_atomic (x86-64's lock prefix, which the listing's reader keeps in
    // the mnemonic, from the same line or, as llvm-objdump lists it, the
    // line before); an exclusive load and store (AArch64 without LSE), the
    // same group.
    std::regex cas, cas_atomic;
    std::regex exclusive_load, exclusive_store;
    // opbench's atomic rows: any atomic read-modify-write (x86-64's lock
    // prefix, xchg with memory, which locks without one; AArch64's LSE
    // atomics and the loads and stores of an exclusive pair).
    std::regex atomic;

    // opbench's bandwidth loops: a load into (or a store from) a whole
    // vector register, its width and the address it is at: the registers
    // of the address, canonical and comma separated ("rdi,rax", "x9"), and
    // its offset. A load that folds the memory into a register (x86-64's
    // xorps of a memory operand) is one. false for any other instruction.
    struct VectorAccess {
        std::string address;
        long offset = 0;
        int bytes = 0;
        bool store = false;
    };
    bool (*vector_access)(const Insn &in, VectorAccess *a);
    // A vector register folded into another, registers only (AArch64's eor
    // of a loaded q register into its accumulator).
    std::regex vector_fold;
};

extern const ArchRules X86_64_RULES;   // arch/x86_64.cpp
extern const ArchRules AARCH64_RULES;  // arch/aarch64.cpp

// The table of an architecture by its name ("x86-64", "AArch64", as
// Binary::machine holds it), or nullptr.
inline const ArchRules *rules_named(const std::string &name)
{
    for (const ArchRules *r : {&X86_64_RULES, &AARCH64_RULES})
        if (name == r->name)
            return r;
    return nullptr;
}

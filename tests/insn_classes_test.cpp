// The check's classes of instruction past the 32nd bit: each instruction of
// a fixture listing is read into the class its kind of loop looks for, and
// into no class it is not, so a class that outgrew the bits that hold it
// (a 32-bit mask, a shift of a 32-bit one) names the wrong instructions.
#include "disassembly.h"
#include "functions.h"
#include "rules.h"
#include "summary.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

namespace {

// One function of the given lines as objdump lists it, each summarised.
std::vector<InsnSummary> summarised(const std::vector<std::string> &lines, const char *arch)
{
    std::string listing = "\nDisassembly of section .text:\n\n0000000000001000 <f>:\n";
    unsigned addr = 0x1000;
    for (const std::string &l : lines) {
        char at[32];
        std::snprintf(at, sizeof at, "%8x:\t", addr);
        listing += at + l + "\n";
        addr += 4;
    }
    Binary bin;
    bin.path = "fixture";
    bin.machine = arch;
    const ArchRules *rules = rules_named(arch);
    read_listing(listing, *rules, &bin);
    FoundFunction fn;
    fn.parts = {0};
    std::vector<InsnSummary> r;
    for (long k = 0; k < long(bin.code.size()); k++)
        r.push_back(summarise_insn(bin, *rules, fn, k));
    return r;
}

}  // namespace

TEST(InsnClasses, TheHighClassesNameTheirInstructions)
{
    struct Case {
        const char *arch;
        std::vector<std::string> lines;  // read as one instruction (the last one summarised)
        std::vector<InsnClass> is, is_not;
    };
    const Case cases[] = {
        {"x86-64", {"lock cmpxchg %rcx,(%rdx)"}, {ATOMIC_CAS, ATOMIC_RMW, MEMORY}, {PLAIN_CAS}},
        // llvm-objdump's prefix on a line of its own: one instruction
        {"x86-64", {"lock", "cmpxchgq %rcx,(%rdx)"}, {ATOMIC_CAS, ATOMIC_RMW}, {PLAIN_CAS}},
        {"x86-64", {"cmpxchg %rcx,(%rdx)"}, {PLAIN_CAS}, {ATOMIC_CAS, ATOMIC_RMW}},
        {"x86-64", {"lock xadd %rax,(%rbx)"}, {ATOMIC_RMW}, {ATOMIC_CAS, PLAIN_CAS}},
        {"x86-64", {"vpxorq 0x40(%r12,%rsi,1),%zmm1,%zmm1"}, {VECTOR_LOAD}, {VECTOR_STORE, ATOMIC_RMW}},
        {"x86-64", {"vmovdqa64 %zmm0,(%r12,%rsi,1)"}, {VECTOR_STORE}, {VECTOR_LOAD, ATOMIC_RMW}},
        {"x86-64", {"vpxorq %zmm1,%zmm2,%zmm2"}, {VECTOR_FOLD}, {VECTOR_LOAD, MEMORY}},
        {"x86-64", {"mov (%rdx),%rax"}, {POINTER_LOAD, MEMORY}, {ATOMIC_RMW, VECTOR_LOAD, EXCLUSIVE_LOAD}},
        {"AArch64", {"ldaxr x3,[x0]"}, {EXCLUSIVE_LOAD, ATOMIC_RMW}, {EXCLUSIVE_STORE, POINTER_LOAD}},
        {"AArch64", {"stlxr w5,x4,[x0]"}, {EXCLUSIVE_STORE, ATOMIC_RMW}, {EXCLUSIVE_LOAD}},
        {"AArch64", {"casal x3,x4,[x0]"}, {ATOMIC_CAS, ATOMIC_RMW}, {PLAIN_CAS}},
        {"AArch64", {"ldr q0,[x9,#16]"}, {VECTOR_LOAD}, {VECTOR_STORE, EXCLUSIVE_LOAD}},
        {"AArch64", {"str q0,[x9]"}, {VECTOR_STORE}, {VECTOR_LOAD, EXCLUSIVE_STORE}},
        {"AArch64", {"eor v0.16b,v0.16b,v1.16b"}, {VECTOR_FOLD}, {VECTOR_LOAD}},
    };
    std::set<int> named;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.arch) + ": " + c.lines.back());
        std::vector<InsnSummary> s = summarised(c.lines, c.arch);
        ASSERT_FALSE(s.empty());
        const InsnSummary &in = s.back();
        for (InsnClass k : c.is) {
            EXPECT_TRUE(in.is(k)) << "class " << k;
            named.insert(k);
        }
        for (InsnClass k : c.is_not)
            EXPECT_FALSE(in.is(k)) << "class " << k;
    }
    // every class past the 32nd bit has an instruction of its own here
    for (int k = 32; k < N_CLASSES; k++)
        EXPECT_TRUE(named.count(k)) << "class " << k << " is no case's";
}

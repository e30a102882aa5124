// What the two assembly forms (x86_64.h, aarch64.h) define alike: the
// pieces of their loops that name operands, not instructions. The
// portable form (portable.h) defines its own, since a compiler sees its
// statements.
#pragma once

// Before each throughput statement: nothing in assembly, where no
// compiler sees the statements (the portable form hides its operands).
#define KEEP_OPERANDS(...) ""
// The division loop of the throughput kernels: DIV_LOOP, whose dividend
// and other operand no statement writes.
#define DIV_LOOP_K DIV_LOOP

// The branch loops' operands: the count taken, the index, the byte, the
// counter; the sequence, which the asm reads, and its mask.
#define BRANCH_OPERANDS                                                      \
    : [taken] "+r"(taken), [j] "+r"(j), [w] "=&r"(w), [i] "+r"(i)            \
    : [n] "r"(n), [seq] "r"(seq), [mask] "r"(mask),                          \
      "m"(*(const unsigned char(*)[BRANCH_BYTES])seq)                        \
    : "cc"

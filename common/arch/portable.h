// The portable form of the timed loops: plain C++ statements, each result
// fenced with keep() where it is computed, so that it is a separate
// operation of its type, in the written order, neither folded into the next
// statement (b + b + b + b into one multiply by 4) nor merged with another
// chain nor moved out of the loop. keep(i) leaves the counter unknown after
// every iteration, so the loop is not counted in closed form; a compiler
// that unrolls it (g++ -funroll-all-loops, eight copies of the empty loop)
// keeps an increment and an exit test in every copy, and the build's check
// counts them. These are also the plainest statement of what every
// assembly form must do.
//
// Which instruction each statement becomes is the compiler's choice (g++
// writes b + b as a shift on AArch64, for instance): on a processor without
// an assembly form the figures are what the compiler made of these loops,
// and no machine-code rule checks them.
#pragma once

// The loop macros are laid out as the instructions they stand for, one
// per line: clang-format leaves them alone.
// clang-format off

#define EMPTY_LOOP()             \
    for (i = 0; i != n; i++) {   \
        keep(i);                 \
    }

#define INT_INC(x) x = x + 1; keep(x);
#define INT_ADD(x, y) x = y + y; keep(x);
#define INT_MUL(x, y) x = y * y; keep(x);
#define INT_LOOP(...)            \
    for (i = 0; i != n; i++) {   \
        __VA_ARGS__ keep(i);     \
    }

#define FLT_INC(x) x = x + one; keep(x);
#define FLT_ADD(x, y, z) x = y + z; keep(x);
#define FLT_MUL(x, y, z) x = y * z; keep(x);
#define DBL_INC(x) x = x + one; keep(x);
#define DBL_ADD(x, y, z) x = y + z; keep(x);
#define DBL_MUL(x, y, z) x = y * z; keep(x);
// konst, hidden by the kernel's set-up, stays a register operand of its
// own: b = a + k is an addition of k, not a subtraction of E.
#define FP_LOOP(konst, ...)      \
    for (i = 0; i != n; i++) {   \
        __VA_ARGS__ keep(i);     \
    }
// clang-format on

// opbench's costs beyond the operation list. The divisors are the chains'
// own values, which keep() leaves unknown, so no division becomes a
// multiplication or a shift.
// clang-format off
#define DIV_LOOP(dividend, other, ...) \
    for (i = 0; i != n; i++) {   \
        __VA_ARGS__ keep(i);     \
    }
#define INT_DIV(x, k, y) x = k / y; keep(x);
#define INT_REM(x, k, y) x = k % y; keep(x);
#define I64_DIV(x, k, y) x = k / y; keep(x);
#define I64_REM(x, k, y) x = k % y; keep(x);
#define FLT_DIV(x, y, z) x = y / z; keep(x);
#define DBL_DIV(x, y, z) x = y / z; keep(x);

// The throughput kernels' loops: the constants that no statement writes
// are hidden again at the start of every iteration, so the compiler cannot
// compute a statement of them once, before the loop, and before every
// statement (KEEP_OPERANDS), so it cannot compute one for all 24.
#define KEEP_OPERANDS(...) keep(__VA_ARGS__);
#define INT_LOOP_K(konst, ...)         \
    for (i = 0; i != n; i++) {         \
        keep(konst);                   \
        __VA_ARGS__ keep(i);           \
    }
#define FP_LOOP2(konst, other, ...)    \
    for (i = 0; i != n; i++) {         \
        keep(konst, other);            \
        __VA_ARGS__ keep(i);           \
    }

#define DBL_SQRT(x, y) x = std::sqrt(y); keep(x);
#define DIV_LOOP_K(dividend, other, ...) \
    for (i = 0; i != n; i++) {         \
        keep(dividend, other);         \
        __VA_ARGS__ keep(i);           \
    }

// The add inside the if holds a barrier, an asm that must run exactly
// when the bit is set: the compiler cannot make the step a cmov or a
// setcc, and keeps a branch.
#define BRANCH_LOOP(...)                      \
    for (i = 0; i != n; i++) {                \
        w = seq[j];                           \
        j = (j + 1) & mask;                   \
        __VA_ARGS__ keep(i);                  \
    }
#define BRANCH_STEP(bit)                      \
    if (w & (1u << bit)) {                    \
        taken = taken + 1;                    \
        keep(taken);                          \
    }

// Each step loads its byte again: fresh() hides that the index is the
// one the step before read at, so no load is merged with another.
#define BRANCH_LOADED_LOOP(...)               \
    for (i = 0; i != n; i++) {                \
        __VA_ARGS__                           \
        j = (j + 1) & mask;                   \
        keep(i);                              \
    }
#define BRANCH_LOADED_STEP(bit)               \
    w = seq[fresh(j)];                        \
    if (w & (1u << bit)) {                    \
        taken = taken + 1;                    \
        keep(taken);                          \
    }

#define CHASE_LOOP(...)          \
    for (i = 0; i != n; i++) {   \
        __VA_ARGS__ keep(i);     \
    }
#define CHASE_STEP() p = *static_cast<void *const *>(p); keep(p);
// clang-format on

// opbench's atomic rows: the word at p through std::atomic_ref, each
// operation sequentially consistent as std::atomic's default; the plain
// form through a volatile pointer, so that each load and store is made.
// clang-format off
#define ATOMIC_LOOP(...)              \
    for (i = 0; i != n; i++) {        \
        __VA_ARGS__ keep(i);          \
    }
#define ATOMIC_ADD() r = std::atomic_ref<std::uint64_t>(*p).fetch_add(r); keep(r);
#define PLAIN_ADD()                                                     \
    {                                                                   \
        volatile std::uint64_t *v = p;                                  \
        std::uint64_t old = *v;                                         \
        *v = old + r;                                                   \
        r = old;                                                        \
        keep(r);                                                        \
    }
#define CAS_LOOP ATOMIC_LOOP
#define CAS_STEP()                                                      \
    w = e + 1;                                                          \
    std::atomic_ref<std::uint64_t>(*p).compare_exchange_strong(e, w);   \
    e = w;                                                              \
    keep(e);
// clang-format on

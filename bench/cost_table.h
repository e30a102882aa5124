// opbench's rows beyond the profiler's, which only opbench runs (costs.cpp).
// The kernels' declarations (costs.h), their forms, the build's check and
// the tests come from here as from profiler/operations.h. Adding a row:
// docs/adding.md. ROW(label, kernel, block, unit, rows, check), and FP_ROW
// for a kernel with a loop form per encoding, as in profiler/operations.h:
//   block  the title of the block it prints in, headed by its first row's unit
//   unit   what one figure is per
//   rows   how it becomes rows of the record (costs.cpp): one_row; with_miss,
//          then the mispredict row from it and the row before it ("mispredict",
//          or "miss, loaded" for the loaded form's, with_loaded_miss);
//          per_working_set, one row per working set of the chase;
//          per_pair, the core-to-core matrix and a row per group of its
//          pairs (cores.h)
//          threaded_rows, the threaded atomic rows (atomics.h)
//          system_row, a row after a trial run, left out with a line where
//          that fails (system.cpp)
//          per_stream_set, one row per working set of bandwidth (bandwidth.h),
//          with_threads the same and the largest on 1, 2, 4 ... threads
//   check  its timed loop, as the build's check holds it: eight of one
//          instruction (CHECK_INSN), eight branches on bits of a byte
//          sequence (CHECK_BRANCH), the same with each branch's byte loaded
//          again after the branch before it (CHECK_BRANCH_LOADED), eight
//          loads each from the address the one before loaded (CHECK_CHASE),
//          a spin on loads of one line until it holds this side's value
//          and a compare-and-swap that hands it to the other (CHECK_PINGPONG)
//          eight read-modify-writes of one word, each the row's own
//          instruction, atomic or plain (CHECK_ATOMIC)
//          eight calls of the named function with their arguments' moves,
//          companions after the first at most as often (CHECK_CALL, the
//          names blank-separated), eight stores each to a page of its own
//          (CHECK_TOUCH)
//          eight loads (CHECK_READS) or stores (CHECK_WRITES) of whole vector
//          registers at consecutive offsets from a stepped, wrapped index
#pragma once

// clang-format off
#define COST_TABLE(ROW, FP_ROW)                                                                                            \
    ROW("int=int/int",        op_int_div,               "division", "op",     one_row,          CHECK_INSN())              \
    ROW("int=int%int",        op_int_rem,               "division", "op",     one_row,          CHECK_INSN())              \
    ROW("i64=i64/i64",        op_i64_div,               "division", "op",     one_row,          CHECK_INSN())              \
    ROW("i64=i64%i64",        op_i64_rem,               "division", "op",     one_row,          CHECK_INSN())              \
    FP_ROW("flt=flt/flt",     op_flt_div,               "division", "op",     one_row,          CHECK_INSN("exp", "atan")) \
    FP_ROW("dbl=dbl/dbl",     op_dbl_div,               "division", "op",     one_row,          CHECK_INSN("exp", "atan")) \
    ROW("branch pattern",     op_branch_pattern,        "branch",   "branch", one_row,          CHECK_BRANCH())            \
    ROW("branch random",      op_branch_random,         "branch",   "branch", with_miss,        CHECK_BRANCH())            \
    ROW("pattern, loaded",    op_branch_pattern_loaded, "branch",   "branch", one_row,          CHECK_BRANCH_LOADED())     \
    ROW("random, loaded",     op_branch_random_loaded,  "branch",   "branch", with_loaded_miss, CHECK_BRANCH_LOADED())     \
    ROW("load",               op_chase,                 "chase",    "load",   per_working_set,  CHECK_CHASE())              \
    ROW("one way",            op_pingpong,              "core to core", "handoff", per_pair,    CHECK_PINGPONG())         \
    ROW("plain add",          op_plain_add,             "atomic",   "op",     one_row,          CHECK_ATOMIC())    \
    ROW("atomic add",         op_atomic_add,            "atomic",   "op",     one_row,          CHECK_ATOMIC())    \
    ROW("compare-swap",       op_atomic_cas,            "atomic",   "op",     one_row,          CHECK_ATOMIC())    \
    ROW("add",                op_contended_add,         "contended", "op",    threaded_rows,    CHECK_ATOMIC())    \
    ROW("syscall getppid",    op_sys_getppid,           "system",   "op",     system_row,       CHECK_CALL("syscall"))     \
    ROW("syscall NtTestAlert", op_sys_nttestalert,      "system",   "op",     system_row,       CHECK_CALL("NtTestAlert")) \
    ROW("page fault 4 KiB",   op_page_fault,            "system",   "op",     system_row,       CHECK_TOUCH())             \
    ROW("page fault 2 MiB",   op_huge_fault,            "system",   "op",     system_row,       CHECK_TOUCH())             \
    ROW("mmap+munmap 1 MiB",  op_mmap_munmap,           "system",   "op",     system_row,       CHECK_CALL("mmap munmap")) \
    ROW("malloc+free 64 B",   op_malloc_small,          "system",   "op",     system_row,       CHECK_CALL("malloc free")) \
    ROW("malloc+touch 1 MiB", op_malloc_large,          "system",   "op",     system_row,       CHECK_CALL("malloc memset free")) \
    ROW("mutex lock+unlock",  op_mutex,                 "system",   "op",     system_row,       CHECK_CALL("pthread_mutex_lock pthread_mutex_unlock")) \
    ROW("thread start+join",  op_thread,                "system",   "op",     system_row,       CHECK_CALL("pthread_create pthread_join")) \
    ROW("fork+_exit+wait",    op_fork,                  "system",   "op",     system_row,       CHECK_CALL("fork waitpid _exit")) \
    ROW("read 1 MiB cached",  op_read_cached,           "system",   "op",     system_row,       CHECK_CALL("pread")) \
    ROW("write+fsync 4 KiB",  op_fsync,                 "system",   "op",     system_row,       CHECK_CALL("fsync pwrite")) \
    ROW("pipe write+read",    op_pipe_pass,             "system",   "op",     system_row,       CHECK_CALL("write read"))    \
    ROW("read",               op_stream_read,           "read",     "byte",   with_threads,     CHECK_READS())             \
    ROW("write",              op_stream_write,          "write",    "byte",   per_stream_set,   CHECK_WRITES())            \
    ROW("copy",               op_stream_copy,           "copy",     "byte",   per_stream_set,   CHECK_CALLS("memcpy", 3))
// clang-format on

// Every row, as X(label, kernel, block, unit, rows, check).
#define COSTS(X) COST_TABLE(X, X)
// The rows whose kernels have a loop form per encoding, as X(...).
#define FP_FORM_COSTS(X) COST_TABLE(COST_SKIPPED, X)
#define COST_SKIPPED(...)

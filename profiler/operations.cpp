// The table the profiler and opbench run, row by row from the operation
// list (operations.h).
#include "opcost.h"

#define OPCOST_ROW(label, kernel, check) {label, kernel, #kernel},
const Op OPS[] = {OPERATIONS(OPCOST_ROW)};
#undef OPCOST_ROW

const int N_OPS = sizeof OPS / sizeof OPS[0];

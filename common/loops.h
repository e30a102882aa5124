// The timed loops' statements for this processor: its assembly form
// (arch/x86_64.h, arch/aarch64.h), or the portable C++ form
// (arch/portable.h) on every other processor and wherever
// -DOPCOST_PORTABLE=ON asks for it. Each header defines the same macros:
// the loop frames EMPTY_LOOP, INT_LOOP and FP_LOOP, and one macro per
// statement (INT_ADD(a, b) is a = b + b, FLT_ADD(b, a, k) is b = a + k).
#pragma once

#include "barrier.h"

#if defined(__x86_64__) && !defined(OPCOST_PORTABLE)
#include "arch/x86_64.h"
#elif defined(__aarch64__) && !defined(OPCOST_PORTABLE)
#include "arch/aarch64.h"
#else
#include "arch/portable.h"
#endif

// opcost2 / opcost21: what one elementary operation costs on this machine.
#include "opcost.h"

int main()
{
    return run_profiler(op_nop, OPS, N_OPS);
}

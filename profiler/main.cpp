// opcost2 / opcost21: what one elementary operation costs on this machine.
#include "opcost.h"

#include "../common/output.h"

int main()
{
    if (OPCOST_VERSION == 20)
        out("%s", "Opcost, v 2.0\n");
    else
        out("%s", "Opcost, v 2.1\n");
    out("%s", "Nanoseconds per elementary operation, eight per loop iteration\n");
    out("\n");
    if (OPCOST_VERSION == 20) {
        nop_ns = time_func(op_nop, "nop (uncomp)");
        out("%s", "All times that follow are compensated for 'nop'\n");
        time_func(op_nop, "nop");
    }
    for (int r = 0; r < N_OPS; r++)
        time_func(OPS[r].kernel, OPS[r].label);
    return 0;
}

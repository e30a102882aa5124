// opcost2 / opcost21: what one elementary operation costs on this machine.
#include "opcost.h"

#include "../common/output.h"

struct Op {
    const char *label;
    KernelFn kernel;
};

static const Op OPS[] = {
    {"int++", op_int_inc},
    {"int=int+int", op_int_add},
    {"int=int*int", op_int_mul},
    {"flt++", op_flt_inc},
    {"flt=flt+flt", op_flt_add},
    {"flt=flt*flt", op_flt_mul},
    {"dbl++", op_dbl_inc},
    {"dbl=dbl+dbl", op_dbl_add},
    {"dbl=dbl*dbl", op_dbl_mul},
    {"dbl=sqrt(dbl)", op_dbl_sqrt},
    {"dbl=log(dbl)", op_dbl_log},
    {"dbl=exp(dbl)", op_dbl_exp},
    {"dbl=sin(dbl)", op_dbl_sin},
    {"dbl=cos(dbl)", op_dbl_cos},
    {"sprintf", op_sprintf},
};
constexpr int N_OPS = sizeof OPS / sizeof OPS[0];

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

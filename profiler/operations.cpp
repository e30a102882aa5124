// The operation list: the fifteen measurements, in the order they run.
#include "opcost.h"

const Op OPS[] = {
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
const int N_OPS = sizeof OPS / sizeof OPS[0];

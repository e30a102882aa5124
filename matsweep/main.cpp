// matsweep: sums a 1024 x 1024 matrix of doubles by row and by column.
#include "matsweep.h"

int main()
{
    return run_matsweep(sum_by_row, sum_by_col);
}

/* The second file of the corpus: a static of the same name as one in symbols.c. */
#include "symbols.h"

static int s_shared = 2;

int util_shared(void)
{
    s_shared += 2;
    return s_shared;
}

int util_scale(int value, int factor)
{
    return value * factor;
}

/* The code-profile fixture's second C unit, under a path with a blank and a non-ASCII letter. */
#include "../cpfix_inline.h"

#define KEEP __attribute__((noipa))

KEEP static int scale(int v)
{
    return v + 100;
}

KEEP int other_unit_work(int n)
{
    int acc = 0;
    for (int i = 0; i < n; i++)
        acc = clamp_add(acc, scale(i));
    return acc;
}

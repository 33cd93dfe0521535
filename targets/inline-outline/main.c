/*
 * Calls tick_step directly and through the pointer from tick_step_ref, beside tick.c's functions.
 */
#include "tick.h"

int main(void)
{
    int (*step)(int) = tick_step_ref();
    return tick_increment(tick_step(2)) + tick_run(3) + step(4);
}

/*
 * Accumulates tick_step results in g_ticks; tick_run adds up the running totals, not the
 * increments.
 */
#include "tick.h"
volatile int g_ticks;

int tick_increment(int by)
{
    g_ticks += tick_step(by);
    return g_ticks;
}

int tick_run(int n)
{
    int sum = 0;
    for (int i = 0; i < n; ++i)
        sum += tick_increment(i);
    return sum;
}

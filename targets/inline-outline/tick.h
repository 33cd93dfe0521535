/* A helper every unit inlines, and a tick function inlined into its own unit's caller
 * and called out of line from another unit. */
#ifndef TICK_H
#define TICK_H
static inline int tick_step(int x)
{
    return x * 5 + 3;
}
int tick_increment(int by);
int tick_run(int n);
int (*tick_step_ref(void))(int);
#endif

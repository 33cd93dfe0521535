/* The second file of the corpus: a static of the same name as one in symbols.c. */
#include "symbols.h"

static int s_shared = 2;

/* Cells that a pointer moves between while the target runs, each with its own values: an
 * expression through the pointer reaches another address after each move. */
struct point g_live_points[4] = {{1, 101}, {2, 202}, {3, 303}, {4, 404}};
struct point *g_live_at = &g_live_points[0];

int util_shared(void)
{
    s_shared += 2;
    /* A move every 4096 calls: many per second on QEMU, yet each place held long enough to read. */
    g_live_at = &g_live_points[(s_shared >> 13) & 3];
    return s_shared;
}

int util_scale(int value, int factor)
{
    return value * factor;
}

/* The second unit of the source-window fixture: the halt line of the window tests lies here
 * (the return of util_scale, line 12). */
#include "util.hpp"

volatile int g_util_calls;

int util_scale(int value)
{
    int result = value + 3;
    g_util_calls++;
    result = util_half(result);
    return result;
}

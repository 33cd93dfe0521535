/* clang's DWARF 5 line table for this unit: file entry 0 is this file and entry 1 the
 * header. With -ffunction-sections each function is its own sequence: main's sequence sets
 * file 0 explicitly, header_twice's relies on the file register's initial value 1. */
#include "header_fn.h"

volatile int g_sink;

int main(void)
{
    g_sink = header_twice(g_sink);
    g_sink = header_twice(g_sink + 3);
    return 0;
}

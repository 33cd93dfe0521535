/* The header partner of main.c: a helper with code of its own (kept out of line also at -O2), so
 * that the program's line table names the header and its rows are the header's alone. */
#ifndef CODEVIEW_MAIN_H
#define CODEVIEW_MAIN_H

#include <stdint.h>

static __attribute__((noinline)) uint32_t main_fold(uint32_t value)
{
    return (value >> 16) ^ (value & 0xFFFFu);
}

#endif

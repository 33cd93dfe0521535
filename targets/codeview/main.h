/* The header partner of main.c: an inline helper, so that the program's line table names it. */
#ifndef CODEVIEW_MAIN_H
#define CODEVIEW_MAIN_H

#include <stdint.h>

static inline uint32_t main_fold(uint32_t value)
{
    return (value >> 16) ^ (value & 0xFFFFu);
}

#endif

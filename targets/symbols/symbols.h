/* The data corpus of the symbol windows: globals of every shape, locals in nested blocks and
 * frames, and one static name defined in two files. */
#ifndef TELVO_SYMBOLS_H
#define TELVO_SYMBOLS_H

#include <stdint.h>

struct point {
    int x;
    int y;
};

struct record {
    struct point pos;
    char label[8];
    struct record *next;
    uint16_t tag;
};

/* Returns the value of the second file's static of the shared name. */
int util_shared(void);
/* A call target of the function pointers. */
int util_scale(int value, int factor);

#endif

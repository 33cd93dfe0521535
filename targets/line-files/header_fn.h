#ifndef HEADER_FN_H
#define HEADER_FN_H

/* Defined in the header, kept out of line: the header is file entry 1 of the unit's line
 * table, and the sequence of this function's own section starts in it without naming a file. */
static __attribute__((noinline)) int header_twice(int value)
{
    return value * 2 + 1;
}

#endif

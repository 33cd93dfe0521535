/* The header partner of main.c (tried before main.hpp). */
#ifndef SOURCE_WINDOW_MAIN_H
#define SOURCE_WINDOW_MAIN_H

static inline int main_twice(int value)
{
    return value * 2;
}

#endif

/* The freestanding RISC-V toolchain ships no C library headers: the three functions the kernel
   calls, defined in main.c. */
#ifndef FREERTOS_DEMO_STRING_H
#define FREERTOS_DEMO_STRING_H
#include <stddef.h>
void *memset(void *dst, int value, size_t size);
void *memcpy(void *dst, const void *src, size_t size);
size_t strlen(const char *text);
#endif

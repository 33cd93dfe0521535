/* The freestanding RISC-V toolchain ships no C library headers; the kernel needs only size_t and
   NULL from this one. */
#ifndef FREERTOS_DEMO_STDLIB_H
#define FREERTOS_DEMO_STDLIB_H
#include <stddef.h>
#endif

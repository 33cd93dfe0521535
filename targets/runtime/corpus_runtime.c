/* The few library functions compilers call on their own (struct copies, zeroed locals); the corpus
 * links without a C library. */
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Hosted clang builds (C++) take a call of memset or memcpy for the library operation and a byte
 * loop for one, and lower both to __aeabi_memclr and __aeabi_memcpy: the very functions below,
 * which would then recurse until the stack runs out. So the run-time ABI names call helpers of
 * their own, and clang writes the bytes through volatile pointers, which it never merges. */
#if defined(__clang__)
typedef volatile unsigned char runtime_byte;
#else
typedef unsigned char runtime_byte;
#endif

static void runtime_copy(void *dst, const void *src, size_t n)
{
    runtime_byte *d = (runtime_byte *)dst;
    const runtime_byte *s = (const runtime_byte *)src;
    while (n--)
        *d++ = *s++;
}

static void runtime_fill(void *dst, int value, size_t n)
{
    runtime_byte *d = (runtime_byte *)dst;
    while (n--)
        *d++ = (unsigned char)value;
}

void *memcpy(void *dst, const void *src, size_t n)
{
    runtime_copy(dst, src, n);
    return dst;
}

void *memmove(void *dst, const void *src, size_t n)
{
    runtime_byte *d = (runtime_byte *)dst;
    const runtime_byte *s = (const runtime_byte *)src;
    if (d < s) {
        while (n--)
            *d++ = *s++;
    } else {
        while (n--)
            d[n] = s[n];
    }
    return dst;
}

void *memset(void *dst, int value, size_t n)
{
    runtime_fill(dst, value, n);
    return dst;
}

int memcmp(const void *a, const void *b, size_t n)
{
    const unsigned char *x = (const unsigned char *)a;
    const unsigned char *y = (const unsigned char *)b;
    for (; n; --n, ++x, ++y) {
        if (*x != *y)
            return *x - *y;
    }
    return 0;
}

#if defined(__ARM_EABI__)
/* The ARM run-time ABI names clang uses for the same operations. */
void __aeabi_memcpy(void *dst, const void *src, size_t n)
{
    runtime_copy(dst, src, n);
}

void __aeabi_memcpy4(void *dst, const void *src, size_t n)
{
    runtime_copy(dst, src, n);
}

void __aeabi_memcpy8(void *dst, const void *src, size_t n)
{
    runtime_copy(dst, src, n);
}

void __aeabi_memclr(void *dst, size_t n)
{
    runtime_fill(dst, 0, n);
}

void __aeabi_memclr4(void *dst, size_t n)
{
    runtime_fill(dst, 0, n);
}

void __aeabi_memclr8(void *dst, size_t n)
{
    runtime_fill(dst, 0, n);
}
#endif

#ifdef __cplusplus
}
#endif

/*
 * The two C library functions the compiler may call on its own (structure copies and zeroing); the
 * image links no C library, only libgcc.
 */
#include <stddef.h>

void *memset(void *pDest, int Value, size_t NumBytes)
{
    unsigned char *p = (unsigned char *)pDest;
    while (NumBytes--) {
        *p++ = (unsigned char)Value;
    }
    return pDest;
}

void *memcpy(void *pDest, const void *pSrc, size_t NumBytes)
{
    unsigned char *d = (unsigned char *)pDest;
    const unsigned char *s = (const unsigned char *)pSrc;
    while (NumBytes--) {
        *d++ = *s++;
    }
    return pDest;
}

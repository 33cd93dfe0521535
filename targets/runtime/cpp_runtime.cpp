// What the C++ corpus needs from a C++ runtime it does not link: no heap, no exceptions, no exit.
#include <stddef.h>

// The C start-up and memory functions, compiled as part of this C++ unit (they are C and C++ alike).
#include "corpus_runtime.c"
#include "corpus_start.c"

extern "C" {
void *__dso_handle = nullptr;

void __cxa_pure_virtual()
{
    for (;;) {
    }
}

// Global destructors never run on these targets, so registering one does nothing.
int __cxa_atexit(void (*)(void *), void *, void *)
{
    return 0;
}

int __aeabi_atexit(void *, void (*)(void *), void *)
{
    return 0;
}
}

void operator delete(void *) noexcept {}
void operator delete(void *, size_t) noexcept {}

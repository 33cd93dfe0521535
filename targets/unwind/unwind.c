/* The unwinding corpus: one breakpoint function per kind of stack, reached once each from main in
 * the order below. A debugger stopped in a bp_* function compares its call stack with gdb's. */
#include <stdint.h>

#include "unwind_board.h"

volatile uint32_t g_sink;
volatile uint32_t g_done;

/* ---- Breakpoint functions: leaves, kept out of line. */

__attribute__((noinline)) uint32_t bp_leaf(uint32_t x)
{
    g_sink += x;
    return g_sink;
}

__attribute__((noinline)) uint32_t bp_nonleaf(uint32_t x)
{
    g_sink ^= x;
    return g_sink;
}

__attribute__((noinline)) uint32_t bp_inline(uint32_t x)
{
    g_sink += x * 3u;
    return g_sink;
}

__attribute__((noinline)) uint32_t bp_recursion(uint32_t x)
{
    g_sink -= x;
    return g_sink;
}

__attribute__((noinline)) uint32_t bp_pointer(uint32_t x)
{
    g_sink |= x;
    return g_sink;
}

__attribute__((noinline)) uint32_t bp_ram(uint32_t x)
{
    g_sink += x + 7u;
    return g_sink;
}

__attribute__((noinline)) uint32_t bp_smashed(uint32_t x)
{
    g_sink += x + 9u;
    return g_sink;
}

/* ---- A non-leaf chain with locals and parameters in every frame. */

__attribute__((noinline)) uint32_t nonleaf_inner(uint32_t a, uint32_t b)
{
    uint32_t sum = a + b;
    uint32_t product = a * b;
    return bp_nonleaf(sum ^ product) + sum;
}

__attribute__((noinline)) uint32_t nonleaf_outer(uint32_t seed)
{
    uint32_t twice = seed * 2u;
    uint32_t result = nonleaf_inner(twice, seed + 3u);
    return result + twice;
}

/* ---- Twelve levels of always-inline functions around one call. */

#define UNWIND_INLINE static inline __attribute__((always_inline))
UNWIND_INLINE uint32_t inline12(uint32_t x)
{
    return bp_inline(x + 12u) + 1u;
}
UNWIND_INLINE uint32_t inline11(uint32_t x)
{
    return inline12(x + 11u) + 1u;
}
UNWIND_INLINE uint32_t inline10(uint32_t x)
{
    return inline11(x + 10u) + 1u;
}
UNWIND_INLINE uint32_t inline9(uint32_t x)
{
    return inline10(x + 9u) + 1u;
}
UNWIND_INLINE uint32_t inline8(uint32_t x)
{
    return inline9(x + 8u) + 1u;
}
UNWIND_INLINE uint32_t inline7(uint32_t x)
{
    return inline8(x + 7u) + 1u;
}
UNWIND_INLINE uint32_t inline6(uint32_t x)
{
    return inline7(x + 6u) + 1u;
}
UNWIND_INLINE uint32_t inline5(uint32_t x)
{
    return inline6(x + 5u) + 1u;
}
UNWIND_INLINE uint32_t inline4(uint32_t x)
{
    return inline5(x + 4u) + 1u;
}
UNWIND_INLINE uint32_t inline3(uint32_t x)
{
    return inline4(x + 3u) + 1u;
}
UNWIND_INLINE uint32_t inline2(uint32_t x)
{
    return inline3(x + 2u) + 1u;
}
UNWIND_INLINE uint32_t inline1(uint32_t x)
{
    return inline2(x + 1u) + 1u;
}

__attribute__((noinline)) uint32_t inline_host(uint32_t x)
{
    return inline1(x) * 2u;
}

/* ---- Recursion 60 deep; the volatile local keeps every level a real frame. */

__attribute__((noinline)) uint32_t recurse(uint32_t depth)
{
    volatile uint32_t level = depth;
    uint32_t below = depth == 0u ? bp_recursion(level) : recurse(depth - 1u);
    return below + level;
}

/* ---- A call through a function pointer. */

__attribute__((noinline)) uint32_t via_pointer(uint32_t x)
{
    return bp_pointer(x << 1) + 1u;
}

uint32_t (*volatile g_pointer)(uint32_t) = via_pointer;
uint32_t (*volatile g_bp_ram)(uint32_t) = bp_ram;

/* ---- A function that runs from RAM: copied there with .data by the start-up code. Called and
 * calling through pointers, since RAM lies out of branch range of the code on some boards. */

__attribute__((noinline, section(".data.ramfunc"))) uint32_t ram_function(uint32_t x)
{
    return g_bp_ram(x + 1u) + 2u;
}

uint32_t (*volatile g_ram_function)(uint32_t) = ram_function;

/* ---- A function that overwrites the return address its caller stored: whatever is found above
 * its own locals that equals its return address. The stack above it is corrupt from then on. */

__attribute__((noinline)) uint32_t smash_return_address(uint32_t x)
{
    volatile uintptr_t marker = (uintptr_t)__builtin_return_address(0);
    volatile uintptr_t *slot = &marker;
    __asm__("" : "+r"(slot)); /* the compiler no longer knows what the pointer covers */
    for (unsigned i = 1; i < 64u; ++i)
        if (slot[i] == marker) {
            slot[i] = (uintptr_t)&smash_return_address;
            break;
        }
    return bp_smashed(x);
}

int main(void)
{
    board_init();
    bp_leaf(1u);
    nonleaf_outer(5u);
    inline_host(7u);
    recurse(60u);
    g_pointer(9u);
    g_ram_function(11u);
    board_exceptions();
    smash_return_address(13u);
    g_done = 1u;
    for (;;) {
    }
}

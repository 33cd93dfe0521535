/* The frame-values corpus: locals and parameters of every frame of a stack, as a debugger shows
 * them in optimised code. Each bp_* function is reached exactly once, in the order below, so a
 * debugger that runs from one to the next stops at each of them once.
 *
 * - bp_under_inlines: a frameless leaf called from a static inline function (inlined at -O2)
 *   inside an always-inline function inside a non-leaf caller with one local in a register
 *   across the call and one known only as a sum of its parameters' values on entry;
 * - bp_after_entry: a leaf called from a function whose first parameter is dead after its first
 *   statement, so that the compiler describes it by its value on entry;
 * - bp_nonleaf: a non-leaf function two levels under callers whose locals live in callee-saved
 *   registers, with values that differ per frame;
 * - bp_recursion_end: the bottom of a short recursion, the same function in several frames with
 *   its own values in each;
 * - bp_stacked: a leaf whose caller keeps an array on its stack and a scalar in a register. */
#include <stdint.h>

#include "../unwind/unwind_board.h" /* board_init, from the unwinding corpus's board files */

volatile uint32_t g_sink;
volatile uint32_t g_input = 5u;

static uint32_t input(void)
{
    return g_input; /* a volatile read: the compiler folds nothing below */
}

/* ---- 1: inlined frames -------------------------------------------------------------------- */

__attribute__((noinline)) uint32_t bp_under_inlines(uint32_t leaf_in)
{
    g_sink = leaf_in;
    return leaf_in * 3u + 1u;
}

static inline uint32_t scale(uint32_t value, uint32_t factor)
{
    uint32_t scaled = value * factor;
    return scaled + bp_under_inlines(scaled + 1u);
}

__attribute__((always_inline)) static inline uint32_t mix(uint32_t left, uint32_t right)
{
    uint32_t mixed = left ^ right;
    mixed += scale(mixed, 2u);
    return mixed;
}

__attribute__((noinline)) uint32_t compute(uint32_t a, uint32_t b)
{
    uint32_t sum = a + b;
    uint32_t product = a * b;
    /* sum's last use: at the call below sum and both parameters are dead, and the compiler
     * describes sum there by the parameters' values on entry combined (the entry value of a,
     * the entry value of b, plus); product lives across the call in a register the callee saves */
    g_sink = sum;
    uint32_t mixed = mix(product, product + 1u);
    g_sink = product;
    return mixed;
}

/* ---- 2: entry values ---------------------------------------------------------------------- */

__attribute__((noinline)) uint32_t bp_after_entry(uint32_t taken)
{
    g_sink = taken;
    return taken + 2u;
}

__attribute__((noinline)) uint32_t use_entry(uint32_t dropped, uint32_t kept)
{
    g_sink = dropped;
    uint32_t got = bp_after_entry(kept * 2u);
    return got + kept;
}

__attribute__((noinline)) uint32_t call_entry(uint32_t n)
{
    uint32_t first = use_entry(n + 1u, n + 2u);
    return first * n;
}

/* ---- 3: a non-leaf function under register-held callers ----------------------------------- */

__attribute__((noinline)) uint32_t plain_leaf(uint32_t v)
{
    return v ^ g_sink;
}

__attribute__((noinline)) uint32_t bp_nonleaf(uint32_t x)
{
    uint32_t doubled = x * 2u;
    g_sink = doubled;
    g_sink = plain_leaf(doubled) ? doubled : x;
    return doubled + x;
}

__attribute__((noinline)) uint32_t nonleaf_inner(uint32_t seed)
{
    uint32_t twice = seed * 2u;
    uint32_t result = bp_nonleaf(twice + 1u);
    return result + twice;
}

__attribute__((noinline)) uint32_t nonleaf_outer(uint32_t start)
{
    uint32_t offset = start + 7u;
    uint32_t inner = nonleaf_inner(offset);
    return inner * offset;
}

/* ---- 4: recursion ------------------------------------------------------------------------- */

__attribute__((noinline)) uint32_t bp_recursion_end(uint32_t total)
{
    g_sink = total;
    return total;
}

__attribute__((noinline)) uint32_t recurse(uint32_t depth, uint32_t total)
{
    uint32_t here = total + depth * 10u;
    uint32_t below = depth == 0u ? bp_recursion_end(here) : recurse(depth - 1u, here);
    return below + here;
}

/* ---- 5: a caller with data on its stack --------------------------------------------------- */

__attribute__((noinline)) uint32_t bp_stacked(const volatile uint32_t *values, uint32_t count)
{
    g_sink = values[0];
    return values[count - 1u];
}

__attribute__((noinline)) uint32_t stacked(uint32_t base)
{
    volatile uint32_t table[4];
    uint32_t index;
    for (index = 0u; index < 4u; ++index)
        table[index] = base + index;
    uint32_t last = bp_stacked(table, 4u);
    return last + base;
}

int main(void)
{
    board_init();
    uint32_t seed = input();
    g_sink = compute(seed, seed + 1u);
    g_sink = call_entry(seed);
    g_sink = nonleaf_outer(seed);
    g_sink = recurse(2u, seed);
    g_sink = stacked(seed);
    for (;;) {
    }
    return 0;
}

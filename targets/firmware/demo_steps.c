/* The session road's stops: see demo_steps.h (face lives in demo_types.c). Kept out of line at
 * every optimisation level so each has its own address a breakpoint can take. */
#include "demo_steps.h"

volatile uint32_t g_steps_result;

__attribute__((noinline)) uint32_t add(uint32_t a, uint32_t b)
{
    return a + b;
}

__attribute__((noinline)) uint32_t f1(void)
{
    g_steps_result = asm_entry(0xF0u);
    return g_steps_result;
}

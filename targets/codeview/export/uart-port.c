/* Assembly-export fixture, first file: a static init of its own name (the other file has one
 * too), a global with an initial value (its address is built by MOVW/MOVT in the build that keeps
 * constants out of flash), and a function that ends in a call of a function that never returns. */
#include <stdint.h>

volatile uint32_t g_port_state = 5u;

__attribute__((noinline, used)) static void init(void)
{
    g_port_state = 0x11u;
}

__attribute__((noinline, noreturn)) void do_nop(void)
{
    for (;;)
        __asm__ volatile("nop");
}

__attribute__((noinline)) void port_fail(uint32_t code)
{
    g_port_state = code;
    do_nop();
}

__attribute__((noinline)) uint32_t port_start(uint32_t speed)
{
    init();
    g_port_state += speed;
    if (g_port_state == 0xFFFFu)
        port_fail(g_port_state);
    return g_port_state;
}

/* QEMU sifive_e support for the stepping corpus: what the demo's start-up code calls. */
#include <stdint.h>

volatile uint32_t g_startup_done_count;

__attribute__((noinline)) void startup_done(void)
{
    g_startup_done_count++;
}

void trap_handler(void)
{
    for (;;) {
    }
}

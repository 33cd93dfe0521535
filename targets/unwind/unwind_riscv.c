/* QEMU sifive_e: the demo's start-up code (start_riscv.S) with what it calls. */
#include <stdint.h>

#include "unwind_board.h"

volatile uint32_t g_startup_done_count;
volatile uint32_t g_trap_count;

__attribute__((noinline)) void startup_done(void)
{
    g_startup_done_count++;
}

void trap_handler(void)
{
    g_trap_count++;
    for (;;) {
    }
}

void board_init(void) {}

void board_exceptions(void) {}

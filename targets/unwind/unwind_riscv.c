/* QEMU sifive_e: the demo's start-up code (start_riscv.S) with what it calls, and an exception the
 * program takes itself: an ecall whose trap handler calls bp_tick. */
#include <stdint.h>

#include "unwind_board.h"

volatile uint32_t g_startup_done_count;
volatile uint32_t g_trap_count;
volatile uint32_t g_ticks;

__attribute__((noinline)) void startup_done(void)
{
    g_startup_done_count++;
}

/* The demo's trap vector: any trap the corpus does not take on purpose ends here. */
void trap_handler(void)
{
    g_trap_count++;
    for (;;) {
    }
}

void board_init(void) {}

__attribute__((noinline)) uint32_t bp_tick(uint32_t x)
{
    g_ticks += x;
    return g_ticks;
}

/* Runs in the trap the ecall below takes, entered from unwind_trap_entry as if the ecall had
 * called it: its return address is the instruction after the ecall. */
__attribute__((noinline, used)) void unwind_trap(void)
{
    bp_tick(1u);
}

/* The trap entry: the return address becomes the instruction after the trapping ecall, and the
 * handler returns straight there. The trap was taken in machine mode with interrupts off, so no
 * mret is needed; the ecall below tells the compiler every caller-saved register is clobbered,
 * which makes the ecall a call as far as registers and unwinding go. */
__asm__(".section .text.unwind_trap_entry, \"ax\", @progbits\n"
        ".balign 4\n"
        ".globl unwind_trap_entry\n"
        "unwind_trap_entry:\n"
        ".option push\n"
        ".option arch, +zicsr\n"
        "    csrr ra, mepc\n"
        ".option pop\n"
        "    addi ra, ra, 4\n"
        "    j unwind_trap\n"
        ".text\n");
void unwind_trap_entry(void);

__attribute__((noinline)) void after_trap(void)
{
    g_trap_count += 0u;
}

void board_exceptions(void)
{
    after_trap(); /* a call first, so this function keeps its return address on the stack */
    __asm__ volatile(".option push\n"
                     ".option arch, +zicsr\n"
                     "csrw mtvec, %0\n"
                     ".option pop\n"
                     "ecall\n"
                     :
                     : "r"(&unwind_trap_entry)
                     : "ra", "t0", "t1", "t2", "t3", "t4", "t5", "t6", "a0", "a1", "a2", "a3", "a4", "a5",
                       "a6", "a7", "memory");
    after_trap();
}

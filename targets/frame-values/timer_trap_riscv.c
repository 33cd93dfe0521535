/* QEMU sifive_e: a real machine-timer interrupt. main arms the CLINT's mtimecmp and spins in a
 * leaf function; the interrupt enters trap_handler (through firmware/start_riscv.S's trap vector),
 * which calls bp_in_trap. Stopped there, a debugger sees the handler's frames and, behind them,
 * the interrupted function at mepc and its callers. */
#include <stdint.h>

#define CLINT_MTIMECMP_LO (*(volatile uint32_t *)0x02004000u)
#define CLINT_MTIMECMP_HI (*(volatile uint32_t *)0x02004004u)
#define MIE_MTIE (1u << 7)
#define MSTATUS_MIE (1u << 3)

volatile uint32_t g_startup_done_count;
volatile uint32_t g_ticks;
volatile uint32_t g_spins;

__attribute__((noinline)) void startup_done(void)
{
    g_startup_done_count++;
}

static void timer_off(void)
{
    CLINT_MTIMECMP_HI = 0xFFFFFFFFu; /* high word first: no match while the low word changes */
    CLINT_MTIMECMP_LO = 0xFFFFFFFFu;
}

__attribute__((noinline)) uint32_t bp_in_trap(uint32_t tick)
{
    g_ticks += tick;
    return g_ticks;
}

__attribute__((interrupt("machine"))) void trap_handler(void)
{
    timer_off();
    bp_in_trap(1u);
}

/* The interrupted function: a leaf that takes the pending tick the moment it enables interrupts
 * (so the interrupted instruction is the same on every run), then spins until the handler ran. */
__attribute__((noinline)) void spin_until_tick(uint32_t limit)
{
    __asm__ volatile(".option push\n"
                     ".option arch, +zicsr\n"
                     "csrs mstatus, %0\n"
                     ".option pop\n"
                     :
                     : "r"(MSTATUS_MIE)
                     : "memory");
    while (g_ticks == 0u && g_spins < limit)
        g_spins++;
}

/* Arms a tick that is due at once (mtimecmp 0) with machine interrupts still off. */
__attribute__((noinline)) void wait_for_timer(uint32_t limit)
{
    timer_off();
    CLINT_MTIMECMP_LO = 0u;
    CLINT_MTIMECMP_HI = 0u;
    __asm__ volatile(".option push\n"
                     ".option arch, +zicsr\n"
                     "csrs mie, %0\n"
                     ".option pop\n"
                     :
                     : "r"(MIE_MTIE)
                     : "memory");
    spin_until_tick(limit);
    g_spins += 0u; /* keeps the call above a call, not a jump */
}

int main(void)
{
    wait_for_timer(100000000u);
    for (;;) {
    }
    return 0;
}

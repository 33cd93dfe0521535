/* QEMU mps2-an385 (Cortex-M3) and mps2-an386 (Cortex-M4F): vector table, reset, and a SysTick
 * the program sets up itself (QEMU drops a debugger's writes to the System Control Space). On the
 * M4F build the interrupted code uses the FPU, so the exception stacks an FP context. */
#include <stdint.h>

#include "unwind_board.h"

#define SYST_CSR (*(volatile uint32_t *)0xE000E010u)
#define SYST_RVR (*(volatile uint32_t *)0xE000E014u)
#define SYST_CVR (*(volatile uint32_t *)0xE000E018u)
#define ICSR (*(volatile uint32_t *)0xE000ED04u)
#define ICSR_PENDSTCLR (1u << 25)
#define CPACR (*(volatile uint32_t *)0xE000ED88u)

extern uint32_t _sidata, _sdata, _edata, _sbss, _ebss, _estack;
int main(void);
void Reset_Handler(void);
void Default_Handler(void);
void SysTick_Handler(void);

volatile uint32_t g_ticks;
#if defined(__ARM_FP)
volatile float g_spin = 1.0f;
#define SPIN_STEP() (g_spin = g_spin * 0.5f + 1.0f)
#else
volatile uint32_t g_spin = 1u;
#define SPIN_STEP() (g_spin = g_spin * 3u + 1u)
#endif

__attribute__((noinline)) uint32_t bp_tick(uint32_t x)
{
    g_ticks += x;
    return g_ticks;
}

void Default_Handler(void)
{
    for (;;) {
    }
}

void SysTick_Handler(void)
{
    SYST_CSR = 0u;
    ICSR = ICSR_PENDSTCLR; /* a tick that came meanwhile is not taken again */
    bp_tick(1u);
}

__attribute__((section(".isr_vector"), used)) const void *const g_vectors[16] = {
    &_estack,
    (const void *)Reset_Handler,
    (const void *)Default_Handler,
    (const void *)Default_Handler,
    (const void *)Default_Handler,
    (const void *)Default_Handler,
    (const void *)Default_Handler,
    0,
    0,
    0,
    0,
    (const void *)Default_Handler,
    (const void *)Default_Handler,
    0,
    (const void *)Default_Handler,
    (const void *)SysTick_Handler,
};

void Reset_Handler(void)
{
    uint32_t *src = &_sidata;
    uint32_t *dst = &_sdata;
    while (dst < &_edata)
        *dst++ = *src++;
    for (dst = &_sbss; dst < &_ebss;)
        *dst++ = 0;
    main();
    for (;;) {
    }
}

void board_init(void)
{
#if defined(__ARM_FP)
    CPACR |= 0xFu << 20; /* CP10 and CP11: full access */
    __asm volatile("dsb\n\tisb" ::: "memory");
#endif
}

/* Starts SysTick (enable, interrupt, processor clock) and spins until its handler ran, on one
   line: wherever the tick interrupts, the interrupted frame is this function at this line. A
   start in the caller would let a slow emulator take the tick before the call. */
/* clang-format off */
__attribute__((noinline)) void wait_for_tick(void)
{
    SYST_CSR = 7u; while (g_ticks == 0u) { SPIN_STEP(); }
}
/* clang-format on */

void board_exceptions(void)
{
    SYST_RVR = 20000u;
    SYST_CVR = 0u;
    wait_for_tick();
    SYST_CSR = 0u; /* also keeps the call above a call, not a jump (no tail-call frame) */
}

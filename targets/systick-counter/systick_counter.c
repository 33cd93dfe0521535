/* A SysTick counter: the SysTick handler counts g_ticks at 10 kHz of the 25 MHz core clock and the
 * program does nothing else, so the count moves exactly when the handler runs. The flash-download
 * tests check that it stands still while a flash loader runs on the halted target. Built for the
 * MPS2 memory map (code at 0, data at 0x20000000); its vector table is its own. */
#include <stdint.h>

#define SYST_CSR (*(volatile uint32_t *)0xE000E010u)
#define SYST_RVR (*(volatile uint32_t *)0xE000E014u)
#define SYST_CVR (*(volatile uint32_t *)0xE000E018u)
/* 25 MHz / 2500 = 10 kHz. */
#define SYSTICK_RELOAD 2499u
/* Enable, interrupt on wrap, processor clock. */
#define SYST_CSR_RUN 7u

extern uint32_t _estack;
volatile uint32_t g_ticks;

void Reset_Handler(void);
void SysTick_Handler(void);
void Default_Handler(void);

__attribute__((section(".isr_vector"), used)) const void *const g_vectors[16] = {
    &_estack,        Reset_Handler,   Default_Handler, Default_Handler, Default_Handler, Default_Handler,
    Default_Handler, Default_Handler, Default_Handler, Default_Handler, Default_Handler, Default_Handler,
    Default_Handler, Default_Handler, Default_Handler, SysTick_Handler,
};

void SysTick_Handler(void)
{
    g_ticks++;
}

void Default_Handler(void)
{
    for (;;) {
    }
}

void Reset_Handler(void)
{
    g_ticks = 0;
    SYST_RVR = SYSTICK_RELOAD;
    SYST_CVR = 0;
    SYST_CSR = SYST_CSR_RUN;
    for (;;) {
        __asm volatile("wfi");
    }
}

/* QEMU mps2-an385 (Cortex-M3) start-up for the stepping corpus: vector table and reset. */
#include <stdint.h>

/* Takes the core from reset to main: the hardware enters Reset_Handler through the vector table,
   RAM is prepared, startup_done marks that point, and main runs. Other filled vectors park in
   Default_Handler. */
extern uint32_t _sidata, _sdata, _edata, _sbss, _ebss, _estack;
int main(void);
void Reset_Handler(void);
void Default_Handler(void);

void Default_Handler(void)
{
    for (;;) {
    }
}

/* Order is fixed by the core: word 0 is the initial stack pointer, word 1 the reset address; zeros
   fill reserved slots. */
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
    (const void *)Default_Handler,
};

volatile uint32_t g_startup_done_count;

__attribute__((noinline)) void startup_done(void)
{
    g_startup_done_count++;
}

void Reset_Handler(void)
{
    /* Only the addresses of these linker symbols matter, not their contents. */
    uint32_t *src = &_sidata;
    uint32_t *dst = &_sdata;
    while (dst < &_edata)
        *dst++ = *src++;
    for (dst = &_sbss; dst < &_ebss;)
        *dst++ = 0;
    /* Must follow the clearing loop, which would wipe the count. */
    startup_done();
    main();
    for (;;) {
    }
}

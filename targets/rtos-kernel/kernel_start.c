/* Start-up of the kernel on mps2-an385: the vector table at address 0 (the reset and fault
 * handlers are in startup.S), the SysTick handler that drives the scheduler tick, and the memory
 * functions GCC may call. */
#include "port.h"
#include "tasks.h"

#include <stddef.h>
#include <stdint.h>

extern uint32_t _estack;
void Reset_Handler(void);
void Fault_Handler(void);
void SysTick_Handler(void);
void PendSV_Handler(void);

volatile uint32_t kernel_switches;
volatile uint32_t kernel_faults;

typedef void (*vector_t)(void);

__attribute__((section(".isr_vector"), used)) const vector_t kernel_vectors[16] = {
    (vector_t)&_estack,
    Reset_Handler,
    Fault_Handler,
    Fault_Handler,
    Fault_Handler,
    Fault_Handler,
    Fault_Handler,
    0,
    0,
    0,
    0,
    Fault_Handler,
    Fault_Handler,
    0,
    PendSV_Handler,
    SysTick_Handler,
};

void *memset(void *to, int value, size_t size)
{
    unsigned char *bytes = to;
    while (size--)
        *bytes++ = (unsigned char)value;
    return to;
}

void *memcpy(void *to, const void *from, size_t size)
{
    unsigned char *out = to;
    const unsigned char *in = from;
    while (size--)
        *out++ = *in++;
    return to;
}

void SysTick_Handler(void)
{
    scheduler_tick();
}

/* Kept by no vector and no caller: the linker discards it. */
void kernel_unused_handler(void)
{
    KERNEL_ENTER_CRITICAL();
    kernel_faults += 2;
    KERNEL_EXIT_CRITICAL();
}

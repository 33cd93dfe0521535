/* The port layer of the kernel: critical sections as always-inline functions, so even an -O0
 * build inlines them into every caller (the line that opens a critical section starts with
 * inlined code from this header). */
#ifndef PORT_H
#define PORT_H

#include <stdint.h>

typedef uint32_t port_state_t;

static inline __attribute__((always_inline)) port_state_t port_enter_critical(void)
{
    port_state_t primask;
    __asm volatile("mrs %0, primask\n\tcpsid i" : "=r"(primask)::"memory");
    return primask;
}

static inline __attribute__((always_inline)) void port_exit_critical(port_state_t state)
{
    __asm volatile("msr primask, %0" ::"r"(state) : "memory");
}

#define KERNEL_ENTER_CRITICAL() port_state_t kernel_critical_state = port_enter_critical()
#define KERNEL_EXIT_CRITICAL() port_exit_critical(kernel_critical_state)

/* Hand-written Thumb routines (port_asm.S), described in .debug_frame. */
void port_pend_switch(void);
uint32_t port_read_psp(void);
void port_idle_wait(void);

#endif

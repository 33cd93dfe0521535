/* QEMU mps2-an385 (Cortex-M3): vector table, reset handler, CMSDK UART0 and ARM semihosting. */
#include <stdint.h>

#include "demo_board.h"

#define UART0_BASE 0x40004000u
#define UART0_DATA (*(volatile uint32_t *)(UART0_BASE + 0x00u))
#define UART0_STATE (*(volatile uint32_t *)(UART0_BASE + 0x04u)) /* bit 0: TX buffer full */
#define UART0_CTRL (*(volatile uint32_t *)(UART0_BASE + 0x08u))  /* bit 0: TX enable */
#define UART0_BAUDDIV (*(volatile uint32_t *)(UART0_BASE + 0x10u))

/* CMSDK TIMER0: counts VALUE down from RELOAD while CTRL bit 0 (enable) is set; its interrupt stays
 * off, so a running counter is all the program gains (a debugger sees VALUE change while it runs). */
#define TIMER0_BASE 0x40000000u
#define TIMER0_CTRL (*(volatile uint32_t *)(TIMER0_BASE + 0x00u))
#define TIMER0_RELOAD (*(volatile uint32_t *)(TIMER0_BASE + 0x08u))
#define TIMER0_CTRL_ENABLE 1u
#define TIMER0_RELOAD_TICKS 0x00FFFFFFu

extern uint32_t _sidata, _sdata, _edata, _sbss, _ebss, _estack;
int main(void);
void Reset_Handler(void);
void Default_Handler(void);
void HardFault_Handler(void);
#ifdef BOARD_SCHEDULER_HANDLERS
/* A program with a scheduler brings these; every other program keeps the endless default, so its
   vector table and symbols stay as they are. */
void SVC_Handler(void);
void PendSV_Handler(void);
void SysTick_Handler(void);
#define BOARD_SVC_HANDLER SVC_Handler
#define BOARD_PENDSV_HANDLER PendSV_Handler
#define BOARD_SYSTICK_HANDLER SysTick_Handler
#else
#define BOARD_SVC_HANDLER Default_Handler
#define BOARD_PENDSV_HANDLER Default_Handler
#define BOARD_SYSTICK_HANDLER Default_Handler
#endif

const char board_name[] = "mps2-an385";

volatile uint32_t g_startup_done_count;

/* Kept out of line: a debugger stops here once the start-up code is done. */
__attribute__((noinline)) void startup_done(void)
{
    g_startup_done_count++;
}

/* Counts HardFault entries, so a test can tell the fault path was taken. */
volatile uint32_t g_hardfault_count;

void Default_Handler(void)
{
    for (;;) {
    }
}

void HardFault_Handler(void)
{
    g_hardfault_count++;
    for (;;) {
    }
}

__attribute__((section(".isr_vector"), used)) const void *const g_vectors[16] = {
    &_estack,
    (const void *)Reset_Handler,
    (const void *)Default_Handler, /* NMI */
    (const void *)HardFault_Handler,
    (const void *)Default_Handler, /* MemManage */
    (const void *)Default_Handler, /* BusFault */
    (const void *)Default_Handler, /* UsageFault */
    0,
    0,
    0,
    0,
    (const void *)BOARD_SVC_HANDLER, /* SVCall */
    (const void *)Default_Handler, /* DebugMonitor */
    0,
    (const void *)BOARD_PENDSV_HANDLER, /* PendSV */
    (const void *)BOARD_SYSTICK_HANDLER, /* SysTick */
};

void Reset_Handler(void)
{
    uint32_t *src = &_sidata;
    uint32_t *dst = &_sdata;
    while (dst < &_edata)
        *dst++ = *src++;
    for (dst = &_sbss; dst < &_ebss;)
        *dst++ = 0;
    startup_done();
    main();
    for (;;) {
    }
}

void board_uart_init(void)
{
    UART0_BAUDDIV = 16u;
    UART0_CTRL = 1u;
    /* The reload value first: enabling loads VALUE from RELOAD. */
    TIMER0_RELOAD = TIMER0_RELOAD_TICKS;
    TIMER0_CTRL = TIMER0_CTRL_ENABLE;
}

void board_uart_putc(char c)
{
    while (UART0_STATE & 1u) {
    }
    UART0_DATA = (uint32_t)(unsigned char)c;
}

int board_semihost(int op, const void *arg)
{
    register int r0 __asm__("r0") = op;
    register const void *r1 __asm__("r1") = arg;
    __asm__ volatile("bkpt 0xAB" : "+r"(r0) : "r"(r1) : "memory");
    return r0;
}

void board_fault(void)
{
    __asm__ volatile("udf #0");
}

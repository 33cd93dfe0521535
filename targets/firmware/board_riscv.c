/* RISC-V boards under QEMU: SiFive UART on sifive_e, ns16550 on virt, and RISC-V semihosting. */
#include <stdint.h>

#include "demo_board.h"

#if defined(TELVO_BOARD_SIFIVE_E)
#define UART_BASE 0x10013000u
#define UART_TXDATA (*(volatile uint32_t *)(UART_BASE + 0x00u)) /* bit 31: FIFO full */
#define UART_TXCTRL (*(volatile uint32_t *)(UART_BASE + 0x08u)) /* bit 0: TX enable */
const char board_name[] = "sifive_e";
#elif defined(TELVO_BOARD_VIRT)
#define UART_BASE 0x10000000u
#define UART_THR (*(volatile uint8_t *)(UART_BASE + 0x00u))
#define UART_LSR (*(volatile uint8_t *)(UART_BASE + 0x05u)) /* bit 5: holding register empty */
const char board_name[] = "riscv32 virt";
#else
#error "define TELVO_BOARD_SIFIVE_E or TELVO_BOARD_VIRT"
#endif

volatile uint32_t g_startup_done_count;

/* Kept out of line: a debugger stops here once start_riscv.S is done. */
__attribute__((noinline)) void startup_done(void)
{
    g_startup_done_count++;
}

/* Counts trap entries, so a test can tell the fault path was taken. */
volatile uint32_t g_trap_count;

void trap_handler(void)
{
    g_trap_count++;
    for (;;) {
    }
}

void board_uart_init(void)
{
#if defined(TELVO_BOARD_SIFIVE_E)
    UART_TXCTRL = 1u;
#endif
}

void board_uart_putc(char c)
{
#if defined(TELVO_BOARD_SIFIVE_E)
    while (UART_TXDATA & 0x80000000u) {
    }
    UART_TXDATA = (uint32_t)(unsigned char)c;
#else
    while (!(UART_LSR & 0x20u)) {
    }
    UART_THR = (uint8_t)c;
#endif
}

/* The three-instruction semihosting sequence must be uncompressed and inside one page. */
int board_semihost(int op, const void *arg)
{
    register long a0 __asm__("a0") = op;
    register const void *a1 __asm__("a1") = arg;
    __asm__ volatile(".option push\n"
                     ".option norvc\n"
                     ".balign 16\n"
                     "slli zero, zero, 0x1f\n"
                     "ebreak\n"
                     "srai zero, zero, 7\n"
                     ".option pop\n"
                     : "+r"(a0)
                     : "r"(a1)
                     : "memory");
    return (int)a0;
}

void board_fault(void)
{
    __asm__ volatile("unimp");
}

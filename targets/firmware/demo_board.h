/* What the demo program needs from the board it runs on: a UART, a semihosting call and a way to fault. */
#ifndef TELVO_DEMO_BOARD_H
#define TELVO_DEMO_BOARD_H

#include "demo_steps.h"
#include "qlt.h"

extern const char board_name[];

void board_uart_init(void);
void board_uart_putc(char c);
/* Issues one semihosting request; the debugger (or QEMU) answers in the return value. */
int board_semihost(int op, const void *arg);
/* Executes an undefined instruction so the core takes its fault handler. */
void board_fault(void);
/* Called by the reset code once .data and .bss are set up, right before main: the start-up
 * completion point of the demo projects. Counts its calls in g_startup_done_count. */
void startup_done(void);
extern volatile uint32_t g_startup_done_count;
/* One line of the console flood per call while g_console_flood counts lines left (console_flood.c). */
void console_flood_poll(void);
extern volatile uint32_t g_console_flood;

#endif

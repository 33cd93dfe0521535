/* What the demo program needs from the board it runs on: a UART, a semihosting call and a way to fault. */
#ifndef TELVO_DEMO_BOARD_H
#define TELVO_DEMO_BOARD_H

#include "qlt.h"

extern const char board_name[];

void board_uart_init(void);
void board_uart_putc(char c);
/* Issues one semihosting request; the debugger (or QEMU) answers in the return value. */
int board_semihost(int op, const void *arg);
/* Executes an undefined instruction so the core takes its fault handler. */
void board_fault(void);

#endif

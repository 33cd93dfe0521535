/* The console flood a debugger starts by writing a line count into g_console_flood: each pass of
   main's loop then writes one numbered line to the UART until the count runs out (or the
   debugger writes 0). Linked into every demo build; it prints nothing while the count is 0. */
#include "demo_board.h"

#include <stdint.h>

volatile uint32_t g_console_flood = 0;
static uint32_t s_flood_line = 0;

static void flood_puts(const char *text)
{
    while (*text)
        board_uart_putc(*text++);
}

__attribute__((noinline)) void console_flood_poll(void)
{
    if (g_console_flood == 0u)
        return;
    g_console_flood--;
    /* Written character by character: the programs link no C library (no memcpy for a local copy). */
    char number[8];
    uint32_t value = s_flood_line++;
    number[7] = '\0';
    for (int digit = 6; digit >= 0; digit--) {
        number[digit] = (char)('0' + value % 10u);
        value /= 10u;
    }
    flood_puts("flood ");
    flood_puts(number);
    flood_puts(" abcdefghijklmnopqrstuvwxyz0123456789\n");
}

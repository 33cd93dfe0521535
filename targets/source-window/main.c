/* Source-window fixture for QEMU mps2-an385: main.c with the headers main.h and main.hpp, and
 * util.c with util.hpp, each header contributing an inline function to the line table. */
#include "main.h"
#include "../firmware/demo_board.h"
#include "main.hpp"

int util_scale(int value);

volatile int g_main_result;

int main(void)
{
    board_uart_init();
    for (;;) {
        g_main_result = main_twice(util_scale(g_main_result)) + main_thrice(1);
    }
    return 0;
}

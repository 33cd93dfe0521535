/* Code-view fixture for QEMU mps2-an385: two util.c files of the same name, literal pools, a dense
 * switch (a TBB/TBH table at -O2), a loop whose condition line has two address blocks, and a
 * recursive function. Runs forever after its work, so a debugger can halt it anywhere. */
#include <stdint.h>

#include "../firmware/demo_board.h"

int util_a_scale(int value);
int util_b_scale(int value);

volatile uint32_t g_counter;
volatile uint32_t g_result;
static const uint32_t k_magic[4] = {0xDEADBEEFu, 0x12345678u, 0xCAFEF00Du, 0x0BADC0DEu};

/* Large constants come from a literal pool after the function. */
uint32_t pool_constants(uint32_t x)
{
    uint32_t mixed = x ^ 0xA5A5F00Du;
    mixed += 0x7E57C0DEu;
    return mixed + k_magic[x & 3u];
}

/* Dense enough for a jump table. */
int dispatch(int op, int value)
{
    switch (op) {
    case 0:
        return value + 1;
    case 1:
        return value - 3;
    case 2:
        return value * 5;
    case 3:
        return value << 2;
    case 4:
        return value ^ 0x55;
    case 5:
        return value | 0x100;
    case 6:
        return value & 0x0F0F;
    case 7:
        return -value;
    case 8:
        return value + 77;
    case 9:
        return value * 9 + 1;
    default:
        return 0;
    }
}

/* The for line holds the initialisation before the body and the test after it. */
uint32_t sum_to(uint32_t limit)
{
    uint32_t sum = 0;
    for (uint32_t i = 0; i < limit; i++)
        sum += i * g_counter + 1u;
    return sum;
}

uint32_t factorial(uint32_t n)
{
    if (n <= 1u)
        return 1u;
    return n * factorial(n - 1u);
}

int main(void)
{
    board_uart_init();
    for (;;) {
        g_counter++;
        uint32_t result = pool_constants(g_counter);
        result += (uint32_t)dispatch((int)(g_counter % 11u), (int)result);
        result += sum_to(g_counter & 7u);
        result += factorial(g_counter & 7u);
        result += (uint32_t)util_a_scale((int)result) + (uint32_t)util_b_scale((int)result);
        g_result = result;
    }
}

/* Below the other functions, so that their lines and addresses stay as they were. */
#include "main.h"

uint32_t folded_result(void)
{
    return main_fold(g_result);
}

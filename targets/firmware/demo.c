/* The demo firmware every probe test runs: a banner on the UART, then a loop that a debugger can stop,
 * step and watch. The debugger flips g_semihost or g_fault to take the optional paths. */
#include <stdint.h>

#include "demo_board.h"

struct sensor
{
    uint16_t id;
    int8_t offset;
    float gain;
    uint32_t samples[4];
    const char *name;
};

volatile uint32_t g_counter;
uint32_t g_magic = 0xC0FFEE01u;
volatile int g_semihost; /* non-zero: the next loop pass makes one semihosting call */
volatile int g_fault;    /* non-zero: the next loop pass executes an undefined instruction */
volatile int g_semihost_result;
volatile uint32_t g_chain_result;
struct sensor g_sensor = {7, -3, 1.5f, {1, 2, 3, 4}, "temp"};

static void uart_puts(const char *text)
{
    while (*text)
        board_uart_putc(*text++);
}

/* Kept out of line so a breakpoint on it is hit once per loop pass at every optimisation level. */
__attribute__((noinline)) void bump(void)
{
    g_counter++;
}

__attribute__((noinline)) uint32_t accumulate(struct sensor *s, uint32_t v)
{
    uint32_t sum = 0;
    s->samples[v & 3u] = v;
    for (int i = 0; i < 4; ++i)
        sum += s->samples[i];
    return sum + (uint32_t)s->offset;
}

__attribute__((noinline)) int scale(int x, int y)
{
    int r = x * y;
    if (r > 1000)
        r = 1000;
    return r;
}

/* A four-deep call chain for back-trace tests. */
__attribute__((noinline)) uint32_t chain_leaf(uint32_t x)
{
    return x * 3u + 1u;
}

__attribute__((noinline)) uint32_t chain_inner(uint32_t x)
{
    return chain_leaf(x + 1u) + 2u;
}

__attribute__((noinline)) uint32_t chain_middle(uint32_t x)
{
    return chain_inner(x ^ 0x5au) + 3u;
}

__attribute__((noinline)) uint32_t chain_outer(uint32_t x)
{
    return chain_middle(x & 0xffu) + 4u;
}

int main(void)
{
    board_uart_init();
    uart_puts("telvo-fw: hello from ");
    uart_puts(board_name);
    uart_puts("\n");
    qlt_init();
    uint32_t total = 0;
    for (;;) {
        bump();
        total += accumulate(&g_sensor, g_counter);
        total ^= (uint32_t)scale((int)(g_counter & 0xffu), 3);
        g_chain_result = chain_outer(g_counter);
        if (g_semihost) {
            g_semihost = 0;
            g_semihost_result = board_semihost(0x04 /* SYS_WRITE0 */, "semihost: hello via semihosting\n");
        }
        if (g_fault) {
            g_fault = 0;
            board_fault();
        }
        f1();
        (void)add(face(g_counter), 1u);
        qlt_poll();
        console_flood_poll();
        if (g_counter == 0x7fffffffu)
            g_magic = total;
    }
}

/* Shares its name with the types module's file static: a global name that is not unique. */
__attribute__((used)) static volatile uint32_t s_file_static = 0xD0D0;

/* Assembly-export fixture, second file: another static init, a table of constants and a 64-bit
 * constant. */
#include <stdint.h>

static const uint32_t k_timer_reload[3] = {0x000F4240u, 0x0001869Fu, 0x12345678u};
volatile uint32_t g_timer_count;

__attribute__((noinline, used)) static uint32_t init(uint32_t channel)
{
    return k_timer_reload[channel % 3u] ^ 0xA5A50000u;
}

__attribute__((noinline)) uint32_t timer_start(uint32_t channel)
{
    g_timer_count = init(channel);
    return g_timer_count + 0x7E57C0DEu;
}

/* A 64-bit constant: its address in the literal pool is taken by ADR and read by LDRD. */
__attribute__((noinline)) uint64_t timer_deadline(uint32_t ticks)
{
    volatile uint64_t base = 0x123456789ABCDEF0ull;
    return base + ticks;
}

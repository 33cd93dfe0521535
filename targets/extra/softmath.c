/* A small program whose arithmetic the core cannot do alone: 32- and 64-bit division,
 * float and double arithmetic and conversions go to libgcc's soft routines (on the M0
 * even 32-bit division, on RISC-V without the F and D extensions all floating point).
 * Built for Cortex-M0/M3/M4 and RV32 by scripts/build-extra-elfs. */
#include <stdint.h>

#include "softmath.h"

volatile uint32_t g_num = 100000, g_den = 7;
volatile int64_t g_wide = -123456789012345LL;
volatile float g_gain = 1.5f;
volatile double g_offset = -0.25;
volatile uint32_t g_quotient, g_remainder;
volatile int64_t g_wide_quotient;
volatile double g_result;
volatile int32_t g_rounded;

static uint32_t ratio_percent(uint32_t part, uint32_t whole)
{
    return whole ? part * 100u / whole : 0u;
}

double scale_reading(uint32_t raw)
{
    float scaled = (float)raw * g_gain;
    return clamp_double((double)scaled + g_offset, -1e6, 1e6);
}

int64_t wide_divide(int64_t value, int32_t by)
{
    return by ? value / by : 0;
}

int main(void)
{
    g_quotient = g_num / g_den;
    g_remainder = g_num % g_den;
    g_wide_quotient = wide_divide(g_wide, (int32_t)g_den);
    for (uint32_t i = 1; i < 4; ++i)
        g_result += scale_reading(g_num / i) / (double)i;
    g_rounded = (int32_t)g_result;
    return (int)ratio_percent(g_remainder, g_den);
}

/* The second unit of the C corpus: varargs, recursion, an indirect call, a deep call chain and one
 * large function. */
#include <stdarg.h>

#include "util.h"

/* Small arithmetic helpers, recursive functions and a long call chain, which main drives and
   util_big_switch partly reuses. util_sum, util_apply and util_big_switch each add to this shared
   counter. The switch also reads the matrix and records defined in main.c. */
static int s_calls; /* file-static */
const volatile uint32_t g_status_register = 0xA5A5u;

int util_sum(int count, ...)
{
    va_list args;
    int total = 0;
    va_start(args, count);
    /* The caller must pass at least count further int arguments, as nothing here can check them. A
       count of 0 or less gives 0. */
    for (int i = 0; i < count; ++i)
        total += va_arg(args, int);
    va_end(args);
    s_calls++;
    return total;
}

int util_factorial(int n)
{
    /* Each level multiplies on return, so 5 gives 120. With a 32-bit int, 12 is the largest n
       whose result fits. */
    return n <= 1 ? 1 : n * util_factorial(n - 1);
}

/* Mutual recursion. */
int util_is_even(unsigned n)
{
    return n == 0 ? 1 : util_is_odd(n - 1);
}

int util_is_odd(unsigned n)
{
    /* The two functions take turns down to 0, using n + 1 calls: odd(3), even(2), odd(1), even(0)
       gives 1. Callers mask the argument to keep the depth small. */
    return n == 0 ? 0 : util_is_even(n - 1);
}

int util_add(int a, int b)
{
    return a + b;
}

int util_mul(int a, int b)
{
    return a * b;
}

int util_apply(binary_op op, int a, int b)
{
    s_calls++;
    return op(a, b);
}

float util_mix(float a, float b, float t)
{
    /* t = 0 gives a and t = 1 gives b; 0.25 and 2.5 at 0.5 give 1.375. */
    return a + (b - a) * t;
}

/* Runs from RAM: its load address (in flash) differs from its run address. */
__attribute__((section(".ramfunc"), noinline)) int util_ram_scale(int v)
{
    return v * 3 - 1;
}

uint32_t util_checksum(const struct packet *p)
{
    uint32_t sum = 0;
    /* Rotating before each XOR makes byte order matter. The payload "abcd" steps through 0x61,
       0x36A and 0x1B33 to 0xD9FC. A length of 0 gives 0. */
    for (uint16_t i = 0; i < p->length; ++i)
        sum = rotate_left(sum, 3) ^ p->payload[i];
    return sum;
}

/* A call chain 32 deep, so back-traces and frame walkers get a long one. */
#define CHAIN_LINK(n, next)                                                                                  \
    __attribute__((noinline)) static int chain_##n(int x)                                                    \
    {                                                                                                        \
        return chain_##next(x + 1) + 1;                                                                      \
    }

/* The end of the chain comes first because each link calls the next number, which must already be
   declared. */
__attribute__((noinline)) static int chain_32(int x)
{
    return x * 2;
}
CHAIN_LINK(31, 32)
CHAIN_LINK(30, 31)
CHAIN_LINK(29, 30)
CHAIN_LINK(28, 29)
CHAIN_LINK(27, 28)
CHAIN_LINK(26, 27)
CHAIN_LINK(25, 26)
CHAIN_LINK(24, 25)
CHAIN_LINK(23, 24)
CHAIN_LINK(22, 23)
CHAIN_LINK(21, 22)
CHAIN_LINK(20, 21)
CHAIN_LINK(19, 20)
CHAIN_LINK(18, 19)
CHAIN_LINK(17, 18)
CHAIN_LINK(16, 17)
CHAIN_LINK(15, 16)
CHAIN_LINK(14, 15)
CHAIN_LINK(13, 14)
CHAIN_LINK(12, 13)
CHAIN_LINK(11, 12)
CHAIN_LINK(10, 11)
CHAIN_LINK(9, 10)
CHAIN_LINK(8, 9)
CHAIN_LINK(7, 8)
CHAIN_LINK(6, 7)
CHAIN_LINK(5, 6)
CHAIN_LINK(4, 5)
CHAIN_LINK(3, 4)
CHAIN_LINK(2, 3)
CHAIN_LINK(1, 2)

int util_chain_entry(int x)
{
    /* Each of the 31 links adds 1 on the way down and 1 on the way back, so the result is 2 * x +
       93: 10 gives 113. The clamp keeps it between -107 and 293. */
    return chain_1(clamp_int(x, -100, 100));
}

/* One large function: a dense switch (jump tables, TBB/TBH on Thumb-2) with many blocks. */
int util_big_switch(int selector, int value)
{
    int r = value;
    switch (selector) {
    case 0:
        r += 1;
        break;
    case 1:
        r -= 3;
        break;
    case 2:
        r *= 5;
        break;
    case 3:
        r = (int)rotate_left((uint32_t)r, 7);
        break;
    case 4:
        r ^= 0x1234;
        break;
    case 5:
        /* The mask limits the argument to 7, so the result is at most 5040. */
        r = util_factorial(r & 7);
        break;
    case 6:
        r = clamp_int(r, 0, 99);
        break;
    case 7:
        r = r << 2;
        break;
    case 8:
        r = r >> 1;
        break;
    case 9:
        r = ~r;
        break;
    case 10:
        r = -r;
        break;
    case 11:
        r = util_add(r, 11);
        break;
    case 12:
        r = util_mul(r, 12);
        break;
    case 13:
        r = r % 13;
        break;
    case 14:
        r = r / 14;
        break;
    case 15:
        r = util_is_even((unsigned)r & 31u);
        break;
    case 16:
        r |= 0x10000;
        break;
    case 17:
        r &= 0xff;
        break;
    case 18:
        /* Only the first two matrix rows can be chosen: r = 7 reads row 1, column 3, which holds
           8. */
        r = g_matrix[r & 1][r & 3];
        break;
    case 19:
        r = (int)g_status_register;
        break;
    case 20:
        r += g_records[0].where.x;
        break;
    case 21:
        r += g_records[1].where.y;
        break;
    case 22:
        /* util_sum counts itself too, so this case raises s_calls by two. */
        r = util_sum(3, r, r, r);
        break;
    case 23:
        r = (int)util_mix(0.0f, (float)r, 0.5f);
        break;
    default:
        /* Odd i are added and even i subtracted twice: selector 24 changes r by 144 - 264 = -120.
           A negative selector skips the loop. */
        for (int i = 0; i < selector; ++i) {
            if (i & 1)
                r += i;
            else
                r -= i * 2;
        }
        break;
    }
    s_calls++;
    return r;
}

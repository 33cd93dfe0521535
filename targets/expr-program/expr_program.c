/* Expression fixture for QEMU mps2-an385 and sifive_e: globals of the shapes C expressions are
 * hard on (typedefs, negative and positive enumerations, signed and unsigned bit fields, plain,
 * signed and unsigned chars, long double, arrays of arrays, function pointers), all initialised
 * so that their values are in the image, and the same shapes as locals of `expr_locals`, which
 * calls `expr_stop` with them live (a structure pointer too). The tests halt at `expr_stop` and compare with gdb. */
#include "../firmware/demo_board.h"

typedef unsigned char u8_t;
typedef signed char s8_t;
typedef unsigned short u16_t;
typedef int s32_t;
typedef unsigned int u32_t;
typedef long long s64_t;
typedef s32_t level_t; /* a typedef of a typedef */

enum sign_mix { NEG_A = -5, NEG_B = -1, NEG_C = 0, POS_D = 7 };
enum positive { POS_ONE = 1, POS_TWO = 2, POS_BIG = 200 };
typedef enum { MODE_OFF, MODE_ON = 3, MODE_MAX = 0x7FFFFFFF } run_mode_t;
enum tiny { TINY_LOW = -2, TINY_HIGH = 2 } __attribute__((packed));

struct bits {
    signed int neg : 4;
    unsigned int pos : 4;
    int plain : 6;
    unsigned int wide : 17;
    s8_t tiny : 3;
    u8_t flag : 1;
};

struct pair {
    short a;
    long b;
};

struct holder {
    struct pair p;
    struct pair *next;
    level_t level;
    enum sign_mix sm;
    u8_t raw[4];
};

typedef int (*binop_t)(int, int);

static int add_op(int a, int b)
{
    return a + b;
}

static int mul_op(int a, int b)
{
    return a * b;
}

char g_char = (char)200;
signed char g_schar = -56;
unsigned char g_uchar = 200;
s8_t g_s8 = -100;
u8_t g_u8 = 250;
u16_t g_u16 = 65000;
short g_short = -1234;
s32_t g_s32 = -123456;
u32_t g_u32 = 4000000000u;
s64_t g_s64 = -5000000000ll;
unsigned long long g_u64 = 0xFEDCBA9876543210ull;
level_t g_level = 42;
long g_long = -7;
unsigned long g_ulong = 7;
float g_float = 1.5f;
double g_double = -2.25;
long double g_ldouble = 2.5L;
double g_dnan = __builtin_nan("");
double g_dhuge = 1e300;
double g_dneg = -3.75;
enum sign_mix g_sm = NEG_A;
enum sign_mix g_sm2 = POS_D;
enum positive g_pos = POS_BIG;
run_mode_t g_mode = MODE_ON;
enum tiny g_tiny = TINY_LOW;
struct bits g_bits = {-3, 13, -32, 100000, -4, 1};
struct pair g_pairs[3] = {{1, 10}, {-2, -20}, {3, 30}};
struct holder g_holder = {{5, 50}, &g_pairs[1], 9, NEG_B, {1, 2, 254, 255}};
int g_grid[3][4] = {{0, 1, 2, 3}, {10, 11, 12, 13}, {20, 21, 22, 23}};
s8_t g_cube[2][2][3] = {{{1, -2, 3}, {-4, 5, -6}}, {{7, -8, 9}, {-10, 11, -12}}};
u16_t g_row[5] = {1, 2, 3, 65535, 5};
binop_t g_op = add_op;
binop_t g_ops[2] = {add_op, mul_op};
int (*g_op_raw)(int, int) = mul_op;
int g_int_array[4] = {-1, 2, -3, 4};
int *g_int_ptr = &g_int_array[1];
struct pair *g_pair_ptr = &g_pairs[0];
volatile int g_expr_result = 1;

__attribute__((noinline)) void expr_stop(int arg)
{
    g_expr_result += arg;
}

__attribute__((noinline)) int expr_locals(int seed)
{
    char l_char = (char)(190 + seed);
    s8_t l_s8 = (s8_t)(-90 - seed);
    u16_t l_u16 = (u16_t)(60000 + seed);
    level_t l_level = 40 + seed;
    enum sign_mix l_sm = seed ? NEG_C : NEG_B;
    struct bits l_bits = {-2, 9, -7, 12345, 2, 0};
    int l_grid[2][3] = {{seed, 2, 3}, {4, 5, 6}};
    double l_double = -1.5 * (seed + 1);
    binop_t l_op = seed ? mul_op : add_op; const struct pair *l_pair_ptr = g_pair_ptr + seed;
    struct pair l_pair = {-3, -30};
    expr_stop(l_char + l_s8 + l_u16 + l_level + (int)l_sm + l_bits.neg + l_grid[1][1] + (int)l_double +
              l_op(seed, 2) + l_pair.a);
    return l_grid[0][0] + l_bits.plain + (int)l_bits.pos + l_pair_ptr->a;
}

/* Name lookup: one name in nested blocks, the same static in two functions, a file static
 * that shares its name with a global of expr_scopes.c. The tests halt on the expr_stop calls
 * of scope_blocks (lines 140, 142 and 144) and of scope_counter (line 127). */
static volatile int g_shadow = 11;
int scopes_other_file(int step);

__attribute__((noinline)) int scope_counter(int step)
{
    static volatile int s_count = 100;
    volatile int level = 7;
    s_count += step;
    expr_stop(level);
    return s_count + g_shadow;
}

__attribute__((noinline)) int scope_blocks(int seed)
{
    static volatile int s_count = 200;
    volatile int level = 1 + seed;
    s_count += 1;
    {
        volatile int level = 20 + seed;
        {
            volatile int level = 300 + seed;
            expr_stop(level);
        }
        expr_stop(level);
    }
    expr_stop(level);
    return level + s_count + scope_counter(seed) + scopes_other_file(seed);
}

int main(void)
{
    board_uart_init();
    for (;;)
        g_expr_result = expr_locals(g_expr_result & 1) + g_op(1, 2) + g_ops[1](2, 3) + g_op_raw(3, 4) +
                        scope_blocks(g_expr_result & 1);
    return 0;
}

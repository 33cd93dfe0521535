/* The data corpus of the symbol windows, run on QEMU mps2-an385: every pass of the main loop
 * changes the counters and stops at bp_leaf (frames bp_leaf <- middle <- outer <- tick <- main). */
#include "symbols.h"

struct flags {
    unsigned ready : 1;
    unsigned mode : 3;
    unsigned level : 4;
    int delta : 5;
};

union word {
    uint32_t u32;
    uint8_t bytes[4];
};

static inline __attribute__((always_inline)) int twice(int v)
{
    return v + v;
}

static int add_op(int a, int b)
{
    return a + b;
}

volatile uint32_t counter;
uint64_t g_big_counter = 0x100000000ull;
struct flags g_flags = {1, 5, 9, -3};
struct record g_rec = {{3, -4}, "rec", 0, 0x1234};
struct record *g_rec_ptr = &g_rec;
struct record **g_rec_pp = &g_rec_ptr;
union word g_word = {0x11223344u};
char g_text[16] = "hello symbols";
uint32_t g_after_text = 0xA5A5A5A5u;
int16_t g_arr16[16] = {1, -2, 3, -4};
uint8_t g_arr512[512];
uint8_t g_arr513[513];
uint8_t g_arr100k[100000];
int (*g_op)(int, int) = add_op;
int (*g_ops[2])(int, int) = {add_op, util_scale};
const char *g_msg = "message text";
int add = 7; /* a name made only of hexadecimal digits */
static int s_shared = 1;
static const int s_folded = 42; /* folded into a constant: no memory */

volatile int g_sink;

__attribute__((noinline)) void bp_leaf(int depth, const char *tag)
{
    int leaf_local = depth * 3;
    g_sink = leaf_local + tag[0];
}

__attribute__((noinline)) int middle(struct point *p, int scale)
{
    int sum = p->x + p->y;
    for (int i = 0; i < 3; i++) {
        int inner_block = sum + i * scale;
        g_sink = inner_block;
        if (i == 1) {
            int deep_block = inner_block * 2;
            g_sink = deep_block;
            bp_leaf(deep_block, g_msg);
        }
    }
    return sum;
}

__attribute__((noinline)) int outer(uint32_t round, char letter)
{
    struct point here = {(int)round, twice(s_folded)};
    int result = middle(&here, twice(letter));
    result += twice(add);
    return result;
}

__attribute__((noinline)) void tick(void)
{
    counter++;
    g_big_counter += 3;
    g_flags.level++;
    g_flags.mode = (g_flags.mode + 1) & 7;
    g_rec.pos.x += 1;
    g_word.bytes[0]++;
    g_arr16[1]--;
    g_arr512[511]++;
    g_arr513[512]++;
    g_text[0] = (char)('a' + (counter % 26));
    g_sink = outer(counter, 'k') + g_op(1, 2) + g_ops[1](2, 3) + s_shared + util_shared();
}

int main(void)
{
    for (;;)
        tick();
}

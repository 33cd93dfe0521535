/* The call-graph fixture: functions with known stack use and known calls. A leaf with a frame of
 * its own and a caller of it, direct recursion, mutual recursion, a call through a pointer, one
 * function called three times by one caller, a function run from RAM (copied there by the reset
 * code with .data) and a chain of calls deeper than the call graph's depth limit. Every function
 * keeps its calls at -O2 too: no inlining, cloning or other cross-function change. */
#include "demo_board.h"

#define KEEP __attribute__((noipa))

typedef int (*op_fn)(int);
volatile int sink;

KEEP int leaf(int x)
{
    volatile int buf[4];
    buf[0] = x;
    return buf[0] + 1;
}

KEEP int middle(int x)
{
    return leaf(x) * 2;
}

/* Stores its callee's result before returning, so that the recursion stays a real call. */
KEEP int self_rec(int n)
{
    if (n <= 0)
        return 0;
    int below = self_rec(n - 1);
    sink = below;
    return below + n;
}

KEEP int pong(int n);
KEEP int ping(int n)
{
    return n <= 0 ? 1 : pong(n - 1) + 1;
}
KEEP int pong(int n)
{
    return n <= 0 ? 0 : ping(n - 1) + 2;
}

KEEP int through_pointer(op_fn f, int x)
{
    return f(x) + 1;
}

/* One caller, three calls of one function. */
KEEP int thrice(int x)
{
    int a = leaf(x);
    int b = leaf(x + 1);
    int c = leaf(x + 2);
    return a + b + c;
}

/* Runs from RAM: the reset code copies it there with the initialised data. */
KEEP __attribute__((section(".data.ramfunc"))) int ram_function(int x)
{
    volatile int scratch[2];
    scratch[0] = x;
    scratch[1] = x * 3;
    return scratch[0] + scratch[1];
}

KEEP int chain0(int x);
KEEP int chain1(int x);
KEEP int chain2(int x);
KEEP int chain3(int x);
KEEP int chain4(int x);
KEEP int chain5(int x);
KEEP int chain6(int x);
KEEP int chain7(int x);
KEEP int chain8(int x);
KEEP int chain9(int x);
KEEP int chain10(int x);
KEEP int chain11(int x);
KEEP int chain12(int x);
KEEP int chain13(int x);
KEEP int chain14(int x);
KEEP int chain15(int x);
KEEP int chain16(int x);
KEEP int chain17(int x);
KEEP int chain18(int x);
KEEP int chain19(int x);
KEEP int chain20(int x);
KEEP int chain21(int x);
KEEP int chain22(int x);
KEEP int chain23(int x);
KEEP int chain24(int x);
KEEP int chain25(int x);
KEEP int chain26(int x);
KEEP int chain27(int x);
KEEP int chain28(int x);
KEEP int chain29(int x);
KEEP int chain30(int x);
KEEP int chain31(int x);
KEEP int chain32(int x);
KEEP int chain33(int x);
KEEP int chain34(int x);
KEEP int chain0(int x)
{
    return chain1(x) + 1;
}
KEEP int chain1(int x)
{
    return chain2(x) + 1;
}
KEEP int chain2(int x)
{
    return chain3(x) + 1;
}
KEEP int chain3(int x)
{
    return chain4(x) + 1;
}
KEEP int chain4(int x)
{
    return chain5(x) + 1;
}
KEEP int chain5(int x)
{
    return chain6(x) + 1;
}
KEEP int chain6(int x)
{
    return chain7(x) + 1;
}
KEEP int chain7(int x)
{
    return chain8(x) + 1;
}
KEEP int chain8(int x)
{
    return chain9(x) + 1;
}
KEEP int chain9(int x)
{
    return chain10(x) + 1;
}
KEEP int chain10(int x)
{
    return chain11(x) + 1;
}
KEEP int chain11(int x)
{
    return chain12(x) + 1;
}
KEEP int chain12(int x)
{
    return chain13(x) + 1;
}
KEEP int chain13(int x)
{
    return chain14(x) + 1;
}
KEEP int chain14(int x)
{
    return chain15(x) + 1;
}
KEEP int chain15(int x)
{
    return chain16(x) + 1;
}
KEEP int chain16(int x)
{
    return chain17(x) + 1;
}
KEEP int chain17(int x)
{
    return chain18(x) + 1;
}
KEEP int chain18(int x)
{
    return chain19(x) + 1;
}
KEEP int chain19(int x)
{
    return chain20(x) + 1;
}
KEEP int chain20(int x)
{
    return chain21(x) + 1;
}
KEEP int chain21(int x)
{
    return chain22(x) + 1;
}
KEEP int chain22(int x)
{
    return chain23(x) + 1;
}
KEEP int chain23(int x)
{
    return chain24(x) + 1;
}
KEEP int chain24(int x)
{
    return chain25(x) + 1;
}
KEEP int chain25(int x)
{
    return chain26(x) + 1;
}
KEEP int chain26(int x)
{
    return chain27(x) + 1;
}
KEEP int chain27(int x)
{
    return chain28(x) + 1;
}
KEEP int chain28(int x)
{
    return chain29(x) + 1;
}
KEEP int chain29(int x)
{
    return chain30(x) + 1;
}
KEEP int chain30(int x)
{
    return chain31(x) + 1;
}
KEEP int chain31(int x)
{
    return chain32(x) + 1;
}
KEEP int chain32(int x)
{
    return chain33(x) + 1;
}
KEEP int chain33(int x)
{
    return chain34(x) + 1;
}
KEEP int chain34(int x)
{
    return leaf(x) + 1;
}

op_fn volatile g_op = leaf;
/* Called through a pointer: code far away in RAM needs no long-branch stub then. */
op_fn volatile g_ram_function = ram_function;

/* The banner that tells a test the program runs. */
KEEP void say(const char *text)
{
    while (*text)
        board_uart_putc(*text++);
}

int main(void)
{
    board_uart_init();
    say("telvo-callgraph: running\n");
    for (;;) {
        sink = middle(1) + self_rec(3) + ping(4) + through_pointer(g_op, 2) + chain0(1) + thrice(5) +
               g_ram_function(2);
    }
}

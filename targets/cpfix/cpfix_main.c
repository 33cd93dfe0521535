/* The code-profile fixture: a known mix of code for the statistics, the tree and the filters. leaf()
 * holds an IT block whose two instructions each run one way for some calls and the other way for
 * others; scale() has a namesake in the other unit; mix_literal() loads its constants from a
 * literal pool; asm_sum() is assembler without line information; tmpl_entry() runs a C++ template
 * with a comma in its name. The tests stop it at cpfix_done(); an emulator run with semihosting ends right after it. */
#include "cpfix_inline.h"
#include "demo_board.h"

#define KEEP __attribute__((noipa))
/* Ends an emulator run that has semihosting on (ADP_Stopped_ApplicationExit). */
#define SEMIHOST_SYS_EXIT 0x18
#define SEMIHOST_APPLICATION_EXIT 0x20026

volatile int g_sink;

KEEP int leaf(int x)
{
    return x > 5 ? x << 2 : x + 7;
}

KEEP static int scale(int v)
{
    return v * 3;
}

/* A name made only of hexadecimal letters: filters must take it as a name. */
KEEP uint32_t add(uint32_t a, uint32_t b)
{
    return a + b;
}

/* Built for size, so the constants come from a literal pool after the code. */
__attribute__((noipa, optimize("Os"))) unsigned mix_literal(unsigned x)
{
    return (x ^ 0x9E3779B9u) + 0x7F4A7C15u;
}

/* Assembler in a section of its own, outside every unit's ranges and without line information. */
__asm__(".section .text.asm_sum,\"ax\",%progbits\n"
        ".global asm_sum\n"
        ".type asm_sum, %function\n"
        ".thumb_func\n"
        "asm_sum:\n"
        "    adds r0, r0, r1\n"
        "    bx lr\n"
        ".size asm_sum, . - asm_sum\n"
        ".text\n");

/* Never called: its lines stay uncovered. */
KEEP int never_called(int x)
{
    return x * x - 1;
}

KEEP void cpfix_done(void)
{
    g_sink++;
}

int main(void)
{
    int total = 0;
    for (int i = 0; i < 10; i++) {
        total = clamp_add(total, leaf(i));
        total = (int)add((uint32_t)total, (uint32_t)scale(i));
    }
    total += other_unit_work(4);
    total += tmpl_entry(3);
    total += (int)mix_literal((unsigned)total);
    total += asm_sum(total, 2);
    g_sink = total;
    cpfix_done();
    board_semihost(SEMIHOST_SYS_EXIT, (const void *)SEMIHOST_APPLICATION_EXIT);
    for (;;) {
    }
}

/* The code-profile fixture's shared header: a static inline function that both C files inline, so
 * lines of this header sit inside functions of both files. */
#ifndef CPFIX_INLINE_H
#define CPFIX_INLINE_H

static inline int clamp_add(int a, int b)
{
    int sum = a + b;
    if (sum > 1000)
        sum = 1000;
    return sum;
}

int leaf(int x);
int other_unit_work(int n);
int tmpl_entry(int n);
unsigned mix_literal(unsigned x);
int asm_sum(int a, int b);
void cpfix_done(void);

#endif

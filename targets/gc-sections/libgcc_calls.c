/* A Cortex-M0 program linked with --gc-sections against libgcc's soft division and
 * double arithmetic. discarded_fn and discarded_long are never called: the linker drops
 * their code, and the debug information keeps them (and the copies of twice inlined into
 * them) at address 0, over Reset_Handler, which is real code at address 0, and the code
 * after it. */
volatile unsigned g_num = 1000, g_den = 7;
volatile double g_a = 3.5, g_b = 1.25;
volatile unsigned g_quot;
volatile double g_diff;

static inline __attribute__((always_inline)) int twice(int x)
{
    return x * 2 + (int)g_den;
}

int discarded_fn(int x)
{
    return twice(x) + twice(x + 1) * 3;
}

/* Never called either, and long enough that its discarded lines, locals and inlined
 * copy of twice lie at 0 over used_helper and most of main. */
int discarded_long(int n)
{
    int sum = 0;
    for (int k = 0; k < n; ++k) {
        sum += (int)(g_num / (unsigned)(k + 1));
        sum ^= twice(k) << 3;
        g_quot = (unsigned)sum;
    }
    return sum;
}

int used_helper(int x)
{
    for (int i = 0; i < 3; ++i)
        x += i;
    return x + 2;
}

int main(void)
{
    g_quot = g_num / g_den;
    g_diff = g_a - g_b;
    g_diff = g_b - g_a;
    return used_helper((int)g_quot);
}

__attribute__((section(".text.at_zero"))) void Reset_Handler(void)
{
    main();
    for (;;) {
    }
}

__attribute__((section(".vectors"), used)) void (*const vectors[])(void) = {(void (*)(void))0x20001000,
                                                                            Reset_Handler};

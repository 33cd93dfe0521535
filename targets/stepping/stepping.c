/* The stepping corpus: code shapes a source-level step meets in optimised firmware. The tests
 * stop at the lines marked "step:" and step from there, each step compared with gdb's. */
#include <stdint.h>

volatile uint32_t g_sink;
volatile uint32_t g_events;
uint32_t g_table[8] = {3u, 1u, 4u, 1u, 5u, 9u, 2u, 6u};

/* A critical-section helper as headers write them: always inlined, also at -O0. */
static inline __attribute__((always_inline)) uint32_t enter_critical(void)
{
    g_events++; /* step: inlined helper body */
    return g_events;
}

static inline __attribute__((always_inline)) void leave_critical(uint32_t key)
{
    g_sink = key;
}

/* A frameless leaf: no stack, returns at once. */
__attribute__((noinline)) uint32_t leaf_add(uint32_t a, uint32_t b)
{
    return a + b; /* step: leaf body */
}

/* At -O2 a function whose first statement has no prologue before it. */
__attribute__((noinline)) uint32_t no_prologue(uint32_t x)
{
    if (x > 100u) /* step: no prologue */
        return x - 100u;
    return x + 1u;
}

/* A function the compiler may inline where it likes. */
static inline uint32_t scale(uint32_t v)
{
    uint32_t r = v * 3u; /* step: inline body */
    r += 1u;
    return r;
}

/* Ends in a call that the optimiser turns into a tail call. */
__attribute__((noinline)) uint32_t tail_caller(uint32_t v)
{
    g_sink = v; /* step: tail caller */
    return leaf_add(v, 7u);
}

/* A loop whose body calls nothing. */
__attribute__((noinline)) uint32_t sum_table(uint32_t count)
{
    uint32_t total = 0u; /* step: loop start */
    for (uint32_t i = 0u; i < count; i++)
        total += g_table[i & 7u]; /* step: loop body */
    return total;
}

/* Runs for a while: a step over it runs to its return instead of single-stepping. */
__attribute__((noinline)) uint32_t long_work(uint32_t rounds)
{
    uint32_t acc = 1u; /* step: long work */
    for (uint32_t i = 0u; i < rounds; i++) {
        acc = acc * 1103515245u + 12345u;
        g_sink = acc;
    }
    return acc;
}

/* At -O2 and -Os the scheduler interleaves these lines: code of the second line runs on rows
 * that start no statement, between rows of the first, before the second line's own statement row.
 * A step from the first line ends at that statement row. */
__attribute__((noinline)) uint32_t interleaved(uint32_t a, uint32_t b)
{
    uint32_t x = a * 7u + g_table[b & 7u];  /* step: interleaved first */
    uint32_t y = b * 13u + g_table[a & 7u]; /* step: interleaved second */
    g_sink = x;
    uint32_t z = x ^ y;
    g_events = y;
    return z + (x >> 3);
}

/* Calls the others: every line a starting point. */
__attribute__((noinline)) uint32_t nested(uint32_t v)
{
    uint32_t key = enter_critical(); /* step: critical enter */
    uint32_t a = leaf_add(v, key);   /* step: call leaf */
    leave_critical(key);             /* step: critical leave */
    a += scale(a);                   /* step: call inline */
    return no_prologue(a);           /* step: call no prologue */
}

int main(void)
{
    uint32_t round = 0u;
    for (;;) {
        uint32_t v = nested(round); /* step: main nested */
        v += tail_caller(v);        /* step: main tail */
        v += sum_table(64u);        /* step: main loop */
        v += long_work(200000u);    /* step: main long */
        v += interleaved(v, round); /* step: main interleaved */
        g_sink = v;                 /* step: main store */
        round++;
    }
    return 0;
}

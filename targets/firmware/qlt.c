/* QLT terminal channels: see qlt.h. The target writes only the write offset of up-buffers and the
 * read offset of down-buffers; the debugger the opposite. One byte of each ring stays free, so equal
 * offsets mean empty. */
#include "qlt.h"

#define QLT_UP_COUNT 2u
#define QLT_DOWN_COUNT 1u
/* Small rings, so that the demo path wraps around often. */
#define QLT_UP_TERMINAL_SIZE 256u
#define QLT_UP_ECHO_SIZE 128u
#define QLT_DOWN_TERMINAL_SIZE 64u
#define QLT_LINE_DIGITS 6u

struct qlt_buffer_desc
{
    const char *name;
    char *buffer;
    uint32_t size;
    volatile uint32_t wr_off;
    volatile uint32_t rd_off;
    uint32_t flags;
};

struct qlt_control_block
{
    volatile char magic[16];
    uint32_t num_up;
    uint32_t num_down;
    struct qlt_buffer_desc up[QLT_UP_COUNT];
    struct qlt_buffer_desc down[QLT_DOWN_COUNT];
};

_Static_assert(sizeof(struct qlt_buffer_desc) == 24, "the debugger reads 24-byte descriptors");

struct qlt_control_block _MORVEX_QLT;
volatile int g_qlt_demo;
volatile uint32_t g_qlt_line;
volatile uint32_t g_qlt_echoed;

static char s_up_terminal[QLT_UP_TERMINAL_SIZE];
static char s_up_echo[QLT_UP_ECHO_SIZE];
static char s_down_terminal[QLT_DOWN_TERMINAL_SIZE];

/* The magic, each byte XOR 0x5A: kept out of the program's constants in plain form, so that a search
 * of RAM (where RAM-only builds keep their constants) finds only the live control block. */
static const unsigned char k_magic_scrambled[16] = {
    'T' ^ 0x5A, 'E' ^ 0x5A, 'L' ^ 0x5A, 'V' ^ 0x5A, 'O' ^ 0x5A, '_' ^ 0x5A, 'Q' ^ 0x5A, 'L' ^ 0x5A,
    'T' ^ 0x5A, '_' ^ 0x5A, 'C' ^ 0x5A, 'B' ^ 0x5A, '_' ^ 0x5A, '0' ^ 0x5A, '1' ^ 0x5A, 0x5A};

static void compiler_barrier(void)
{
    __asm__ volatile("" ::: "memory");
}

static void init_desc(struct qlt_buffer_desc *desc, const char *name, char *buffer, uint32_t size)
{
    desc->name = name;
    desc->buffer = buffer;
    desc->size = size;
    desc->wr_off = 0;
    desc->rd_off = 0;
    desc->flags = 0;
}

void qlt_init(void)
{
    for (unsigned i = 0; i < sizeof _MORVEX_QLT.magic; ++i)
        _MORVEX_QLT.magic[i] = 0;
    compiler_barrier();
    _MORVEX_QLT.num_up = QLT_UP_COUNT;
    _MORVEX_QLT.num_down = QLT_DOWN_COUNT;
    init_desc(&_MORVEX_QLT.up[QLT_UP_TERMINAL], "Terminal", s_up_terminal, QLT_UP_TERMINAL_SIZE);
    init_desc(&_MORVEX_QLT.up[QLT_UP_ECHO], "Echo", s_up_echo, QLT_UP_ECHO_SIZE);
    init_desc(&_MORVEX_QLT.down[QLT_DOWN_TERMINAL], "Terminal", s_down_terminal, QLT_DOWN_TERMINAL_SIZE);
    compiler_barrier();
    for (unsigned i = 0; i < sizeof _MORVEX_QLT.magic; ++i)
        _MORVEX_QLT.magic[i] = (char)(k_magic_scrambled[i] ^ 0x5A);
}

uint32_t qlt_write(unsigned channel, const char *data, uint32_t size)
{
    if (channel >= QLT_UP_COUNT)
        return 0;
    struct qlt_buffer_desc *desc = &_MORVEX_QLT.up[channel];
    uint32_t done = 0;
    while (done < size) {
        uint32_t wr = desc->wr_off;
        uint32_t next = wr + 1u == desc->size ? 0u : wr + 1u;
        if (next == desc->rd_off) {
            if (!g_qlt_demo)
                break; /* full, and nobody wants the demo output any more */
            continue;
        }
        desc->buffer[wr] = data[done++];
        compiler_barrier(); /* the byte is in place before the debugger can see it */
        desc->wr_off = next;
    }
    return done;
}

uint32_t qlt_read(unsigned channel, char *data, uint32_t size)
{
    if (channel >= QLT_DOWN_COUNT)
        return 0;
    struct qlt_buffer_desc *desc = &_MORVEX_QLT.down[channel];
    uint32_t done = 0;
    uint32_t rd = desc->rd_off;
    while (done < size && rd != desc->wr_off) {
        compiler_barrier();
        data[done++] = desc->buffer[rd];
        rd = rd + 1u == desc->size ? 0u : rd + 1u;
    }
    compiler_barrier();
    desc->rd_off = rd;
    return done;
}

void qlt_demo_pass(void)
{
    static const char prefix[] = "qlt line ";
    char line[sizeof prefix - 1u + QLT_LINE_DIGITS + 1u];
    uint32_t n = g_qlt_line;
    unsigned at = 0;
    for (; at < sizeof prefix - 1u; ++at)
        line[at] = prefix[at];
    for (unsigned i = QLT_LINE_DIGITS; i > 0; --i) {
        line[at + i - 1u] = (char)('0' + n % 10u);
        n /= 10u;
    }
    at += QLT_LINE_DIGITS;
    line[at++] = '\n';
    if (qlt_write(QLT_UP_TERMINAL, line, at) == at)
        g_qlt_line = g_qlt_line + 1u;

    char input[16];
    uint32_t got = qlt_read(QLT_DOWN_TERMINAL, input, sizeof input);
    if (got > 0) {
        g_qlt_echoed = g_qlt_echoed + got;
        qlt_write(QLT_UP_ECHO, input, got);
    }
}

__attribute__((noinline)) void qlt_poll(void)
{
    if (g_qlt_demo)
        qlt_demo_pass();
}

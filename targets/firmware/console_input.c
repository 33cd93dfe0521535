/* Console input paths of the demo firmware. Nothing calls them: a debugger that halted the main
 * loop moves the PC to one of them, and each ends parked in a function of its own, so a breakpoint
 * there tells that the path is done.
 *
 * console_input_run talks to the semihosting console as a C library's stdio would: a prompt
 * without a line end, a line read through SYS_READ until its line feed (as fgets reads it), then
 * one character through SYS_READC, then a line on stderr.
 *
 * qlt_console_run writes QLT_CONSOLE_LINES lines holding NUL bytes and UTF-8 on up-channel 0
 * (enough to wrap its ring several times), then echoes every byte the host puts into
 * down-channel 0 as two hexadecimal digits, so that line ends and NULs stay visible. */
#include <stdint.h>

#include "demo_board.h"

enum
{
    CI_WRITE0 = 0x04,
    CI_WRITE = 0x05,
    CI_READ = 0x06,
    CI_READC = 0x07,
    CI_STDIN = 0,
    CI_STDERR = 2,
    CI_LINE_BYTES = 32,
    CI_READ_PIECE = 16, /* less than a line, so a long line takes several reads */
    QLT_CONSOLE_LINES = 40,
};

char g_console_line[CI_LINE_BYTES];          /* the line read, without its line feed */
volatile int32_t g_console_line_length = -2; /* its length; -1 at end of input */
volatile int32_t g_console_char = -2;        /* the SYS_READC result */
volatile uint32_t g_qlt_console_echoed;      /* bytes echoed from the down-channel */

static void write0(const char *text)
{
    board_semihost(CI_WRITE0, text);
}

/* Reads a line as fgets does: pieces until a line feed arrives or the input ends. The
 * semihosting result is the count NOT read, so a result equal to the request is end of input. */
static int32_t read_line(char *line, uint32_t capacity)
{
    uint32_t used = 0;
    for (;;) {
        char piece[CI_READ_PIECE];
        uintptr_t block[3] = {CI_STDIN, (uintptr_t)piece, sizeof piece};
        const int32_t not_read = board_semihost(CI_READ, block);
        if (not_read < 0 || (uint32_t)not_read >= sizeof piece)
            return used > 0 ? (int32_t)used : -1;
        const uint32_t got = sizeof piece - (uint32_t)not_read;
        for (uint32_t i = 0; i < got; ++i) {
            if (piece[i] == '\n') {
                line[used] = 0;
                return (int32_t)used;
            }
            if (piece[i] != '\r' && used + 1u < capacity)
                line[used++] = piece[i];
        }
    }
}

__attribute__((noinline)) void console_input_done(void)
{
    for (;;)
        __asm__ volatile("" ::: "memory");
}

__attribute__((noinline)) void console_input_run(void)
{
    /* Statics at the function's own level, where a debugger's function::name finds them. */
    static const char got[] = "got ";
    static const char key[] = "key: ";
    char out[CI_LINE_BYTES + 16];
    write0("Enter a number: ");
    const int32_t length = read_line(g_console_line, sizeof g_console_line);
    g_console_line_length = length;
    if (length < 0) {
        write0("got end of input\n");
    } else {
        uint32_t at = 0;
        for (; at < sizeof got - 1u; ++at)
            out[at] = got[at];
        for (int32_t i = 0; i < length; ++i)
            out[at++] = g_console_line[i];
        out[at++] = '\n';
        out[at] = 0;
        write0(out);
    }
    write0("Press a key: ");
    const int32_t c = board_semihost(CI_READC, 0);
    g_console_char = c;
    if (c < 0) {
        write0("key: end of input\n");
    } else {
        uint32_t at = 0;
        for (; at < sizeof key - 1u; ++at)
            out[at] = key[at];
        out[at++] = (char)c;
        out[at++] = '\n';
        out[at] = 0;
        write0(out);
    }
    static const char error_text[] = "console: error output\n";
    uintptr_t block[3] = {CI_STDERR, (uintptr_t)error_text, sizeof error_text - 1u};
    board_semihost(CI_WRITE, block);
    console_input_done();
}

static char hex_digit(uint32_t v)
{
    return (char)(v < 10u ? '0' + v : 'a' + v - 10u);
}

__attribute__((noinline)) void qlt_console_done(void)
{
    /* Parked: echo what the host sends, one "echo: xx xx\n" line per piece taken. */
    static const char echo[] = "echo:";
    for (;;) {
        char input[16];
        const uint32_t got = qlt_read(QLT_DOWN_TERMINAL, input, sizeof input);
        if (got == 0)
            continue;
        char line[6 + 3 * sizeof input + 1];
        uint32_t at = 0;
        for (; at < sizeof echo - 1u; ++at)
            line[at] = echo[at];
        for (uint32_t i = 0; i < got; ++i) {
            line[at++] = ' ';
            line[at++] = hex_digit(((uint8_t)input[i]) >> 4);
            line[at++] = hex_digit(((uint8_t)input[i]) & 0xFu);
        }
        line[at++] = '\n';
        qlt_write(QLT_UP_TERMINAL, line, at);
        g_qlt_console_echoed = g_qlt_console_echoed + got;
    }
}

__attribute__((noinline)) void qlt_console_run(void)
{
    /* qlt_write waits while the ring is full only while the demo flag is set. */
    g_qlt_demo = 1;
    /* "u8 ü€ NN" NUL "z" LF: two-byte and three-byte UTF-8, an embedded NUL, 14 bytes a line. */
    static const char pattern[] = "u8 \xc3\xbc\xe2\x82\xac 00\0z\n";
    char line[sizeof pattern - 1u];
    for (uint32_t n = 0; n < QLT_CONSOLE_LINES; ++n) {
        for (uint32_t i = 0; i < sizeof line; ++i)
            line[i] = pattern[i];
        line[9] = (char)('0' + n / 10u);
        line[10] = (char)('0' + n % 10u);
        qlt_write(QLT_UP_TERMINAL, line, sizeof line);
    }
    qlt_console_done();
}

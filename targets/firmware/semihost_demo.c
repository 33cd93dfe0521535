/* Semihosting paths of the demo firmware. Nothing calls semihost_demo_run: a debugger that
 * halted the main loop moves the PC to it. It opens, writes and closes "out.txt", tries a name
 * outside the host's folder, writes console text, asks for a temporary name and a host command
 * (both declined), reads console input into g_sh_input, prints a formatted line and exits with
 * g_sh_exit_code. Every
 * call goes through board_semihost; the results land in g_sh_results in that order. */
#include <stdint.h>

#include "demo_board.h"

enum
{
    SH_OPEN = 0x01,
    SH_CLOSE = 0x02,
    SH_WRITE0 = 0x04,
    SH_WRITE = 0x05,
    SH_READ = 0x06,
    SH_TMPNAM = 0x0D,
    SH_SYSTEM = 0x12,
    SH_EXIT = 0x18,
    SH_WRITEF = 0x40,
    SH_MODE_WRITE = 4, /* "w" */
    SH_RESULT_COUNT = 9,
};

volatile int32_t g_sh_results[SH_RESULT_COUNT] = {0x5A5A5A5A, 0x5A5A5A5A, 0x5A5A5A5A, 0x5A5A5A5A, 0x5A5A5A5A,
                                                  0x5A5A5A5A, 0x5A5A5A5A, 0x5A5A5A5A, 0x5A5A5A5A};
char g_sh_input[8] = {'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x'};
volatile uint32_t g_sh_exit_code = 42;

static const char s_out_name[] = "out.txt";
static const char s_outside_name[] = "../outside.txt";
static const char s_file_text[] = "telvo semihosting file\n";
static const char s_console_text[] = "semihost: file written\n";
static const char s_writef_format[] = "writef %d %s 0x%x\n";

static int32_t open_for_write(const char *name, uintptr_t length)
{
    uintptr_t block[3] = {(uintptr_t)name, SH_MODE_WRITE, length};
    return board_semihost(SH_OPEN, block);
}

__attribute__((noinline)) void semihost_demo_run(void)
{
    const int32_t handle = open_for_write(s_out_name, sizeof(s_out_name) - 1);
    g_sh_results[0] = handle;
    uintptr_t write_block[3] = {(uintptr_t)handle, (uintptr_t)s_file_text, sizeof(s_file_text) - 1};
    g_sh_results[1] = board_semihost(SH_WRITE, write_block);
    uintptr_t close_block[1] = {(uintptr_t)handle};
    g_sh_results[2] = board_semihost(SH_CLOSE, close_block);
    g_sh_results[3] = open_for_write(s_outside_name, sizeof(s_outside_name) - 1);
    board_semihost(SH_WRITE0, s_console_text);
    uintptr_t tmpnam_block[3] = {(uintptr_t)g_sh_input, 0, sizeof(g_sh_input)};
    g_sh_results[4] = board_semihost(SH_TMPNAM, tmpnam_block);
    uintptr_t system_block[2] = {(uintptr_t)s_console_text, sizeof(s_console_text) - 1};
    g_sh_results[5] = board_semihost(SH_SYSTEM, system_block);
    uintptr_t read_block[3] = {0, (uintptr_t)g_sh_input, 5};
    g_sh_results[6] = board_semihost(SH_READ, read_block);
    /* SysWriteF: word 1 points at a word that holds the argument block's address. */
    uint32_t writef_args[3] = {(uint32_t)-7, (uint32_t)(uintptr_t)s_out_name, 0xBEEFu};
    uintptr_t writef_args_address = (uintptr_t)writef_args;
    uintptr_t writef_block[2] = {(uintptr_t)s_writef_format, (uintptr_t)&writef_args_address};
    g_sh_results[7] = board_semihost(SH_WRITEF, writef_block);
    uintptr_t exit_block[2] = {g_sh_exit_code, 0};
    g_sh_results[8] = board_semihost(SH_EXIT, exit_block);
    for (;;)
        __asm__ volatile("" ::: "memory"); /* parked: the host decides what an exit does */
}

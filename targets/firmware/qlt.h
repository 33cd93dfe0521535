/* QLT terminal channels of the demo firmware: ring buffers in RAM that the debugger reads and writes
 * through memory accesses while the program runs. The control block `_MORVEX_QLT` describes them. */
#ifndef TELVO_QLT_H
#define TELVO_QLT_H

#include <stdint.h>

enum
{
    QLT_UP_TERMINAL = 0, /* numbered lines of the demo path */
    QLT_UP_ECHO = 1,     /* what arrived on the down-channel, byte for byte */
    QLT_DOWN_TERMINAL = 0
};

extern volatile int g_qlt_demo;        /* non-zero: every loop pass writes one line and echoes input */
extern volatile uint32_t g_qlt_line;   /* number of the next line the demo path writes */
extern volatile uint32_t g_qlt_echoed; /* bytes taken from the down-channel so far */

/* Fills the control block; the magic goes in last, so a search never finds half of one. */
void qlt_init(void);
/* Writes all `size` bytes to an up-channel, waiting while its ring is full. Gives up (returning the
 * bytes written) when the demo path is switched off meanwhile, so the loop never hangs for good. */
uint32_t qlt_write(unsigned channel, const char *data, uint32_t size);
/* Takes up to `size` bytes from a down-channel; the count taken. */
uint32_t qlt_read(unsigned channel, char *data, uint32_t size);
/* One pass of the demo path: the line "qlt line NNNNNN\n" (line number, six decimal digits) on
 * QLT_UP_TERMINAL, then whatever the down-channel holds echoed on QLT_UP_ECHO. */
void qlt_demo_pass(void);
/* The demo loop's hook: one pass of the demo path while g_qlt_demo is set. Out of line, so the loop
 * itself keeps its code. */
void qlt_poll(void);

#endif

/* What the unwinding corpus needs from its board. */
#ifndef TELVO_UNWIND_BOARD_H
#define TELVO_UNWIND_BOARD_H

#include <stdint.h>

void board_init(void);
/* Takes the board's exceptions whose frames a debugger unwinds (none on boards without any). */
void board_exceptions(void);
uint32_t bp_leaf(uint32_t x);

#endif

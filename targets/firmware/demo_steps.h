/* The session road's stops in the demo firmware: functions whose names read as hexadecimal numbers
 * (add, face, f1), so a debugger that takes a name for an address stops in the wrong place, and
 * asm_entry, an assembler label without debug information. */
#ifndef TELVO_DEMO_STEPS_H
#define TELVO_DEMO_STEPS_H

#include <stdint.h>

extern volatile uint32_t g_steps_result; /* what f1 got back from asm_entry (0xF1) */

uint32_t add(uint32_t a, uint32_t b);
uint32_t face(uint32_t x); /* in demo_types.c */
uint32_t f1(void);
/* In asm_entry.S: returns its argument plus one. No DWARF describes it. */
uint32_t asm_entry(uint32_t x);

#endif

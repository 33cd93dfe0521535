#pragma once

// Register tables from call-frame information: for a PC, the rule that recovers
// every register of the calling frame, as ELF_SYM_LOC rows numbered by the
// target's DWARF registers. The rows are arranged so that a caller reads the
// calling frame directly: the stack-pointer row holds the CFA and the
// program-counter row holds the return address. Callers hold the model mutex:
// the rule table and the CFA cache are shared.

#include "foundation/Types.h"
#include "program/reader/handles/SymLocation.h"

struct ELF_FILE;

const U32 ELF_REG_TABLE_MAX_ROWS = 16400;

// Rows that receive the CFA and the return address; the core layer sets them from
// its register description when it binds the program file (both 0 until then).
void ELFAPI_SetStackPointerRow(U32 row);
U32 ELFAPI_GetStackPointerRow();
void ELFAPI_SetProgramCounterRow(I32 row);
I32 ELFAPI_GetProgramCounterRow();

// One rule as a location: value type 0 (offset), 1 (value offset); types 2 and 3
// (expressions) and unknown types are reported and leave the location empty.
// Returns 0, or -1 when the location stays empty.
I32 ELFAPI_RuleToLoc(ELF_SYM_LOC *output, U32 valueType, bool offsetRelevant, U32 row, I64 offset,
                     U32 ruleRegister);

// Fills rows 0..n-1 of the register table at a PC (n = rowCount, at most 16,400);
// the number of rows written, 0 on any failure (no description covers the PC).
I32 ELFAPI_GetRegTable(ELF_FILE *file, U64 pc, U32 rowCount, ELF_SYM_LOC *rows);
// The CFA at a PC (for DW_OP_call_frame_cfa) into `output`; the empty location on
// any failure. The answer for the last PC is cached.
void ELFAPI_GetCfaAtPc(ELF_SYM_LOC *output, ELF_FILE *file, U64 pc);

#pragma once

// What the program model needs of the call stack and the register windows, which sit
// above it: the selected frame's PC, the evaluation of a data location in that frame,
// and the names of core registers. Those layers register their services here; until
// they do, there is no frame (PC all ones, nothing evaluates) and no register name.
//
// The program model calls these while it holds ELF_ModelMutex, so a registered
// service must never wait for the device lock: it answers from what it holds.

#include "foundation/Types.h"
#include "program/reader/handles/SymLocation.h"

#include <QString>

struct ELF_FRAME_SERVICES
{
    // The PC of the selected frame; all ones when there is none or it is invalid.
    U64 (*SelectedFramePC)();
    // Evaluates every piece of `input` in the selected frame: 0 and `output` set, or
    // negative (then `output` is `input` unchanged).
    int (*EvalDataLocation)(const ELF_SYM_LOC &input, ELF_SYM_LOC *output);
    // The address at which the selected frame's location lists and blocks are looked up: its PC
    // in the innermost frame, inside the call instruction (return address minus 1) in a caller,
    // whose PC may already belong to the next statement's ranges. Null: the PC itself.
    U64 (*SelectedFrameLocationPC)();
};

// The first name of a core register; empty when there is none.
typedef QString (*ELF_REG_NAME_QUERY)(U32 coreReg);

// Registers the call stack's services (null returns to the defaults). The caller
// keeps the record alive until it is replaced.
void FrameContext_RegisterFrameServices(const ELF_FRAME_SERVICES *services);
void FrameContext_SetRegisterNameQuery(ELF_REG_NAME_QUERY query);

U64 FrameContext_GetSelectedFramePC();
// Where the selected frame's locals are looked up (see SelectedFrameLocationPC).
U64 FrameContext_GetSelectedFrameLocationPC();
int FrameContext_EvalDataLocation(const ELF_SYM_LOC &input, ELF_SYM_LOC *output);
QString FrameContext_GetRegisterName(U32 coreReg);

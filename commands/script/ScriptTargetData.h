#pragma once

// What moves target data between a caller and the memory commands: a block of bytes into a
// caller's buffer, and one unsigned value of 1, 2, 4 or 8 bytes read or written. The project
// script's Target.Read*/Write* entries and the plug-in interfaces call these; each runs the
// command as a script call, so the command's guards, errors and echo apply, and a write returns
// only once its device job has been processed, so that the next read sees the value.
//
// GUI thread only; no state of its own.

#include "foundation/Types.h"

// Bytes read (equal to `size`), or -1. `data` (may be null) receives the bytes; the command's
// byte result keeps them either way. A quiet read is not echoed.
int ScriptTargetData_ReadMemory(U64 address, U32 size, U8 *data, bool quiet);
// The value read (its `size` low bytes), or -1; sizes other than 1, 2, 4, 8 give -1 and run nothing.
I64 ScriptTargetData_ReadU(U64 address, U32 size, bool quiet);
// The command's result (0), or -1; sizes other than 1, 2, 4, 8 give -1 and run nothing.
I64 ScriptTargetData_WriteU(U64 address, U32 size, U64 value);

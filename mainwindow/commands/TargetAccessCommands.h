#pragma once

// The Target.* commands that read and write the target directly: registers by name, values of
// 1, 2, 4 and 8 bytes, memory blocks (read, fill, save to a file, load from a file) and the
// access width. The handlers are CMainWindow slots (TargetAccessCommands.cpp); the functions
// below are what they share with the script API's data functions and the tests.
//
// GUI thread only. Register and memory reads go through the device data manager, whose
// synchronous reads take the device's global lock, so a read from here never overlaps a pass
// of the device thread.

#include "foundation/Types.h"

#include <QString>

// Results of the register and value functions.
enum TARGET_ACCESS_RESULTS : int
{
    TARGET_ACCESS_OK = 0,
    TARGET_ACCESS_FAILED = -1,    // refused or failed
    TARGET_ACCESS_NOT_READY = -2, // the target is running: registers cannot be accessed
};

enum : U64
{
    // The largest block Target.ReadMemory, Target.FillMemory and Target.SaveMemory move at once:
    // a typed or scripted size beyond it is refused before anything is allocated.
    TARGET_ACCESS_MAX_BLOCK_BYTES = 0x1000000,
    // Paths longer than this (in bytes of their UTF-8 form) are refused, never cut.
    TARGET_ACCESS_MAX_PATH_BYTES = 4095,
};

// Whether target memory may be accessed now: false while the main window closes or the device
// thread does not run; true when not connected (the memory image answers) or halted; while
// the target runs, true only with background memory access (else a warning is logged).
bool TargetAccess_CheckMemAccess();
// The same for registers: while the target runs always false, with a warning.
bool TargetAccess_CheckRegAccess();

// A register by name: a CPU register of the loaded core (its name or alias, any letter case),
// else a named system register of the core. TARGET_ACCESS_RESULTS.
int TargetAccess_GetRegByName(const QString &name, U64 *value);
int TargetAccess_SetRegByName(const QString &name, U64 value);

// A value of 1, 2, 4 or 8 bytes at an address (from the memory image when not connected):
// the size when the value was read, else negative.
int TargetAccess_ReadMemValue(U64 address, int size, U64 *value);

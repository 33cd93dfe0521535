#pragma once

// The utility commands scripts use to log, pause and stop: Util.Log, Util.LogHex, Util.Error
// and Util.Sleep. The handlers are CMainWindow slots (UtilityCommands.cpp). GUI thread only.

#include "foundation/Types.h"

enum : U32
{
    // The longest pause one Util.Sleep call makes.
    UTIL_SLEEP_MAX_MS = 360000,
    // How long one pass of the pause may block in the event loop before it looks at the clock
    // and its canceled marker again.
    UTIL_SLEEP_PASS_MS = 10,
};

#pragma once

// The session's system variables as the main window reads and writes them (numbers only;
// a missing row reads as 0 and is not written).

#include "foundation/SysVars.h"

// The value of an address variable (and of the device's PC) that holds no address.
inline constexpr U64 kNoAddress = ~U64(0);

inline U64 SessionVar(int id)
{
    const SYS_VAR *row = SysVar_GetRow(id);
    return row ? SysVar_GetValue(row) : 0;
}

inline void SetSessionVar(int id, U64 value)
{
    if (SYS_VAR *row = SysVar_GetRow(id))
        SysVar_SetValue(row, value, false);
}

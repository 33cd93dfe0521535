#pragma once

// Sets a system variable for the lifetime of the object and puts the old value back.

#include "foundation/SysVars.h"

class CSysVarOverride
{
public:
    CSysVarOverride(int id, U64 value) : m_Row(SysVar_GetRow(id)), m_Saved(SysVar_GetValue(m_Row))
    {
        SysVar_SetValue(m_Row, value, false);
    }
    ~CSysVarOverride() { SysVar_SetValue(m_Row, m_Saved, false); }
    CSysVarOverride(const CSysVarOverride &) = delete;
    CSysVarOverride &operator=(const CSysVarOverride &) = delete;

private:
    SYS_VAR *m_Row;
    U64 m_Saved;
};

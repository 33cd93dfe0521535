#pragma once

// Basic type sizes of two data models for tests that describe types without a core plug-in.

#include "foundation/ValueFormat.h"

// Sizes of the ARM/RISC-V ILP32 ABIs (ELF class 1) and the RV64/x86-64 LP64 ABIs (ELF class 2),
// ids as the core numbers them: 1-10 the integers (odd signed), 11-13 floating, 14 bool,
// 15 pointer, 16 enumeration.
inline int DataModelQuery(int context, int typeId, Util::C_TYPE_INFO *info)
{
    static const U32 kIlp32[17] = {0, 1, 1, 2, 2, 4, 4, 4, 4, 8, 8, 4, 8, 8, 1, 4, 4};
    static const U32 kLp64[17] = {0, 1, 1, 2, 2, 4, 4, 8, 8, 8, 8, 4, 8, 16, 1, 8, 4};
    if (typeId < 1 || typeId > 16)
        return -1;
    info->StructSize = sizeof(*info);
    info->Size = context == 2 ? kLp64[typeId] : kIlp32[typeId];
    info->Reserved = 0;
    info->Flags = ((typeId < 10 && typeId % 2 == 1) || (typeId >= 11 && typeId <= 13)) ? 1 : 0;
    return 0;
}

// Steps of the debug-information pass that the entry walk and the line, macro and
// call-frame parsers provide. Until those parsers exist, the steps record nothing
// and succeed, so the pass runs its unit loops and logs its statistics.

#include "program/ElfDebugInfo.h"

I32 ElfDebug_RegisterUnitEntry(ELF_FILE *file, Dwarf_Die die, U64 key)
{
    return 0;
}

I32 ElfDebug_WalkUnit(ELF_FILE *file, U64 key, bool typeUnit)
{
    return 0;
}

bool ElfDebug_IsMainSubprogram(ELF_FILE *file, U64 key)
{
    return false;
}

const char *ElfDebug_GetEntryName(ELF_FILE *file, U64 key)
{
    return nullptr;
}

void ElfDebug_FreeEntries(ELF_FILE *file) {}

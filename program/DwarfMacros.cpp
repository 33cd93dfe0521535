// Collects the macro definitions of a file into the macro list.

#include "program/ElfDebugInfo.h"

I32 ElfDebug_ParseMacros(ELF_FILE *file)
{
    return 0;
}

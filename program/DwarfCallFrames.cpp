// Reads the call-frame information of a file.

#include "program/ElfDebugInfo.h"

I32 ElfDebug_ParseCallFrames(ELF_FILE *file)
{
    return 0;
}

void ElfDebug_FreeCallFrames(ELF_FILE *file) {}

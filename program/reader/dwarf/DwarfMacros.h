#pragma once

// Macro definitions of a file: the define records of ".debug_macro" (DWARF 5 and
// the GNU form of DWARF 4) and ".debug_macinfo" (DWARF 2 to 4), in section order,
// kept in the file's arena. The macro list holds one pointer per record.

#include "foundation/Types.h"

struct ELF_FILE;

// Record types: DW_MACINFO_define, DW_MACRO_define, DW_MACRO_define_strp,
// DW_MACRO_define_sup and DW_MACRO_define_strx.
enum : U32
{
    ELF_MACRO_DEFINE = 1,
    ELF_MACRO_DEFINE_STRP = 5,
    ELF_MACRO_DEFINE_SUP = 8,
    ELF_MACRO_DEFINE_STRX = 11,
};

struct ELF_MACRO
{
    U64 Offset;       // section offset of the record
    U32 Type;         // one of the types above
    I32 Line;         // source line of the definition
    I32 FileIndex;    // line-table file number of the file that defines it; -1 when unknown
    const char *Text; // "NAME value" or "NAME(params) body", as the producer wrote it
};

// Macro N of the program file (ELFAPI_GetMacroCount gives the count); null when
// N is not below the count.
const ELF_MACRO *ELFAPI_GetMacro(U32 index);
// The same for any open file.
U32 ELFAPI_GetFileMacroCount(const ELF_FILE *file);
const ELF_MACRO *ELFAPI_GetFileMacro(const ELF_FILE *file, U32 index);

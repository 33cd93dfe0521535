#pragma once

// Call-frame information of a file: the common and frame description entries of
// ".debug_frame", and of ".eh_frame" for the code that ".debug_frame" leaves out, with their
// counts for the statistics, the frame descriptions' address ranges, and the frame size
// that the call graph takes from an entry's CFA offsets. The open reads the counts and
// ranges of ".debug_frame" from the section itself (DwarfFrameRanges.h); the DWARF
// library's lists, which unwinding needs, are read by the first query that needs them.
// Files whose frames that reader declines have the library's lists read at open.

#include "foundation/Types.h"
#include "program/reader/dwarf/DwarfFrameRanges.h"
#include "program/reader/handles/SymLocation.h"

#include <libdwarf/libdwarf.h>

#include <mutex>
#include <utility>
#include <vector>

struct ELF_FILE;

// Hung from ELF_DEBUG_STATE::Frames by the open once it has read the frames.
struct ELF_FRAME_STATE
{
    // The counts and ranges read from ".debug_frame" at open, when RangesRead; they answer
    // the counts, the ranges and the return register instead of the library's lists. Written
    // before the state is hung from the file, read-only afterwards.
    bool RangesRead = false;
    ELF_FRAME_RANGES Ranges;

    // The library's lists below are read once, under LibraryListsOnce: at open where the
    // ranges were not read, else by the first query that needs a Dwarf_Fde
    // (ElfFrames_FindFde), on whichever thread asks it: the program model's queries under
    // ELF_ModelMutex, the core layer's unwinding through the model. The once flag orders
    // that read before every use of the lists, whatever lock the caller holds; afterwards
    // they change only when the file closes (ElfDebug_FreeCallFrames).
    std::once_flag LibraryListsOnce;
    // ".debug_frame".
    Dwarf_Cie *Cies = nullptr;
    Dwarf_Signed CieCount = 0;
    Dwarf_Fde *Fdes = nullptr;
    Dwarf_Signed FdeCount = 0;
    // ".eh_frame": library routines built with unwind tables (libgcc's 64-bit division
    // on RISC-V) are described there alone. Asked after ".debug_frame".
    Dwarf_Cie *EhCies = nullptr;
    Dwarf_Signed EhCieCount = 0;
    Dwarf_Fde *EhFdes = nullptr;
    Dwarf_Signed EhFdeCount = 0;

    // Frame descriptions of code the linker discarded, [low, high) as ELFAPI_GetFdeRange gives
    // them: the program model decides which by its rule for discarded code (DiscardedCode.h)
    // and sets them while it opens the file, before any query; read-only afterwards. A PC
    // that one of them covers is looked up among the others.
    std::vector<std::pair<U64, U64>> DiscardedFdes;

    // CFA cache: the last PC asked for, the stack-pointer row it was answered
    // with, and the answer. Callers hold the model mutex (DwarfRegisterTable.h).
    bool CfaCached = false;
    U64 CfaCachePc = 0;
    U32 CfaCacheSpRow = 0;
    ELF_SYM_LOC CfaCacheLoc = {};
};

// Register rules the library keeps per row. Below its pseudo registers
// (1034 undefined, 1035 same value), so no real register can read as one.
const U32 ELF_FRAME_LIBRARY_RULES = 1024;

// Frame description and common information entries of a file, both sections (0 when none).
U32 ELFAPI_GetFdeCount(const ELF_FILE *file);
U32 ELFAPI_GetCieCount(const ELF_FILE *file);
// Address range [low, high) of frame description N (those of ".debug_frame" first);
// 0, or -1 when there is none.
I32 ELFAPI_GetFdeRange(const ELF_FILE *file, U32 index, U64 *low, U64 *high);
// The frame description that covers a PC: that of ".debug_frame", else that of
// ".eh_frame"; null when none does (reported when the library fails). The first call
// reads the library's lists where the open did not.
Dwarf_Fde ElfFrames_FindFde(const ELF_FILE *file, U64 pc);
// Marks frame descriptions as code the linker discarded (see ELF_FRAME_STATE::DiscardedFdes);
// called by the open only.
void ElfFrames_SetDiscardedFdes(const ELF_FILE *file, std::vector<std::pair<U64, U64>> ranges);
// The address at which to ask the frame descriptions about the instruction at `pc`. Hand-written
// Thumb routines describe their frames from the symbol's value, Thumb bit set, so their rows start
// one byte into each instruction; asking at the odd byte of the halfword finds the right row
// whichever way a routine was described. Other machines ask at `pc`.
U64 ElfFrames_LookupPc(const ELF_FILE *file, U64 pc);

// The largest absolute CFA offset that the frame description covering `address`
// sets; -1 when no description covers it.
I64 ELFAPI_GetFrameSizeAt(const ELF_FILE *file, U64 address);
// The scan behind it over raw call-frame instructions: the larger of the absolute
// smallest and greatest CFA offset set (both start at 0). Addresses of
// DW_CFA_set_loc take `addressSize` bytes. The scan stops at an unknown or
// truncated instruction and answers what it saw up to there.
I64 ElfFrames_ScanCfaOffsets(const U8 *instructions, U64 length, I64 dataAlignment, U32 addressSize);

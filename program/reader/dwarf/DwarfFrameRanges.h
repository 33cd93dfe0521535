#pragma once

// The address ranges of the frame descriptions (FDEs) of ".debug_frame", read straight from the
// section's bytes, so that opening a program needs neither the DWARF library's FDE objects nor the
// time to make them: the open wants only the counts, the ranges and the first CIE's return-address
// register. The reader takes the plain layout the compilers write (no augmentation, each CIE before
// the FDEs that use it) and declines everything else, where its caller asks the library instead.
// What it answers is what the library's list answers: the same FDEs, ranges and counts, in the
// library's order.

#include "foundation/Types.h"

#include <vector>

// One FDE's range [Start, Start + Length), as the section holds it.
struct ELF_FDE_RANGE
{
    U64 Start;
    U64 Length;
};

struct ELF_FRAME_RANGES
{
    // In the order of the library's list: by start, equal starts in section order (the library
    // sorts its section-ordered list with the C library's merge sort, which keeps ties in place).
    std::vector<ELF_FDE_RANGE> Fdes;
    U32 CieCount = 0;
    U32 FirstReturnRegister = 0; // of the section's first CIE
};

// The section as the DWARF library sees it, and what the library takes from elsewhere.
struct ELF_FRAME_SECTION
{
    const U8 *Data;
    U64 Size;
    bool BigEndian;
    U32 PointerSize;       // the FDE address size of version 1 and 3 CIEs (the file's pointer size)
    U32 MaxReturnRegister; // the library refuses a CIE whose return register lies above its rule table
};

enum ELF_FRAME_RANGES_STATUS
{
    ELF_FRAME_RANGES_READ,
    ELF_FRAME_RANGES_EMPTY,       // no CIE: the library finds no entry there
    ELF_FRAME_RANGES_DAMAGED,     // a length, field or CIE pointer that the layout does not allow
    ELF_FRAME_RANGES_UNSUPPORTED, // a valid layout that the reader leaves to the library
};

// Reads the FDE ranges, the CIE count and the first CIE's return register of a ".debug_frame"
// section. Never reads outside [Data, Data + Size); `ranges` is complete only when the answer is
// ELF_FRAME_RANGES_READ.
ELF_FRAME_RANGES_STATUS ElfFrameRanges_Read(const ELF_FRAME_SECTION &section, ELF_FRAME_RANGES *ranges);

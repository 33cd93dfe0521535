#pragma once

// Code the linker discarded. A link with --gc-sections keeps the debug information of
// the functions it dropped, relocated to address 0: their entries keep DW_AT_low_pc 0,
// their line sequences and frame descriptions start at 0, and on a Cortex-M target the
// vector table and the first real functions are there. The model keeps that code out of
// every answer by this one rule, applied by the line mapping (to sequences), by the
// function list and the inline expansions (to entries) and by the call-frame list (to frame
// descriptions, which the unwinder then passes over):
//
//   A line sequence or a debug entry whose code starts at 0 is discarded when its range
//   1. does not lie inside one allocated executable section of the file (a vector table
//      at 0 is data), or
//   2. overlaps code owned by a live line sequence: one that starts above 0 (the linker
//      relocates nothing it dropped anywhere but 0).
//   Of the sequences at 0 that pass both, when one spans exactly a function symbol that
//   starts at 0 (real code linked at 0), the others are discarded; an entry at 0 passes
//   only when a function symbol of its name starts at 0.
//   Whatever is nested in a discarded entry (its inlined instances, its scopes) is
//   discarded with it.
//
// The first two tests read only the section headers and the lowest sequence start, so a
// program with nothing at 0 pays nothing for them.

#include "foundation/Types.h"

#include <span>
#include <utility>
#include <vector>

struct ELF_FILE;

// What the rule needs of the open program; filled by the line mapping before the function
// steps run, guarded by ELF_ModelMutex like the rest of the model.
struct MODEL_DISCARDED_CODE
{
    // [start, end) of the allocated executable sections, ascending by start.
    std::vector<std::pair<U64, U64>> ExecSections;
    bool SectionsRead = false; // until then rule 1 discards nothing
    // The lowest start of a line sequence above address 0; all ones when none.
    U64 FirstLiveLineAddr = ~0ull;
};

// A line sequence as the line mapping's scan sees it: from its first row's address to
// its end-of-sequence row's.
struct ELF_LINE_SEQUENCE_SPAN
{
    U64 Start;
    U64 End;
};

// Reads the executable sections of `file` (relocated where the file's symbols are)
// into `code`.
void ElfDiscarded_ReadExecSections(MODEL_DISCARDED_CODE &code, const ELF_FILE *file, bool relocate);

// Rules 1 and 2 for code that starts at `start` and is `size` bytes long: true only for
// code at 0 that one of them discards.
bool ElfDiscarded_IsDiscardedAtZero(const MODEL_DISCARDED_CODE &code, U64 start, U64 size);

// Applies the rule to the line sequences of a file (any order): notes the lowest live
// start in `code` and returns, per sequence, whether it is discarded.
std::vector<bool> ElfDiscarded_MarkSequences(MODEL_DISCARDED_CODE &code, const ELF_FILE *file, bool relocate,
                                             std::span<const ELF_LINE_SEQUENCE_SPAN> sequences);

#pragma once

// The address-range indexes of the open program: the function interval tree, the
// functions and ranges of each source file, the call-frame starts and the functions
// at an address. Built by the address-range steps (ModelAddrRanges.cpp); guarded by
// ELF_ModelMutex.

#include "foundation/AddrRange.h"
#include "foundation/Types.h"
#include "program/reader/handles/SymHandle.h"

#include <QHash>
#include <QList>

#include <span>
#include <vector>

struct ELF_INTERVAL_NODE;

// The functions and inlined instances of each source file (the file of their start's
// line): per file a run of Handles, the one added last first, files ascending by
// number. Tens of thousands of handles over a few hundred files: a run each instead
// of a node per handle. The instances are added after the functions, so each run holds
// its file's inlined instances first, then its functions.
struct FILE_FUNCTIONS
{
    std::vector<U32> FileNos; // ascending, each once
    std::vector<U32> Firsts;  // FileNos[i]'s run starts at Handles[Firsts[i]]; one more: Handles.size()
    std::vector<U32> FunctionFirsts; // FileNos[i]'s functions start at Handles[FunctionFirsts[i]]
    std::vector<ELF_SYM_HANDLE> Handles;

    // The run of a file; empty when the file has none.
    std::span<const ELF_SYM_HANDLE> Of(U32 fileNo) const;
    // The functions of the run (its inlined instances left out).
    std::span<const ELF_SYM_HANDLE> FunctionsOf(U32 fileNo) const;
    void Clear();
};

// The function tree, the file-function map and the file ranges are not built by the
// open: a program's first answer needs none of them, and at 50 MB of debug information
// they cost a sixth of the open and a copy of every function range. The first query
// that needs one builds it (ElfModel_EnsureFunctionTree, ElfModel_EnsureFileFunctions)
// while it holds ELF_ModelMutex, so concurrent first queries build it once and none
// sees it half built; the Built flags (also under that mutex) tell a built empty index
// from one not built yet, and ELF_Close clears them.
struct MODEL_ADDR_RANGES
{
    ELF_INTERVAL_NODE *FunctionTree = nullptr; // owned; freed by ELF_Close
    bool FunctionTreeBuilt = false;
    FILE_FUNCTIONS FileFunctions;
    bool FileFunctionsBuilt = false;
    // Built from FileFunctions, after it.
    QHash<U32, CAddrRange> FileRanges;
    QHash<U32, QAddrRanges> FileRangeLists;
    std::vector<U64> FdeStarts; // ascending
    std::vector<U64> FdeEnds;   // the largest end for the start at the same position
    // Functions at an address, outermost first; {0} when none. Bounded: emptied when
    // it reaches ELF_FUNCS_AT_ADDR_CACHE_MAX addresses.
    QHash<U64, QList<ELF_SYM_HANDLE>> FuncsAtAddr;
};

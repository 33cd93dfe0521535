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
#include <QMultiHash>

#include <vector>

struct ELF_INTERVAL_NODE;

struct MODEL_ADDR_RANGES
{
    ELF_INTERVAL_NODE *FunctionTree = nullptr;     // owned; freed by ELF_Close
    QMultiHash<U32, ELF_SYM_HANDLE> FileFunctions; // file number -> functions and inlined instances
    QHash<U32, CAddrRange> FileRanges;
    QHash<U32, QAddrRanges> FileRangeLists;
    std::vector<U64> FdeStarts; // ascending
    std::vector<U64> FdeEnds;   // the largest end for the start at the same position
    // Functions at an address, outermost first; {0} when none. Bounded: emptied when
    // it reaches ELF_FUNCS_AT_ADDR_CACHE_MAX addresses.
    QHash<U64, QList<ELF_SYM_HANDLE>> FuncsAtAddr;
};

#pragma once

// The address-range indexes of the program model: the program's loadable
// segments handed to the core layer, the interval tree of the functions and
// inlined instances, the file-function map, the merged code ranges per source
// file and the start addresses of the call-frame descriptions. The build steps
// (ELF_InitDataSegments ... ELF_InitCallFrameInfo) and the release functions are
// declared with the other steps in ProgramModel.h.

#include "program/reader/handles/SymHandle.h"

#include <QList>

enum
{
    // Addresses kept by the functions-at-address cache. A halt, a step or a
    // disassembly page asks for a few hundred addresses; beyond this the cache is
    // emptied and refills, so a long session or a scan over all of the code never
    // grows it past a few MB.
    ELF_FUNCS_AT_ADDR_CACHE_MAX = 65536,
};

// The functions and inlined instances whose code holds the address, outermost
// first (ascending start, of equal start the longer first), so that the last
// inlined instance is the deepest. An address that none holds gives the list with
// the single handle 0. Cached per address; callers hold ELF_ModelMutex.
QList<ELF_SYM_HANDLE> ELF_GetFuncsAtAddrCached(U64 address);

// The number of addresses the functions-at-address cache holds now.
qsizetype ELF_GetFuncsAtAddrCacheSize();

// The byte count of a source file's code: the sum of the sizes of its merged
// function ranges; 0 when it has none. Callers hold ELF_ModelMutex.
U64 ELF_GetFileCodeSize(U32 fileNo);

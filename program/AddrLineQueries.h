#pragma once

// Address and source-line queries over the line-table mapping. Each takes the
// program-model lock for its whole run.

#include "foundation/AddrRange.h"
#include "foundation/SrcLoc.h"
#include "foundation/Types.h"

#include <QList>

// The source locations collected for an address (see ELF_CollectSrcLocsAtAddr).
QList<CSrcLoc> ELF_GetSrcLocsAtAddr(U64 address);
// The first / last of them; all zero when there is none.
CSrcLoc ELF_GetFirstSrcLocAtAddr(U64 address);
CSrcLoc ELF_GetLastSrcLocAtAddr(U64 address);

// True when the address is a line address, else when the locations of the
// preceding line address reach it.
bool ELF_HasSrcLineAtAddr(U64 address);
// True when the range's start has a source line or a line address lies inside it.
bool ELF_RangeHasSrcLine(const CAddrRange &range);

// The addresses of a location's file and line, ascending; empty when none.
QList<U64> ELF_GetSrcLocAddrs(const CSrcLoc &loc);
// The lowest of them; all ones when none.
U64 ELF_GetSrcLocAddr(const CSrcLoc &loc);

// The greatest line address below / smallest above an address; all ones when none.
U64 ELF_GetPrevLineAddr(U64 address);
U64 ELF_GetNextLineAddr(U64 address);

// The file number of the source file whose code covers the address; -1 when none.
I32 ELF_GetSrcFileAtAddr(U64 address);

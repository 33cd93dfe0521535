#pragma once

// Attribute queries of symbol handles that the model's build steps and the
// device thread use: kind, address range, function test and the call site of an
// inlined instance. Each takes the program-model lock and keeps its results per
// handle until ELF_Close.

#include "foundation/AddrRange.h"
#include "foundation/SrcLoc.h"
#include "program/SymHandle.h"

// The handle's kind: the DWARF tag of a debug-information entry, the ELF symbol
// type of a symbol-table entry; 0xFFFF for 0 or an invalid handle.
U16 ELF_GetSymTag(ELF_SYM_HANDLE handle);

// (start, size) of the handle's address range (ELF_GetFirstRangePiece); (0, 0) for 0.
CAddrRange ELF_GetSymAddrRange(ELF_SYM_HANDLE handle);

// True for a non-zero handle with the handle tag and the symbol-table bit set.
bool ELF_IsElfSymHandle(ELF_SYM_HANDLE handle);

// A symbol-table function (type 2 or 13), or a subprogram or inlined subroutine entry.
bool ELF_IsFunction(ELF_SYM_HANDLE handle);

// Where an inlined instance was called from (DW_AT_call_file, _line, _column); all
// zero when the entry has no call line.
CSrcLoc ELF_GetInlineCallSrcLoc(ELF_SYM_HANDLE handle);

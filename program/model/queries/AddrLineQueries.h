#pragma once

// Address and source-line queries over the line-table mapping. Each takes the
// program-model lock for its whole run.

#include "foundation/AddrRange.h"
#include "foundation/SrcLoc.h"
#include "foundation/Types.h"
#include "program/reader/handles/SymHandle.h"

#include <QList>

// The source locations collected for an address (see ELF_CollectSrcLocsAtAddr).
QList<CSrcLoc> ELF_GetSrcLocsAtAddr(U64 address);
// The first / last of them; all zero when there is none.
CSrcLoc ELF_GetFirstSrcLocAtAddr(U64 address);
CSrcLoc ELF_GetLastSrcLocAtAddr(U64 address);
// The line a call stack shows for a frame at the address: of several rows at one address, the
// statement's (see ELF_FindFrameSrcLocAtAddr); all zero when there is none.
CSrcLoc ELF_GetFrameSrcLocAtAddr(U64 address);

// True when the address has a source line (the rule of ModelLineMapping.h: its first
// location is valid).
bool ELF_HasSrcLineAtAddr(U64 address);
// True when the range's start has a source line or a line address lies inside it.
bool ELF_RangeHasSrcLine(const CAddrRange &range);

// The addresses of a location's file and line, ascending, each once; empty when none.
// They are the line's statement rows and the line addresses inside every instance inlined
// from that line (its DW_AT_call_file and DW_AT_call_line).
QList<U64> ELF_GetSrcLocAddrs(const CSrcLoc &loc);
// The lowest of them; all ones when none. Where a line's first code is an inlined call
// (an always-inline critical-section helper of a header, at -O0 too), that is the start
// of the inlined instance (its DW_AT_low_pc, or the lowest start of its DW_AT_ranges),
// not the line's first row, which the line table puts after the inlined body: a
// breakpoint there stops before the line has any effect. gdb's "info line" answers the
// first row instead.
U64 ELF_GetSrcLocAddr(const CSrcLoc &loc);

// The greatest line address below / smallest above an address; all ones when none.
U64 ELF_GetPrevLineAddr(U64 address);
U64 ELF_GetNextLineAddr(U64 address);

// True when the address starts its line: the line has this one address, or the
// preceding line address belongs to another line.
bool ELF_IsLineStartAddr(U64 address);
// True when the location's line has code that the next line with code does not share.
bool ELF_IsSrcLineDistinct(const CSrcLoc &loc);

// The nearest later line of the same file with code (at most 1000 lines on) / the
// nearest earlier one, as (FileNo, Line, 0, 0); all zero when none.
CSrcLoc ELF_GetNextCodeLine(const CSrcLoc &loc);
CSrcLoc ELF_GetPrevCodeLine(const CSrcLoc &loc);

// How far past its start address a block of instructions is scanned, and how far
// the step-over search looks for the next line.
constexpr U64 ELF_INST_SCAN_LIMIT = 256;
constexpr U64 ELF_NEXT_LINE_SEARCH_LIMIT = 1000;

// The instruction addresses of the block that starts at an address (at most 256
// bytes on, up to the next line start); empty without a ready core plug-in.
QList<U64> ELF_GetInstAddrsFromAddr(U64 address);
// ELF_GetInstAddrsFromAddr of the location's lowest address.
QList<U64> ELF_GetSrcLocFirstBlockInsts(const CSrcLoc &loc);
// The instruction addresses of every block of the line, block after block.
QList<U64> ELF_GetSrcLineInstAddrs(const CSrcLoc &loc);

// The step-over search: the first address from `address` (aligned down) on, within
// 1000 bytes and below the highest function address, where a statement starts
// (ELF_FindStatementStartAt) whose line is another than the address's own first
// location. 0 and *out set (when out is given), or -1.
int ELF_FindNextLineStartAddr(U64 address, U64 *out);

// The last statement row at the address in table order, as gdb names an address's line where
// several rows begin (ElfLineMap_LastRowLocAtAddr); all zero when none.
CSrcLoc ELF_GetLastRowSrcLocAtAddr(U64 address);

// Where a step into a function stops, as gdb skips a prologue with the line table: the function's
// start when two rows begin there (the code has no prologue), else the start of the next line
// address; when a statement does not start there (the middle of a line), the end of that row,
// scanned in steps of `alignment`. Never past the function: its start when the next line lies
// beyond it. All ones for a handle without code.
U64 ELF_GetFuncBodyStart(ELF_SYM_HANDLE function, U32 alignment);
// Where a breakpoint on a function stops, as gdb's "break FUNCTION" places it: the function's
// first instruction when its unit states exact variable places from there on
// (ELFAPI_UnitHasExactLocations: optimised GCC code), else ELF_GetFuncBodyStart on the core's
// instruction alignment.
U64 ELF_GetFuncBreakAddr(ELF_SYM_HANDLE function);

// The file number of the source file whose code covers the address; -1 when none.
I32 ELF_GetSrcFileAtAddr(U64 address);

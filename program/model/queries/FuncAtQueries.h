#pragma once

// Functions by address and source line, a function's source span, the address of a
// text (number, symbol or source location), the program's main function and the
// functions without source. Each query takes the program-model lock.

#include "foundation/AddrRange.h"
#include "foundation/SrcLoc.h"
#include "program/reader/handles/SymHandle.h"

#include <QList>
#include <QString>

// The function at `address`: with `enclosing` set the outermost function that
// holds it, otherwise the deepest inlined instance holding it (the function when
// none does). 0 when nothing holds the address.
ELF_SYM_HANDLE ELF_GetFuncAtAddr(U64 address, bool enclosing);

// The function an entry was made from: the abstract origin of an inlined instance or of
// an out-of-line copy of an inlined function, else the entry itself (a symbol-table
// function included). Instances and copies of one function so compare equal. 0 for 0.
ELF_SYM_HANDLE ELF_GetFuncOrigin(ELF_SYM_HANDLE function);

// The function whose code the location's line (or the previous line with code)
// belongs to, the innermost inlined instance when there is one; 0 when none.
ELF_SYM_HANDLE ELF_GetFuncAtSrcLoc(const CSrcLoc &loc);
// The functions declared at the location, else the function of its code, with
// its enclosing scopes (ELF_FindDeclaredFuncs).
QList<ELF_SYM_HANDLE> ELF_GetFuncsAtSrcLoc(const CSrcLoc &loc);
// The first and last source line of a function; both all zero when unknown.
void ELF_GetFuncSrcSpan(ELF_SYM_HANDLE function, CSrcLoc *first, CSrcLoc *last);

// The address range a text denotes. Status: 2 a symbol with an address (its size),
// 3 a symbol's declaration line, 1 a source location, 0 a hexadecimal number that
// names no symbol, -1 none. A symbol name wins over reading it as a number.
CAddrRange ELF_GetAddrRangeOfText(const QString &text, int *status = nullptr);
// Its start; all ones when the text denotes nothing.
U64 ELF_GetAddrOfText(const QString &text);

// The debug information's main function; 0 when no file is open.
ELF_SYM_HANDLE ELF_GetDwarfMainFunc();
// The program's "main": the debug information's when it is named so, else the first
// function "main" at file scope; 0 when none.
ELF_SYM_HANDLE ELF_FindMainFunc();
// The start of the main function; all ones when none.
U64 ELF_GetEntryFuncPC();
// The functions of the function list without source lines (kept once non-empty).
QList<ELF_SYM_HANDLE> ELF_GetFuncsWithoutSrc();

#pragma once

// Functions of the program model: the inline-expansion index with the call-site
// line entries of inlined code, the function list (one function per start
// address), the first-piece rule for function address ranges, and small services
// over the open program. The build steps ELF_InitInlineExpansions and
// ELF_InitFunctionList are declared with the other steps in ProgramModel.h.

#include "foundation/AddrRange.h"
#include "program/model/InlineExpansionTable.h"
#include "program/reader/handles/SymHandle.h"

#include <QList>
#include <QString>

#include <vector>

enum
{
    ELF_RANGE_PIECES_MAX = 100, // address ranges read per symbol
};

// The address range the model uses for a symbol: its ranges merged where they lie
// less than the longest instruction apart, and of several pieces the one that
// holds the symbol's entry (the first range it lists). (0, 0) when it has none.
// A symbol left with several pieces is logged once until the warning is reset.
// No lock of its own (the body of ELF_GetSymAddrRange).
CAddrRange ELF_GetFirstRangePiece(ELF_SYM_HANDLE handle);
// The same rule over the (start, end) pairs that the handle's range reader gave
// (`count` of them, as many as ELF_RANGE_PIECES_MAX kept), for a caller that has
// read them already.
CAddrRange ELF_FirstRangePieceOfPairs(ELF_SYM_HANDLE handle, const U64 *pairs, I32 count);

// The inline-expansion step (ELF_InitInlineExpansions) in two halves, so that the
// first can run while the line tables are built on other threads:
// ELF_ReadInlineInstances reads the inlined instances whose code lies in the image
// (origin, range; it reads no line table), ELF_AddInlineExpansions then fills the
// inline-expansion index and adds the call sites to the line tables, in the order
// of the inlined-subroutine list. The list read becomes the index.
std::vector<ELF_INLINE_INSTANCE> ELF_ReadInlineInstances();
void ELF_AddInlineExpansions(std::vector<ELF_INLINE_INSTANCE> &&instances);

// Re-arms the one-time multi-piece message; ELF_Open calls it after its last step.
void ELF_ResetMultiPieceWarning();
// True once the multi-piece message has been logged since the last reset.
bool ELF_MultiPieceWarningGiven();

// Reorders found symbols: inlined instances first (the last found first), then the
// other debug-information entries, then the ELF symbol-table entries, each group
// otherwise in its input order. Lists of fewer than two handles stay as they are.
void ELF_OrderFoundSymbols(QList<ELF_SYM_HANDLE> &symbols);

// For a pointer (or pointer-to-member) type, or an entity of such a type: the
// function type it points to (a subroutine type, subprogram or inlined
// subroutine); 0 otherwise.
ELF_SYM_HANDLE ELF_GetPointeeFuncType(ELF_SYM_HANDLE handle);

// A copy of the path of the open program file; empty when none.
QString ELF_GetProgramFilePath();
// Byte order of the open program file: 0 little-endian, 1 big-endian, 2 unknown or
// no file open.
I32 ELF_GetByteOrder();

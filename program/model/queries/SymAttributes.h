#pragma once

// What a symbol handle is and where it lives: names, kind, size, accessibility,
// enclosing function or type, address, data location and source locations. Each
// query takes the program-model lock (unless said otherwise) and keeps its result
// per handle until ELF_Close; an empty result is kept too.

#include "foundation/AddrRange.h"
#include "foundation/SrcLoc.h"
#include "program/reader/handles/SymHandle.h"
#include "program/reader/handles/SymLocation.h"

#include <QString>

// ---- Names ---------------------------------------------------------------------------

QString ELF_GetSymName(ELF_SYM_HANDLE handle);
// A function's display name (class prefix, parameter list); the plain name otherwise.
QString ELF_GetSymDisplayName(ELF_SYM_HANDLE handle);
// The name behind its scope name when `force` is set or two global symbols share it.
QString ELF_GetSymQualifiedName(ELF_SYM_HANDLE handle, bool force);
QString ELF_GetSymScopeName(ELF_SYM_HANDLE handle);
// The parameter types; takes no lock, the caller holds ELF_ModelMutex.
QString ELF_GetFuncParamText(ELF_SYM_HANDLE handle);
// The base classes' type texts joined with ", ".
QString ELF_GetBaseClassNames(ELF_SYM_HANDLE handle);
U32 ELF_GetBaseClassCount(ELF_SYM_HANDLE handle);
// "public", "protected", "private" for 1, 2, 3; empty otherwise. No lock.
QString ELF_GetAccessText(int access);

// ---- Kind and attributes ---------------------------------------------------------------

// The handle's kind: the DWARF tag of a debug-information entry, the ELF symbol
// type of a symbol-table entry; 0xFFFF for 0 or an invalid handle.
U16 ELF_GetSymTag(ELF_SYM_HANDLE handle);

U64 ELF_GetSymSize(ELF_SYM_HANDLE handle);
// 0 none, 1 public, 2 protected, 3 private.
int ELF_GetSymAccess(ELF_SYM_HANDLE handle);

// True for a non-zero handle with the handle tag and the symbol-table bit set.
bool ELF_IsElfSymHandle(ELF_SYM_HANDLE handle);

// A symbol-table function (type 2 or 13), or a subprogram or inlined subroutine entry.
bool ELF_IsFunction(ELF_SYM_HANDLE handle);

// A kind that carries a location (parameter, member, common block, pointer to
// member, with-statement, variable); the kind value alone decides.
bool ELF_IsDataSymbol(ELF_SYM_HANDLE handle);
// The innermost enclosing subprogram, else inlined instance; 0 when neither.
ELF_SYM_HANDLE ELF_GetEnclosingFunc(ELF_SYM_HANDLE handle);
// The innermost enclosing structure, else class, enumeration, union; 0 when none.
ELF_SYM_HANDLE ELF_GetEnclosingType(ELF_SYM_HANDLE handle);
bool ELF_IsLocalSymbol(ELF_SYM_HANDLE handle);

// ---- Addresses and locations ------------------------------------------------------------

// (start, size) of the handle's address range (ELF_GetFirstRangePiece); (0, 0) for 0.
CAddrRange ELF_GetSymAddrRange(ELF_SYM_HANDLE handle);
// The symbol's address; a local's is evaluated in the selected call frame unless
// `raw` is set. All ones when it has none.
U64 ELF_GetSymAddr(ELF_SYM_HANDLE handle, bool raw);
// The data location at a frame PC (all ones: the selected frame's); static
// locations are kept, those of locals and functions recomputed.
ELF_SYM_LOC ELF_GetSymLocation(ELF_SYM_HANDLE handle, U64 framePC);
// The call-frame register-table rows at an address; 0 when no program is open.
I32 ELF_GetFrameRegTable(U64 address, U32 capacity, ELF_SYM_LOC *rows);
// A macro's definition; empty when unknown.
QString ELF_GetMacroText(const QString &name);

// ---- Source locations (all zero for 0) ----------------------------------------------------

CSrcLoc ELF_GetSymDeclSrcLoc(ELF_SYM_HANDLE handle);
CSrcLoc ELF_GetSymSrcLoc(ELF_SYM_HANDLE handle);
// What the source window jumps to for a symbol. No lock of its own.
CSrcLoc ELF_LocateSymSource(ELF_SYM_HANDLE handle);
// The file-name part of the symbol's source file, else of its unit's name.
QString ELF_GetSymFileName(ELF_SYM_HANDLE handle);

// Where an inlined instance was called from (DW_AT_call_file, _line, _column); without
// a call line, the location at its address inside the enclosing function. A step that
// asks for many passes `files` to build each file's number once (see SymNameBuilders.h).
struct ELF_CALL_FILE_NUMBERS;
CSrcLoc ELF_GetInlineCallSrcLoc(ELF_SYM_HANDLE handle, ELF_CALL_FILE_NUMBERS *files = nullptr);

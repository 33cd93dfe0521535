#pragma once

// The current scope (the function the debugger is stopped in, or whose frame is
// selected, with its locals) and the symbol lookups by name and by address that the
// expression evaluator, commands, scripts and windows use. Each query takes the
// program-model lock.

#include "foundation/SrcLoc.h"
#include "program/reader/handles/SymHandle.h"

#include <QList>
#include <QString>

// ---- Lists and filters -------------------------------------------------------------------

QList<ELF_SYM_HANDLE> ELF_GetFunctions();
QList<ELF_SYM_HANDLE> ELF_GetGlobalVariables();
// The inlined instances of a function.
QList<ELF_SYM_HANDLE> ELF_GetInlineExpansions(ELF_SYM_HANDLE function);
// The scope symbols; without `all` only those that have an address.
QList<ELF_SYM_HANDLE> ELF_GetScopeSymbols(bool all);
// The enclosing entries, innermost first (at most 64); empty for symbol-table entries.
QList<ELF_SYM_HANDLE> ELF_GetAncestors(ELF_SYM_HANDLE handle);
// The ancestors that are blocks, subprograms, classes, structures, namespaces and
// units, grouped in that order.
QList<ELF_SYM_HANDLE> ELF_GetEnclosingScopes(ELF_SYM_HANDLE handle);
// The symbols of the given kinds, grouped by kind in the order given (count 0: the
// list unchanged). Symbol-table functions match subprogram and inlined subroutine,
// objects match parameter, member, constant and variable.
QList<ELF_SYM_HANDLE> ELF_FilterSymsByTag(const QList<ELF_SYM_HANDLE> &list, U32 count, const U16 *tags);
// The symbols with an enclosing entry of the handle's name (0: the list unchanged).
QList<ELF_SYM_HANDLE> ELF_FilterSymsByAncestorName(const QList<ELF_SYM_HANDLE> &list, ELF_SYM_HANDLE handle);

// ---- Lookups --------------------------------------------------------------------------------

// Scope, global, type and symbol-table symbols of a name, in that order, each only
// when asked for; `order` puts inlined instances first and symbol-table entries last.
QList<ELF_SYM_HANDLE> ELF_FindSymbols(const QString &name, bool global, bool scope, bool types, bool elf,
                                      bool order);
// The scope, global and symbol-table symbols at an address, ordered.
QList<ELF_SYM_HANDLE> ELF_GetSymbolsAtAddr(U64 address, bool global, bool scope, bool elf);
// The symbol-table entry at an address (a function first); 0 when none.
ELF_SYM_HANDLE ELF_GetElfSymAtAddr(U64 address);
// The name of the core layer's data item at an address (with `startOnly`, only at
// the item's start); empty when none.
QString ELF_GetDataItemLabel(U64 address, bool startOnly);

// Makes the function at a PC the current scope (an inlined instance when the PC lies
// in one).
void ELF_SetScopeAddr(U64 pc);
// Makes a function or an inlined instance the current scope: a selected frame's own. The
// frames of inlined calls and of the function holding them share one PC, and each sees its
// own locals and parameters.
void ELF_SetScopeFunc(ELF_SYM_HANDLE function);

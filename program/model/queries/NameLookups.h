#pragma once

// Lookups of symbols by name, by declaration site and by address, over indexes of
// the program model that are built by the first lookup that needs them (opening a
// program stays fast, and an index no one asks for costs nothing). The callers
// hold ELF_ModelMutex; ELF_Close empties every index.

#include "foundation/SrcLoc.h"
#include "program/reader/handles/SymHandle.h"

#include <QHash>
#include <QList>
#include <QMultiHash>
#include <QString>

// Fills a name index over a list: every handle with a non-empty demangled name
// under that name; a compilation unit also under its file name. Walks the list
// backwards, so a lookup gives the handles of one name in list order.
void ELF_IndexByName(const QList<ELF_SYM_HANDLE> &list, QMultiHash<QString, ELF_SYM_HANDLE> &index);
// Fills the declaration-site index over the global-symbol list.
void ELF_IndexByDeclSite(const QList<ELF_SYM_HANDLE> &list);
// Fills an address index over a list: the first handle of the list at each address
// (ELF_GetSymAddr not all ones).
void ELF_IndexByAddr(const QList<ELF_SYM_HANDLE> &list, QHash<U64, ELF_SYM_HANDLE> &index);

// The symbols of a name, in list order; names are compared whole.
QList<ELF_SYM_HANDLE> ELF_FindGlobalSymsByName(const QString &name);
// "this" gives the current scope function's object pointer when it has one.
QList<ELF_SYM_HANDLE> ELF_FindScopeSymsByName(const QString &name);
QList<ELF_SYM_HANDLE> ELF_FindTypesByName(const QString &name);
QList<ELF_SYM_HANDLE> ELF_FindElfSymsByName(const QString &name);

// The global symbols declared at (loc.FileNo, loc.Line).
QList<ELF_SYM_HANDLE> ELF_FindSymsByDeclSite(const CSrcLoc &loc);
QList<ELF_SYM_HANDLE> ELF_FindSymsByDeclSiteList(const CSrcLoc &loc);
// What is declared at a line, else the function whose code the line belongs to
// (searching back to the previous line with code), followed by its enclosing scopes.
QList<ELF_SYM_HANDLE> ELF_FindDeclaredFuncs(const CSrcLoc &loc);

// The scope symbol at an address; 0 when none.
ELF_SYM_HANDLE ELF_GetScopeSymAtAddr(U64 address);
QList<ELF_SYM_HANDLE> ELF_FindGlobalSymsAtAddr(U64 address);
QList<ELF_SYM_HANDLE> ELF_FindElfSymsAtAddr(U64 address);

// The object pointer ("this") of a function (0: the current scope function); 0 when none.
ELF_SYM_HANDLE ELF_GetThisSym(ELF_SYM_HANDLE function);

// The first enclosing entry of one of the given kinds (an earlier kind wins over a
// nearer entry of a later kind), remembered in `cache`; 0 when none.
ELF_SYM_HANDLE ELF_GetFirstAncestorOfTags(ELF_SYM_HANDLE handle, U32 count, const U16 *tags,
                                          QHash<ELF_SYM_HANDLE, ELF_SYM_HANDLE> &cache);

// Fills the macro table (name -> definition) from the program's macro records once.
void ELF_BuildMacroTable();

#pragma once

// The symbol lists of the program model: the kept ELF symbol-table entries with
// their address index, and the debug-information lists copied from the wrapper's
// entity lists. The build steps ELF_InitElfSymbolList and ELF_InitDwarfSymbolLists
// are declared with the other steps in ProgramModel.h.

#include "program/model/SymbolListTables.h"
#include "program/reader/handles/SymHandle.h"

#include <QList>

#include <vector>

struct ELF_FILE;

typedef U32 (*ELF_LIST_COUNT_FUNC)(const ELF_FILE *file);
typedef ELF_SYM_HANDLE (*ELF_LIST_ITEM_FUNC)(const ELF_FILE *file, U32 index);

// Replaces `list` by the items of one of the wrapper's lists of the program file,
// null handles included (they are counted and warned about, and skipped by the
// readers of the list). Returns the number of items, or -1 without accessors.
I32 ELF_FillSymbolList(QList<ELF_SYM_HANDLE> &list, ELF_LIST_COUNT_FUNC count, ELF_LIST_ITEM_FUNC item);

// Replaces `list` by the local entries (parameters and variables) recorded for a
// debug-information entry, with the same null-entry warning. Returns the number of
// entries (0 for a handle without an entry).
I32 ELF_FillLocalList(QList<ELF_SYM_HANDLE> &list, ELF_SYM_HANDLE handle);

// Sorts an address index of ELF symbols by address; the symbols of one address go from
// the last in the symbol table to the first, then the first function among them ahead
// of the rest. The program's index (ELF_InitElfSymbolList) and one made again later
// (ELF_FindElfSymsAtAddr) come in this one order.
void ELF_SortAddrIndex(std::vector<ELF_ADDR_SYMBOL> &index);

// True for the ELF symbol types of functions: 2, and 13 (Thumb functions of some
// toolchains).
bool ELF_IsElfFuncType(U32 type);

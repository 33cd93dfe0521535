#pragma once

// The symbol lists of the open program: the ELF symbols with their address index and
// the debug-information lists in the reader's order. Built by the symbol-list steps
// (ModelSymbolLists.cpp); ELF_Open appends the global-symbol list last. Guarded by
// ELF_ModelMutex.

#include "foundation/Types.h"
#include "program/reader/handles/SymHandle.h"

#include <QList>

#include <vector>

// An ELF symbol under its address.
struct ELF_ADDR_SYMBOL
{
    U64 Address;
    ELF_SYM_HANDLE Handle;
};

struct MODEL_SYMBOL_LISTS
{
    // ELF symbols.
    QList<ELF_SYM_HANDLE> ElfSymbols;
    QList<ELF_SYM_HANDLE> ElfFunctions; // consumed by ELF_InitFunctionList
    // The kept ELF symbols by address, ascending. Of the symbols at one address a
    // function comes first (lookups take the first, and a function names the place
    // better than data or mapping symbols), then the others from the last in the
    // symbol table to the first.
    std::vector<ELF_ADDR_SYMBOL> ElfAddrIndex;
    std::vector<U64> ElfSymAddrs; // ascending, each once
    U64 LowestFuncAddr = ~0ull;
    U64 HighestFuncAddr = 0;

    // Debug-information lists, in the reader's order.
    QList<ELF_SYM_HANDLE> InlinedSubroutines; // consumed by ELF_InitInlineExpansions
    QList<ELF_SYM_HANDLE> Subprograms;        // consumed by ELF_InitFunctionList
    QList<ELF_SYM_HANDLE> GlobalVariables;
    QList<ELF_SYM_HANDLE> Namespaces;
    QList<ELF_SYM_HANDLE> CompilationUnits;
    QList<ELF_SYM_HANDLE> Types;

    // Global symbols: global variables, functions, namespaces, compilation units
    // (appended by ELF_Open after the last step).
    QList<ELF_SYM_HANDLE> GlobalSymbols;
};

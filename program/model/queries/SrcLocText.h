#pragma once

// The program layer's side of CSrcLoc: reading descriptors against the program
// model, the file path and the display text (members declared in
// foundation/SrcLoc.h), and the symbol resolver of the symbol form.
//
// The symbol form belongs to the expression evaluator, which sits above the
// program model: it registers its resolver here. Until then the default looks the
// text up by name.

#include "program/reader/handles/SymHandle.h"

#include <QString>

// The symbol a descriptor names; 0 when it names none. Called without the
// program-model lock held.
typedef ELF_SYM_HANDLE (*SRCLOC_SYMBOL_RESOLVER)(const QString &text);

// Installs the resolver of the symbol form; null restores the default.
void SrcLoc_SetSymbolResolver(SRCLOC_SYMBOL_RESOLVER resolver);
SRCLOC_SYMBOL_RESOLVER SrcLoc_GetSymbolResolver();

// The default: the first global, scope or symbol-table symbol of the (trimmed)
// name, inlined instances first; 0 when none.
ELF_SYM_HANDLE SrcLoc_FindSymbolByName(const QString &text);

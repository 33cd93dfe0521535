#pragma once

// The functions of the open program: one handle per function start and the inlined
// instances of each function. Built by the function steps (ModelFunctions.cpp);
// guarded by ELF_ModelMutex.

#include "foundation/Types.h"
#include "program/reader/handles/SymHandle.h"

#include <QHash>
#include <QList>
#include <QMultiHash>

struct MODEL_FUNCTIONS
{
    QMultiHash<ELF_SYM_HANDLE, ELF_SYM_HANDLE> InlineExpansions; // abstract origin -> instances
    QList<ELF_SYM_HANDLE> Functions;                             // one per function start
    // Symbols whose address ranges are not one piece (several, or none valid), with
    // the (start, end) pairs read for them: every other symbol's ranges are its
    // cached range alone.
    QHash<ELF_SYM_HANDLE, QList<U64>> MultiRangeSymbols;
};

#pragma once

// The functions of the open program: one handle per function start and the inlined
// instances of each function. Built by the function steps (ModelFunctions.cpp);
// guarded by ELF_ModelMutex.

#include "foundation/Types.h"
#include "program/model/InlineExpansionTable.h"
#include "program/model/MultiRangeTable.h"
#include "program/reader/handles/SymHandle.h"

#include <QList>

struct MODEL_FUNCTIONS
{
    CInlineExpansionTable InlineExpansions; // abstract origin -> instances
    QList<ELF_SYM_HANDLE> Functions;        // one per function start
    // Symbols whose address ranges are not one piece (several, or none valid), with
    // the (start, end) pairs read for them.
    CMultiRangeTable MultiRangeSymbols;
};

#pragma once

// Caches of the source-file queries and the code-line analysis (SourceFileQueries.cpp,
// CodeLineAnalysis.cpp). Every cache is keyed by the full value it answers for (file
// number, range list, line and range), never by a hash of it. Guarded by
// ELF_ModelMutex.

#include "foundation/AddrRange.h"
#include "foundation/Types.h"
#include "program/model/CodeLineAnalysis.h"

#include <QHash>

struct MODEL_SOURCE_FILE_CACHES
{
    QHash<U32, bool> SrcFileExists;
    QHash<U32, U32> SrcFileAliases;        // missing file -> number of the path where it was found
    QHash<U32, U32> SrcFileAliasesReverse; // the other way round
    QHash<U32, U64> SrcFileCodeSizes;
    QHash<U32, QAddrRanges> SrcFileFuncRanges;
    QHash<U32, QAddrRanges> SrcFileNonFuncRanges;
    // Emptied by ELF_DropPluginCaches: they depend on the core's alignment and data areas.
    QHash<U32, U32> SrcFileCodeLineCounts;
    QHash<ELF_CODE_RANGES_KEY, U32> CodeLineCounts;
    QHash<ELF_CODE_RANGES_KEY, ELF_SRC_LINE_RECORDS> CodeLines;
    QHash<ELF_LINE_BLOCKS_KEY, QAddrRanges> LineBlocks;
};

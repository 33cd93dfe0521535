#pragma once

// Per-handle caches of the symbol attribute queries (SymAttributes.cpp) and the name
// builders (SymNameBuilders.cpp). An empty result is kept too, until ELF_Close.
// Guarded by ELF_ModelMutex.

#include "foundation/AddrRange.h"
#include "foundation/SrcLoc.h"
#include "foundation/Types.h"
#include "program/containers/HandleMap.h"
#include "program/reader/handles/SymHandle.h"
#include "program/reader/handles/SymLocation.h"

#include <QHash>
#include <QString>

struct MODEL_SYMBOL_CACHES
{
    QHash<ELF_SYM_HANDLE, U16> SymTags;
    // The function steps ask for the range of every function and instance several
    // times each: a flat table.
    CHandleMap<CAddrRange> SymAddrRanges;
    CHandleMap<CSrcLoc> InlineCallSrcLocs; // asked for every instance while the program opens
    QHash<ELF_SYM_HANDLE, QString> SymNames;
    QHash<ELF_SYM_HANDLE, U64> SymSizes;
    QHash<ELF_SYM_HANDLE, int> SymAccess;
    QHash<ELF_SYM_HANDLE, ELF_SYM_HANDLE> EnclosingFuncs;
    QHash<ELF_SYM_HANDLE, ELF_SYM_HANDLE> EnclosingTypes;
    QHash<ELF_SYM_HANDLE, ELF_SYM_LOC> SymLocations;
    QHash<ELF_SYM_HANDLE, CSrcLoc> SymDeclSrcLocs;
    QHash<ELF_SYM_HANDLE, CSrcLoc> SymSrcLocs;
    // Name builders.
    QHash<ELF_SYM_HANDLE, QString> ScopeNames;
    QHash<ELF_SYM_HANDLE, QString> ParamListTexts;
};

// How many places ahead a loop over a list of handles asks a cache for a handle's slot
// (CHandleMap::Prefetch): the cache scatters neighbouring handles over a table of
// megabytes, and a miss asked for early is served while the loop works on the handles
// before it.
constexpr qsizetype SYMBOL_CACHE_LOOKAHEAD = 8;

// Asks `cache` for the slot of the handle SYMBOL_CACHE_LOOKAHEAD places after `index`
// in `handles` (any indexable list of handles). The caller holds ELF_ModelMutex.
template <typename VALUE, typename LIST>
void SymbolCache_PrefetchAhead(const CHandleMap<VALUE> &cache, const LIST &handles, qsizetype index)
{
    if (index + SYMBOL_CACHE_LOOKAHEAD < qsizetype(handles.size()))
        cache.Prefetch(handles[index + SYMBOL_CACHE_LOOKAHEAD]);
}

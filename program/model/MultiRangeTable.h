#pragma once

// The address ranges of the symbols whose code is not one piece (several ranges, or
// none valid), kept as their range reader gave them: the function tree wants every
// piece, and reading them again costs as much as the first time. Every other
// symbol's ranges are its cached range alone. The pairs of all symbols share one
// list, found through a flat map: a few thousand symbols, each asked once per tree
// build, cost no allocation of their own. The model's lock guards it.

#include "foundation/Types.h"
#include "program/containers/HandleMap.h"
#include "program/reader/handles/SymHandle.h"

#include <vector>

class CMultiRangeTable
{
public:
    // Keeps the `count` (start, end) pairs of `handle`, in place of any it had.
    // Throws std::bad_alloc as the standard containers do.
    void Insert(ELF_SYM_HANDLE handle, const U64 *pairs, I32 count);
    // Whether `handle` is held; if so its pairs (valid until the next Insert) and
    // their count, which may be 0.
    bool Find(ELF_SYM_HANDLE handle, const U64 **pairs, I32 *count) const;
    // The pairs of every symbol held, summed.
    size_t PairCount() const { return m_heldPairs; }
    size_t Size() const { return size_t(m_placeOf.Size()); }
    void Clear();

private:
    struct PAIRS_PLACE
    {
        U32 Block;  // in m_blocks
        U32 Offset; // of the first word in its block
        U32 Count;  // pairs
    };
    // Room for `words` words at the end of the last block; a new block when they do
    // not fit there.
    PAIRS_PLACE Reserve(size_t words);

    CHandleMap<PAIRS_PLACE> m_placeOf;
    // Each symbol's pairs as start, end, start, end... in blocks filled up to the
    // room they were given: growing one list would copy every word already held,
    // again and again, into fresh memory twice its size.
    std::vector<std::vector<U64>> m_blocks;
    size_t m_heldPairs = 0; // pairs of the symbols held, without those replaced
};

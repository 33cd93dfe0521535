#pragma once

// Status marks of target bytes that have no page in the memory image: the ranges a read marked
// pending or failed, kept as a few address ranges instead of 128 KiB pages, so that marking a
// range, however large, costs next to nothing. Bytes without a mark are invalid.
//
// Owns its ranges; no lock: it belongs to one memory-image space and shares the image's thread.

#include "foundation/Types.h"

#include <map>

class CMemMarks
{
public:
    enum : size_t
    {
        MAX_RANGES = 65536, // beyond this a new mark is forgotten (its bytes read as invalid)
    };

    // Sets the status of [first, last]; DATA_INVALID removes the marks there.
    void Set(U64 first, U64 last, U8 status);
    // The merged status of `count` bytes from `first` (unmarked bytes invalid), writing each
    // byte's status to `statuses` when given.
    int Fill(U64 first, U32 count, U8 *statuses) const;
    // The first byte of the `count` from `first` with the status: true and its address.
    bool Find(U64 first, U32 count, U8 status, U64 *at) const;
    void Clear() { m_Ranges.clear(); }
    size_t RangeCount() const { return m_Ranges.size(); }

private:
    struct RANGE
    {
        U64 Last;
        U8 Status;
    };
    void Remove(U64 first, U64 last);
    // Calls visit(from, to, status) for the part of each range inside [first, last], in address
    // order, until it returns false.
    template <typename F> void ForEachOverlap(U64 first, U64 last, F &&visit) const;
    std::map<U64, RANGE> m_Ranges; // by first byte; never overlapping
};

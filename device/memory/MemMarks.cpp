/*
 * Keeps disjoint address ranges, one status byte each, in a map ordered by first address. Set
 * first cuts out whatever the new range covers, then joins it to touching neighbours of equal
 * status, which keeps the map small. Fill and Find share one walk over the overlapping ranges and
 * treat the gaps as DATA_INVALID, a status that is not stored itself. Bounds are inclusive, so a
 * range can end at the last 64-bit address.
 */
#include "device/memory/MemMarks.h"

#include "device/common/DataStatus.h"

#include <algorithm>
#include <cstring>

void CMemMarks::Remove(U64 first, U64 last)
{
    // Only the last range starting at or before first can reach into the cut from the left. With
    // 0x10..0x4F marked, removing 0x20..0x2F leaves 0x10..0x1F and adds 0x30..0x4F.
    auto it = m_Ranges.upper_bound(first);
    if (it != m_Ranges.begin()) {
        auto before = std::prev(it);
        if (before->second.Last >= first) {
            const RANGE whole = before->second;
            before->second.Last = first - 1;
            if (before->first == first)
                m_Ranges.erase(before);
            if (whole.Last > last)
                m_Ranges[last + 1] = RANGE{whole.Last, whole.Status};
        }
    }
    // Ranges that start inside the cut go whole, except one reaching past last, whose tail is kept
    // under the key last + 1.
    it = m_Ranges.lower_bound(first);
    while (it != m_Ranges.end() && it->first <= last) {
        if (it->second.Last > last) {
            const RANGE tail = it->second;
            m_Ranges.erase(it);
            m_Ranges[last + 1] = tail;
            return;
        }
        it = m_Ranges.erase(it);
    }
}

void CMemMarks::Set(U64 first, U64 last, U8 status)
{
    if (last < first)
        return;
    Remove(first, last);
    if (status == DATA_INVALID)
        return;
    // Neighbours with the same status grow instead of adding a range.
    auto next = m_Ranges.find(last + 1);
    // At the last 64-bit address last + 1 wraps to 0, so a range starting at 0 must not count as a
    // neighbour.
    if (last != ~U64(0) && next != m_Ranges.end() && next->second.Status == status) {
        last = next->second.Last;
        m_Ranges.erase(next);
    }
    auto it = m_Ranges.lower_bound(first);
    if (first != 0 && it != m_Ranges.begin()) {
        auto before = std::prev(it);
        if (before->second.Last == first - 1 && before->second.Status == status) {
            before->second.Last = last;
            return;
        }
    }
    if (m_Ranges.size() >= MAX_RANGES)
        return;
    m_Ranges[first] = RANGE{last, status};
}

template <typename F> void CMemMarks::ForEachOverlap(U64 first, U64 last, F &&visit) const
{
    auto it = m_Ranges.upper_bound(first);
    if (it != m_Ranges.begin())
        --it;
    for (; it != m_Ranges.end() && it->first <= last; ++it) {
        if (it->second.Last < first)
            continue;
        if (!visit(std::max(it->first, first), std::min(it->second.Last, last), it->second.Status))
            return;
    }
}

int CMemMarks::Fill(U64 first, U32 count, U8 *statuses) const
{
    if (count == 0)
        return DATA_INVALID;
    const U64 last = first + (count - 1);
    if (statuses)
        std::memset(statuses, DATA_INVALID, count);
    int merged = -1;
    U64 covered = 0;
    ForEachOverlap(first, last, [&](U64 from, U64 to, U8 status) {
        if (statuses)
            std::memset(statuses + (from - first), status, size_t(to - from + 1));
        covered += to - from + 1;
        merged = merged < 0 ? status : DataStatus_Merge(merged, status);
        return true;
    });
    // The visited parts do not overlap, so a byte count is enough to detect a gap.
    if (covered < count)
        merged = merged < 0 ? DATA_INVALID : DataStatus_Merge(merged, DATA_INVALID);
    return merged;
}

bool CMemMarks::Find(U64 first, U32 count, U8 status, U64 *at) const
{
    if (count == 0)
        return false;
    const U64 last = first + (count - 1);
    U64 next = first; // the first byte not yet looked at
    bool found = false;
    bool pastEnd = false;
    ForEachOverlap(first, last, [&](U64 from, U64 to, U8 marked) {
        // An unmarked gap before the range is invalid (marks never hold that status).
        if (status == DATA_INVALID && from > next) {
            *at = next;
            found = true;
            return false;
        }
        if (marked == status) {
            *at = from;
            found = true;
            return false;
        }
        // When to is the last 64-bit address, next wraps to 0, so pastEnd has to tell that the end
        // was reached.
        pastEnd = to >= last;
        next = to + 1;
        return !pastEnd;
    });
    if (found)
        return true;
    if (status == DATA_INVALID && !pastEnd && next <= last) {
        *at = next;
        return true;
    }
    return false;
}

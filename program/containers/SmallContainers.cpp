/*
 * Implements the arrays and the sparse trees on the C heap, each record holding its buffer until
 * it is freed. The two growable arrays share a pattern: Resize does the reallocating, and the
 * other methods check capacity before they write. The time-reference functions build on the value
 * array and depend on its ascending order, which the toggle keeps by searching before it inserts.
 * Sparse arrays live in a static table: a slot is acquired with its shape, filled and read through
 * Transfer, which makes nodes on the first write, then cleared or released.
 */
#include "program/containers/SmallContainers.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

// ---- CU64Array

int CU64Array::Resize(U64 capacity)
{
    // Keeps the byte count below from wrapping round to a small allocation.
    if (capacity > (~U64(0)) / sizeof(U64))
        return -1;
    if (capacity == 0) {
        free(Items);
        Items = nullptr;
        Capacity = 0;
        Count = 0;
        return 0;
    }
    // The result goes to a local first, because a failed realloc leaves the old block valid and
    // Items must still point to it.
    U64 *items = static_cast<U64 *>(realloc(Items, size_t(capacity * sizeof(U64))));
    if (!items)
        return -1;
    Items = items;
    Capacity = capacity;
    Count = std::min(Count, Capacity);
    return 0;
}

void CU64Array::Push(U64 value)
{
    if (Count == Capacity && Capacity > 0)
        Resize(Capacity * 2);
    // Tested again because the growth may have failed or the capacity may be 0.
    if (Count < Capacity)
        Items[Count++] = value;
}

int CU64Array::Insert(U64 index, U64 value)
{
    // An empty array goes through Push, so with capacity 0 the insertion fails with -1 instead of
    // allocating.
    if (Count == 0 && index == 0) {
        Push(value);
        return Count == 1 ? 0 : -1;
    }
    if (index > Count)
        return -1;
    // Grows by a single value, not by doubling, so each insertion into a full array reallocates.
    if (Count == Capacity && Resize(Count + 1) != 0)
        return -1;
    memmove(Items + index + 1, Items + index, size_t((Count - index) * sizeof(U64)));
    Items[index] = value;
    Count++;
    return 0;
}

U64 CU64Array::RemoveAt(U64 index)
{
    if (index >= Count)
        return 0;
    const U64 value = Items[index];
    memmove(Items + index, Items + index + 1, size_t((Count - index - 1) * sizeof(U64)));
    Count--;
    // With capacity 16, the removal that leaves 4 values shrinks it to 8, so there is room before
    // the next growth. The test for Count > 0 keeps the new capacity at 2 or more; at 0 the buffer
    // would be gone and Push could not grow it again.
    if (Count > 0 && Count == Capacity / 4)
        Resize(Capacity / 2);
    return value;
}

void CU64Array::Free()
{
    free(Items);
    Items = nullptr;
    Capacity = 0;
    Count = 0;
}

// ---- Time references

namespace {

int CompareSignedTime(const void *key, const void *element)
{
    I64 a, b;
    memcpy(&a, key, sizeof a);
    memcpy(&b, element, sizeof b);
    // Compares instead of subtracting, since the difference of two distant times could overflow.
    return a < b ? -1 : a > b ? 1 : 0;
}

int CompareUnsignedTime(const void *key, const void *element)
{
    U64 a, b;
    memcpy(&a, key, sizeof a);
    memcpy(&b, element, sizeof b);
    return a < b ? -1 : a > b ? 1 : 0;
}

// Orders the two values by the list's signedness, then subtracts as unsigned, where wrapping is
// well defined: signed -2 and 3 give 5.
U64 TimeDistance(const CU64Array &list, U64 a, U64 b)
{
    if (list.Signed)
        return I64(a) < I64(b) ? b - a : a - b;
    return a < b ? b - a : a - b;
}

} // namespace

I64 TimeRef_FindIndex(const CU64Array &list, U64 time, TIMEREF_COMPARATOR comparator)
{
    if (!comparator)
        comparator = list.Signed ? CompareSignedTime : CompareUnsignedTime;
    if (list.Count == 0)
        return -1;
    // The last reference found below t is kept here, not in a static, so that no
    // other search can change it under us.
    I64 lastLower = -1;
    // Binary search that remembers the last reference below the time. In {10, 20, 30} a search for
    // 25 passes 20, stores index 1, turns back at 30 and returns 1.
    I64 low = 0;
    I64 high = I64(list.Count) - 1;
    while (low <= high) {
        const I64 mid = low + (high - low) / 2;
        const int result = comparator(&time, &list.Items[mid]);
        if (result == 0)
            return mid;
        if (result < 0) {
            high = mid - 1;
        } else {
            lastLower = mid;
            low = mid + 1;
        }
    }
    if (lastLower < 0 || U64(lastLower) >= list.Count || comparator(&time, &list.Items[lastLower]) < 0)
        return -1;
    return lastLower;
}

I64 TimeRef_Find(const CU64Array &list, U64 time)
{
    const I64 index = TimeRef_FindIndex(list, time, nullptr);
    if (index < 0 || list.Items[index] != time)
        return -1;
    return index;
}

int TimeRef_Toggle(CU64Array &list, U64 time, U64 tolerance)
{
    // Takes the first match in list order, not the nearest: with {100, 110}, time 108 and
    // tolerance 10, it is 100 that goes.
    for (U64 i = 0; i < list.Count; i++) {
        if (TimeDistance(list, list.Items[i], time) <= tolerance) {
            list.RemoveAt(i);
            return 0;
        }
    }
    const I64 lower = TimeRef_FindIndex(list, time, nullptr);
    // The index is -1 when the time precedes every reference, so adding 1 gives position 0;
    // otherwise the new time lands just behind its lower neighbour.
    list.Insert(U64(lower + 1), time);
    return 0;
}

U64 TimeRef_GetRelTime(const CU64Array &list, U64 time)
{
    const I64 index = TimeRef_FindIndex(list, time, nullptr);
    return index < 0 ? time : time - list.Items[index];
}

// ---- CPtrArray

int CPtrArray::Init(U64 capacity, CHUNKED_COMPARATOR comparator)
{
    // Old fields are overwritten without being freed, so the record must be new or already freed.
    Items = nullptr;
    Capacity = 0;
    Count = 0;
    Comparator = comparator;
    LastLowerSlot = ChunkedArray_SharedLastLowerSlot();
    return Resize(capacity);
}

int CPtrArray::Resize(U64 capacity)
{
    if (capacity > (~U64(0)) / sizeof(void *))
        return -1;
    if (capacity == 0) {
        free(Items);
        Items = nullptr;
        Capacity = 0;
        Count = 0;
        return 0;
    }
    void **items = static_cast<void **>(realloc(Items, size_t(capacity * sizeof(void *))));
    if (!items)
        return -1;
    Items = items;
    Capacity = capacity;
    Count = std::min<I64>(Count, I64(Capacity));
    return 0;
}

void CPtrArray::Push(void *pointer)
{
    if (U64(Count) == Capacity && Capacity > 0)
        Resize(Capacity * 2);
    if (U64(Count) < Capacity)
        Items[Count++] = pointer;
}

I64 CPtrArray::Search(const void *key) const
{
    // Without an order to search by, the pointers themselves are compared, one by one.
    if (!Comparator || !LastLowerSlot) {
        for (I64 i = 0; i < Count; i++) {
            if (Items[i] == key)
                return i;
        }
        return -1;
    }
    // The elements must already be sorted by the comparator, since Push appends without looking at
    // order. A result of 0 or more may be just the lower neighbour, so a caller that needs an
    // exact match must compare again.
    I64 lastLower = -1;
    I64 low = 0;
    I64 high = Count - 1;
    while (low <= high) {
        const I64 mid = low + (high - low) / 2;
        const int result = Comparator(key, Items[mid]);
        if (result == 0)
            return mid;
        if (result < 0) {
            high = mid - 1;
        } else {
            lastLower = mid;
            low = mid + 1;
        }
    }
    return lastLower;
}

// The element is handed back, not freed, and the capacity stays as it is.
void *CPtrArray::RemoveAt(I64 index)
{
    if (index < 0 || index >= Count)
        return nullptr;
    void *element = Items[index];
    memmove(Items + index, Items + index + 1, size_t(Count - index - 1) * sizeof(void *));
    Count--;
    return element;
}

int CPtrArray::PrependN(U64 count, void *const *pointers)
{
    if (count == 0)
        return 0;
    if (!pointers)
        return -1;
    const U64 needed = U64(Count) + count;
    // Takes the larger of twice the count and the need: 3 pointers plus 2 more at capacity 4 give
    // max(6, 5) = 6. Unlike Push, this also grows from capacity 0.
    if (needed >= Capacity && Resize(std::max(2 * U64(Count), needed)) != 0)
        return -1;
    // The old pointers must move back before the new ones are copied over their places. `pointers`
    // must not point into this array, whose buffer may just have moved.
    memmove(Items + count, Items, size_t(Count) * sizeof(void *));
    memcpy(Items, pointers, size_t(count) * sizeof(void *));
    Count = I64(needed);
    return 0;
}

void CPtrArray::Free()
{
    free(Items);
    Items = nullptr;
    Capacity = 0;
    Count = 0;
}

// ---- CSparseArray

// A node covers [First, First + Span). A node whose span exceeds the fan-out is
// inner (Table holds FanOut child pointers); otherwise it is a leaf (Table holds
// FanOut elements).
struct SPARSE_NODE
{
    U64 First;
    // The last child may cover less than its siblings: a span of 10 with fan-out 4 splits into 3,
    // 3, 3 and 1.
    U64 Span;
    void *Table;
};

namespace {

CSparseArray g_sparseSlots[CSparseArray::SLOT_COUNT];
U32 g_sparseSlotsInUse = 0;

// Leaves larger than this are refused: one leaf is allocated whole.
constexpr U64 MAX_NODE_BYTES = U64(1) << 30;

// Rounded up, so that every index of the node maps to a child below the fan-out.
U64 ChildSpan(const CSparseArray &slot, U64 span)
{
    // Rounding down would give 10 / 4 = 2 and send index 9 to child 4, past a table of 4.
    // Subtracting 1 first avoids the overflow that adding the fan-out to a huge span could cause.
    return (span - 1) / slot.FanOut + 1;
}

bool IsLeaf(const CSparseArray &slot, const SPARSE_NODE *node)
{
    return node->Span <= slot.FanOut;
}

SPARSE_NODE *NewNode(const CSparseArray &slot, U64 first, U64 span)
{
    SPARSE_NODE *node = static_cast<SPARSE_NODE *>(malloc(sizeof(SPARSE_NODE)));
    if (!node)
        return nullptr;
    node->First = first;
    node->Span = span;
    // A leaf gets room for the full fan-out even when its span is shorter. The zero fill matters:
    // it makes child links null, and elements not yet written read as zeros.
    const U64 bytes = IsLeaf(slot, node) ? slot.FanOut * slot.ElementSize : slot.FanOut * sizeof(void *);
    node->Table = calloc(1, size_t(bytes));
    if (!node->Table) {
        free(node);
        return nullptr;
    }
    return node;
}

void FreeNode(const CSparseArray &slot, SPARSE_NODE *node)
{
    if (!node)
        return;
    if (IsLeaf(slot, node)) {
        if (slot.OwnsElements) {
            U8 *elements = static_cast<U8 *>(node->Table);
            for (U64 i = 0; i < slot.FanOut; i++) {
                void *element;
                // The pointer sits in the first bytes of an element, which may be larger than a
                // pointer and unaligned for one, hence the copy. Unwritten elements are null,
                // which free accepts.
                memcpy(&element, elements + i * slot.ElementSize, sizeof element);
                free(element);
            }
        }
    } else {
        SPARSE_NODE **children = static_cast<SPARSE_NODE **>(node->Table);
        for (U64 i = 0; i < slot.FanOut; i++)
            FreeNode(slot, children[i]);
    }
    free(node->Table);
    free(node);
}

} // namespace

CSparseArray *CSparseArray::GetSlot(U32 index)
{
    return index < SLOT_COUNT ? &g_sparseSlots[index] : nullptr;
}

U32 CSparseArray::GetSlotsInUse()
{
    return g_sparseSlotsInUse;
}

int CSparseArray::Acquire(U64 indexRange, U64 fanOut, U64 elementSize, bool ownsElements)
{
    // A fan-out of 1 would make each child as wide as its parent, and the descent would never
    // reach a leaf.
    if (indexRange == 0 || fanOut < 2 || elementSize == 0 || (ownsElements && elementSize < sizeof(void *)))
        return -1;
    // Bounds both kinds of table, so the products in NewNode cannot overflow.
    if (fanOut > MAX_NODE_BYTES / elementSize || fanOut > MAX_NODE_BYTES / sizeof(void *))
        return -1;
    for (U32 i = 0; i < SLOT_COUNT; i++) {
        CSparseArray &slot = g_sparseSlots[i];
        if (slot.IndexRange != 0)
            continue;
        // Only the shape is set here; the tree starts with the first write.
        slot = CSparseArray();
        slot.IndexRange = indexRange;
        slot.FanOut = fanOut;
        slot.ElementSize = elementSize;
        slot.OwnsElements = ownsElements ? 1 : 0;
        g_sparseSlotsInUse++;
        return int(i);
    }
    return -1;
}

U64 CSparseArray::Transfer(CSparseArray *slot, U32 mode, U64 first, U64 count, void *buffer)
{
    if (!slot || !buffer || count == 0 || slot->IndexRange == 0 || slot->FanOut < 2)
        return 0;
    // Phrased as a subtraction because first + count could wrap. A request that runs past the
    // range is refused whole, not clipped.
    if (first > slot->IndexRange || count > slot->IndexRange - first)
        return 0;
    slot->Mode = mode;
    const bool writing = mode == MODE_WRITE;
    U8 *bytes = static_cast<U8 *>(buffer);

    if (!slot->Root) {
        if (!writing)
            return 0;
        slot->Root = NewNode(*slot, 0, slot->IndexRange);
        if (!slot->Root)
            return 0;
    }

    U64 moved = 0;
    U64 done = 0;
    // Each pass descends from the root and handles one leaf or one gap. With range 100 and fan-out
    // 10, writing 5 elements at 37 puts 3 into the leaf that starts at 30 and 2 into the one at
    // 40. `done` counts progress and `moved` only what was copied.
    while (done < count) {
        const U64 index = first + done;
        SPARSE_NODE *node = slot->Root;
        U64 piece = 0;
        while (node && !IsLeaf(*slot, node)) {
            const U64 childSpan = ChildSpan(*slot, node->Span);
            const U64 childIndex = (index - node->First) / childSpan;
            const U64 childFirst = node->First + childIndex * childSpan;
            const U64 span = std::min(childSpan, node->Span - childIndex * childSpan);
            SPARSE_NODE **children = static_cast<SPARSE_NODE **>(node->Table);
            if (!children[childIndex] && writing)
                children[childIndex] = NewNode(*slot, childFirst, span);
            // A missing child ends the descent, and the piece covers the rest of its span, so a
            // large gap is skipped in one step. The piece is at least 1, so the loop advances.
            if (!children[childIndex])
                piece = std::min(count - done, childFirst + span - index);
            node = children[childIndex];
        }
        if (!node) {
            // Nothing was written here (or a node could not be made): skip the piece.
            done += piece;
            continue;
        }
        const U64 offset = index - node->First;
        // Gaps are known only by leaf: once a leaf exists, its unwritten elements are copied as
        // zeros and counted as moved.
        piece = std::min(count - done, node->Span - offset);
        U8 *elements = static_cast<U8 *>(node->Table) + offset * slot->ElementSize;
        U8 *data = bytes + done * slot->ElementSize;
        if (writing)
            memcpy(elements, data, size_t(piece * slot->ElementSize));
        else
            memcpy(data, elements, size_t(piece * slot->ElementSize));
        moved += piece;
        done += piece;
    }
    return moved;
}

void CSparseArray::Clear(U32 slotIndex)
{
    CSparseArray *slot = GetSlot(slotIndex);
    if (!slot || slot->IndexRange == 0)
        return;
    // The shape fields stay, so the next write can build a new root.
    FreeNode(*slot, slot->Root);
    slot->Root = nullptr;
    slot->WriteCount = 0;
}

void CSparseArray::Release(U32 slotIndex)
{
    CSparseArray *slot = GetSlot(slotIndex);
    // Ignoring a free slot also keeps a second release from lowering the in-use count again.
    if (!slot || slot->IndexRange == 0)
        return;
    // The tree must go first, because resetting the slot drops its only link to the root.
    Clear(slotIndex);
    *slot = CSparseArray();
    g_sparseSlotsInUse--;
}

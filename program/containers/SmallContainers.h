#pragma once

#include "foundation/Types.h"
#include "program/containers/ChunkedArray.h"

// Small containers of the trace and profiling stores: a growable array of 64-bit
// values (also the list of time references), a growable array of pointers with an
// optional binary search, and sparse multi-level arrays in a table of 10 slots.
// Plain records with C-style operations; one thread each, no locks.

// Growable array of 64-bit values. Owners create it with capacity 4 (Resize): at
// capacity 0 Push never grows (doubling 0 gives 0) and drops every value.
struct CU64Array
{
    U64 *Items = nullptr;
    U64 Capacity = 0;
    U64 Count = 0;
    U8 Signed = 0; // values compare as signed (time references only)

    // Reallocates to n values; 0, or -1 with the array unchanged.
    int Resize(U64 capacity);
    // Doubles the capacity when full; a failed growth drops the value.
    void Push(U64 value);
    // Inserts before `index` (index = Count appends); 0, or -1 when index > Count or
    // growing fails.
    int Insert(U64 index, U64 value);
    // The removed value (0 when index >= Count). The capacity halves when the array
    // shrinks to a quarter of it.
    U64 RemoveAt(U64 index);
    void Free();
};

// Comparator of the time-reference searches: (pointer to the time, pointer to a
// reference) as CHUNKED_COMPARATOR.
typedef CHUNKED_COMPARATOR TIMEREF_COMPARATOR;

// Time references: a CU64Array kept sorted ascending.
// Index of the greatest reference <= t (signed or unsigned by the list's flag when
// no comparator is given); -1 when there is none.
I64 TimeRef_FindIndex(const CU64Array &list, U64 time, TIMEREF_COMPARATOR comparator);
// Index of the reference equal to t; -1 when there is none.
I64 TimeRef_Find(const CU64Array &list, U64 time);
// Removes the first reference within `tolerance` of t, or, when there is none,
// inserts t in order. 0.
int TimeRef_Toggle(CU64Array &list, U64 time, U64 tolerance);
// t minus the greatest reference <= t; t itself when there is none.
U64 TimeRef_GetRelTime(const CU64Array &list, U64 time);

// Growable array of pointers.
struct CPtrArray
{
    void **Items = nullptr;
    U64 Capacity = 0;
    I64 Count = 0;
    CHUNKED_COMPARATOR Comparator = nullptr; // (key, element); may be null
    const void **LastLowerSlot = nullptr;

    // Empty array of the given capacity; the slot is set as CChunkedArray::Init does.
    int Init(U64 capacity, CHUNKED_COMPARATOR comparator);
    int Resize(U64 capacity);
    void Push(void *pointer);
    // With a comparator and a slot: binary search for the key, the nearest lower
    // element when none matches, -1 when none. Without: the index of the element
    // equal to the key pointer, -1 when none.
    I64 Search(const void *key) const;
    // The removed element; null when the index is outside [0, Count).
    void *RemoveAt(I64 index);
    // Inserts n pointers in front, in their order; 0, or -1 on allocation failure.
    int PrependN(U64 count, void *const *pointers);
    void Free();
};

// A slot of the sparse-array table: `IndexRange` elements of `ElementSize` bytes
// addressed by a 64-bit index, stored in a tree whose inner nodes have `FanOut`
// children and whose leaves hold `FanOut` elements. Only written leaves exist.
struct SPARSE_NODE;
struct CSparseArray
{
    U64 IndexRange = 0; // 0 marks a free slot
    U64 FanOut = 0;
    U64 ElementSize = 0;
    U64 WriteCount = 0;  // kept by the users of the array
    U8 OwnsElements = 0; // every element is a malloc'ed pointer freed with its leaf
    SPARSE_NODE *Root = nullptr;
    U32 Mode = 0; // direction of the current transfer

    enum : U32
    {
        MODE_WRITE = 0,
        MODE_READ = 1,
        SLOT_COUNT = 10,
    };

    // Slot `index` of the static table; null above 9.
    static CSparseArray *GetSlot(U32 index);
    static U32 GetSlotsInUse();
    // Takes a free slot with this shape; its index, or -1 when every slot is in use
    // or the shape is unusable (fan-out below 2, element size 0, range 0, or an owning
    // array whose elements cannot hold a pointer).
    static int Acquire(U64 indexRange, U64 fanOut, U64 elementSize, bool ownsElements);
    // Moves n elements between the buffer and the array (mode 1 read, 0 write);
    // the elements moved. Reading where nothing was written moves nothing there and
    // leaves the buffer untouched.
    static U64 Transfer(CSparseArray *slot, U32 mode, U64 first, U64 count, void *buffer);
    // Frees the tree; the slot stays in use. Free slots and indexes above 9 are ignored.
    static void Clear(U32 slotIndex);
    // Clear, then the slot becomes free.
    static void Release(U32 slotIndex);
};

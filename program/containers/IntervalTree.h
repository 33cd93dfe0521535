#pragma once

#include "foundation/Types.h"

// A balanced (AVL) tree of closed intervals ordered by start, queried for the
// intervals that overlap a range. Intervals with the same start share a node: the
// longest is the node's own, the others wait in the node's list, longest first.
// Plain records with C-style operations; one thread, no locks.

struct INTERVAL
{
    U64 Start;
    U64 End;
    U64 Value;
};

// A growable list of intervals.
struct CIntervalList
{
    U64 Count = 0;
    U64 Capacity = 0;
    INTERVAL *Items = nullptr;

    // Inserts at `index` (index = Count appends); the capacity starts at 4 and
    // doubles when Count + 1 reaches it. 0, or -1 for a bad index or no memory.
    static int InsertAt(CIntervalList *list, const INTERVAL &interval, U64 index);
    void Free();
};

struct INTERVAL_NODE
{
    I32 Balance; // right subtree height minus left: -1, 0 or +1
    U64 MaxEnd;  // greatest end in the subtree
    INTERVAL Interval;
    CIntervalList *List; // further intervals with this start, created on first use
    INTERVAL_NODE *Left;
    INTERVAL_NODE *Right;
};

struct CIntervalTree
{
    U64 Count = 0; // distinct intervals stored
    INTERVAL_NODE *Root = nullptr;

    // Inserts {start, end, 1}; an interval stored already is not stored twice.
    // 0, or -1 for a null tree or no memory.
    static int Insert(CIntervalTree *tree, U64 start, U64 end);
    // Appends every interval with start <= b and end > a to `out` (an interval that
    // ends at a may be appended too; callers skip those).
    static void Query(const INTERVAL_NODE *root, U64 a, U64 b, CIntervalList *out);
    // Frees the subtree with its lists.
    static void Free(INTERVAL_NODE *root);
};

#pragma once

// A centred interval tree over address ranges with inclusive ends: each node keeps
// the intervals that contain its centre and passes those wholly before or after
// it to its left or right subtree. The program model keeps the ranges of its
// functions and inlined instances here, which nest and overlap.

#include "foundation/Types.h"

#include <vector>

struct ELF_INTERVAL
{
    U64 Start;
    U64 End;   // inclusive; an End below Start holds no address
    U64 Value; // the ELF_SYM_HANDLE of a function or inlined instance
};

struct ELF_INTERVAL_NODE
{
    // The intervals that contain Centre (in a leaf: all of the node's), ascending
    // by Start; of equal Start the longer first.
    std::vector<ELF_INTERVAL> Intervals;
    ELF_INTERVAL_NODE *Left = nullptr; // owned
    ELF_INTERVAL_NODE *Right = nullptr;
    U64 Centre = 0;
};

enum
{
    ELF_INTERVAL_TREE_DEPTH = 16,     // levels of the model's tree
    ELF_INTERVAL_LEAF_THRESHOLD = 64, // a node with fewer intervals is a leaf
    ELF_INTERVAL_LEAF_MAX = 512,      // ... and so is one below this, whatever the threshold
};

// Orders intervals by Start, then longer first, then by Value: an interval comes
// before every interval nested in it.
bool ELF_IntervalLess(const ELF_INTERVAL &a, const ELF_INTERVAL &b);

// Fills `node` from `intervals` (sorted in place) and builds its subtrees. A node
// is a leaf when `depthBudget` is 1 or less, or when it gets fewer than
// min(leafThreshold, 512) intervals. The root call passes the bounds 0 and 0.
// Returns `node`.
ELF_INTERVAL_NODE *ELF_BuildIntervalTree(ELF_INTERVAL_NODE *node, std::vector<ELF_INTERVAL> &intervals,
                                         I32 depthBudget, I32 leafThreshold, U64 lowBound, U64 highBound);

// Appends every interval of the subtree that overlaps [low, high] to `output`: the
// node's own first, then the left subtree, then the right one.
void ELF_QueryIntervalTree(const ELF_INTERVAL_NODE *node, U64 low, U64 high,
                           std::vector<ELF_INTERVAL> &output);

// Destroys the node's children (recursively) and empties its interval list; the
// node itself stays the caller's.
void ELF_DestroyIntervalNode(ELF_INTERVAL_NODE *node);

// Makes `target` a deep copy of `source`; the target's former children are
// destroyed first.
void ELF_CopyIntervalNode(ELF_INTERVAL_NODE *target, const ELF_INTERVAL_NODE &source);

// ---- The program model's tree (callers hold ELF_ModelMutex) ----------------------

// Appends a copy to the model's interval input.
void ELF_AddInterval(const ELF_INTERVAL &interval);
// The model's interval input, and emptying it (before every build and at close).
std::vector<ELF_INTERVAL> &ELF_GetIntervalInput();
void ELF_ClearIntervalInput();
// Builds the model's function tree from the interval input, in place (no copy).
void ELF_BuildModelIntervalTree();
// Makes the model's function tree a copy of a built node.
void ELF_SetIntervalTreeRoot(const ELF_INTERVAL_NODE &node);

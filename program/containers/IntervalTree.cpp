/*
 * Keeps intervals in a search tree that stays balanced as it grows and lists the ones that touch a
 * range. An insertion walks down by start, then repairs balance factors, links and MaxEnd on the
 * way back up. A query relies on that MaxEnd to pass over left subtrees that end too early, and on
 * the order of starts to stop on the right. The nodes and their lists come from the C heap and
 * belong to the tree until it is freed.
 */
#include "program/containers/IntervalTree.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

int CIntervalList::InsertAt(CIntervalList *list, const INTERVAL &interval, U64 index)
{
    if (!list || index > list->Count)
        return -1;
    // One slot stays spare: with capacity 4 the fourth insertion finds 3 + 1 >= 4 and grows to 8
    // first. `interval` must not refer to an element of this list, since the realloc or the
    // memmove below could change it before it is copied.
    if (list->Count + 1 >= list->Capacity) {
        const U64 capacity = list->Capacity ? list->Capacity * 2 : 4;
        INTERVAL *items = static_cast<INTERVAL *>(realloc(list->Items, size_t(capacity) * sizeof(INTERVAL)));
        if (!items)
            return -1;
        list->Items = items;
        list->Capacity = capacity;
    }
    memmove(list->Items + index + 1, list->Items + index, size_t(list->Count - index) * sizeof(INTERVAL));
    list->Items[index] = interval;
    list->Count++;
    return 0;
}

void CIntervalList::Free()
{
    free(Items);
    Items = nullptr;
    Count = 0;
    Capacity = 0;
}

namespace {

bool Same(const INTERVAL &x, const INTERVAL &y)
{
    return x.Start == y.Start && x.End == y.End && x.Value == y.Value;
}

// Reads only the direct children, so they must be up to date first: after a rotation the lowered
// nodes are updated before the new top. The node's list needs no look, because no interval in it
// ends later than the node's own.
void UpdateMaxEnd(INTERVAL_NODE *node)
{
    U64 maxEnd = node->Interval.End;
    if (node->Left)
        maxEnd = std::max(maxEnd, node->Left->MaxEnd);
    if (node->Right)
        maxEnd = std::max(maxEnd, node->Right->MaxEnd);
    node->MaxEnd = maxEnd;
}

// The node is two levels heavier on the left.
INTERVAL_NODE *RebalanceLeft(INTERVAL_NODE *node)
{
    INTERVAL_NODE *left = node->Left;
    // A single rotation is enough when the left child leans left. Starts 30, 20, 10 leave 30 at -2
    // and 20 at -1; 20 moves up with 10 and 30 below it, and both balances become 0.
    if (left->Balance <= 0) {
        node->Left = left->Right;
        left->Right = node;
        node->Balance = 0;
        left->Balance = 0;
        UpdateMaxEnd(node);
        UpdateMaxEnd(left);
        return left;
    }
    // The left child leans right, as after starts 30, 10, 20, so its right child 20 becomes the
    // top. The pivot's two subtrees lie between 10 and 20 and between 20 and 30, and go to those
    // neighbours, which keeps the order.
    INTERVAL_NODE *pivot = left->Right;
    left->Right = pivot->Left;
    node->Left = pivot->Right;
    pivot->Left = left;
    pivot->Right = node;
    // The side that receives the pivot's shorter subtree ends up leaning the other way. If the
    // pivot leaned right, its shorter left subtree went to `left`, which becomes -1.
    left->Balance = pivot->Balance > 0 ? -1 : 0;
    node->Balance = pivot->Balance < 0 ? 1 : 0;
    pivot->Balance = 0;
    UpdateMaxEnd(left);
    UpdateMaxEnd(node);
    UpdateMaxEnd(pivot);
    return pivot;
}

// The node is two levels heavier on the right.
INTERVAL_NODE *RebalanceRight(INTERVAL_NODE *node)
{
    INTERVAL_NODE *right = node->Right;
    if (right->Balance >= 0) {
        node->Right = right->Left;
        right->Left = node;
        node->Balance = 0;
        right->Balance = 0;
        UpdateMaxEnd(node);
        UpdateMaxEnd(right);
        return right;
    }
    // The mirrored double rotation, as after starts 10, 30, 20.
    INTERVAL_NODE *pivot = right->Left;
    right->Left = pivot->Right;
    node->Right = pivot->Left;
    pivot->Right = right;
    pivot->Left = node;
    right->Balance = pivot->Balance < 0 ? 1 : 0;
    node->Balance = pivot->Balance > 0 ? -1 : 0;
    pivot->Balance = 0;
    UpdateMaxEnd(right);
    UpdateMaxEnd(node);
    UpdateMaxEnd(pivot);
    return pivot;
}

// Same start as the node: the longer interval owns the node, the others go into
// its list, longest first. False when nothing was stored.
int InsertSameStart(INTERVAL_NODE *node, const INTERVAL &interval, bool *added)
{
    // A duplicate is a success that leaves `added` false, so the tree's count does not move.
    if (Same(node->Interval, interval))
        return 0;
    // The list is searched too, so an interval is never stored twice.
    if (node->List) {
        for (U64 i = 0; i < node->List->Count; i++)
            if (Same(node->List->Items[i], interval))
                return 0;
    }
    if (!node->List) {
        node->List = static_cast<CIntervalList *>(calloc(1, sizeof(CIntervalList)));
        if (!node->List)
            return -1;
    }
    // The old owner goes to the front of the list before it is overwritten, so a failed insertion
    // loses nothing. With [5,9] in the node, [5,12] takes its place and [5,9] becomes the first
    // list entry.
    if (interval.End > node->Interval.End) {
        if (CIntervalList::InsertAt(node->List, node->Interval, 0) != 0)
            return -1;
        node->Interval = interval;
    } else {
        U64 index = 0;
        while (index < node->List->Count && node->List->Items[index].End > interval.End)
            index++;
        if (CIntervalList::InsertAt(node->List, interval, index) != 0)
            return -1;
    }
    *added = true;
    return 0;
}

// `slot` is the parent's link, through which a new node or a rotated subtree is hooked in. `grew`
// tells the caller whether this subtree became taller.
int InsertNode(INTERVAL_NODE **slot, const INTERVAL &interval, bool *grew, bool *added)
{
    INTERVAL_NODE *node = *slot;
    if (!node) {
        node = static_cast<INTERVAL_NODE *>(calloc(1, sizeof(INTERVAL_NODE)));
        if (!node)
            return -1;
        node->Interval = interval;
        node->MaxEnd = interval.End;
        *slot = node;
        *grew = true;
        *added = true;
        return 0;
    }
    if (interval.Start == node->Interval.Start) {
        *grew = false;
        const int result = InsertSameStart(node, interval, added);
        UpdateMaxEnd(node);
        return result;
    }
    const bool goLeft = interval.Start < node->Interval.Start;
    const int result = InsertNode(goLeft ? &node->Left : &node->Right, interval, grew, added);
    if (result == 0 && *grew) {
        // At 0 the shorter side has caught up and the height is unchanged; at -1 or +1 the subtree
        // is taller and `grew` stays true for the parent. A rotation restores the earlier height,
        // so the levels above need no rebalancing.
        node->Balance += goLeft ? -1 : 1;
        if (node->Balance == 0) {
            *grew = false;
        } else if (node->Balance == -2) {
            node = RebalanceLeft(node);
            *grew = false;
        } else if (node->Balance == 2) {
            node = RebalanceRight(node);
            *grew = false;
        }
        *slot = node;
    }
    // Done even without growth: a longer interval stored in an existing node raises MaxEnd along
    // the whole path.
    UpdateMaxEnd(node);
    return result;
}

void QueryNode(const INTERVAL_NODE *node, U64 a, U64 b, CIntervalList *out)
{
    if (!node)
        return;
    if (node->Left && a < node->Left->MaxEnd)
        QueryNode(node->Left, a, b, out);
    if (node->Interval.End >= a && node->Interval.Start <= b) {
        CIntervalList::InsertAt(out, node->Interval, out->Count);
        if (node->List) {
            // The entries share the node's start, so only their ends are tested, and the first one
            // that ends before a finishes the scan.
            for (U64 i = 0; i < node->List->Count && node->List->Items[i].End >= a; i++)
                CIntervalList::InsertAt(out, node->List->Items[i], out->Count);
        }
    }
    // Starts on the right are greater than this one, so none there can be <= b once this start has
    // reached b.
    if (node->Interval.Start < b)
        QueryNode(node->Right, a, b, out);
}

} // namespace

int CIntervalTree::Insert(CIntervalTree *tree, U64 start, U64 end)
{
    if (!tree)
        return -1;
    bool grew = false;
    bool added = false;
    const int result = InsertNode(&tree->Root, INTERVAL{start, end, 1}, &grew, &added);
    if (added)
        tree->Count++;
    return result;
}

void CIntervalTree::Query(const INTERVAL_NODE *root, U64 a, U64 b, CIntervalList *out)
{
    if (out)
        QueryNode(root, a, b, out);
}

// Children go before their parent, whose links are needed to reach them. The tree's Root and Count
// are not reset here, so the caller must do that before using the tree again.
void CIntervalTree::Free(INTERVAL_NODE *root)
{
    if (!root)
        return;
    Free(root->Left);
    Free(root->Right);
    if (root->List) {
        root->List->Free();
        free(root->List);
    }
    free(root);
}

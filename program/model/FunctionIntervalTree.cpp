// The centred interval tree of the program model's function ranges.

#include "program/model/FunctionIntervalTree.h"

#include "program/model/ProgramModel.h"

#include <algorithm>

namespace {

// The interval input of the next build of the model's tree.
std::vector<ELF_INTERVAL> g_intervalInput;

void DestroyChild(ELF_INTERVAL_NODE *&child)
{
    if (!child)
        return;
    ELF_DestroyIntervalNode(child);
    delete child;
    child = nullptr;
}

} // namespace

bool ELF_IntervalLess(const ELF_INTERVAL &a, const ELF_INTERVAL &b)
{
    if (a.Start != b.Start)
        return a.Start < b.Start;
    if (a.End != b.End)
        return a.End > b.End;
    return a.Value < b.Value;
}

namespace {

// ELF_IntervalLess for the sorts here: a call through a function pointer per
// comparison would cost more than the comparison.
void SortIntervals(std::vector<ELF_INTERVAL> &intervals)
{
    std::sort(intervals.begin(), intervals.end(),
              [](const ELF_INTERVAL &a, const ELF_INTERVAL &b) { return ELF_IntervalLess(a, b); });
}

// Fills an emptied node from intervals sorted by ELF_IntervalLess. The sublists
// handed to the children keep that order, so no level below the root sorts again,
// and each child takes its list over instead of copying it.
void BuildSortedNode(ELF_INTERVAL_NODE *node, std::vector<ELF_INTERVAL> &&intervals, I32 depthBudget,
                     size_t splitAt)
{
    const size_t count = intervals.size();
    if (depthBudget <= 1 || count < splitAt || count == 0) {
        node->Intervals = std::move(intervals);
        return;
    }
    node->Centre = intervals[count / 2].Start;
    // Counted first, so that each part is allocated once at its size.
    size_t leftCount = 0, rightCount = 0;
    for (const ELF_INTERVAL &interval : intervals) {
        leftCount += interval.End < node->Centre;
        rightCount += interval.End >= node->Centre && interval.Start > node->Centre;
    }
    std::vector<ELF_INTERVAL> left, right;
    left.reserve(leftCount);
    right.reserve(rightCount);
    node->Intervals.reserve(count - leftCount - rightCount);
    for (const ELF_INTERVAL &interval : intervals) {
        if (interval.End < node->Centre)
            left.push_back(interval);
        else if (interval.Start > node->Centre)
            right.push_back(interval);
        else
            node->Intervals.push_back(interval);
    }
    std::vector<ELF_INTERVAL>().swap(intervals); // the children hold their parts now
    if (!left.empty()) {
        node->Left = new ELF_INTERVAL_NODE;
        BuildSortedNode(node->Left, std::move(left), depthBudget - 1, splitAt);
    }
    if (!right.empty()) {
        node->Right = new ELF_INTERVAL_NODE;
        BuildSortedNode(node->Right, std::move(right), depthBudget - 1, splitAt);
    }
}

size_t SplitAt(I32 leafThreshold)
{
    return size_t(std::clamp<I32>(leafThreshold, 0, ELF_INTERVAL_LEAF_MAX));
}

} // namespace

ELF_INTERVAL_NODE *ELF_BuildIntervalTree(ELF_INTERVAL_NODE *node, std::vector<ELF_INTERVAL> &intervals,
                                         I32 depthBudget, I32 leafThreshold, U64 lowBound, U64 highBound)
{
    if (!node)
        return nullptr;
    ELF_DestroyIntervalNode(node);
    node->Centre = 0;
    // A total order (not just by Start) makes the same input give the same tree.
    // The bounds need no handling: sorting a subtree's list, sorted already, keeps it.
    SortIntervals(intervals);
    BuildSortedNode(node, std::vector<ELF_INTERVAL>(intervals), depthBudget, SplitAt(leafThreshold));
    return node;
}

void ELF_QueryIntervalTree(const ELF_INTERVAL_NODE *node, U64 low, U64 high,
                           std::vector<ELF_INTERVAL> &output)
{
    while (node) {
        if (!node->Intervals.empty() && node->Intervals.front().Start <= high) {
            for (const ELF_INTERVAL &interval : node->Intervals) {
                if (interval.Start > high)
                    break; // ascending by Start: none of the rest can overlap
                if (interval.End >= low && interval.End >= interval.Start)
                    output.push_back(interval);
            }
        }
        if (node->Left && node->Centre >= low)
            ELF_QueryIntervalTree(node->Left, low, high, output);
        node = node->Right && node->Centre <= high ? node->Right : nullptr;
    }
}

void ELF_DestroyIntervalNode(ELF_INTERVAL_NODE *node)
{
    if (!node)
        return;
    DestroyChild(node->Left);
    DestroyChild(node->Right);
    node->Intervals.clear();
    node->Intervals.shrink_to_fit();
}

void ELF_CopyIntervalNode(ELF_INTERVAL_NODE *target, const ELF_INTERVAL_NODE &source)
{
    if (!target || target == &source)
        return;
    ELF_DestroyIntervalNode(target);
    target->Centre = source.Centre;
    target->Intervals = source.Intervals;
    if (source.Left) {
        target->Left = new ELF_INTERVAL_NODE;
        ELF_CopyIntervalNode(target->Left, *source.Left);
    }
    if (source.Right) {
        target->Right = new ELF_INTERVAL_NODE;
        ELF_CopyIntervalNode(target->Right, *source.Right);
    }
}

void ELF_AddInterval(const ELF_INTERVAL &interval)
{
    g_intervalInput.push_back(interval);
}

std::vector<ELF_INTERVAL> &ELF_GetIntervalInput()
{
    return g_intervalInput;
}

void ELF_ClearIntervalInput()
{
    g_intervalInput.clear();
    g_intervalInput.shrink_to_fit();
}

void ELF_BuildModelIntervalTree()
{
    ELF_MODEL &model = ElfModel();
    if (!model.AddrRanges.FunctionTree)
        model.AddrRanges.FunctionTree = new ELF_INTERVAL_NODE;
    // As ELF_BuildIntervalTree, but the tree takes the input over instead of a copy:
    // nothing reads the input after the build, and the next build empties it anyway.
    ELF_INTERVAL_NODE *root = model.AddrRanges.FunctionTree;
    ELF_DestroyIntervalNode(root);
    root->Centre = 0;
    SortIntervals(g_intervalInput);
    BuildSortedNode(root, std::move(g_intervalInput), ELF_INTERVAL_TREE_DEPTH,
                    SplitAt(ELF_INTERVAL_LEAF_THRESHOLD));
    g_intervalInput = {};
}

void ELF_SetIntervalTreeRoot(const ELF_INTERVAL_NODE &node)
{
    ELF_MODEL &model = ElfModel();
    if (!model.AddrRanges.FunctionTree)
        model.AddrRanges.FunctionTree = new ELF_INTERVAL_NODE;
    ELF_CopyIntervalNode(model.AddrRanges.FunctionTree, node);
}

// The centred interval tree of the program model's function ranges.

#include "program/model/FunctionIntervalTree.h"

#include "program/model/ProgramModel.h"

#include <algorithm>
#include <memory>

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

// Fills an emptied node from intervals[first, end), sorted by ELF_IntervalLess. The
// parts for the children are partitioned in place, each keeping that order (the
// left part moves down in the range, the right part goes through `scratch`, which has
// room for the range), so no level below the root sorts or allocates a part again;
// each interval is copied once into the node that keeps it.
void BuildSortedNode(ELF_INTERVAL_NODE *node, ELF_INTERVAL *intervals, size_t count, I32 depthBudget,
                     size_t splitAt, ELF_INTERVAL *scratch)
{
    if (depthBudget <= 1 || count < splitAt || count == 0) {
        node->Intervals.assign(intervals, intervals + count);
        return;
    }
    node->Centre = intervals[count / 2].Start;
    // Counted first, so that the node's list is allocated once at its size.
    size_t centreCount = 0;
    for (size_t i = 0; i < count; ++i)
        centreCount += !(intervals[i].End < node->Centre) && !(intervals[i].Start > node->Centre);
    node->Intervals.reserve(centreCount);
    size_t leftCount = 0, rightCount = 0;
    for (size_t i = 0; i < count; ++i) {
        const ELF_INTERVAL interval = intervals[i];
        if (interval.End < node->Centre)
            intervals[leftCount++] = interval; // never ahead of where it is read
        else if (interval.Start > node->Centre)
            scratch[rightCount++] = interval;
        else
            node->Intervals.push_back(interval);
    }
    std::copy(scratch, scratch + rightCount, intervals + leftCount);
    if (leftCount) {
        node->Left = new ELF_INTERVAL_NODE;
        BuildSortedNode(node->Left, intervals, leftCount, depthBudget - 1, splitAt, scratch);
    }
    if (rightCount) {
        node->Right = new ELF_INTERVAL_NODE;
        BuildSortedNode(node->Right, intervals + leftCount, rightCount, depthBudget - 1, splitAt, scratch);
    }
}

// Builds `node` from sorted intervals, which the build reorders.
void BuildSortedTree(ELF_INTERVAL_NODE *node, std::vector<ELF_INTERVAL> &intervals, I32 depthBudget,
                     size_t splitAt)
{
    // Not filled: only the parts that go right are written to it, and read back.
    std::unique_ptr<ELF_INTERVAL[]> scratch;
    if (depthBudget > 1 && intervals.size() >= splitAt)
        scratch.reset(new ELF_INTERVAL[intervals.size()]);
    BuildSortedNode(node, intervals.data(), intervals.size(), depthBudget, splitAt, scratch.get());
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
    std::vector<ELF_INTERVAL> sorted(intervals);
    BuildSortedTree(node, sorted, depthBudget, SplitAt(leafThreshold));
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
    // As ELF_BuildIntervalTree, but on the input itself instead of a copy: nothing
    // reads the input after the build, which frees it.
    ELF_INTERVAL_NODE *root = model.AddrRanges.FunctionTree;
    ELF_DestroyIntervalNode(root);
    root->Centre = 0;
    SortIntervals(g_intervalInput);
    BuildSortedTree(root, g_intervalInput, ELF_INTERVAL_TREE_DEPTH, SplitAt(ELF_INTERVAL_LEAF_THRESHOLD));
    g_intervalInput = {};
}

void ELF_SetIntervalTreeRoot(const ELF_INTERVAL_NODE &node)
{
    ELF_MODEL &model = ElfModel();
    if (!model.AddrRanges.FunctionTree)
        model.AddrRanges.FunctionTree = new ELF_INTERVAL_NODE;
    ELF_CopyIntervalNode(model.AddrRanges.FunctionTree, node);
}

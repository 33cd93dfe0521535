// The centred interval tree: build shape, overlap queries against a brute-force
// scan, and deep copies.

#include "program/model/FunctionIntervalTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <tuple>

namespace {

using Triple = std::tuple<U64, U64, U64>;

std::multiset<Triple> AsSet(const std::vector<ELF_INTERVAL> &intervals)
{
    std::multiset<Triple> set;
    for (const ELF_INTERVAL &interval : intervals)
        set.emplace(interval.Start, interval.End, interval.Value);
    return set;
}

std::multiset<Triple> BruteForce(const std::vector<ELF_INTERVAL> &input, U64 low, U64 high)
{
    std::vector<ELF_INTERVAL> hits;
    for (const ELF_INTERVAL &interval : input)
        if (interval.Start <= interval.End && interval.End >= low && interval.Start <= high)
            hits.push_back(interval);
    return AsSet(hits);
}

std::vector<ELF_INTERVAL> Query(const ELF_INTERVAL_NODE &root, U64 low, U64 high)
{
    std::vector<ELF_INTERVAL> found;
    ELF_QueryIntervalTree(&root, low, high, found);
    return found;
}

struct TreeShape
{
    int Depth = 0;
    size_t Intervals = 0;
};

// Checks the centred-tree invariants on the way and measures the tree: below a
// left branch every interval ends before that node's centre, below a right branch
// every one starts after it.
struct Bounds
{
    bool HasLow = false, HasHigh = false;
    U64 Low = 0, High = 0;
};

void Walk(const ELF_INTERVAL_NODE *node, int depth, Bounds bounds, TreeShape &shape)
{
    if (!node)
        return;
    shape.Depth = std::max(shape.Depth, depth);
    shape.Intervals += node->Intervals.size();
    EXPECT_TRUE(std::is_sorted(node->Intervals.begin(), node->Intervals.end(), ELF_IntervalLess));
    const bool leaf = !node->Left && !node->Right;
    for (const ELF_INTERVAL &interval : node->Intervals) {
        if (!leaf) {
            EXPECT_LE(interval.Start, node->Centre);
            EXPECT_GE(interval.End, node->Centre);
        }
        if (bounds.HasLow) {
            EXPECT_GT(interval.Start, bounds.Low);
        }
        if (bounds.HasHigh) {
            EXPECT_LT(interval.End, bounds.High);
        }
    }
    Bounds left = bounds, right = bounds;
    left.HasHigh = true;
    left.High = node->Centre;
    right.HasLow = true;
    right.Low = node->Centre;
    Walk(node->Left, depth + 1, left, shape);
    Walk(node->Right, depth + 1, right, shape);
}

// Functions laid out one after another with inlined instances nested up to three
// deep inside some of them, plus a few stray overlapping ranges.
std::vector<ELF_INTERVAL> RandomProgram(std::mt19937_64 &random, size_t functions)
{
    std::vector<ELF_INTERVAL> out;
    U64 address = 0x08000000;
    U64 value = 1;
    for (size_t i = 0; i < functions; ++i) {
        const U64 size = 2 + random() % 400;
        out.push_back({address, address + size - 1, value++});
        U64 start = address, end = address + size - 1;
        for (int depth = 0; depth < 3 && end - start > 8 && random() % 2; ++depth) {
            start += random() % ((end - start) / 2);
            end -= random() % ((end - start) / 2);
            out.push_back({start, end, value++});
        }
        address += size + (random() % 4 == 0 ? random() % 64 : 0);
    }
    for (int i = 0; i < 20; ++i) {
        const U64 start = 0x08000000 + random() % (address - 0x08000000);
        out.push_back({start, start + random() % 5000, value++});
    }
    return out;
}

TEST(FunctionIntervalTree, QueriesMatchBruteForceForManyShapes)
{
    std::mt19937_64 random(20261213);
    struct Case
    {
        size_t Functions;
        I32 Depth, Threshold;
    };
    // The model's parameters, a deep tree of tiny leaves, a depth budget that
    // stops splitting early, and a threshold above the 512 cap.
    const Case cases[] = {{3000, 16, 64}, {3000, 32, 2}, {3000, 3, 64}, {3000, 16, 100000}, {40, 16, 64}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.Functions << " functions, depth " << c.Depth << ", threshold " << c.Threshold);
        std::vector<ELF_INTERVAL> input = RandomProgram(random, c.Functions);
        const std::vector<ELF_INTERVAL> original = input;
        ELF_INTERVAL_NODE root;
        ELF_BuildIntervalTree(&root, input, c.Depth, c.Threshold, 0, 0);

        TreeShape shape;
        Walk(&root, 1, Bounds(), shape);
        EXPECT_EQ(shape.Intervals, original.size());
        EXPECT_LE(shape.Depth, std::max(c.Depth, 1));

        const U64 lowest = 0x08000000 - 16, span = original.back().End - lowest + 64;
        for (int i = 0; i < 4000; ++i) {
            const U64 a = lowest + random() % span;
            const U64 b = i % 2 ? a : a + random() % 600;
            ASSERT_EQ(AsSet(Query(root, a, b)), BruteForce(original, a, b)) << std::hex << a << ".." << b;
        }
        // Exactly at every first and last address of every interval.
        for (const ELF_INTERVAL &interval : original) {
            ASSERT_EQ(AsSet(Query(root, interval.Start, interval.Start)),
                      BruteForce(original, interval.Start, interval.Start));
            ASSERT_EQ(AsSet(Query(root, interval.End, interval.End)),
                      BruteForce(original, interval.End, interval.End));
        }
        ELF_DestroyIntervalNode(&root);
        EXPECT_TRUE(root.Intervals.empty());
        EXPECT_EQ(root.Left, nullptr);
        EXPECT_EQ(root.Right, nullptr);
    }
}

TEST(FunctionIntervalTree, SmallInputIsOneLeafOrderedByStart)
{
    std::vector<ELF_INTERVAL> input;
    for (U64 i = 0; i < 63; ++i)
        input.push_back({1000 - i * 10, 1000 - i * 10 + 5, i});
    ELF_INTERVAL_NODE root;
    ELF_BuildIntervalTree(&root, input, 16, 64, 0, 0);
    EXPECT_EQ(root.Left, nullptr);
    EXPECT_EQ(root.Right, nullptr);
    ASSERT_EQ(root.Intervals.size(), 63u);
    EXPECT_TRUE(
        std::is_sorted(root.Intervals.begin(), root.Intervals.end(),
                       [](const ELF_INTERVAL &a, const ELF_INTERVAL &b) { return a.Start < b.Start; }));

    // The 64th interval makes the node split.
    input.push_back({5000, 5005, 99});
    ELF_BuildIntervalTree(&root, input, 16, 64, 0, 0);
    EXPECT_TRUE(root.Left || root.Right);
    ELF_DestroyIntervalNode(&root);
}

TEST(FunctionIntervalTree, NestedInstanceAtTheCentreComesWithItsFunction)
{
    // 64 one-address functions around a function with an instance nested in it:
    // both contain the root's centre and are returned outer first.
    std::vector<ELF_INTERVAL> input;
    for (U64 i = 0; i < 32; ++i)
        input.push_back({i * 4, i * 4 + 1, 100 + i});
    input.push_back({200, 300, 1}); // function
    input.push_back({200, 250, 2}); // its inlined instance, same start
    input.push_back({210, 220, 3}); // an instance nested in that one
    for (U64 i = 0; i < 32; ++i)
        input.push_back({400 + i * 4, 400 + i * 4 + 1, 200 + i});
    ELF_INTERVAL_NODE root;
    ELF_BuildIntervalTree(&root, input, 16, 64, 0, 0);
    ASSERT_EQ(root.Centre, 200u);
    ASSERT_NE(root.Left, nullptr);
    ASSERT_NE(root.Right, nullptr);

    const std::vector<ELF_INTERVAL> found = Query(root, 215, 215);
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].Value, 1u);
    EXPECT_EQ(found[1].Value, 2u);
    EXPECT_EQ(found[2].Value, 3u);

    // A query at the centre that also reaches into both subtrees.
    EXPECT_EQ(AsSet(Query(root, 125, 401)), BruteForce(input, 125, 401));
    ELF_DestroyIntervalNode(&root);
}

TEST(FunctionIntervalTree, EdgeIntervalsAndEmptyInput)
{
    std::vector<ELF_INTERVAL> input;
    ELF_INTERVAL_NODE root;
    ELF_BuildIntervalTree(&root, input, 16, 64, 0, 0);
    EXPECT_TRUE(root.Intervals.empty());
    EXPECT_TRUE(Query(root, 0, ~0ull).empty());
    // A threshold of 0 must not split an empty list.
    ELF_BuildIntervalTree(&root, input, 16, 0, 0, 0);
    EXPECT_TRUE(Query(root, 0, ~0ull).empty());

    // An inverted interval holds no address; intervals at both ends of the address
    // space and one of a single address are found exactly.
    input = {{50, 49, 1}, {0, 0, 2}, {~0ull - 1, ~0ull, 3}, {7, 7, 4}};
    for (I32 threshold : {64, 1}) {
        std::vector<ELF_INTERVAL> copy = input;
        ELF_BuildIntervalTree(&root, copy, 16, threshold, 0, 0);
        for (U64 a : {48ull, 49ull, 50ull}) {
            EXPECT_TRUE(Query(root, a, a).empty()) << a;
        }
        EXPECT_EQ(AsSet(Query(root, 0, 0)), (std::multiset<Triple>{{0, 0, 2}}));
        EXPECT_EQ(AsSet(Query(root, ~0ull, ~0ull)), (std::multiset<Triple>{{~0ull - 1, ~0ull, 3}}));
        EXPECT_EQ(AsSet(Query(root, 7, 7)), (std::multiset<Triple>{{7, 7, 4}}));
        EXPECT_TRUE(Query(root, 6, 6).empty());
        EXPECT_TRUE(Query(root, 8, 8).empty());
    }
    ELF_DestroyIntervalNode(&root);
}

TEST(FunctionIntervalTree, CopyIsDeepAndReplacesTheTarget)
{
    std::mt19937_64 random(7);
    std::vector<ELF_INTERVAL> input = RandomProgram(random, 500);
    const std::vector<ELF_INTERVAL> original = input;
    ELF_INTERVAL_NODE built;
    ELF_BuildIntervalTree(&built, input, 16, 64, 0, 0);

    std::vector<ELF_INTERVAL> other = {{1, 2, 3}};
    ELF_INTERVAL_NODE target;
    ELF_BuildIntervalTree(&target, other, 16, 64, 0, 0);
    ELF_CopyIntervalNode(&target, built);
    ELF_DestroyIntervalNode(&built); // the copy owns nodes of its own

    TreeShape shape;
    Walk(&target, 1, Bounds(), shape);
    EXPECT_EQ(shape.Intervals, original.size());
    for (int i = 0; i < 2000; ++i) {
        const U64 a = 0x08000000 + random() % (original.back().End - 0x08000000 + 16);
        ASSERT_EQ(AsSet(Query(target, a, a)), BruteForce(original, a, a));
    }
    ELF_DestroyIntervalNode(&target);
}

} // namespace

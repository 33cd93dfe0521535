// The two small tables of the model's functions: the inline-expansion index and the
// kept pieces of symbols in several.

#include "program/model/InlineExpansionTable.h"
#include "program/model/MultiRangeTable.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace {

std::vector<ELF_SYM_HANDLE> InstancesOf(const CInlineExpansionTable &table, ELF_SYM_HANDLE origin)
{
    std::vector<ELF_SYM_HANDLE> instances;
    for (const ELF_INLINE_INSTANCE &placed : table.InstancesOf(origin))
        instances.push_back(placed.Instance);
    return instances;
}

// The instances of each origin, last added first, as a multimap that prepends
// gives them: made from the list alone.
std::map<ELF_SYM_HANDLE, std::vector<ELF_SYM_HANDLE>> Expected(const std::vector<ELF_INLINE_INSTANCE> &list)
{
    std::map<ELF_SYM_HANDLE, std::vector<ELF_SYM_HANDLE>> expected;
    for (const ELF_INLINE_INSTANCE &placed : list)
        expected[placed.Origin].insert(expected[placed.Origin].begin(), placed.Instance);
    return expected;
}

} // namespace

TEST(InlineExpansionTableTest, GroupsInstancesByOriginLastAddedFirst)
{
    struct CASE
    {
        const char *name;
        std::vector<ELF_INLINE_INSTANCE> list;
    };
    const std::vector<CASE> cases = {
        {"empty", {}},
        {"one", {{7, 70, {0x100, 4}}}},
        {"interleaved origins",
         {{1, 11, {0x10, 2}},
          {2, 21, {0x20, 2}},
          {1, 12, {0x30, 2}},
          {3, 31, {0x40, 2}},
          {1, 13, {0x50, 2}}}},
        // Handle 0 is a key like any other (the flat map keeps it beside its table).
        {"origin 0", {{0, 5, {0x10, 2}}, {9, 6, {0x20, 2}}, {0, 7, {0x30, 2}}}},
        {"one origin many times", {{4, 1, {}}, {4, 2, {}}, {4, 3, {}}, {4, 4, {}}}},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.name);
        CInlineExpansionTable table;
        std::vector<ELF_INLINE_INSTANCE> list = c.list;
        table.Assign(std::move(list));
        const auto expected = Expected(c.list);

        ASSERT_EQ(table.Size(), c.list.size());
        EXPECT_EQ(table.GroupCount(), expected.size());
        // The list is kept as given, ranges and all.
        for (size_t i = 0; i < c.list.size(); ++i) {
            EXPECT_EQ(table.All()[i].Origin, c.list[i].Origin);
            EXPECT_EQ(table.All()[i].Instance, c.list[i].Instance);
            EXPECT_EQ(table.All()[i].Range.start, c.list[i].Range.start);
        }
        for (const auto &[origin, instances] : expected) {
            EXPECT_TRUE(table.Contains(origin));
            EXPECT_EQ(InstancesOf(table, origin), instances);
        }
        // Groups are numbered as their origins first come, each met once.
        std::vector<ELF_SYM_HANDLE> firstCome;
        for (const ELF_INLINE_INSTANCE &placed : c.list)
            if (std::find(firstCome.begin(), firstCome.end(), placed.Origin) == firstCome.end())
                firstCome.push_back(placed.Origin);
        for (size_t group = 0; group < firstCome.size(); ++group) {
            U32 found = ~0u;
            ASSERT_TRUE(table.FindGroup(firstCome[group], &found));
            EXPECT_EQ(found, group);
            EXPECT_EQ(table.InstancesOfGroup(group).size(), expected.at(firstCome[group]).size());
        }
        EXPECT_FALSE(table.Contains(12345));
        EXPECT_TRUE(table.InstancesOf(12345).empty());
        EXPECT_TRUE(table.InstancesOfGroup(firstCome.size()).empty());
    }
}

TEST(InlineExpansionTableTest, AssignReplacesAndClearEmpties)
{
    CInlineExpansionTable table;
    table.Assign({{1, 10, {}}, {2, 20, {}}});
    table.Assign({{3, 30, {}}});
    EXPECT_FALSE(table.Contains(1));
    EXPECT_FALSE(table.Contains(2));
    EXPECT_EQ(InstancesOf(table, 3), std::vector<ELF_SYM_HANDLE>{30});
    EXPECT_EQ(table.GroupCount(), 1u);
    table.Clear();
    EXPECT_TRUE(table.IsEmpty());
    EXPECT_FALSE(table.Contains(3));
    EXPECT_EQ(table.GroupCount(), 0u);
}

TEST(MultiRangeTableTest, KeepsEachSymbolsPairsAndReplacesThem)
{
    CMultiRangeTable table;
    const U64 three[] = {0x10, 0x20, 0x40, 0x48, 0x8, 0xc};
    const U64 two[] = {0x100, 0x110, 0x200, 0x204};
    table.Insert(1, three, 3);
    table.Insert(2, two, 2);
    // A symbol whose ranges were all invalid is held with no pairs.
    table.Insert(3, nullptr, 0);
    EXPECT_EQ(table.Size(), 3u);
    EXPECT_EQ(table.PairCount(), 5u);

    const U64 *pairs = nullptr;
    I32 count = -1;
    ASSERT_TRUE(table.Find(1, &pairs, &count));
    EXPECT_EQ(std::vector<U64>(pairs, pairs + 2 * count),
              std::vector<U64>(std::begin(three), std::end(three)));
    ASSERT_TRUE(table.Find(2, &pairs, &count));
    EXPECT_EQ(std::vector<U64>(pairs, pairs + 2 * count), std::vector<U64>(std::begin(two), std::end(two)));
    ASSERT_TRUE(table.Find(3, &pairs, &count));
    EXPECT_EQ(count, 0);
    EXPECT_FALSE(table.Find(4, &pairs, &count));

    // Read again: the new pairs stand, the count of pairs held follows.
    const U64 one[] = {0x500, 0x508};
    table.Insert(1, one, 1);
    ASSERT_TRUE(table.Find(1, &pairs, &count));
    EXPECT_EQ(std::vector<U64>(pairs, pairs + 2 * count), std::vector<U64>(std::begin(one), std::end(one)));
    EXPECT_EQ(table.PairCount(), 3u);
    EXPECT_EQ(table.Size(), 3u);
    // A negative count (a reader's error) holds the symbol with no pairs.
    table.Insert(5, one, -1);
    ASSERT_TRUE(table.Find(5, &pairs, &count));
    EXPECT_EQ(count, 0);

    table.Clear();
    EXPECT_FALSE(table.Find(1, &pairs, &count));
    EXPECT_EQ(table.PairCount(), 0u);
}

// The code-profile tree over cm3_cpfix.elf with the execution-log counts: its rows, special
// rows and order, the assembler function's and the inlined header's rows, grouping by files.
// The figures of function and line rows against the log are CodeProfileOracleTest's.

#include "trace/profile/CodeProfileTree.h"

#include "ExecLogOracle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>

namespace {

class CodeProfileTree : public CodeProfileOnCpfix
{
protected:
    std::vector<CCodeProfileItem *> RowsOfType(CCodeProfileItem *item, CP_ITEM_TYPE type)
    {
        std::vector<CCodeProfileItem *> rows;
        std::function<void(CCodeProfileItem *)> visit = [&](CCodeProfileItem *row) {
            if (row->Type == type)
                rows.push_back(row);
            for (auto &child : row->Children)
                visit(child.get());
        };
        visit(item);
        return rows;
    }
    std::vector<QString> Names(const CCodeProfileItem &item)
    {
        std::vector<QString> names;
        for (const auto &child : item.Children)
            names.push_back(child->GetDisplayName());
        return names;
    }
};

TEST_F(CodeProfileTree, FunctionRowsOrderAndSpecialRows)
{
    CCodeProfileTree tree;
    tree.Rebuild(true, true);
    ASSERT_EQ(tree.Root.Type, CP_ITEM_ROOT);
    const std::vector<QString> names = Names(tree.Root);
    ASSERT_FALSE(names.empty());
    // "[Unaccounted]" last; the rest in case-insensitive name order.
    EXPECT_EQ(names.back(), QString("[Unaccounted]"));
    for (size_t i = 1; i + 1 < names.size(); i++)
        EXPECT_LE(names[i - 1].toLower(), names[i].toLower()) << names[i].toStdString();
    // Both static functions named scale are listed; the template instance keeps its comma.
    EXPECT_EQ(std::count(names.begin(), names.end(), QString("scale")), 2);
    EXPECT_TRUE(std::any_of(names.begin(), names.end(), [](const QString &n) {
        return n.startsWith("pair_sum<int, short");
    })) << QStringList(names.begin(), names.end()).join("|").toStdString();
    EXPECT_EQ(tree.Root.Children.back()->GetKey(), 6u);

    for (const auto &row : tree.Root.Children)
        EXPECT_EQ(tree.FindItemByKey(row->GetKey()), row.get());
}

TEST_F(CodeProfileTree, AssemblerAndInlinedLines)
{
    CCodeProfileTree tree;
    tree.Rebuild(true, true);
    tree.ExpandAllItems(&tree.Root);
    // The assembler function has no lines: its instructions sit in "[NoSource]".
    const ORACLE_FUNC *asmSum = Oracle().Func("asm_sum");
    ASSERT_NE(asmSum, nullptr);
    for (CCodeProfileItem *function : RowsOfType(&tree.Root, CP_ITEM_FUNCTION)) {
        if (function->Addr != asmSum->Start)
            continue;
        ASSERT_EQ(function->Children.size(), 1u);
        EXPECT_EQ(function->Children[0]->Type, CP_ITEM_NO_LINE_INFO);
        EXPECT_EQ(function->Children[0]->GetDisplayName(), QString("[NoSource]"));
        EXPECT_EQ(function->Children[0]->Children.size(), 2u);
        EXPECT_EQ(function->Stats().FetchCount, asmSum->Hits);
    }
    // main's inlined header line and its own lines are separate rows.
    const ORACLE_FUNC *main = Oracle().Func("main");
    for (CCodeProfileItem *function : RowsOfType(&tree.Root, CP_ITEM_FUNCTION)) {
        if (function->Addr != main->Start)
            continue;
        std::set<std::pair<int, int>> seen;
        for (const auto &line : function->Children)
            EXPECT_TRUE(seen.insert({line->SrcLoc.FileNo, line->SrcLoc.Line}).second);
    }
}

TEST_F(CodeProfileTree, GroupedByFiles)
{
    CCodeProfileTree tree;
    tree.Flags = CP_TREE_GROUP_BY_FILES;
    tree.Rebuild(true, true);
    const std::vector<QString> names = Names(tree.Root);
    ASSERT_GE(names.size(), 3u);
    EXPECT_EQ(names[names.size() - 2], QString("[NoSource]"));
    EXPECT_EQ(names.back(), QString("[Unaccounted]"));
    EXPECT_NE(std::find(names.begin(), names.end(), QString("zählen.c")), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), QString("cpfix_main.c")), names.end());
    // A lazily built tree has no "[NoFunction]" rows.
    EXPECT_TRUE(RowsOfType(&tree.Root, CP_ITEM_NO_FUNCTION).empty());
    // Expanding a file row builds all its functions; the placeholders leave the key index.
    for (auto &file : tree.Root.Children) {
        if (file->GetDisplayName() != "cpfix_main.c")
            continue;
        EXPECT_TRUE(tree.ExpandItem(file.get()));
        EXPECT_FALSE(tree.ExpandItem(file.get()));
        for (auto &function : file->Children) {
            if (function->Type == CP_ITEM_FUNCTION)
                EXPECT_TRUE(function->HasValidFirstChild() || function->Children.empty());
        }
        EXPECT_EQ(tree.FindItemByKey(CCodeProfileItem().GetKey()), nullptr);
    }
}

} // namespace

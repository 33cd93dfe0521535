// The code-profile tree over cm3_cpfix.elf with the execution-log counts: its rows, special
// rows and order, and the figures of function and line rows against exec_log_oracle.py.

#include "trace/profile/CodeProfileTree.h"

#include "ExecLogOracle.h"
#include "foundation/VFile.h"
#include "program/model/ModelSourceFiles.h"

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

    // Unexpanded function rows take their figures from their ranges: the log's hits.
    U64 accounted = 0;
    for (const auto &row : tree.Root.Children) {
        if (row->Type != CP_ITEM_FUNCTION)
            continue;
        for (const ORACLE_FUNC &func : Oracle().Funcs) {
            if (func.Start == row->Addr && func.Size == row->Size)
                EXPECT_EQ(row->Stats().FetchCount, func.Hits) << func.Name;
        }
        accounted += row->Stats().FetchCount;
        EXPECT_EQ(tree.FindItemByKey(row->GetKey()), row.get());
    }
    const U64 total = CodeProfile_GetTotalFetchCount();
    EXPECT_EQ(tree.Root.Children.back()->Stats().FetchCount, total > accounted ? total - accounted : 0);

    // A total below what the rows account for (a total that lags the counters) leaves
    // "[Unaccounted]" at 0 instead of wrapping below it.
    ASSERT_GT(accounted, 1u);
    CodeProfile_SetInstStats(0, 0, 1, 0, nullptr, nullptr);
    tree.UpdateStatistics();
    ASSERT_EQ(CodeProfile_GetTotalFetchCount(), 1u);
    EXPECT_EQ(tree.Root.Children.back()->Stats().FetchCount, 0u);
}

TEST_F(CodeProfileTree, ExpandedLinesCarryTheLogsHits)
{
    CCodeProfileTree tree;
    tree.Rebuild(true, true);
    tree.ExpandAllItems(&tree.Root);
    int linesCompared = 0;
    for (CCodeProfileItem *function : RowsOfType(&tree.Root, CP_ITEM_FUNCTION)) {
        const std::string name = function->GetDisplayName().toStdString();
        U64 sum = 0;
        for (const auto &line : function->Children) {
            sum += line->Stats().FetchCount;
            if (line->Type != CP_ITEM_LINE)
                continue;
            const QString file = VFile::GetFileName(ELF_GetSrcFilePath(U32(line->SrcLoc.FileNo)));
            const std::string where = file.toStdString() + ":" + std::to_string(line->SrcLoc.Line);
            const auto found = Oracle().Lines.find({function->Addr, where});
            EXPECT_EQ(line->Stats().FetchCount, found == Oracle().Lines.end() ? 0 : found->second)
                << name << " " << where;
            linesCompared++;
        }
        EXPECT_EQ(function->Stats().FetchCount, sum) << name;
        EXPECT_EQ(tree.FindItemByKey(function->GetKey()), function);
    }
    EXPECT_GT(linesCompared, 20);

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

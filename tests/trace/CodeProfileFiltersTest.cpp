// The code-profile filters on cm3_cpfix.elf: a table of (command, pattern) to the rows it
// excludes, a name qualified by its unit (addr2line for where the row lies), the check states
// after an exclude and an include, and the exclusion callback queried for every instruction after
// each rule.

#include "trace/profile/CodeProfileFilters.h"

#include "ExecLogOracle.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <functional>
#include <random>
#include <set>
#include <vector>

namespace {

class CodeProfileFilters : public CodeProfileOnCpfix
{
protected:
    // Display names of the function rows, and of the other rows as "<function>/<name>", that
    // a filter excludes, topmost only.
    std::set<std::string> Excluded(const CCodeProfileTree &tree, const CCodeProfileFilters &filters,
                                   CP_FILTER_KIND kind)
    {
        std::set<std::string> names;
        std::function<void(CCodeProfileItem *, const std::string &)> walk = [&](CCodeProfileItem *row,
                                                                                const std::string &path) {
            const std::string name = path + row->GetDisplayName().toStdString();
            if (row->Type != CP_ITEM_ROOT && filters.IsExcluded(row, kind)) {
                names.insert(name);
                return;
            }
            for (auto &child : row->Children)
                walk(child.get(), row->Type == CP_ITEM_ROOT ? std::string() : name + "/");
        };
        walk(const_cast<CCodeProfileItem *>(&tree.Root), std::string());
        return names;
    }
    static std::string Hex(U64 address)
    {
        return QStringLiteral("0x%1").arg(address, 0, 16).toUpper().replace("0X", "0x").toStdString();
    }
};

TEST_F(CodeProfileFilters, PatternsExcludeTheRowsTheyName)
{
    const ORACLE_FUNC *leaf = Oracle().Func("leaf");
    ASSERT_NE(leaf, nullptr);
    struct CASE
    {
        std::string Pattern;
        std::set<std::string> Expected;
    };
    const std::vector<CASE> cases = {
        {"board_u*", {"board_uart_init", "board_uart_putc"}},
        {"*_done", {"cpfix_done", "startup_done"}},
        {"*uart_i*", {"board_uart_init"}},
        {"*UART_I*", {}}, // case-sensitive
        {"leaf", {"leaf"}},
        {"add", {"add"}}, // a name, although it is hexadecimal too
        {"cpfix_main.c:18", {"leaf/cpfix_main.c:18"}},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.Pattern);
        CCodeProfileTree tree;
        tree.Rebuild(true, true);
        CCodeProfileFilters filters(&tree);
        ASSERT_TRUE(filters.AddFilterRules({QString::fromStdString(c.Pattern)}, false, CP_FILTER_LOAD));
        EXPECT_EQ(Excluded(tree, filters, CP_FILTER_LOAD), c.Expected);
        EXPECT_TRUE(Excluded(tree, filters, CP_FILTER_COVERAGE).empty());
    }

    // Both static functions display as "scale"; the name qualified by its unit excludes the one
    // that addr2line places in that unit, and only it.
    ASSERT_TOOL_INSTALLED("arm-none-eabi-addr2line");
    for (const char *unit : {"cpfix_main.c", "zählen.c"}) {
        SCOPED_TRACE(unit);
        CCodeProfileTree tree;
        tree.Rebuild(true, true);
        CCodeProfileFilters filters(&tree);
        ASSERT_TRUE(filters.AddFilterRules({QString::fromUtf8(unit) + QStringLiteral("::scale")}, false,
                                           CP_FILTER_LOAD));
        std::vector<U64> excluded;
        for (auto &row : tree.Root.Children)
            if (filters.IsExcluded(row.get(), CP_FILTER_LOAD))
                excluded.push_back(row->Addr);
        ASSERT_EQ(excluded.size(), 1u);
        const telvo_test::ChildResult where =
            telvo_test::runChild({"arm-none-eabi-addr2line", "-e", CPFIX_ELF,
                                  "0x" + QString::number(excluded[0], 16).toStdString()},
                                 30000);
        EXPECT_EQ(
            QString::fromStdString(where.out).section(QLatin1Char(':'), 0, 0).section(QLatin1Char('/'), -1),
            QString::fromUtf8(unit))
            << where.out;
    }

    // An address names the instruction row there, inside the function that holds it.
    CCodeProfileTree tree;
    tree.Rebuild(true, true);
    CCodeProfileFilters filters(&tree);
    const U64 lslgt = leaf->Start + 4;
    filters.AddFilterRules({QString::fromStdString(Hex(lslgt))}, false, CP_FILTER_COVERAGE);
    const std::set<std::string> excluded = Excluded(tree, filters, CP_FILTER_COVERAGE);
    ASSERT_EQ(excluded.size(), 1u);
    EXPECT_EQ(excluded.begin()->rfind("leaf/cpfix_main.c:18/", 0), 0u) << *excluded.begin();
    EXPECT_TRUE(filters.IsExcludedAddr(lslgt, CP_FILTER_COVERAGE));
    EXPECT_FALSE(filters.IsExcludedAddr(lslgt + 2, CP_FILTER_COVERAGE));
    EXPECT_FALSE(filters.IsExcludedAddr(lslgt, CP_FILTER_LOAD));
}

TEST_F(CodeProfileFilters, StarExcludesEverythingAndIncludeStarClearsIt)
{
    CCodeProfileTree tree;
    tree.Rebuild(true, true);
    CCodeProfileFilters filters(&tree);
    filters.AddFilterRules({"*"}, false, CP_FILTER_LOAD);
    EXPECT_EQ(tree.Root.FilteredStats().FetchCount, 0u);
    EXPECT_GT(tree.Root.Stats().FetchCount, 0u);
    for (const auto &row : tree.Root.Children)
        EXPECT_TRUE(filters.IsExcluded(row.get(), CP_FILTER_LOAD));
    filters.AddFilterRules({"*"}, true, CP_FILTER_LOAD);
    EXPECT_TRUE(tree.LoadFilter.isEmpty());
    EXPECT_EQ(filters.LoadRules.size(), 1);
    EXPECT_EQ(tree.Root.FilteredStats().FetchCount, tree.Root.Stats().FetchCount);
}

TEST_F(CodeProfileFilters, IncludingALineOfAnExcludedFunction)
{
    CCodeProfileTree tree;
    tree.Flags = CP_TREE_GROUP_BY_FILES;
    tree.Rebuild(true, true);
    CCodeProfileFilters filters(&tree);
    filters.AddFilterRules({"cpfix_main.c"}, false, CP_FILTER_COVERAGE);
    filters.AddFilterRules({"cpfix_main.c:18"}, true, CP_FILTER_COVERAGE);
    CCodeProfileItem *file = nullptr;
    for (auto &row : tree.Root.Children) {
        if (row->GetDisplayName() == "cpfix_main.c")
            file = row.get();
    }
    ASSERT_NE(file, nullptr);
    CCodeProfileItem *leaf = nullptr;
    for (auto &row : file->Children) {
        if (row->GetDisplayName() == "leaf")
            leaf = row.get();
    }
    ASSERT_NE(leaf, nullptr);
    // Neither the file nor the function is marked now; the included line is checked, the
    // function's other line stays excluded, so the function and the file are partly checked.
    EXPECT_FALSE(filters.IsExcluded(file, CP_FILTER_COVERAGE));
    EXPECT_FALSE(filters.IsExcluded(leaf, CP_FILTER_COVERAGE));
    EXPECT_EQ(filters.GetCheckState(leaf, CP_FILTER_COVERAGE), CP_PARTLY_CHECKED);
    EXPECT_EQ(filters.GetCheckState(file, CP_FILTER_COVERAGE), CP_PARTLY_CHECKED);
    for (auto &line : leaf->Children) {
        const bool included = line->SrcLoc.Line == 18;
        EXPECT_EQ(filters.GetCheckState(line.get(), CP_FILTER_COVERAGE), included ? CP_CHECKED : CP_UNCHECKED)
            << line->SrcLoc.Line;
    }
    // The excluded tree lists the topmost excluded rows: functions before lines.
    const std::unique_ptr<CCodeProfileItem> excluded = filters.BuildExcludedTree(CP_FILTER_COVERAGE);
    ASSERT_FALSE(excluded->Children.empty());
    EXPECT_EQ(excluded->Children.front()->Type, CP_ITEM_FUNCTION);
    EXPECT_EQ(excluded->Children.back()->Type, CP_ITEM_LINE);
    filters.RemoveAllFilters();
    EXPECT_TRUE(tree.CoverageFilter.isEmpty());
    EXPECT_EQ(filters.GetCheckState(file, CP_FILTER_COVERAGE), CP_CHECKED);
}

// Every instruction's exclusion is asked after each rule: the key index never points at a
// row that expansion removed (the sanitizer builds watch the memory).
TEST_F(CodeProfileFilters, ExclusionCallbackAfterEveryRule)
{
    CCodeProfileTree tree;
    tree.Rebuild(true, true);
    CCodeProfileFilters filters(&tree);
    const QStringList rules = {"*semi*", "leaf", "cpfix_main.c:57", "main", "*"};
    for (const QString &rule : rules) {
        SCOPED_TRACE(rule.toStdString());
        filters.AddFilterRules({rule}, false, CP_FILTER_COVERAGE);
        U64 excluded = 0;
        for (const auto &[address, pc] : Oracle().Pcs)
            excluded += filters.IsExcludedAddr(address, CP_FILTER_COVERAGE);
        EXPECT_LE(excluded, Oracle().Pcs.size());
        if (rule == "*")
            EXPECT_EQ(excluded, Oracle().Pcs.size());
    }
}

// Random patterns into the rule parser: it never fails, and "*" rules reset the list.
TEST_F(CodeProfileFilters, FuzzedPatterns)
{
    CCodeProfileTree tree;
    tree.Rebuild(true, false);
    CCodeProfileFilters filters(&tree);
    std::mt19937 random(0xf117);
    const std::string alphabet = "*:.0xX19aAfF_ lm\\\"\x01\xc3\xa4";
    for (int i = 0; i < 200; i++) {
        std::string pattern;
        for (int k = int(random() % 12); k > 0; k--)
            pattern += alphabet[random() % alphabet.size()];
        ASSERT_TRUE(filters.AddFilterRules({QString::fromUtf8(pattern)}, random() % 2,
                                           CP_FILTER_KIND(1 + random() % 2)));
    }
    filters.RemoveAllFilters();
    EXPECT_EQ(tree.Root.FilteredStats().FetchCount, tree.Root.Stats().FetchCount);
}

} // namespace

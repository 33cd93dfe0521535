// Quick find without its popup: the filter and ranking model under QAbstractItemModelTester, Text
// mode's rows with their prefix sums and the shown names of source files. The function names come
// from readelf on cm3_search.elf, the source files from the fixture's folders.

#include "search/quick/QuickFindSearch.h"
#include "search/quick/CompletionModel.h"
#include "search/quick/QuickFindItemDelegate.h"

#include "common/DeviceTestSupport.h"
#include "common/ObjdumpListing.h"
#include "common/RequiredTools.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QStringListModel>

#include <algorithm>

namespace {

// The list as the popup fills it: sorted by lower-case name.
QStringList LowerCaseSorted(QStringList names)
{
    std::stable_sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
        return QString::compare(a.toLower(), b.toLower(), Qt::CaseSensitive) < 0;
    });
    return names;
}

QStringList Rows(const QAbstractItemModel &model)
{
    QStringList rows;
    for (int row = 0; row < model.rowCount(); ++row)
        rows.append(model.index(row, 0).data().toString());
    return rows;
}

class CompletionModelTest : public ::testing::Test
{
protected:
    void Use(const QStringList &names, int mode)
    {
        m_Search.Mode = mode;
        m_Source.setStringList(names);
        m_Model.setSourceModel(&m_Source);
    }
    QStringList Search(const QString &text, const QUICK_FIND_OPTIONS &options = {})
    {
        m_Search.Pattern = QuickFind_BuildPattern(text, options);
        m_Model.Refresh();
        return Rows(m_Model);
    }

    QUICK_FIND_SEARCH m_Search;
    QStringListModel m_Source;
    CCompletionModel m_Model{&m_Search};
    QAbstractItemModelTester m_Tester{&m_Model, QAbstractItemModelTester::FailureReportingMode::Fatal};
};

TEST_F(CompletionModelTest, FixtureFunctionsRankMainThenDomainInitThenMain)
{
    ASSERT_TOOL_INSTALLED("arm-none-eabi-readelf");
    QStringList names;
    for (const READELF_FUNCTION &function : ReadElfFunctions(
             RunTool(QStringLiteral("arm-none-eabi-readelf"),
                     {QStringLiteral("-sW"), QStringLiteral(TELVO_TARGETS_DIR "/cm3_search.elf")})))
        names.append(QString::fromStdString(function.Name));
    names.removeDuplicates();
    for (const char *name : {"main", "domain_init", "Main"})
        ASSERT_TRUE(names.contains(QLatin1String(name))) << name;
    Use(LowerCaseSorted(names), QUICK_FIND_LIST_FUNCTION);
    // An empty text lists every name in lower-case order.
    EXPECT_EQ(Search(QString()), LowerCaseSorted(names));
    const QStringList ranked = Search(QStringLiteral("main"));
    ASSERT_GE(ranked.size(), 3);
    EXPECT_EQ(ranked.mid(0, 3), (QStringList{"main", "domain_init", "Main"}))
        << ranked.join(' ').toStdString();
    // Match Case drops Main.
    EXPECT_FALSE(Search(QStringLiteral("main"), {true, false, false}).contains(QStringLiteral("Main")));
}

TEST_F(CompletionModelTest, RankingTiesWildcardsAndWholeWordTable)
{
    Use(LowerCaseSorted({"men", "main", "man", "aman", "Xman", "mbn", "bman"}), QUICK_FIND_LIST_GLOBAL_DATA);
    struct RANK_CASE
    {
        const char *Text;
        QUICK_FIND_OPTIONS Options;
        QStringList Expected;
    };
    const RANK_CASE cases[] = {
        // Ties on both positions keep the lower-case order.
        {"man", {}, {"man", "aman", "bman", "Xman"}},
        {"m?n", {false, false, true}, {"man", "mbn", "men", "aman", "bman", "Xman"}},
        // Whole Word has no effect on wildcards.
        {"m?n", {false, true, true}, {"man", "mbn", "men", "aman", "bman", "Xman"}},
        {"man", {false, true, false}, {"man"}},
        {"MAN", {true, false, false}, {}},
        {"x*n", {false, false, true}, {"Xman"}},
    };
    for (const RANK_CASE &c : cases)
        EXPECT_EQ(Search(QLatin1String(c.Text), c.Options), c.Expected) << c.Text;
}

TEST_F(CompletionModelTest, TextModeKeepsDocumentOrderAndListsNothingForAnEmptyText)
{
    const QUICK_FIND_TEXT_ROWS rows =
        QuickFind_BuildTextRows({"  aaa", "b", "\taa a"}, QuickFind_BuildPattern(QStringLiteral("aa"), {}));
    Use(rows.Strings, QUICK_FIND_LIST_TEXT);
    EXPECT_TRUE(Search(QString()).isEmpty());
    m_Search.Pattern = QuickFind_BuildPattern(QStringLiteral("aa"), {});
    m_Model.Refresh();
    // aaa twice (columns 0 and 1), then the third line once.
    EXPECT_EQ(Rows(m_Model), (QStringList{"aaa", "aaa", "aa a"}));
}

TEST(QuickFindTextRows, OneRowPerOverlappingMatchWithPrefixSums)
{
    const QStringList lines{"  aaa", "", "x", "aa aa"};
    const QUICK_FIND_TEXT_ROWS rows =
        QuickFind_BuildTextRows(lines, QuickFind_BuildPattern(QStringLiteral("aa"), {}));
    EXPECT_EQ(rows.Strings, (QStringList{"aaa", "aaa", "", "x", "aa aa", "aa aa"}));
    EXPECT_EQ(rows.MatchStarts, (QList<int>{0, 1, 0, 0, 0, 1}));
    EXPECT_EQ(rows.Indents, (QList<int>{2, 0, 0, 0}));
    // Each row's own match, from its start.
    const QRegularExpression aa = QuickFind_BuildPattern(QStringLiteral("aa"), {});
    EXPECT_EQ(QuickFind_MatchFrom(aa, rows.Strings[1], rows.MatchStarts[1]).capturedStart(), 1);
    EXPECT_EQ(QuickFind_MatchFrom(aa, rows.Strings[5], rows.MatchStarts[5]).capturedStart(), 3);
    const int expectedLine[] = {0, 0, 1, 2, 3, 3};
    for (int row = 0; row < 6; ++row)
        EXPECT_EQ(QuickFind_LineOfRow(rows, row), expectedLine[row]) << row;
    EXPECT_EQ(QuickFind_LineOfRow(rows, 99), 3);
    EXPECT_EQ(QuickFind_LineOfRow(rows, -1), -1);
}

// A pattern that matches the empty string lists each line once, not once per column.
TEST(QuickFindTextRows, EmptyMatchingPatternsStayBounded)
{
    QStringList lines;
    for (int i = 0; i < 10000; ++i)
        lines.append(QStringLiteral("int value_%1 = %1; /* some text of a line */").arg(i));
    for (const char *text : {"*", "**", "[x]*"}) {
        const QUICK_FIND_TEXT_ROWS rows =
            QuickFind_BuildTextRows(lines, QuickFind_BuildPattern(QLatin1String(text), {false, false, true}));
        EXPECT_LE(rows.Strings.size(), qsizetype(lines.size()) * 3) << text;
    }
    // `*` alone matches only empty text: no real match in any line.
    EXPECT_FALSE(QuickFind_MatchFrom(QuickFind_BuildPattern(QStringLiteral("*"), {false, false, true}),
                                     QStringLiteral("abc"), 0)
                     .hasMatch());
    // Minimal: `a*b` takes the shortest run.
    const QRegularExpressionMatch shortest = QuickFind_MatchFrom(
        QuickFind_BuildPattern(QStringLiteral("a*b"), {false, false, true}), QStringLiteral("axbyb"), 0);
    EXPECT_EQ(shortest.capturedLength(), 3);
}

TEST(QuickFindSourceFiles, TwinNamesShowTheirFolders)
{
    const QString app = QStringLiteral(TELVO_SOURCE_DIR "/targets/search/app/main.c");
    const QString lib = QStringLiteral(TELVO_SOURCE_DIR "/targets/search/lib/./main.c");
    const QString shapes = QStringLiteral(TELVO_SOURCE_DIR "/targets/search/shapes.cpp");
    const QUICK_FIND_SOURCE_FILES files = QuickFind_SourceFiles({shapes, app, lib});
    // Equal names: the later path first.
    EXPECT_EQ(files.Paths,
              (QStringList{QStringLiteral(TELVO_SOURCE_DIR "/targets/search/lib/main.c"), app, shapes}));
    EXPECT_EQ(files.Names, (QStringList{QStringLiteral("main.c (" TELVO_SOURCE_DIR "/targets/search/lib)"),
                                        QStringLiteral("main.c (" TELVO_SOURCE_DIR "/targets/search/app)"),
                                        QStringLiteral("shapes.cpp")}));
}

// Every row gets one width: only a text longer than every one before it is measured, and the
// widest of those plus 12. The match's box starts after the text before it, 3 pixels in. Widths are
// a fixed 7 pixels per character here, so the expected numbers are counted by hand.
TEST(QuickFindItemDelegate, ItemWidthMeasuresRecordLengthsOnlyAndTheHighlightFollowsItsPrefix)
{
    QStringList measured;
    const auto measure = [&measured](const QString &text) {
        measured.append(text);
        return int(7 * text.size());
    };
    EXPECT_EQ(QuickFind_ItemWidth({"ab", "x", "abcd", "wxyz", "abc", "abcdef"}, measure), 12 + 7 * 6);
    EXPECT_EQ(measured, QStringList({"ab", "abcd", "abcdef"}));
    EXPECT_EQ(QuickFind_ItemWidth({}, measure), 12);

    const auto fixed = [](const QString &text) { return int(7 * text.size()); };
    EXPECT_EQ(QuickFind_HighlightRect(QRect(10, 40, 300, 16), QStringLiteral("b aa"), 2, 2, fixed),
              QRect(10 + 14 + 3, 40, 14, 16));
    EXPECT_EQ(QuickFind_HighlightRect(QRect(0, 0, 100, 12), QStringLiteral("main"), 0, 4, fixed),
              QRect(3, 0, 28, 12));
}

} // namespace

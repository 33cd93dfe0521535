// The find results window: tab labels, order and closing, the view's lines and colours, walking
// the matches with Show Next and Show Previous, and matches arriving for a tab that is no longer
// current. Expected texts are written out by hand from the format the window shows.

#include "search/files/FindResultsWindow.h"
#include "search/files/TraceResultsTabs.h"

#include "gui/TextViewer.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QSignalSpy>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>

namespace {
// A results window for one test.
class CResultsWindowHolder
{
public:
    CResultsWindowHolder() : Window(new CFindResultsWindow(nullptr)) {}
    ~CResultsWindowHolder() { delete Window; }
    CResultsWindowHolder(const CResultsWindowHolder &) = delete;
    CResultsWindowHolder &operator=(const CResultsWindowHolder &) = delete;
    CFindResultsWindow *Window;
};

QStringList TabLabels(const CFindResultsWindow &w)
{
    QStringList labels;
    for (int i = 0; i < w.GetTabWidget()->tabBar()->count(); ++i)
        labels.append(w.GetTabWidget()->tabBar()->tabText(i));
    return labels;
}

QWidget *AddSearch(CFindResultsWindow &w, const QString &text, int matches, bool paths = false)
{
    QWidget *tab = w.BeginSearch(text, QStringLiteral("Find all '") + text + u'\'', true, paths);
    for (int i = 0; i < matches; ++i)
        w.AddSourceMatch(tab, QStringLiteral("/src/dir/main.c"), 7, 40 + i, i, QPoint(i, 39 + i), 2,
                         QStringLiteral("aaaa"));
    w.FinishSearch(tab);
    return tab;
}

TEST(FindResultsWindow, TabLabelsOrderAndClosing)
{
    struct LABEL_CASE
    {
        const char *Text;
        const char *Label;
    };
    const LABEL_CASE labels[] = {
        {"sixteen_chars_16", "sixteen_chars_16"},
        {"seventeen_chars17", "seventeen_chars1..."},
        {"a", "a"},
    };
    for (const LABEL_CASE &c : labels) {
        CResultsWindowHolder h;
        AddSearch(*h.Window, QLatin1String(c.Text), 0);
        EXPECT_EQ(TabLabels(*h.Window), QStringList{QLatin1String(c.Label)});
        EXPECT_EQ(h.Window->GetTabWidget()->tabToolTip(0), QLatin1String(c.Text));
    }

    CResultsWindowHolder h;
    EXPECT_TRUE(h.Window->IsEmpty());
    EXPECT_EQ(h.Window->GetLineCount(), 0);
    AddSearch(*h.Window, QStringLiteral("one"), 1);
    AddSearch(*h.Window, QStringLiteral("two"), 2);
    AddSearch(*h.Window, QStringLiteral("three"), 3);
    EXPECT_EQ(TabLabels(*h.Window), (QStringList{"three", "two", "one"}));
    EXPECT_EQ(h.Window->GetTabWidget()->currentIndex(), 0);
    // Back to an older tab: its own lines, the cursor at the top.
    h.Window->GetTabWidget()->setCurrentIndex(2);
    EXPECT_EQ(h.Window->GetLineText(0), QStringLiteral("Find all 'one'"));
    EXPECT_EQ(h.Window->GetLineCount(), 3);
    EXPECT_EQ(h.Window->GetViewer()->GetCursorPosition().Line, 0);
    // Close all but a middle tab removes both sides.
    h.Window->GetTabWidget()->setCurrentIndex(1);
    h.Window->CloseAllButThis();
    EXPECT_EQ(TabLabels(*h.Window), QStringList{"two"});
    h.Window->CloseTab(0);
    EXPECT_TRUE(h.Window->IsEmpty());
    EXPECT_EQ(h.Window->GetEmptyWindowText(DEBUG_STATES(0)), QStringLiteral("no find results"));
}

TEST(FindResultsWindow, LinesPrefixesAndColours)
{
    CResultsWindowHolder h;
    AddSearch(*h.Window, QStringLiteral("aa"), 3, false);
    EXPECT_EQ(h.Window->GetLineCount(), 5);
    EXPECT_EQ(h.Window->GetLineText(1), QStringLiteral("  main.c(40): aaaa"));
    EXPECT_EQ(h.Window->GetLineText(3), QStringLiteral("  main.c(42): aaaa"));
    EXPECT_EQ(h.Window->GetLineText(4), QStringLiteral("Matching Lines: 3"));
    QList<int> starts, lengths;
    QList<QColor> colors;
    h.Window->GetLineFormat(3, h.Window->GetLineText(3), starts, lengths, colors);
    EXPECT_EQ(starts, QList<int>{14 + 2});
    EXPECT_EQ(lengths, QList<int>{2});
    starts.clear();
    h.Window->GetLineFormat(0, h.Window->GetLineText(0), starts, lengths, colors);
    h.Window->GetLineFormat(4, h.Window->GetLineText(4), starts, lengths, colors);
    EXPECT_TRUE(starts.isEmpty());
    // With file paths the full path, fixed per tab.
    AddSearch(*h.Window, QStringLiteral("aa"), 1, true);
    EXPECT_EQ(h.Window->GetLineText(1), QStringLiteral("  /src/dir/main.c(40): aaaa"));
    h.Window->GetTabWidget()->setCurrentIndex(1);
    EXPECT_EQ(h.Window->GetLineText(1), QStringLiteral("  main.c(40): aaaa"));
}

TEST(FindResultsWindow, ShowNextStopsOnTheSummaryLine)
{
    CResultsWindowHolder h;
    AddSearch(*h.Window, QStringLiteral("aa"), 2);
    QSignalSpy selected(h.Window, &CFindResultsWindow::MatchSelected);
    // Moves: header -> match 1 -> match 2 -> summary -> summary; (line, matches shown so far).
    const std::pair<int, int> steps[] = {{1, 1}, {2, 2}, {3, 2}, {3, 2}};
    for (const auto &[line, shown] : steps) {
        h.Window->ShowNextResult();
        EXPECT_EQ(h.Window->GetViewer()->GetCursorPosition().Line, line);
        EXPECT_EQ(selected.count(), shown);
    }
    EXPECT_EQ(selected[1][1].toPoint(), QPoint(1, 40));
    h.Window->ShowPrevResult();
    h.Window->ShowPrevResult();
    h.Window->ShowPrevResult();
    EXPECT_EQ(h.Window->GetViewer()->GetCursorPosition().Line, 0);
    EXPECT_EQ(selected.count(), 4);
}

// Matches go to the tab their search began, even after the user switched or closed tabs.
TEST(FindResultsWindow, MatchesLandInTheTabTheirSearchBegan)
{
    CResultsWindowHolder h;
    AddSearch(*h.Window, QStringLiteral("older"), 1);
    QWidget *running =
        h.Window->BeginSearch(QStringLiteral("trace"), QStringLiteral("Find all 'trace'"), false, false);
    h.Window->GetTabWidget()->setCurrentIndex(1); // the user looks at the older tab
    h.Window->AddTraceMatch(running, TRIPLE{0, 1, 2}, 3);
    h.Window->FinishSearch(running);
    EXPECT_EQ(h.Window->GetCurrentTab().Matches.size(), 1); // the older tab unchanged
    h.Window->GetTabWidget()->setCurrentIndex(0);
    ASSERT_EQ(h.Window->GetCurrentTab().Matches.size(), 1);
    EXPECT_EQ(h.Window->GetCurrentTab().Matches[0].C, 2);
    // A closed tab takes nothing.
    h.Window->CloseTab(0);
    h.Window->AddTraceMatch(running, TRIPLE{0, 1, 2}, 3);
    EXPECT_EQ(h.Window->GetCurrentTab().Matches.size(), 1);
    // Removing trace results leaves source tabs.
    h.Window->BeginSearch(QStringLiteral("t2"), QStringLiteral("h"), false, false);
    h.Window->RemoveTraceResults();
    EXPECT_EQ(TabLabels(*h.Window), QStringList{"older"});
}

// Find in trace reaches the window only through tab ids: two searches under way keep their own
// tabs, a closed tab's id takes nothing, and removing trace tabs forgets them.
TEST(FindResultsWindow, TraceSearchesKeepTheirTabsById)
{
    CResultsWindowHolder h;
    CTraceResultsTabs tabs;
    AddSearch(*h.Window, QStringLiteral("source"), 1);
    const int first = tabs.BeginTraceSearch(QStringLiteral("bl"), QStringLiteral("Find all 'bl'"));
    const int second = tabs.BeginTraceSearch(QStringLiteral("nop"), QStringLiteral("Find all 'nop'"));
    ASSERT_NE(first, second);
    tabs.AddTraceMatch(first, TRIPLE{1, 2, 3}, 2);
    tabs.AddTraceMatch(first, TRIPLE{4, 5, 6}, 2);
    tabs.AddTraceMatch(second, TRIPLE{7, 8, 9}, 3);
    tabs.FinishTraceSearch(first);
    tabs.FinishTraceSearch(second);
    EXPECT_EQ(TabLabels(*h.Window), (QStringList{"nop", "bl", "source"}));
    h.Window->GetTabWidget()->setCurrentIndex(1);
    ASSERT_EQ(h.Window->GetCurrentTab().Matches.size(), 2);
    EXPECT_EQ(h.Window->GetCurrentTab().Matches[1].C, 6);
    h.Window->GetTabWidget()->setCurrentIndex(0);
    ASSERT_EQ(h.Window->GetCurrentTab().Matches.size(), 1);
    EXPECT_EQ(h.Window->GetCurrentTab().Matches[0].A, 7);
    // A finished search's id is spent; removing trace tabs keeps the source tab.
    tabs.AddTraceMatch(first, TRIPLE{0, 0, 0}, 1);
    h.Window->GetTabWidget()->setCurrentIndex(1);
    EXPECT_EQ(h.Window->GetCurrentTab().Matches.size(), 2);
    tabs.RemoveTraceTabs();
    EXPECT_EQ(TabLabels(*h.Window), QStringList{"source"});
}
} // namespace

// Window.Export writes the current tab's lines as the view shows them; a path that cannot be written
// is an error with its reason, and the file stays as it was.
TEST(FindResultsWindow, ExportWritesTheCurrentTabsLines)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    CResultsWindowHolder h;
    AddSearch(*h.Window, QStringLiteral("older"), 1);
    AddSearch(*h.Window, QStringLiteral("aa"), 2);
    const QString path = folder.filePath(QStringLiteral("results.txt"));
    QString error;
    ASSERT_TRUE(h.Window->Export(path, error)) << error.toStdString();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArrayLiteral("Find all 'aa'\n"
                                                "  main.c(40): aaaa\n"
                                                "  main.c(41): aaaa\n"
                                                "Matching Lines: 2\n"));
    EXPECT_FALSE(h.Window->Export(folder.filePath(QStringLiteral("missing/results.txt")), error));
    EXPECT_FALSE(error.isEmpty());
}

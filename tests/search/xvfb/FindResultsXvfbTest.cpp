// The Find Results window on a real X server with two searches: the newer tab on the left and
// current, each tab with its own header, match lines and summary, the matches highlighted. The
// matches are python3's overlapping matches over the search fixture's two main.c.

#include "search/files/FindResultsWindow.h"

#include "../SearchTestSupport.h"

#include "common/ScreenShot.h"
#include "common/TempSettings.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QTabWidget>

namespace {

constexpr int TAB_WIDTH = 4;
const QString kFixture = QStringLiteral(TELVO_SOURCE_DIR "/targets/search/");

// One Find All over the two main.c: each of python3's matches added as the dialog adds it.
int AddSearch(CFindResultsWindow &results, const QString &text)
{
    QWidget *tab =
        results.BeginSearch(text, QStringLiteral("Find all '%1', Current Project").arg(text), true, false);
    int count = 0;
    const QStringList paths = {kFixture + QStringLiteral("app/main.c"),
                               kFixture + QStringLiteral("lib/main.c")};
    const QList<QStringList> hits = PythonMatches(paths, text, TAB_WIDTH);
    for (qsizetype i = 0; i < paths.size(); ++i) {
        const QStringList lines = ShownSourceLines(paths[i], TAB_WIDTH);
        for (const QString &hit : hits[i]) {
            const int line = hit.section(u' ', 0, 0).toInt();
            const int column = hit.section(u' ', 1, 1).toInt();
            results.AddSourceMatch(tab, paths[i], U32(i + 1), line, column, QPoint(column, line - 1),
                                   int(text.size()), lines.value(line - 1));
            ++count;
        }
    }
    results.FinishSearch(tab);
    return count;
}

TEST(FindResultsXvfb, TwoSearchesInTwoTabs)
{
    CTempSettings settings;
    ASSERT_TRUE(settings.IsReady());
    CFindResultsWindow results;
    results.setGeometry(120, 120, 720, 420);
    const int older = AddSearch(results, QStringLiteral("aa"));
    const int newer = AddSearch(results, QStringLiteral("domain_init"));
    ASSERT_GT(older, 0);
    ASSERT_GT(newer, 0);
    results.show();
    QTabWidget *tabs = results.GetTabWidget();
    ASSERT_EQ(tabs->count(), 2);
    EXPECT_EQ(tabs->tabText(0), QStringLiteral("domain_init"));
    EXPECT_EQ(tabs->tabText(1), QStringLiteral("aa"));
    EXPECT_EQ(tabs->currentIndex(), 0);
    EXPECT_EQ(results.GetLineCount(), newer + 2);
    EXPECT_EQ(results.GetLineText(newer + 1), QStringLiteral("Matching Lines: %1").arg(newer));
    TakeScreenShot(&results, QStringLiteral("find_results_two_tabs"));
    // Back to the older search: its own lines, the view at the top again.
    tabs->setCurrentIndex(1);
    EXPECT_EQ(results.GetLineText(0), QStringLiteral("Find all 'aa', Current Project"));
    EXPECT_EQ(results.GetLineCount(), older + 2);
    EXPECT_EQ(results.GetLineText(older + 1), QStringLiteral("Matching Lines: %1").arg(older));
    TakeScreenShot(&results, QStringLiteral("find_results_older_tab"));
}

} // namespace

// Moving through the source window: find next and previous over the active document, go to line,
// cycling through the tabs, observation points of clicks and the header bar's show rule. Expected
// positions are counted by hand in the small texts written here.

#include "common/CommandRecorder.h"
#include "common/SysVarOverride.h"
#include "common/WaitUntil.h"
#include "common/WindowWaits.h"

#include "foundation/SysVars.h"
#include "gui/DocTabWidget.h"
#include "gui/InputDialog.h"
#include "views/source/SourceFind.h"

#include "SourceWindowFixture.h"

#include <QAction>
#include <QCursor>
#include <QFrame>
#include <QLineEdit>
#include <QListWidget>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

namespace {

// The real finder registered for one test.
class CRegisteredFind
{
public:
    CRegisteredFind() { CFindReplaceDialog::SetInstance(&Find); }
    ~CRegisteredFind() { CFindReplaceDialog::SetInstance(nullptr); }
    CRegisteredFind(const CRegisteredFind &) = delete;
    CRegisteredFind &operator=(const CRegisteredFind &) = delete;
    CSourceFind Find;
};

TEST(SourceWindowFindTest, SearchRunsFromThePositionAndWrapsOnce)
{
    const QStringList lines = {QStringLiteral("ab ab"), QStringLiteral("xab"), QString()};
    struct SEARCH_CASE
    {
        const char *What;
        const char *Text;
        QPoint Start;
        bool Backwards;
        Qt::CaseSensitivity Case;
        QPoint Found; // (-1, -1): no match
    };
    const SEARCH_CASE cases[] = {
        {"at the start", "ab", {0, 0}, false, Qt::CaseInsensitive, {0, 0}},
        {"after a column", "ab", {1, 0}, false, Qt::CaseInsensitive, {3, 0}},
        {"on a later line", "ab", {4, 0}, false, Qt::CaseInsensitive, {1, 1}},
        {"past the last match: round to the top", "ab", {2, 1}, false, Qt::CaseInsensitive, {0, 0}},
        {"backwards before a column", "ab", {3, 0}, true, Qt::CaseInsensitive, {0, 0}},
        {"backwards from the top: round to the end", "ab", {0, 0}, true, Qt::CaseInsensitive, {1, 1}},
        {"backwards onto an earlier line", "ab", {1, 1}, true, Qt::CaseInsensitive, {3, 0}},
        {"a start line past the end counts as the last", "xa", {0, 9}, false, Qt::CaseInsensitive, {0, 1}},
        {"letter case ignored", "AB", {0, 0}, false, Qt::CaseInsensitive, {0, 0}},
        {"letter case kept", "AB", {0, 0}, false, Qt::CaseSensitive, {-1, -1}},
        {"no such text", "zz", {0, 0}, false, Qt::CaseInsensitive, {-1, -1}},
    };
    for (const SEARCH_CASE &c : cases) {
        const SOURCE_FIND_MATCH match =
            CSourceFind::Search(lines, QLatin1String(c.Text), c.Start, c.Backwards, c.Case);
        if (c.Found.x() < 0) {
            EXPECT_EQ(match.Length, 0) << c.What;
            continue;
        }
        EXPECT_EQ(match.TextPos, c.Found) << c.What;
        EXPECT_EQ(match.Length, int(qstrlen(c.Text))) << c.What;
    }
}

// Find previous starts at the selection's start, so repeated searches walk backwards over
// adjacent matches; find next goes on behind the selection; a miss is reported.
TEST(SourceWindowFindTest, FindPreviousWalksBackOverAdjacentMatches)
{
    CRegisteredFind registered;
    CSourceWindowHost host;
    CSourceWindow &window = *host.Window;
    const QString path = host.Write(QStringLiteral("adjacent.txt"), "abababab\nxx ab\n");
    window.Open(path, DOC_OPEN_FRONT);
    registered.Find.SetSearchText(QStringLiteral("ab"));
    host.Editor()->SetCursorPos(QPoint(2, 1), true); // before "ab" on the second line

    QList<QPoint> found;
    for (int i = 0; i < 6; ++i) {
        ASSERT_TRUE(window.OnActionFindPrevTriggered());
        found.append(host.Editor()->Selection.Anchor);
        EXPECT_EQ(host.Editor()->GetSelectedText(), QStringLiteral("ab"));
    }
    EXPECT_EQ(found, QList<QPoint>({{6, 0}, {4, 0}, {2, 0}, {0, 0}, {3, 1}, {6, 0}}));
    EXPECT_FALSE(registered.Find.IsSearchBackwards()) << "the direction is put back";

    ASSERT_TRUE(window.OnActionFindNextTriggered());
    EXPECT_EQ(host.Editor()->Selection.Anchor, QPoint(3, 1)) << "from the cursor behind the match at (6, 0)";

    // Under the cursor, nothing selected: the word there becomes the search text.
    host.Editor()->ClearSelection();
    host.Editor()->SetCursorPos(QPoint(0, 1), true);
    ASSERT_TRUE(window.OnActionFindNextUnderCursorTriggered());
    EXPECT_EQ(registered.Find.GetSearchText(), QStringLiteral("xx"));

    registered.Find.SetSearchText(QStringLiteral("zz"));
    g_SourceWindowLog.clear();
    EXPECT_FALSE(window.OnActionFindNextTriggered());
    EXPECT_TRUE(g_SourceWindowLog.join(QLatin1Char('\n'))
                    .contains(QStringLiteral("Source: no occurence of \"zz\" found")))
        << g_SourceWindowLog.join(QLatin1Char('\n')).toStdString();
}

// Go To Line asks in a dialog preset to "1" and runs Show.Line with the answer, also an empty one
// (the command reports that); a cancelled dialog runs nothing.
TEST(SourceWindowFindTest, GoToLineRunsShowLine)
{
    CSourceWindowHost host;
    CSourceWindow &window = *host.Window;
    window.Open(host.Write(QStringLiteral("lines.txt"), NumberedLines("line", 30)), DOC_OPEN_FRONT);
    CCommandRecorder recorder({"Show.Line"});
    struct GOTO_CASE
    {
        const char *Answer; // null: cancel
        QStringList Calls;
    };
    const GOTO_CASE cases[] = {
        {"12", {QStringLiteral("Show.Line(12)")}},
        {"", {QStringLiteral("Show.Line()")}},
        {nullptr, {}},
    };
    for (const GOTO_CASE &c : cases) {
        recorder.Calls.clear();
        QString title;
        QString preset;
        CModalAnswers modal;
        modal.OnDialog = [&](QDialog *dialog) {
            auto *input = qobject_cast<CInputDialog *>(dialog);
            ASSERT_NE(input, nullptr);
            title = input->windowTitle();
            preset = input->lineEdit->text();
            if (!c.Answer) {
                input->OnRejectButtonClicked();
                return;
            }
            input->lineEdit->setText(QLatin1String(c.Answer));
            input->OnAcceptButtonClicked();
        };
        window.findChild<QAction *>(QStringLiteral("actionSrcShowLine"))->trigger();
        EXPECT_EQ(title, QStringLiteral("Go To Line"));
        EXPECT_EQ(preset, QStringLiteral("1"));
        EXPECT_EQ(recorder.Calls, c.Calls) << (c.Answer ? c.Answer : "cancelled");
    }
}

// Ctrl+Tab and Ctrl+Shift+Tab cycle through three tabs both ways; with the document list popup
// preferred, the popup shows with the next (or last) row selected.
TEST(SourceWindowFindTest, ThreeTabsCycleBothWays)
{
    CSysVarOverride plainTabs(PREF_DOC_TAB_CYCLE_WIDGET_ENABLED, 0);
    CSourceWindowHost host;
    CSourceWindow &window = *host.Window;
    QTabWidget *tabs = window.GetTabWidget();
    for (const char *name : {"a.c", "b.c", "c.c"})
        window.Open(host.Write(QLatin1String(name), "int x;\n"), DOC_OPEN_APPEND);
    ASSERT_EQ(TabTexts(tabs),
              QStringList({QStringLiteral("a.c"), QStringLiteral("b.c"), QStringLiteral("c.c")}));
    window.SetCurrentTab(1);
    window.activateWindow();
    ASSERT_TRUE(WaitForWindowActive(&window));
    window.SetFocus();
    QWidget *focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);

    QTest::keyClick(focus, Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(tabs->currentIndex(), 2);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(tabs->currentIndex(), 0) << "next after the last is the first";
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(tabs->currentIndex(), 2) << "previous before the first is the last";
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(tabs->currentIndex(), 1);

    // The popup: most recently activated first (b, c, a), next selects row 1, previous the last.
    CSysVarOverride popup(PREF_DOC_TAB_CYCLE_WIDGET_ENABLED, 1);
    CDocTabWidget *list = window.GetDocTabWidget();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->GetPaths().size(), 3);
    window.OnActionShowNextDocumentTriggered();
    EXPECT_TRUE(list->isVisible());
    EXPECT_EQ(list->GetListWidget()->currentRow(), 1);
    list->hide(); // no window manager deactivates it
    window.OnActionShowPrevDocumentTriggered();
    EXPECT_EQ(list->GetListWidget()->currentRow(), 2);
    list->hide();
    EXPECT_EQ(tabs->currentIndex(), 1) << "showing the list changes no tab";

    window.CloseAllButThis();
    window.OnActionShowNextDocumentTriggered();
    EXPECT_EQ(list->GetListWidget()->currentRow(), 0) << "one tab: row 0";
    list->hide();
}

// A click records the clicked line once however often it is clicked; another line adds an entry.
TEST(SourceWindowFindTest, RepeatedClicksOnOneLineRecordOneObservationPoint)
{
    CSourceWindowHost host;
    CSourceWindow &window = *host.Window;
    window.Open(host.Write(QStringLiteral("clicks.txt"), NumberedLines("word", 40)), DOC_OPEN_FRONT);
    const int lineHeight = host.Editor()->LineHeight;
    ASSERT_GT(lineHeight, 0);
    const auto rowCentre = [&](int row, int x) { return QPoint(x, row * lineHeight + lineHeight / 2); };
    window.OnEditorDoubleClicked(rowCentre(3, 60), Qt::LeftButton);
    window.OnEditorDoubleClicked(rowCentre(3, 90), Qt::LeftButton);
    window.OnEditorDoubleClicked(rowCentre(3, 60), Qt::LeftButton);
    ASSERT_EQ(window.GetObsvPoints().size(), 1);
    EXPECT_EQ(window.GetObsvPoints().at(0).Line, 4);
    window.OnEditorDoubleClicked(rowCentre(7, 60), Qt::LeftButton);
    ASSERT_EQ(window.GetObsvPoints().size(), 2);
    EXPECT_EQ(window.GetObsvPoints().at(1).Line, 8);
    EXPECT_EQ(window.GetObsvPoints().at(1).FileNo, window.GetActiveFileNo());
    EXPECT_EQ(window.GetObsvPointIndex(), 1);
}

// Unlocked, the bar shows once the mouse has rested 150 ms in the hot zone while the window has
// the focus, hides when it has left, and never shows without the focus. Locked, it always shows
// and the tabs start at the left edge.
TEST(SourceWindowFindTest, HeaderBarShowsAfterARestInTheHotZoneWithFocus)
{
    CSysVarOverride unlocked(PREF_LOCK_HEADER_BAR, 0);
    CSourceWindowHost host(600, 400);
    CSourceWindow &window = *host.Window;
    window.SetPreference(PREF_LOCK_HEADER_BAR, 0);
    window.Open(host.Write(QStringLiteral("bar.c"), "int x;\n"), DOC_OPEN_FRONT);
    QFrame *bar = window.GetHeaderBar();
    EXPECT_FALSE(bar->isVisible());
    EXPECT_EQ(window.GetHeaderBarSpacer()->width(), std::max(host.Editor()->LineHeight + 1, 2));

    window.activateWindow();
    ASSERT_TRUE(WaitForWindowActive(&window));
    window.SetFocus();
    ASSERT_TRUE(WaitUntil([&] { return window.HasFocus(); }, 10000)) << "the window never took the focus";
    const QRect zone = window.GetHeaderBarHotZone();
    const QPoint outside = host.Editor()->mapToGlobal(host.Editor()->rect().center());
    ASSERT_FALSE(zone.contains(outside));

    QCursor::setPos(zone.center());
    QApplication::processEvents();
    EXPECT_FALSE(bar->isVisible()) << "not before the rest";
    EXPECT_TRUE(window.GetHeaderBarUpdateTimer()->isActive());
    EXPECT_EQ(window.GetHeaderBarUpdateTimer()->interval(), 150);
    ASSERT_TRUE(WaitUntil([&] { return bar->isVisible(); }, 10000)) << "the bar never showed under the mouse";

    QCursor::setPos(outside);
    ASSERT_TRUE(WaitUntil([&] { return !bar->isVisible(); }, 10000)) << "the bar stayed after the mouse left";

    // Another window takes the focus: the rule does not show the bar.
    QWidget other;
    other.setFocusPolicy(Qt::StrongFocus);
    other.resize(100, 100);
    other.move(window.geometry().bottomRight() + QPoint(50, 50));
    other.show();
    other.activateWindow();
    other.setFocus();
    ASSERT_TRUE(WaitUntil([&] { return !window.HasFocus(); }, 10000)) << "the window kept the focus";
    QCursor::setPos(zone.center());
    QApplication::processEvents();
    // Past the rest the bar waits for (a later timer fired), it still does not show.
    ASSERT_TRUE(WaitPastTimersDueWithin(window.GetHeaderBarUpdateTimer()->interval() * 5 / 2));
    EXPECT_FALSE(bar->isVisible());

    window.SetPreference(PREF_LOCK_HEADER_BAR, 1);
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(window.GetHeaderBarSpacer()->width(), 0);
    QCursor::setPos(outside);
    QApplication::processEvents();
    EXPECT_FALSE(window.GetHeaderBarUpdateTimer()->isActive()) << "locked: moves leave the timer alone";
    EXPECT_TRUE(bar->isVisible());
}

// Which of the find, go-to-line and document-cycling actions are offered, for the command rows
// and the window's own actions alike.
TEST(SourceWindowFindTest, NavigationActionsAreOfferedWhenTheyCanAct)
{
    enum : int
    {
        FIND_NEXT = 277,
        FIND_NEXT_UNDER_CURSOR = 278,
        FIND_PREV = 279,
        SHOW_NEXT_DOCUMENT = 280,
        SHOW_PREV_DOCUMENT = 281,
        SHOW_LINE = 282,
    };
    struct STATE_CASE
    {
        const char *Name;
        int Tabs;        // documents open
        bool CyclePopup; // the document list popup cycles
        QPoint Cursor;   // in "alpha beta\n\nomega\n"
        int Selected;    // characters selected from the cursor
        bool Find, UnderCursor, Cycle;
    };
    const STATE_CASE cases[] = {
        {"no document", 0, false, {0, 0}, 0, false, false, false},
        {"on a word, one tab", 1, false, {1, 0}, 0, true, true, false},
        {"on an empty line", 1, false, {0, 1}, 0, true, false, false},
        {"a selection of blanks and words", 1, false, {3, 0}, 4, true, true, false},
        {"two tabs cycle", 2, false, {1, 0}, 0, true, true, true},
        {"one tab cycles in the popup", 1, true, {1, 0}, 0, true, true, true},
        {"no tab, no popup cycle", 0, true, {0, 0}, 0, false, false, false},
    };
    for (const STATE_CASE &c : cases) {
        SCOPED_TRACE(c.Name);
        CSysVarOverride popup(PREF_DOC_TAB_CYCLE_WIDGET_ENABLED, c.CyclePopup ? 1 : 0);
        CSourceWindowHost host;
        CSourceWindow &window = *host.Window;
        for (int tab = 0; tab < c.Tabs; ++tab)
            window.Open(host.Write(QStringLiteral("doc%1.c").arg(tab), "alpha beta\n\nomega\n"),
                        DOC_OPEN_FRONT);
        if (c.Tabs > 0) {
            host.Editor()->SetCursorPos(c.Cursor, true);
            if (c.Selected > 0)
                host.Editor()->SelectRange(c.Cursor, c.Selected);
        }
        window.UpdateActions();
        const struct
        {
            int Row;
            const char *ObjectName;
            bool Expected;
        } rows[] = {
            {FIND_NEXT, "actionSrcFindNext", c.Find},
            {FIND_PREV, "actionSrcFindPrev", c.Find},
            {SHOW_LINE, "actionSrcShowLine", c.Find},
            {FIND_NEXT_UNDER_CURSOR, "actionSrcFindNextUnderCursor", c.UnderCursor},
            {SHOW_NEXT_DOCUMENT, "actionSrcShowNextDocument", c.Cycle},
            {SHOW_PREV_DOCUMENT, "actionSrcShowPrevDocument", c.Cycle},
        };
        for (const auto &row : rows) {
            const QAction *action = window.findChild<QAction *>(QLatin1String(row.ObjectName));
            ASSERT_NE(action, nullptr) << row.ObjectName;
            EXPECT_EQ(action->isEnabled(), row.Expected) << row.ObjectName;
            EXPECT_EQ(ACTION_IsEnabled(row.Row), row.Expected) << row.ObjectName;
        }
    }
}

} // namespace

// Toolbar.Show and Toolbar.Close typed into the console by the tool bars' titles (exact case,
// quoted or not, unknown names, wrong counts), and the View menu's four Toolbars entries, which
// run those commands with their own titles and keep their check marks with the tool bars.

#include "ConsoleTyping.h"
#include "SessionWindowsFixture.h"

#include "commands/actions/ActionRegistry.h"
#include "gui/ToolBar.h"

#include <QMenu>
#include <QTest>
#include <QToolButton>

namespace {

// The console takes the commands by name; these ids are needed to ask for the result of the last
// call.
constexpr int ACTION_ID_TOOLBAR_SHOW = 123;
constexpr int ACTION_ID_TOOLBAR_CLOSE = 124;

class ToolbarCommandsTest : public SessionWindowsFixture
{
protected:
    // The case tables hold pointers to form members, so a row can name a tool bar without having
    // the form at hand; the lookup happens here, on the form of the running test.
    CToolBar *ToolBar(CToolBar *MainWindowForm::*member) const { return Form().*member; }
};

// The rows share one window and run in order, so each starts from what the rows above it left:
// Debug is closed and then shown again, Breakpoints shown and then closed. By the time the refused
// rows run, File, View and Debug are shown and Breakpoints is hidden.
TEST_F(ToolbarCommandsTest, ShowAndCloseTypedIntoTheConsole)
{
    const struct
    {
        const char *Command;
        int Id;
        CToolBar *MainWindowForm::*ToolBar; // null: no tool bar changes
        bool Shown;
        QAction *MainWindowForm::*Entry;
        const char *Error; // empty: it runs
    } cases[] = {
        {"Toolbar.Close \"Debug\"", ACTION_ID_TOOLBAR_CLOSE, &MainWindowForm::toolBarDebug, false,
         &MainWindowForm::actionToolbarShowDebug, ""},
        {"Toolbar.Show (\"Debug\")", ACTION_ID_TOOLBAR_SHOW, &MainWindowForm::toolBarDebug, true,
         &MainWindowForm::actionToolbarShowDebug, ""},
        {"Toolbar.Show \"File\"", ACTION_ID_TOOLBAR_SHOW, &MainWindowForm::toolBarFile, true,
         &MainWindowForm::actionToolbarShowFile, ""},
        {"Toolbar.Show (\"View\")", ACTION_ID_TOOLBAR_SHOW, &MainWindowForm::toolBarView, true,
         &MainWindowForm::actionToolbarShowViews, ""},
        {"Toolbar.Show \"Breakpoints\"", ACTION_ID_TOOLBAR_SHOW, &MainWindowForm::toolBarBreakpoints, true,
         &MainWindowForm::actionToolbarShowBreakpoints, ""},
        {"Toolbar.Close \"Breakpoints\"", ACTION_ID_TOOLBAR_CLOSE, &MainWindowForm::toolBarBreakpoints, false,
         &MainWindowForm::actionToolbarShowBreakpoints, ""},
        // Titles compare exactly: another case or a menu text is no title.
        {"Toolbar.Show \"file\"", ACTION_ID_TOOLBAR_SHOW, nullptr, false, nullptr, "Unknown toolbar"},
        // A bare word is no text argument: the console refuses it before the command runs.
        {"Toolbar.Show File", ACTION_ID_TOOLBAR_SHOW, nullptr, false, nullptr, "wrong argument type: File"},
        {"Toolbar.Close \"&Debug\"", ACTION_ID_TOOLBAR_CLOSE, nullptr, false, nullptr, "Unknown toolbar"},
        {"Toolbar.Close \"Break points\"", ACTION_ID_TOOLBAR_CLOSE, nullptr, false, nullptr,
         "Unknown toolbar"},
        {"Toolbar.Show", ACTION_ID_TOOLBAR_SHOW, nullptr, false, nullptr, "Wrong parameter count."},
        {"Toolbar.Close (\"File\", \"View\")", ACTION_ID_TOOLBAR_CLOSE, nullptr, false, nullptr,
         "Wrong parameter count."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Command);
        // The hidden state of all bars is recorded before the call, so that a refused command can
        // be shown to have touched none of them, not just the one it might have meant.
        QList<bool> before;
        for (CToolBar *toolBar : m_Window->GetToolBars())
            before.append(toolBar->isHidden());
        const QStringList lines = TypeIntoConsole(QLatin1String(c.Command));
        const QString text = lines.join(u'|');
        // An empty Error has the terminating zero as its first character and takes the success
        // path below. Rows with an error must leave through the continue, because their ToolBar
        // and Entry are null member pointers.
        if (c.Error[0]) {
            // The result is -1 for a bare word too, although the console turns that call down
            // before the command runs.
            EXPECT_EQ(ACTION_GetResult(c.Id), -1);
            EXPECT_TRUE(text.contains(QLatin1String(c.Error))) << text.toStdString();
            QList<bool> after;
            for (CToolBar *toolBar : m_Window->GetToolBars())
                after.append(toolBar->isHidden());
            EXPECT_EQ(after, before);
            continue;
        }
        EXPECT_EQ(ACTION_GetResult(c.Id), 0) << text.toStdString();
        EXPECT_EQ(ToolBar(c.ToolBar)->isVisible(), c.Shown);
        EXPECT_EQ((Form().*c.Entry)->isChecked(), c.Shown);
    }
}

TEST_F(ToolbarCommandsTest, TheToolbarsMenuEntriesRunTheCommandsWithTheirTitles)
{
    const struct
    {
        QAction *MainWindowForm::*Entry;
        CToolBar *MainWindowForm::*ToolBar;
        const char *Title;
    } entries[] = {
        {&MainWindowForm::actionToolbarShowFile, &MainWindowForm::toolBarFile, "File"},
        {&MainWindowForm::actionToolbarShowViews, &MainWindowForm::toolBarView, "View"},
        {&MainWindowForm::actionToolbarShowDebug, &MainWindowForm::toolBarDebug, "Debug"},
        {&MainWindowForm::actionToolbarShowBreakpoints, &MainWindowForm::toolBarBreakpoints, "Breakpoints"},
    };
    CConsoleWindow *console = CConsoleWindow::GetConsole();
    ASSERT_NE(console, nullptr);
    for (const auto &e : entries) {
        SCOPED_TRACE(e.Title);
        QAction *entry = Form().*e.Entry;
        CToolBar *toolBar = Form().*e.ToolBar;
        ASSERT_TRUE(entry->isCheckable());
        // Twice round: whichever state the tool bar starts in, it is shown once and closed once.
        for (int round = 0; round < 2; ++round) {
            // Read before the trigger, since the expected command, visibility and check mark all
            // follow from it. For a shown bar, wasShown is true: Toolbar.Close is expected,
            // isHidden() becomes true and the entry loses its check mark. The second round does
            // the opposite and brings the bar back to where it started.
            const bool wasShown = !toolBar->isHidden();
            // Only console lines added after this count are searched, so the echo of an earlier
            // round or entry cannot pass for this one.
            const int lines = console->GetLineCount();
            entry->trigger();
            QCoreApplication::processEvents();
            EXPECT_EQ(toolBar->isHidden(), wasShown);
            EXPECT_EQ(entry->isChecked(), !wasShown);
            const QString command =
                (wasShown ? QStringLiteral("Toolbar.Close") : QStringLiteral("Toolbar.Show"));
            // The command and the title have to stand in the same line; finding them in two
            // different lines is not enough.
            bool echoed = false;
            for (int i = lines; i < console->GetLineCount(); ++i)
                echoed |= console->GetLineText(i).contains(command) &&
                          console->GetLineText(i).contains(QLatin1String(e.Title));
            EXPECT_TRUE(echoed) << command.toStdString();
        }
    }
}

TEST_F(ToolbarCommandsTest, ToolBarsHaveOneHeightAndMenuButtonsOpenAtOnce)
{
    // The search goes through all descendants of the window, so a tool bar beyond the four known
    // ones is held to the same height and popup rules.
    const QList<QToolBar *> toolBars = m_Window->findChildren<QToolBar *>();
    ASSERT_GE(toolBars.size(), 4);
    for (QToolBar *toolBar : toolBars) {
        SCOPED_TRACE(toolBar->objectName().toStdString());
        // Equal minimum and maximum heights pin the bar at 26, whatever the size hints of its
        // buttons ask for.
        EXPECT_EQ(toolBar->minimumHeight(), 26);
        EXPECT_EQ(toolBar->maximumHeight(), 26);
        for (QToolButton *button : toolBar->findChildren<QToolButton *>()) {
            // A button without a default action, or whose action has no menu, is passed over. With
            // InstantPopup a press opens the menu without a delay and does not trigger the
            // button's own action.
            if (button->defaultAction() && button->defaultAction()->menu())
                EXPECT_EQ(button->popupMode(), QToolButton::InstantPopup);
        }
    }
}

TEST_F(ToolbarCommandsTest, TheBreakpointsToolBarHoldsTheSetAndClearCommandsOfEachKind)
{
    const struct
    {
        int Id;
        const char *Name;
        // The form's command of the same kind, on the bar while the window's set dialog is disabled.
        QAction *MainWindowForm::*SetCommand;
    } expected[] = {{364, "actionBPSetDialog", &MainWindowForm::actionBreakSetOnSrc},
                    {365, "actionBPClearAllBP", nullptr},
                    {371, "actionBPSetDialogWP", &MainWindowForm::actionBreakSetOnData},
                    {372, "actionBPClearAllWP", nullptr},
                    {381, "actionBPSetDialogTP", &MainWindowForm::actionTraceSetPoint},
                    {382, "actionBPClearAllTP", nullptr}};
    const QList<QAction *> actions = Form().toolBarBreakpoints->actions();
    // The sizes must match before the loop, which uses one index for both the bar's actions and
    // the expected rows; the order on the bar is checked that way too.
    ASSERT_EQ(actions.size(), qsizetype(std::size(expected)));
    for (qsizetype i = 0; i < actions.size(); ++i) {
        SCOPED_TRACE(expected[i].Name);
        QAction *dialog = ACTION_GetQAction(expected[i].Id);
        ASSERT_NE(dialog, nullptr);
        // Which action belongs on the bar depends on the state of the set dialog. If the action of
        // 364 is disabled, the first place must hold actionBreakSetOnSrc; if it is enabled,
        // actionBPSetDialog itself. The clear rows have no SetCommand and so always expect their
        // own action.
        if (expected[i].SetCommand && !dialog->isEnabled()) {
            EXPECT_EQ(actions.at(i), Form().*expected[i].SetCommand);
            // The form's command may be disabled at this moment, but then it has to be linked to a
            // command id.
            EXPECT_TRUE(actions.at(i)->isEnabled() || ACTION_GetIdOfQAction(actions.at(i)) > 0);
        } else {
            EXPECT_EQ(actions.at(i)->objectName(), QLatin1String(expected[i].Name));
            // The command's row links to this very action, so the button runs the command.
            EXPECT_EQ(ACTION_GetIdOfQAction(actions.at(i)), expected[i].Id);
        }
        EXPECT_FALSE(actions.at(i)->icon().isNull());
        // An icon can be non-null and still have no picture to draw, for example when its file
        // cannot be loaded, so a real width is asked for at 16x16.
        const QSize size = actions.at(i)->icon().actualSize(QSize(16, 16));
        EXPECT_GT(size.width(), 0);
    }
}

} // namespace

/*
 * Checks how a tool bar's place is read from and written to its one-line text form. The first test
 * gives single lines to a lone CToolBar and looks at the state they leave. The other two go
 * through the main window, which has to be shown and exposed first: one applies lines and compares
 * those written back, where moving one bar also shifts its neighbours, and one closes a bar and
 * looks at its View menu entry.
 */
#include "mainwindow/MainWindowFixture.h"

#include "common/WindowWaits.h"
#include "foundation/TextUtil.h"
#include "gui/ToolBar.h"

#include <QTest>

namespace {

TEST(ToolBarLineTest, ReadsOnlyItsOwnLineIntoTheState)
{
    struct CASE
    {
        const char *Title;
        const char *Line;
        bool Taken;
        int Area;
        int X;
        int Y;
    };
    // An unreadable number counts as 0, so Floating=abc docks the bar at the top, while a line
    // without a Floating key leaves the area at none. Text after // or # is cut off: in the row
    // with x=5 the later x=9 is not read. OpenToolbar has to come first, or the line is not taken.
    const CASE cases[] = {
        {"File", "OpenToolbar=\"File\", Floating=0, x=0, y=1", true, CToolBar::TOOLBAR_AREA_TOP, 0, 1},
        {"File", "OpenToolbar=\"File\", Floating=0, x=0, y=1\r", true, CToolBar::TOOLBAR_AREA_TOP, 0, 1},
        {"File", "OpenToolbar=\"File\",Floating=1,x=300,y=40", true, CToolBar::TOOLBAR_AREA_FLOATING, 300,
         40},
        // A floating tool bar on a screen left of or above the primary one comes back at 0.
        {"File", "OpenToolbar=\"File\", Floating=1, x=-1280, y=-5", true, CToolBar::TOOLBAR_AREA_FLOATING, 0,
         0},
        {"File", "OpenToolbar=\"File\", Floating=1", true, CToolBar::TOOLBAR_AREA_FLOATING, 0, 0},
        {"File", "OpenToolbar=\"File\"", true, CToolBar::TOOLBAR_AREA_NONE, 0, 0},
        {"File", "OpenToolbar=\"File\", Floating=abc, x=abc, y=2", true, CToolBar::TOOLBAR_AREA_TOP, 0, 2},
        {"File", "OpenToolbar=\"File\", Floating=1, x=5, y=6 // x=9", true, CToolBar::TOOLBAR_AREA_FLOATING,
         5, 6},
        {"File", "OpenToolbar=\"File\", Floating=1, Width=9, y=6 # y=7", true,
         CToolBar::TOOLBAR_AREA_FLOATING, 0, 6},
        {"File", "OpenToolbar=\"Debug\", Floating=0, x=1, y=0", false, 0, 0, 0},
        {"File", "Floating=0, OpenToolbar=\"File\"", false, 0, 0, 0},
        {"File", "", false, 0, 0, 0},
        // A "#" inside the quoted title ends the line there.
        {"A#B", "OpenToolbar=\"A#B\", Floating=1", false, 0, 0, 0},
    };
    for (const CASE &c : cases) {
        // Each case needs a new tool bar: a refused line must leave the initial zeros in the
        // state, and a bar that took an earlier line would no longer have them.
        CToolBar toolBar;
        toolBar.setWindowTitle(QLatin1String(c.Title));
        EXPECT_EQ(toolBar.ConfigureUser(QLatin1String(c.Line)), c.Taken) << c.Line;
        EXPECT_EQ(toolBar.GetState().Area, c.Area) << c.Line;
        EXPECT_EQ(toolBar.GetState().X, c.X) << c.Line;
        EXPECT_EQ(toolBar.GetState().Y, c.Y) << c.Line;
        const int nameHash = c.Taken ? static_cast<int>(Util::HashString(QLatin1String(c.Title))) : 0;
        EXPECT_EQ(toolBar.GetState().NameHash, nameHash) << c.Line;
    }
}

using ToolBarTest = MainWindowFixture;

TEST_F(ToolBarTest, LinesGiveRowsAndPositionsAndRoundTrip)
{
    // The first start shows the Debug tool bar only; a line is written for each one shown.
    for (CToolBar *toolBar : m_Window->GetToolBars())
        toolBar->show();
    m_Window->show();
    ASSERT_TRUE(WaitForWindowExposed(m_Window.get()));
    // Here x is the bar's place within its row and y the row, not pixels, so four bars in one row
    // give x from 0 to 3.
    EXPECT_EQ(m_Window->GetToolBarUserLines(),
              (QStringList{"OpenToolbar=\"File\", Floating=0, x=0, y=0",
                           "OpenToolbar=\"View\", Floating=0, x=1, y=0",
                           "OpenToolbar=\"Debug\", Floating=0, x=2, y=0",
                           "OpenToolbar=\"Breakpoints\", Floating=0, x=3, y=0"}));

    const QString fileLine = QStringLiteral("OpenToolbar=\"File\", Floating=0, x=0, y=1");
    // A title that no tool bar has does not fail the call when File's line stands beside it.
    ASSERT_TRUE(m_Window->ApplyToolBarUserLines({QStringLiteral("OpenToolbar=\"Nothing\""), fileLine}));
    QTest::qWait(50);
    const QStringList lines = m_Window->GetToolBarUserLines();
    // File moves down to row 1 but is still written first; View then closes up from x=1 to x=0.
    EXPECT_EQ(lines.value(0), fileLine) << lines.join(u'\n').toStdString();
    // The tool bars without a line stay in the first row, in their order.
    EXPECT_EQ(lines.mid(1), (QStringList{"OpenToolbar=\"View\", Floating=0, x=0, y=0",
                                         "OpenToolbar=\"Debug\", Floating=0, x=1, y=0",
                                         "OpenToolbar=\"Breakpoints\", Floating=0, x=2, y=0"}));
    EXPECT_FALSE(m_Window->ApplyToolBarUserLines({QStringLiteral("OpenWindow=\"Console\"")}));
}

TEST_F(ToolBarTest, ClosingRunsTheCloseCommand)
{
    m_Window->show();
    ASSERT_TRUE(WaitForWindowExposed(m_Window.get()));
    CToolBar *toolBar = Form().toolBarDebug;
    ASSERT_TRUE(toolBar->isVisible());
    ASSERT_TRUE(Form().actionToolbarShowDebug->isChecked());
    // The command hides it, so the View menu's entry follows; the widget itself stays.
    EXPECT_FALSE(toolBar->close());
    EXPECT_TRUE(toolBar->isHidden());
    EXPECT_FALSE(Form().actionToolbarShowDebug->isChecked());
}

} // namespace

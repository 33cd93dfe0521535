// The perspectives of the settings store: the first start's default layout and the keys a
// close writes; a switch to the other perspective and back gives each its own docks, tool bars
// and table headers; a perspective saved with another layout version is logged and not applied.

#include "DebugWindowsFixture.h"

#include "common/LogCapture.h"
#include "foundation/Registry.h"
#include "gui/DockWindow.h"
#include "gui/ModelViewWindow.h"
#include "gui/ToolBar.h"
#include "mainwindow/LayoutTestHooks.h"
#include "views/data/FunctionsWindow.h"

#include <QTest>

namespace {

// The functions window itself, for a table with a header (the other windows may stay stand-ins).
CWindow *CreateFunctionsWindow(DEBUG_WINDOW_KINDS, QWidget *parent)
{
    return new CFunctionsWindow(parent);
}

// Runs each test on a shown, initialised main window and reads layouts back as text: Describe
// gives the whole layout for exact comparison, while ShownDocks and ShownToolBars reduce it to
// names.
class PerspectiveTest : public DebugWindowsFixture
{
protected:
    // GoogleTest constructs the fixture before it calls SetUp, so the factory is in place before
    // DebugWindowsFixture::SetUp runs. The destructor runs after TearDown and takes the factory
    // out again, so later tests in the process don't inherit it.
    PerspectiveTest() { DebugWindows_SetKindFactory(DEBUG_WINDOW_FUNCTIONS, CreateFunctionsWindow); }
    ~PerspectiveTest() override { DebugWindows_SetKindFactory(DEBUG_WINDOW_FUNCTIONS, nullptr); }
    void SetUp() override
    {
        DebugWindowsFixture::SetUp();
        g_ConsoleLines.clear();
        // The sink is set before the window is shown, so start-up messages are captured too. It
        // outlives the fixture unless TearDown resets it.
        LOG_SetConsoleSink(&CaptureConsole);
        ShowAndWaitForInit();
    }
    void TearDown() override
    {
        LOG_SetConsoleSink(nullptr);
        DebugWindowsFixture::TearDown();
    }
    QStringList Describe() const { return LayoutTest_Describe(m_Window.get()); }
    QStringList ShownDocks() const
    {
        QStringList shown;
        for (const QString &line : Describe()) {
            // A line starting "dock Memory 1 visible=1" is cut at " visible=" to "dock Memory 1",
            // and mid(5) drops "dock ". Cutting there rather than at a space keeps names that
            // contain spaces whole.
            if (line.startsWith(QLatin1String("dock ")) && line.contains(QLatin1String("visible=1")))
                shown.append(line.section(QLatin1String(" visible="), 0, 0).mid(5));
        }
        return shown;
    }
    QStringList ShownToolBars() const
    {
        QStringList shown;
        for (CToolBar *toolBar : m_Window->GetToolBars()) {
            // isHidden tells whether the tool bar itself is hidden, whatever the visibility of its
            // parents; isVisible would also depend on the main window being shown.
            if (!toolBar->isHidden())
                shown.append(toolBar->windowTitle());
        }
        return shown;
    }
    void Change(const char *lines)
    {
        // Each line is one layout command, applied in order. A failing line is reported with its
        // text and ends this helper, but not the calling test.
        for (const QString &line : QString::fromLatin1(lines).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            ASSERT_TRUE(LayoutTest_Apply(m_Window.get(), line)) << line.toStdString();
        // Runs the event loop so that posted layout work is done before the caller describes the
        // window.
        QTest::qWait(20);
    }
};

TEST_F(PerspectiveTest, AnEmptyStoreGivesTheDefaultLayoutAndACloseWritesEveryKey)
{
    EXPECT_EQ(m_Window->GetPerspective(), CMainWindow::PERSPECTIVE_DEBUG);
    EXPECT_EQ(ShownToolBars(), QStringList{QStringLiteral("Debug")});
    QStringList docks = ShownDocks();
    // Sorted so that the check doesn't depend on the order in which the docks are described.
    docks.sort();
    EXPECT_EQ(docks, (QStringList{"Console", "Functions", "Memory 1", "Registers 1"}));
    EXPECT_TRUE(Form().actionToolbarShowDebug->isChecked());
    EXPECT_FALSE(Form().actionToolbarShowFile->isChecked());

    m_Window->SavePerspective();
    const CRegistry group(
        {QStringLiteral("AppData"), QStringLiteral("Perspectives"), QStringLiteral("Debug")});
    for (const char *key :
         {"WindowModeFullScreen", "WindowModeMaximized", "WindowState", "WindowStateMaximized",
          "WindowStateFullScreenMode", "WindowGeometry", "ToolbarFileState", "ToolbarWindowState",
          "ToolbarDebugState", "ToolbarBreakpointState", "LayoutVersion", "TableHeaderState/Functions"})
        EXPECT_TRUE(group.Contains(QLatin1String(key))) << key;
    EXPECT_EQ(group.GetValue(QStringLiteral("LayoutVersion")).toInt(), int(CMainWindow::LAYOUT_VERSION));
    EXPECT_FALSE(CRegistry({QStringLiteral("AppData"), QStringLiteral("MainWindow")})
                     .GetValue(QStringLiteral("Version"))
                     .toString()
                     .isEmpty());
    EXPECT_EQ(group.GetValue(QStringLiteral("ToolbarDebugState")).toBool(), true);
    // A missing key would also read as false; the Contains loop above is what shows that false was
    // really stored.
    EXPECT_EQ(group.GetValue(QStringLiteral("ToolbarFileState")).toBool(), false);
}

TEST_F(PerspectiveTest, EachPerspectiveKeepsItsOwnLayout)
{
    Change(
        "dock Console|left\nfloat Functions|150,120,300,200\nheader Functions|0|180\nsort Functions|1|desc");
    // Both tool bars are set opposite to the default, so a restored Debug layout can't be mistaken
    // for the default one. Nothing here calls SavePerspective: the switch itself has to store the
    // layout being left.
    Form().toolBarFile->show();
    Form().toolBarDebug->hide();
    const QStringList debugLayout = Describe();

    // The Edit perspective was never saved: it starts from the default layout.
    m_Window->SwitchPerspective(CMainWindow::PERSPECTIVE_EDIT);
    QTest::qWait(20);
    EXPECT_EQ(m_Window->GetPerspective(), CMainWindow::PERSPECTIVE_EDIT);
    EXPECT_EQ(ShownToolBars(), QStringList{QStringLiteral("Debug")});
    EXPECT_NE(Describe(), debugLayout);
    Change("tab Call Stack|Registers 1\ndock Memory 1|bottom");
    Form().toolBarBreakpoints->show();
    const QStringList editLayout = Describe();

    m_Window->SwitchPerspective(CMainWindow::PERSPECTIVE_DEBUG);
    QTest::qWait(20);
    EXPECT_EQ(Describe(), debugLayout);
    EXPECT_TRUE(Form().actionToolbarShowFile->isChecked());
    EXPECT_FALSE(Form().actionToolbarShowDebug->isChecked());

    // Edit now has a saved layout, so this second switch must bring back the changed one and not
    // the default.
    m_Window->SwitchPerspective(CMainWindow::PERSPECTIVE_EDIT);
    QTest::qWait(20);
    EXPECT_EQ(Describe(), editLayout);
}

TEST_F(PerspectiveTest, ALayoutOfAnotherVersionIsLoggedAndNotApplied)
{
    Change("dock Console|left\nfloat Functions|150,120,300,200");
    // Console and Functions stay visible after being moved and floated, so their names would match
    // in either layout. The extra View tool bar is what tells the saved layout from the default.
    Form().toolBarView->show();
    m_Window->SavePerspective();
    CRegistry group({QStringLiteral("AppData"), QStringLiteral("Perspectives"), QStringLiteral("Debug")});
    // Written after SavePerspective, which stores the current version and would overwrite it.
    group.SetValue(QStringLiteral("LayoutVersion"), 1);
    g_ConsoleLines.clear();
    m_Window->RestorePerspective(CMainWindow::PERSPECTIVE_DEBUG);
    QTest::qWait(20);
    // The default layout instead of the saved one.
    EXPECT_EQ(ShownToolBars(), QStringList{QStringLiteral("Debug")});
    QStringList docks = ShownDocks();
    docks.sort();
    EXPECT_EQ(docks, (QStringList{"Console", "Functions", "Memory 1", "Registers 1"}));
    bool logged = false;
    // The 1 is the version stored above. The 3 is spelled out here, so a change of LAYOUT_VERSION
    // needs this text changed as well.
    for (const CAPTURED_LINE &line : g_ConsoleLines)
        logged |= QString::fromStdString(line.Text).contains(
            QLatin1String("The Debug layout in the settings was saved by another version (1, now 3)"));
    EXPECT_TRUE(logged);
}

} // namespace

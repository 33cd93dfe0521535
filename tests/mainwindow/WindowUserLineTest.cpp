/*
 * Checks how a debug window reads its own OpenWindow line from a user file and writes it again.
 * The fixture docks one window named "Memory 1" in a main window. The reading tests pass file
 * bytes to ConfigureUser, or one line to ParseUserConfigStr, and then look at the stored settings
 * and the bar flags. The writing tests call GetUserConfigStr, whose result depends on the dock's
 * state, the layout-saving preference and the old line in the file passed in, so each sets these
 * up before the call.
 */
#include "common/WindowWaits.h"
#include "foundation/SysVars.h"
#include "foundation/TextUtil.h"
#include "foundation/UserFile.h"
#include "gui/DockWindow.h"
#include "gui/Window.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QMainWindow>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A debug window in its dock on the right of a main window.
class WindowUserLineTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SysVar_Init();
        ASSERT_TRUE(m_Dir.isValid());
        m_Host.resize(800, 600);
        m_Dock = new CDockWindow(&m_Host);
        m_Dock->setObjectName(QStringLiteral("Memory 1"));
        m_Window = new CWindow(m_Dock, QStringLiteral("Memory 1"));
        m_Dock->setWidget(m_Window);
        m_Host.addDockWidget(Qt::RightDockWidgetArea, m_Dock);
    }
    // Initialises the system variables again because SetLayoutSaving changes a preference that is
    // kept outside the fixture.
    void TearDown() override { SysVar_Init(); }

    // A user file of these bytes.
    CUserFile File(const QByteArray &bytes)
    {
        // Every call writes the same path, so a later call replaces the bytes of an earlier one.
        // Use a returned file before making the next.
        const QString path = m_Dir.filePath(QStringLiteral("board.vorproj.user"));
        QFile file(path);
        // EXPECT rather than ASSERT, because a fatal assertion needs a function that returns void.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        file.close();
        return CUserFile(path);
    }
    void SetLayoutSaving(bool on)
    {
        // The preference works the other way round from the parameter: 0 turns saving on, 1 turns
        // it off.
        ASSERT_EQ(SysVar_SetValue(SysVar_GetRow(PREF_SESSION_SAVE_FLAGS), on ? 0 : 1, false), 0);
    }

    QTemporaryDir m_Dir;
    QMainWindow m_Host;
    // Owned by m_Host through the Qt parent chain, as is the window inside it, so neither is
    // deleted here.
    CDockWindow *m_Dock = nullptr;
    CWindow *m_Window = nullptr;
};

TEST_F(WindowUserLineTest, ReadsTheWindowsLineIntoItsConfiguredValues)
{
    struct CASE
    {
        const char *File;
        int Setting;
        int Value;
        U32 BarFlags; // filter, total-value and tool bar flags after reading
    };
    // Limits the comparison to the three bars, so other flags of the window cannot affect a case.
    const U32 bars = WINDOW_FLAG_FILTER_BAR | WINDOW_FLAG_TOTAL_VALUE_BAR | WINDOW_FLAG_TOOL_BAR;
    // A value that cannot be used reads as 0: "w=wide", "ToolBarShown=2" and "DockArea=top" all
    // do. Area words match in any case, and "Bottom-Left" counts as the bottom area. The value of
    // OpenWindow itself is the hash of the window's name.
    const CASE cases[] = {
        {"OpenWindow=\"Memory 1\", DockArea=RIGHT, x=0, y=1, w=320, h=240, FilterBarShown=0, "
         "TotalValueBarShown=0, ToolBarShown=1",
         CWindow::USER_SETTING_Y, 1, WINDOW_FLAG_TOOL_BAR},
        {"OpenWindow=\"Memory 1\", DockArea=RIGHT, w=320", CWindow::USER_SETTING_DOCK_AREA,
         Qt::RightDockWidgetArea, 0},
        // An older name of the window finds its line; other windows' lines come first.
        {"OpenWindow=\"Console\", w=50\nOpenWindow=\"Memory1\", w=200", CWindow::USER_SETTING_W, 200, 0},
        {"OpenWindow=\"Memory Content1\", h=90", CWindow::USER_SETTING_H, 90, 0},
        {"OpenWindow=\"Memory 1\", DockArea=Bottom-Left", CWindow::USER_SETTING_DOCK_AREA,
         Qt::BottomDockWidgetArea, 0},
        {"OpenWindow=\"Memory 1\", DockArea=floating", CWindow::USER_SETTING_DOCK_AREA, 22, 0},
        {"OpenWindow=\"Memory 1\", DockArea=top", CWindow::USER_SETTING_DOCK_AREA, 0, 0},
        {"OpenWindow=\"Memory 1\", ToolBarShown=YES", CWindow::USER_SETTING_TOOL_BAR, 1,
         WINDOW_FLAG_TOOL_BAR},
        {"OpenWindow=\"Memory 1\", ToolBarShown=2", CWindow::USER_SETTING_TOOL_BAR, 0, 0},
        {"OpenWindow=\"Memory 1\", FilterBarShown=on, TotalValueBarShown=true",
         CWindow::USER_SETTING_FILTER_BAR, 1, WINDOW_FLAG_FILTER_BAR | WINDOW_FLAG_TOTAL_VALUE_BAR},
        // Blanks around key and value are dropped; unknown keys are ignored.
        {"OpenWindow=\"Memory 1\", Foo=1,  h = 150 ", CWindow::USER_SETTING_H, 150, 0},
        {"OpenWindow=\"Memory 1\", w=wide", CWindow::USER_SETTING_W, 0, 0},
        // Files written with CR LF line ends read the same.
        {"OpenWindow=\"Console\", w=50\r\nOpenWindow=\"Memory 1\", DockArea=LEFT, w=120\r\n",
         CWindow::USER_SETTING_W, 120, 0},
        {"OpenWindow=\"Memory 1\"\r\nOpenWindow=\"Memory 1\", w=7\r\n", CWindow::USER_SETTING_OPEN_WINDOW,
         static_cast<int>(Util::HashString(QStringLiteral("Memory 1"))), 0},
        {"OpenWindow=\"Memory 1\", ToolBarShown=1\r\n", CWindow::USER_SETTING_TOOL_BAR, 1,
         WINDOW_FLAG_TOOL_BAR},
        // No line of the window: nothing configured, the flags unchanged.
        {"OpenWindow=\"Memory 2\", w=300", CWindow::USER_SETTING_W, 0, 0},
    };
    for (const CASE &c : cases) {
        // Clears what the previous case left behind. The last case has no line for this window and
        // expects 0 only because the flags and settings start out cleared.
        m_Window->SetFlag(bars, false);
        m_Window->ResetUserConfig();
        m_Window->ConfigureUser(File(c.File));
        EXPECT_EQ(m_Window->GetUserSettingValue(c.Setting, true), c.Value) << c.File;
        EXPECT_EQ(m_Window->GetFlags() & bars, c.BarFlags) << c.File;
    }
}

TEST_F(WindowUserLineTest, CountsTheAcceptedItemsOfALine)
{
    // Five items give 3. That is more than the two settings checked as known, OpenWindow and x, so
    // the result is not a count of recognised settings.
    EXPECT_EQ(m_Window->ParseUserConfigStr(QStringLiteral("OpenWindow=\"Memory 1\", x=1, Foo=2, =3, y")), 3);
    EXPECT_EQ(m_Window->GetUserSettingValue(CWindow::USER_SETTING_X, true), 1);
    // Keys, unlike area words, match in their exact case: "DockArea" is the known spelling.
    EXPECT_EQ(m_Window->GetUserSetting(QStringLiteral("dockarea")), -1);
    EXPECT_EQ(m_Window->GetUserSettingName(CWindow::USER_SETTING_TOOL_BAR), QStringLiteral("ToolBarShown"));
    EXPECT_TRUE(m_Window->GetUserSettingName(10).isEmpty());
}

TEST_F(WindowUserLineTest, WritesThePlaceOfAnOpenWindow)
{
    // An empty file offers no old line, so every place item below must come from the dock itself.
    const CUserFile none = File("");
    m_Dock->hide();
    EXPECT_TRUE(m_Window->GetUserConfigStr(none).isEmpty());
    m_Host.show();
    m_Dock->show();
    // The dock's width and height are compared below, so the layout must have happened first.
    ASSERT_TRUE(WaitForWindowExposed(&m_Host));
    SetLayoutSaving(true);
    m_Window->SetFlag(WINDOW_FLAG_TOOL_BAR, true);
    const QString line = m_Window->GetUserConfigStr(none);
    EXPECT_EQ(line.toStdString(),
              QStringLiteral("OpenWindow=\"Memory 1\", DockArea=RIGHT, x=0, y=0, w=%1, h=%2, "
                             "FilterBarShown=0, TotalValueBarShown=0, ToolBarShown=1")
                  .arg(m_Dock->width())
                  .arg(m_Dock->height())
                  .toStdString());
    // The line reads back into the same values.
    m_Window->ResetUserConfig();
    // Nine items: the name, the area, x, y, w, h and the three bars.
    EXPECT_EQ(m_Window->ParseUserConfigStr(line), 9);
    EXPECT_EQ(m_Window->GetUserSettingValue(CWindow::USER_SETTING_DOCK_AREA, true), Qt::RightDockWidgetArea);
    EXPECT_EQ(m_Window->GetUserSettingValue(CWindow::USER_SETTING_W, true), m_Dock->width());
}

TEST_F(WindowUserLineTest, WithLayoutSavingOffTheOldPlaceStays)
{
    m_Host.show();
    ASSERT_TRUE(WaitForWindowExposed(&m_Host));
    SetLayoutSaving(false);
    m_Window->SetFlag(WINDOW_FLAG_FILTER_BAR, true);
    const CUserFile old =
        File("OpenWindow=\"Watched Data 1\", w=1\n"
             "OpenWindow=\"Memory 1\", DockArea=LEFT, x=0, y=0, w=300, h=200, ToolBarShown=1\r\n");
    // The place items come from the old line, but the bars come from the window's present flags:
    // the file's ToolBarShown=1 becomes 0 and FilterBarShown=1 is added.
    EXPECT_EQ(
        m_Window->GetUserConfigStr(old),
        QStringLiteral("OpenWindow=\"Memory 1\", DockArea=LEFT, x=0, y=0, w=300, h=200, FilterBarShown=1, "
                       "TotalValueBarShown=0, ToolBarShown=0"));
    // With no old line to copy from, the place items are left out and only the bars are written.
    EXPECT_EQ(
        m_Window->GetUserConfigStr(File("OpenWindow=\"Console\"")),
        QStringLiteral("OpenWindow=\"Memory 1\", FilterBarShown=1, TotalValueBarShown=0, ToolBarShown=0"));
}

} // namespace

namespace {

TEST_F(WindowUserLineTest, WhereTheDockIsDecidesWhichPlaceItemsAreWritten)
{
    SetLayoutSaving(true);
    // Saving is on, so LEFT and 300 by 200 are decoys: the docked window must report RIGHT.
    const CUserFile old = File("OpenWindow=\"Memory 1\", DockArea=LEFT, x=0, y=0, w=300, h=200");
    // Not open: no text, although the file has the window's line.
    m_Dock->hide();
    EXPECT_TRUE(m_Window->GetUserConfigStr(old).isEmpty());

    m_Host.show();
    m_Dock->show();
    ASSERT_TRUE(WaitForWindowExposed(&m_Host));
    // Tabbed with a second window: the tab items appear, each window at its own tab, one of
    // the two in front.
    auto *otherDock = new CDockWindow(&m_Host);
    otherDock->setObjectName(QStringLiteral("Memory 2"));
    auto *other = new CWindow(otherDock, QStringLiteral("Memory 2"));
    otherDock->setWidget(other);
    m_Host.addDockWidget(Qt::RightDockWidgetArea, otherDock);
    m_Host.tabifyDockWidget(m_Dock, otherDock);
    // Lets the event loop lay out the tab stack before the positions are read.
    QTest::qWait(50);
    const QString first = m_Window->GetUserConfigStr(old);
    const QString second = other->GetUserConfigStr(old);
    const QRegularExpression tabItems(QStringLiteral(", TabPos=(\\d+), TopOfStack=([01]), "));
    const QRegularExpressionMatch firstTab = tabItems.match(first);
    const QRegularExpressionMatch secondTab = tabItems.match(second);
    ASSERT_TRUE(firstTab.hasMatch()) << first.toStdString();
    ASSERT_TRUE(secondTab.hasMatch()) << second.toStdString();
    // Compared as a set, so either tab order passes, while two equal positions collapse to one
    // element and fail.
    EXPECT_EQ(QSet<QString>({firstTab.captured(1), secondTab.captured(1)}), QSet<QString>({"0", "1"}));
    // Each value is 0 or 1, so a sum of 1 means exactly one window is on top.
    EXPECT_EQ(firstTab.captured(2).toInt() + secondTab.captured(2).toInt(), 1);
    EXPECT_TRUE(first.startsWith(QLatin1String("OpenWindow=\"Memory 1\", DockArea=RIGHT, x=0, y=0, ")))
        << first.toStdString();

    // Floating on a screen left of and above the primary one: the coordinates are written as 0.
    m_Dock->setFloating(true);
    // Moved only after floating, since a docked widget's position is set by the main window's
    // layout.
    m_Dock->move(-900, -700);
    m_Dock->show();
    QTest::qWait(50);
    // Had the window been kept on the screen, the x=0 expected below would prove nothing about
    // negative coordinates.
    ASSERT_LT(m_Dock->frameGeometry().x(), 0);
    const QString floating = m_Window->GetUserConfigStr(old);
    EXPECT_TRUE(floating.startsWith(QLatin1String("OpenWindow=\"Memory 1\", DockArea=FLOATING, x=0, y=0, ")))
        << floating.toStdString();
    // The dock was tabbed a moment ago; floating must drop the tab items again.
    EXPECT_FALSE(floating.contains(QLatin1String("TabPos"))) << floating.toStdString();
}

} // namespace

#include "common/ScreenShot.h"
#include "mainwindow/DebugWindowsFixture.h"

#include <QTabBar>

namespace {

using DebugWindowsXvfbTest = DebugWindowsFixture;

// The main window as a user meets it at the first start: 1193 by 960, the product title with the
// empty project File.NewProject made (no recent project to open), the
// first register and memory windows on the right, the functions window on the left and the
// console at the bottom; every other dock hidden, each in the tab stack of its area.
TEST_F(DebugWindowsXvfbTest, FirstStartShowsTheDefaultDocksInTheirAreas)
{
    ShowAndWaitForInit();
    const SCREEN_SHOT shot = TakeScreenShot(m_Window.get(), QStringLiteral("main-window-debug-windows"));
    EXPECT_EQ(m_Window->size(), QSize(1193, 960));
    EXPECT_EQ(m_Window->windowTitle().toStdString(), "Telvo - The Vorta Debugger V3.22e - New Project");

    const struct
    {
        DEBUG_WINDOW_KINDS Kind;
        Qt::DockWidgetArea Area;
    } shown[] = {
        {DEBUG_WINDOW_REGISTERS, Qt::RightDockWidgetArea},
        {DEBUG_WINDOW_MEMORY, Qt::RightDockWidgetArea},
        {DEBUG_WINDOW_FUNCTIONS, Qt::LeftDockWidgetArea},
        {DEBUG_WINDOW_CONSOLE, Qt::BottomDockWidgetArea},
    };
    QList<CDockWindow *> shownDocks;
    for (const auto &expected : shown) {
        CDockWindow *dock = DockOf(m_Window->GetDebugWindow(expected.Kind));
        ASSERT_NE(dock, nullptr) << expected.Kind;
        shownDocks.append(dock);
        EXPECT_TRUE(dock->isVisible()) << dock->objectName().toStdString();
        EXPECT_EQ(m_Window->dockWidgetArea(dock), expected.Area) << dock->objectName().toStdString();
        // On screen, inside the main window, on the side of its area.
        const QRect frame(dock->mapTo(m_Window.get(), QPoint(0, 0)), dock->size());
        EXPECT_TRUE(m_Window->rect().contains(frame)) << dock->objectName().toStdString();
        const QPoint centre = frame.center();
        if (expected.Area == Qt::LeftDockWidgetArea)
            EXPECT_LT(centre.x(), m_Window->width() / 2);
        else if (expected.Area == Qt::RightDockWidgetArea)
            EXPECT_GT(centre.x(), m_Window->width() / 2);
        else
            EXPECT_GT(centre.y(), m_Window->height() / 2);
    }
    for (CDockWindow *dock : m_Window->GetDockWindows()) {
        if (!shownDocks.contains(dock)) {
            EXPECT_FALSE(dock->isVisible()) << dock->objectName().toStdString();
        }
    }
    // The functions window's area is one tab stack: the breakpoint window joins it as a tab.
    CDockWindow *functions = DockOf(m_Window->GetDebugWindow(DEBUG_WINDOW_FUNCTIONS));
    CDockWindow *breakpoints = DockOf(m_Window->GetDebugWindow(DEBUG_WINDOW_BREAKPOINTS));
    EXPECT_TRUE(m_Window->tabifiedDockWidgets(functions).contains(breakpoints));
    breakpoints->show();
    QTest::qWait(100);
    EXPECT_EQ(m_Window->dockWidgetArea(breakpoints), Qt::LeftDockWidgetArea);
    bool tabFound = false;
    for (QTabBar *bar : m_Window->findChildren<QTabBar *>()) {
        for (int i = 0; i < bar->count(); ++i)
            tabFound |= bar->isVisible() && bar->tabText(i) == QStringLiteral("Break && Tracepoints");
    }
    EXPECT_TRUE(tabFound);
    // A third window in the narrow left area: every tab still names its window whole.
    CDockWindow *sourceFiles = DockOf(m_Window->GetDebugWindow(DEBUG_WINDOW_SOURCE_FILES));
    ASSERT_NE(sourceFiles, nullptr);
    m_Window->tabifyDockWidget(functions, sourceFiles);
    sourceFiles->show();
    breakpoints->raise();
    QTest::qWait(100);
    int leftTabs = 0;
    for (QTabBar *bar : m_Window->findChildren<QTabBar *>()) {
        if (!bar->isVisible() || bar->parentWidget() != m_Window.get())
            continue;
        EXPECT_EQ(bar->elideMode(), Qt::ElideNone);
        for (int i = 0; i < bar->count(); ++i) {
            const QString shown = QString(bar->tabText(i)).replace(QStringLiteral("&&"), QStringLiteral("&"));
            EXPECT_GE(bar->tabRect(i).width(), bar->fontMetrics().horizontalAdvance(shown))
                << shown.toStdString();
            ++leftTabs;
        }
    }
    EXPECT_GE(leftTabs, 3);
    TakeScreenShot(m_Window.get(), QStringLiteral("main-window-breakpoint-tab"));
    EXPECT_GE(shot.Picture.width(), 1193);
}

} // namespace

// The tab bars Qt makes for docks that share a place. The user may drag a tab to another
// place in its bar, but Qt's dock layout keeps its own order of the tabbed docks and would
// put the tab back at its next rebuild: once the drag ends, the docks are tabified again in
// the order the user made. Titles are never elided, so that every tab names its window.
//
// The main window filters every event of the application, so the bars' presses and releases
// reach it without a filter of their own.

#include "gui/DockWindow.h"
#include "mainwindow/DockTabBar.h"
#include "mainwindow/MainWindow.h"

#include <QDockWidget>
#include <QTabBar>
#include <QTimer>

#include <algorithm>

void CMainWindow::UpdateTabBars()
{
    const QList<QTabBar *> tabBars = findChildren<QTabBar *>();
    for (QTabBar *tabBar : tabBars) {
        // Only the dock tab bars the main window's layout owns: a window's own tab widgets
        // keep their behaviour.
        if (tabBar->parentWidget() != this)
            continue;
        DockTabBar_SetUp(tabBar);
        connect(tabBar, &QTabBar::tabMoved, this, &CMainWindow::OnTabMoved, Qt::UniqueConnection);
    }
    if (!m_ClickedDockWidget)
        return;
    QList<QDockWidget *> stack = tabifiedDockWidgets(m_ClickedDockWidget);
    m_TabMoveTo = std::clamp(m_TabMoveTo, 0, int(stack.size()));
    stack.insert(m_TabMoveTo, m_ClickedDockWidget);
    if (m_TabMoveFrom != m_TabMoveTo && m_TabMoveFrom < stack.size() && m_TabMoveTo < stack.size()) {
        for (int i = 1; i < stack.size(); ++i)
            tabifyDockWidget(stack.at(i - 1), stack.at(i));
        stack.at(m_TabMoveTo)->raise();
        m_TabMoveFrom = m_TabMoveTo;
        m_ClickedDockWidget = nullptr;
    }
}

void CMainWindow::OnTabBarClicked(QTabBar *tabBar, const QPoint &pos)
{
    m_ClickedDockWidget = nullptr;
    const int index = tabBar->tabAt(pos);
    if (index < 0)
        return;
    m_TabMoveTo = m_TabMoveFrom = index;
    const QString title = tabBar->tabText(index);
    for (CDockWindow *dock : std::as_const(m_DockWindows)) {
        if (dock && dock->windowTitle() == title) {
            m_ClickedDockWidget = dock;
            dock->setFocus(Qt::MouseFocusReason);
            break;
        }
    }
}

void CMainWindow::OnTabMoved(int from, int to)
{
    (void)from;
    m_TabMoveTo = to;
}

void CMainWindow::StartTabBarUpdate()
{
    if (!m_TabBarUpdateTimer) {
        m_TabBarUpdateTimer = new QTimer(this);
        m_TabBarUpdateTimer->setSingleShot(true);
        m_TabBarUpdateTimer->setInterval(TAB_BAR_UPDATE_DELAY_MS);
        connect(m_TabBarUpdateTimer, &QTimer::timeout, this, &CMainWindow::UpdateTabBars);
    }
    m_TabBarUpdateTimer->start();
}

/*
 * Checks the main window on a real X server in two independent tests. One reads the size, title,
 * menu bar and tool bars right after the first show. The other anchors a popup to the window,
 * drags it by a child label with a real press and hand-built move events, and compares its
 * position after each step.
 */
#include "common/ScreenShot.h"
#include "common/WindowWaits.h"
#include "gui/DockablePopup.h"
#include "mainwindow/MainWindowFixture.h"

#include "gui/ToolBar.h"

#include <QMenuBar>

#include <QLabel>
#include <QTest>

namespace {

using MainWindowXvfbTest = MainWindowFixture;

TEST_F(MainWindowXvfbTest, FirstStartShowsTheWindowAt1193By960)
{
    m_Window->show();
    const SCREEN_SHOT shot = TakeScreenShot(m_Window.get(), QStringLiteral("main-window-first-start"));
    EXPECT_EQ(m_Window->size(), QSize(1193, 960));
    EXPECT_GE(shot.Picture.width(), 1193);
    EXPECT_GE(shot.Picture.height(), 960);
    EXPECT_TRUE(m_Window->windowTitle().startsWith(QLatin1String("Telvo")))
        << m_Window->windowTitle().toStdString();
    EXPECT_FALSE(m_Window->menuBar()->isHidden());
    // An empty settings store starts with the Debug tool bar alone.
    for (CToolBar *toolBar : m_Window->GetToolBars())
        EXPECT_EQ(toolBar->isVisible(), toolBar == m_Window->GetForm().toolBarDebug)
            << toolBar->objectName().toStdString();
}

TEST_F(MainWindowXvfbTest, APopupDraggedByItsTitleMovesAndSnaps)
{
    m_Window->show();
    ASSERT_TRUE(WaitForWindowExposed(m_Window.get()));
    CDockablePopup popup;
    popup.SetAnchor(m_Window.get());
    popup.resize(120, 40);
    auto *title = new QLabel(QStringLiteral("Find"), &popup);
    title->setGeometry(0, 0, 120, 40);
    const QPoint anchorTopLeft = m_Window->mapToGlobal(QPoint(0, 0));
    popup.move(anchorTopLeft + QPoint(200, 200));
    popup.show();
    ASSERT_TRUE(WaitForWindowExposed(&popup));

    // Both values are taken before the press because the label travels with the popup; the second
    // move still needs the original ones.
    const QPoint pressGlobal = title->mapToGlobal(QPoint(10, 10));
    const QPoint startPos = popup.pos();
    QTest::mousePress(title, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    QMouseEvent move(QEvent::MouseMove, QPointF(40, 30), QPointF(title->mapToGlobal(QPoint(40, 30))),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    // sendEvent delivers at once, so the position can be read on the next line: from (10, 10) to
    // (40, 30) is a shift of (30, 20), taking offset (200, 200) to (230, 220).
    QApplication::sendEvent(title, &move);
    EXPECT_EQ(popup.pos(), anchorTopLeft + QPoint(230, 220));

    // Near the window's top-right corner it snaps into it.
    const int right = m_Window->width() - 1;
    const QPoint nearCorner = anchorTopLeft + QPoint(right - 120 + 6, 5);
    // Adding the corner's distance from startPos to the press point asks for exactly nearCorner.
    // The local point stays (40, 30), so only the global one describes this move.
    QMouseEvent toCorner(QEvent::MouseMove, QPointF(40, 30), QPointF(nearCorner - startPos + pressGlobal),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(title, &toCorner);
    QTest::mouseRelease(title, Qt::LeftButton);
    // Unsnapped, the popup would sit at right - 114, 5; the snap pulls it 10 pixels left and 3 up.
    EXPECT_EQ(popup.pos(), anchorTopLeft + QPoint(right - 120 - 4, 2));
    TakeScreenShot(m_Window.get(), QStringLiteral("main-window-snapped-popup"));
}

} // namespace

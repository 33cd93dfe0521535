#include "gui/DockablePopup.h"
#include "common/WindowWaits.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTest>

namespace {

// An anchor window and a popup panel over it with a title label and a line edit.
class DockablePopupTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Anchor.setGeometry(100, 100, 400, 300);
        m_Anchor.show();
        ASSERT_TRUE(WaitForWindowExposed(&m_Anchor));
        m_Popup = new CDockablePopup();
        m_Popup->SetAnchor(&m_Anchor);
        m_Popup->resize(100, 40);
        m_Title = new QLabel(QStringLiteral("Find"), m_Popup);
        m_Title->setGeometry(0, 0, 100, 20);
        m_Edit = new QLineEdit(m_Popup);
        m_Edit->setGeometry(0, 20, 100, 20);
        m_Popup->move(150, 150);
        m_Popup->show();
    }
    void TearDown() override { delete m_Popup; }

    static void Send(QWidget *target, QEvent::Type type, const QPoint &global, Qt::MouseButtons buttons)
    {
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, QPointF(target->mapFromGlobal(global)), QPointF(global), button, buttons,
                          Qt::NoModifier);
        QApplication::sendEvent(target, &event);
    }
    // Presses at a point of `target`, then moves the mouse by `offset` with the button held.
    void Drag(QWidget *target, const QPoint &press, const QPoint &offset)
    {
        Send(target, QEvent::MouseButtonPress, press, Qt::LeftButton);
        Send(target, QEvent::MouseMove, press + offset, Qt::LeftButton);
        Send(target, QEvent::MouseButtonRelease, press + offset, Qt::NoButton);
    }

    QWidget m_Anchor;
    CDockablePopup *m_Popup = nullptr;
    QLabel *m_Title = nullptr;
    QLineEdit *m_Edit = nullptr;
};

TEST_F(DockablePopupTest, DragsByItsTitleButNotByAControl)
{
    const QPoint start = m_Popup->pos();
    Drag(m_Title, m_Title->mapToGlobal(QPoint(10, 5)), QPoint(30, 20));
    EXPECT_EQ(m_Popup->pos(), start + QPoint(30, 20));
    Drag(m_Edit, m_Edit->mapToGlobal(QPoint(5, 5)), QPoint(30, 20));
    EXPECT_EQ(m_Popup->pos(), start + QPoint(30, 20));
}

TEST_F(DockablePopupTest, SnapsIntoTheAnchorsTopRightCorner)
{
    // The anchor's last column is 399 (global 499): a right edge 5 pixels beyond it and a top
    // 3 pixels below the anchor's top snap to a top of 2 and a last column 5 columns inside.
    const QPoint press = m_Title->mapToGlobal(QPoint(10, 5));
    const QPoint target(100 + 399 + 5 - 100, 100 + 3);
    Drag(m_Title, press, target - m_Popup->pos());
    EXPECT_EQ(m_Popup->pos(), QPoint(100 + 399 - 100 - 4, 100 + 2));
    // Away from the corner the panel goes where it is dragged.
    m_Popup->MoveTo(QPoint(200, 250));
    EXPECT_EQ(m_Popup->pos(), QPoint(200, 250));
}

TEST_F(DockablePopupTest, APressInAnotherWindowNeverStartsADrag)
{
    const QPoint start = m_Popup->pos();
    Drag(m_Title, m_Title->mapToGlobal(QPoint(10, 5)), QPoint(10, 0));
    ASSERT_EQ(m_Popup->pos(), start + QPoint(10, 0));
    // The last press inside the panel must not carry over to a press elsewhere.
    Send(&m_Anchor, QEvent::MouseButtonPress, QPoint(400, 350), Qt::LeftButton);
    Send(&m_Anchor, QEvent::MouseMove, QPoint(420, 370), Qt::LeftButton);
    EXPECT_EQ(m_Popup->pos(), start + QPoint(10, 0));
}

} // namespace

/*
 * Lets a panel be dragged inside its parent. One event filter, installed on the panel and on the
 * parent, receives everything: a press records the starting point, moves go to MoveTo, which snaps
 * and stores margins and anchor, and a parent resize goes to FollowParentResize, which reads those
 * stored values without changing them. The first placement waits on a single-shot timer started by
 * the parent's show.
 */
#include "gui/DockableWidget.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QComboBox>
#include <QMouseEvent>

#include <algorithm>

namespace {

const QPoint NO_PENDING_POSITION(-1, -1);

} // namespace

CDockableWidget::CDockableWidget(QWidget *parent) : QWidget(parent)
{
    m_ShowTimer.setSingleShot(true);
    m_ShowTimer.setInterval(SHOW_DELAY_MS);
    connect(&m_ShowTimer, &QTimer::timeout, this, &CDockableWidget::OnShowAndDelay);
    installEventFilter(this);
    if (parent)
        parent->installEventFilter(this);
}

void CDockableWidget::OnShowAndDelay()
{
    MoveTo(m_PendingPosition);
    // Cleared so that later shows of the parent leave the panel where the user put it.
    m_PendingPosition = NO_PENDING_POSITION;
}

void CDockableWidget::MoveTo(const QPoint &pos)
{
    const QWidget *parent = parentWidget();
    if (!parent) {
        move(pos);
        return;
    }
    const int parentWidth = parent->width();
    const int parentHeight = parent->height();
    int x = pos.x() < SNAP_LEFT_TOP ? 0 : pos.x();
    int y = pos.y() < SNAP_LEFT_TOP ? 0 : pos.y();
    // Near the right or bottom edge the panel's last column (row) lies one beyond the parent's.
    if (pos.x() + width() > parentWidth - SNAP_RIGHT_BOTTOM)
        x = parentWidth - width() + 1;
    // Both far-edge tests use the requested point, so they win over a left or top snap. The
    // initial (10000, -10000) with an 800 wide parent and a 200 wide panel gives x = 601 and y =
    // 0, and a right margin of -1.
    if (pos.y() + height() > parentHeight - SNAP_RIGHT_BOTTOM)
        y = parentHeight - height() + 1;
    move(x, y);
    m_RightMargin = parentWidth - 1 - (x + width() - 1);
    m_BottomMargin = parentHeight - 1 - (y + height() - 1);
    m_Anchor = {};
    // Equal distances count as left: in an 800 wide parent a 200 wide panel at x = 300 has a right
    // margin of 300 and no right anchor, at 301 the margin is 299 and the anchor is set.
    if (x > m_RightMargin)
        m_Anchor |= Qt::AlignRight;
    if (y > m_BottomMargin)
        m_Anchor |= Qt::AlignBottom;
}

bool CDockableWidget::IsControlAt(const QPoint &pos) const
{
    const QWidget *child = childAt(pos);
    return qobject_cast<const QComboBox *>(child) || qobject_cast<const QAbstractButton *>(child) ||
           qobject_cast<const QAbstractSlider *>(child);
}

void CDockableWidget::FollowParentResize()
{
    const QWidget *parent = parentWidget();
    int x = pos().x();
    int y = pos().y();
    if (m_Anchor & Qt::AlignRight)
        x = parent->width() - width() - m_RightMargin;
    if (m_Anchor & Qt::AlignBottom)
        y = parent->height() - height() - m_BottomMargin;
    if (x + width() > parent->width())
        x = parent->width() - width();
    if (y + height() > parent->height())
        y = parent->height() - height();
    // A panel larger than the parent keeps its top-left corner in view.
    move(std::max(0, x), std::max(0, y));
}

bool CDockableWidget::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == this) {
        switch (event->type()) {
        case QEvent::MouseButtonPress: {
            const auto *mouse = static_cast<QMouseEvent *>(event);
            // Global coordinates, because local ones shift as the panel moves under the mouse.
            m_PressPosition = mouse->globalPosition().toPoint();
            m_PositionAtPress = pos();
            m_PressOnControl = IsControlAt(mouse->position().toPoint());
            if (parentWidget())
                parentWidget()->setFocus();
            return true;
        }
        case QEvent::MouseButtonRelease:
            return true;
        case QEvent::MouseMove: {
            const auto *mouse = static_cast<QMouseEvent *>(event);
            if (!m_PressOnControl && (mouse->buttons() & Qt::LeftButton))
                MoveTo(m_PositionAtPress + mouse->globalPosition().toPoint() - m_PressPosition);
            return true;
        }
        case QEvent::Resize:
            MoveTo(pos());
            return false;
        default:
            return false;
        }
    }
    if (watched == parentWidget()) {
        if (event->type() == QEvent::Show && m_PendingPosition != NO_PENDING_POSITION)
            m_ShowTimer.start();
        else if (event->type() == QEvent::Resize)
            FollowParentResize();
    }
    return QWidget::eventFilter(watched, event);
}

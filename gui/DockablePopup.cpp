/*
 * Lets a panel be dragged by its free surface, using an event filter on the whole application that
 * lasts as long as the panel. A press inside records the grab point, the panel's position and
 * whether a control was hit; later moves with the left button held go through MoveTo, which also
 * does the snapping.
 */
#include "gui/DockablePopup.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMouseEvent>

#include <cstdlib>

CDockablePopup::CDockablePopup(QWidget *parent) : QWidget(parent, Qt::Popup)
{
    qApp->installEventFilter(this);
}

CDockablePopup::~CDockablePopup()
{
    qApp->removeEventFilter(this);
}

QWidget *CDockablePopup::GetAnchorWidget() const
{
    return parentWidget() ? parentWidget() : m_Anchor.data();
}

void CDockablePopup::MoveTo(const QPoint &globalPos)
{
    QWidget *reference = GetAnchorWidget();
    if (!reference) {
        move(globalPos);
        return;
    }
    QPoint local = reference->mapFromGlobal(globalPos);
    const int right = reference->width() - 1;
    // For an 800 wide anchor and a 200 wide panel at x = 590, |590 + 200 - 799| = 9 is under 14,
    // so x becomes 799 - 200 - 4 = 595.
    if (std::abs(local.x() + width() - right) < SNAP_DISTANCE && std::abs(local.y()) < SNAP_DISTANCE) {
        local.setY(SNAP_TOP);
        local.setX(right - width() - SNAP_RIGHT_GAP);
    }
    move(reference->mapToGlobal(local));
}

bool CDockablePopup::IsControlAt(const QPoint &globalPos) const
{
    const QWidget *child = childAt(mapFromGlobal(globalPos));
    return qobject_cast<const QComboBox *>(child) || qobject_cast<const QAbstractButton *>(child) ||
           qobject_cast<const QAbstractSlider *>(child) || qobject_cast<const QLineEdit *>(child);
}

bool CDockablePopup::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonPress) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        const QPoint global = mouse->globalPosition().toPoint();
        if (rect().contains(mapFromGlobal(global))) {
            m_GrabPoint = global;
            m_StartPosition = pos();
            m_DragAllowed = geometry().contains(global);
            m_OverControl = IsControlAt(global);
        } else {
            // A press anywhere else ends the drag: a drag started inside the panel must not
            // go on when the button is pressed again in another window.
            m_DragAllowed = false;
        }
    } else if (event->type() == QEvent::MouseMove) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        // The target is counted from the press, not from the panel's present place, so a snapped
        // panel comes loose once the pointer has moved far enough.
        if ((mouse->buttons() & Qt::LeftButton) && m_DragAllowed && !m_OverControl)
            MoveTo(mouse->globalPosition().toPoint() + m_StartPosition - m_GrabPoint);
    }
    return QWidget::eventFilter(watched, event);
}

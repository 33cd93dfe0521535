#include "search/placement/FloatingSearchDialog.h"

#include <QKeyEvent>

CFloatingSearchDialog::CFloatingSearchDialog(QWidget *parent, Qt::WindowFlags flags) : QDialog(parent, flags)
{
    if (parent)
        parent->installEventFilter(this);
}

void CFloatingSearchDialog::setVisible(bool visible)
{
    // A window shown without a position of its own is put where the window system chooses (over its
    // parent's centre), whatever its show event says.
    if (visible && !isVisible())
        DialogPlace_PlaceBesideParent(m_Place, *this);
    QDialog::setVisible(visible);
}

void CFloatingSearchDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Again now that the frame has its size.
    DialogPlace_PlaceBesideParent(m_Place, *this);
}

void CFloatingSearchDialog::moveEvent(QMoveEvent *event)
{
    QDialog::moveEvent(event);
    if (DialogPlace_IsUserMove(m_Place, *this))
        StorePlace();
}

bool CFloatingSearchDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Move)
        DialogPlace_FollowParent(m_Place, *this);
    return QDialog::eventFilter(watched, event);
}

bool CFloatingSearchDialog::IsFindAllKey(const QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    const int key = static_cast<const QKeyEvent *>(event)->key();
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

/*
 * Keeps a dialog's place as an anchor and offset in its parent's coordinates and moves the dialog
 * by them. DialogPlace_Store writes the place from the frame on screen; DialogPlace_AnchoredPos
 * computes the position again from the parent's present size, and the placing and following
 * functions map it to global coordinates for the move. Without a parent these leave both place and
 * dialog alone. Load and Save carry the two values through the settings; ShowTime is not saved.
 */
#include "search/placement/DialogPlacement.h"

#include "gui/DialogHelpers.h"
#include "search/placement/DialogAnchor.h"

#include <QDateTime>
#include <QWidget>

void DialogPlace_Store(DIALOG_PLACE &place, const QWidget &dialog)
{
    const QWidget *parent = dialog.parentWidget();
    if (!parent)
        return;
    const QRect frame(parent->mapFromGlobal(dialog.frameGeometry().topLeft()), dialog.frameGeometry().size());
    place.Anchor = DialogAnchor_GetNearest(frame, parent->rect());
    place.Offset = DialogAnchor_GetOffset(frame, parent->rect(), place.Anchor, place.Offset);
}

QPoint DialogPlace_AnchoredPos(const DIALOG_PLACE &place, const QWidget &dialog)
{
    const QWidget *parent = dialog.parentWidget();
    if (!parent)
        return dialog.pos();
    // The rectangle stands at the origin because its size is all that counts here.
    return DialogAnchor_GetAnchoredPos(QRect(QPoint(0, 0), dialog.frameGeometry().size()), parent->rect(),
                                       place.Anchor, place.Offset);
}

void DialogPlace_PlaceBesideParent(const DIALOG_PLACE &place, QWidget &dialog)
{
    QWidget *parent = dialog.parentWidget();
    if (!parent)
        return;
    if (place.Offset.isNull())
        GUI_CenterOnParent(&dialog);
    else
        dialog.move(parent->mapToGlobal(DialogPlace_AnchoredPos(place, dialog)));
}

void DialogPlace_FollowParent(const DIALOG_PLACE &place, QWidget &dialog)
{
    const QWidget *parent = dialog.parentWidget();
    if (!parent || !dialog.isVisible())
        return;
    const QRect placed(DialogPlace_AnchoredPos(place, dialog), dialog.frameGeometry().size());
    // A dialog placed at x = 1000 beside a parent 1000 wide shares no pixel with it (0 to 999) and
    // stays where it is.
    if (placed.intersects(parent->rect()))
        dialog.move(parent->mapToGlobal(placed.topLeft()));
}

bool DialogPlace_IsUserMove(const DIALOG_PLACE &place, const QWidget &dialog)
{
    return dialog.isVisible() &&
           QDateTime::currentMSecsSinceEpoch() - place.ShowTime > DIALOG_PLACE_SHOW_MOVE_GRACE_MS;
}

void DialogPlace_Load(DIALOG_PLACE &place, const CRegistry &settings)
{
    place.Offset = settings.GetValue(QStringLiteral("AnchorOffset"), QPointF()).toPointF();
    place.Anchor = settings.GetValue(QStringLiteral("Anchor"), 0).toInt();
}

void DialogPlace_Save(const DIALOG_PLACE &place, CRegistry &settings)
{
    settings.SetValue(QStringLiteral("AnchorOffset"), place.Offset);
    settings.SetValue(QStringLiteral("Anchor"), place.Anchor);
}

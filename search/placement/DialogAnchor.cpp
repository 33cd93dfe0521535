/*
 * Turns a dialog's rectangle into an anchor and a fractional offset, and those back into a
 * position. DialogAnchor_GetNearest chooses the anchor, DialogAnchor_GetOffset measures from it,
 * and DialogAnchor_GetAnchoredPos reverses the measurement with the sizes the two windows have by
 * then. All three take their points from DialogAnchor_PointOf, so a change to its rounding shifts
 * both directions alike.
 */
#include "search/placement/DialogAnchor.h"

#include <cmath>

QPoint DialogAnchor_PointOf(const QRect &rect, int anchor)
{
    const int left = rect.left();
    const int top = rect.top();
    const int right = left + rect.width() - 1;
    const int bottom = top + rect.height() - 1;
    switch (anchor) {
    case DIALOG_ANCHOR_TOP_RIGHT:
        return {right, top};
    case DIALOG_ANCHOR_BOTTOM_RIGHT:
        return {right, bottom};
    case DIALOG_ANCHOR_BOTTOM_LEFT:
        return {left, bottom};
    case DIALOG_ANCHOR_CENTER:
        return {(left + right) / 2, (top + bottom) / 2};
    default:
        return {left, top};
    }
}

int DialogAnchor_GetNearest(const QRect &dialog, const QRect &mainWindow, QPoint *mainWindowPoint)
{
    int best = DIALOG_ANCHOR_TOP_LEFT;
    // -1 means nothing measured yet: a Manhattan length is at least 0, so the first anchor is
    // taken whatever its distance.
    int bestDistance = -1;
    for (int anchor = DIALOG_ANCHOR_TOP_LEFT; anchor <= DIALOG_ANCHOR_CENTER; ++anchor) {
        const int distance = (DialogAnchor_PointOf(dialog, anchor) - DialogAnchor_PointOf(mainWindow, anchor))
                                 .manhattanLength();
        if (bestDistance < 0 || distance < bestDistance) {
            best = anchor;
            bestDistance = distance;
        }
    }
    if (mainWindowPoint)
        *mainWindowPoint = DialogAnchor_PointOf(mainWindow, best);
    return best;
}

QPointF DialogAnchor_GetOffset(const QRect &dialog, const QRect &mainWindow, int anchor,
                               const QPointF &previous)
{
    const QPoint d = DialogAnchor_PointOf(dialog, anchor);
    const QPoint m = DialogAnchor_PointOf(mainWindow, anchor);
    QPointF offset = previous;
    if (mainWindow.width() >= 1)
        offset.setX(double(d.x() - m.x()) / mainWindow.width());
    if (mainWindow.height() >= 1)
        offset.setY(double(d.y() - m.y()) / mainWindow.height());
    return offset;
}

QPoint DialogAnchor_GetAnchoredPos(const QRect &dialog, const QRect &mainWindow, int anchor,
                                   const QPointF &offset)
{
    const QPoint m = DialogAnchor_PointOf(mainWindow, anchor);
    // How far the dialog's own anchor point lies from its top-left.
    const QPoint own = DialogAnchor_PointOf(dialog, anchor) - dialog.topLeft();
    // With a main window 1000 wide at 0, a dialog 200 wide, the top-right anchor and an offset of
    // -0.02, this is 999 - 20 - 199 = 780, which leaves the dialog's right edge 20 pixels inside.
    const double x = m.x() + offset.x() * mainWindow.width() - own.x();
    const double y = m.y() + offset.y() * mainWindow.height() - own.y();
    return {int(std::lround(x)), int(std::lround(y))};
}

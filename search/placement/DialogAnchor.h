#pragma once
// Where a floating search window (a find dialog, the quick-find popup) stands relative to the window
// it belongs to: the nearest of that window's four corners or its centre, and the offset from it
// as fractions of that window's size, so that the floating window keeps its place when the other
// moves or is resized. Pure functions of rectangles (both in the owning window's coordinates).

#include <QPoint>
#include <QPointF>
#include <QRect>

enum DIALOG_ANCHORS : int
{
    DIALOG_ANCHOR_TOP_LEFT = 0,
    DIALOG_ANCHOR_TOP_RIGHT = 1,
    DIALOG_ANCHOR_BOTTOM_RIGHT = 2,
    DIALOG_ANCHOR_BOTTOM_LEFT = 3,
    DIALOG_ANCHOR_CENTER = 4,
};

// A rectangle's point of an anchor (right = left + width - 1, centre in integers); an anchor
// outside the five counts as top-left.
QPoint DialogAnchor_PointOf(const QRect &rect, int anchor);

// The anchor whose pair of points (dialog's, main window's) lies closest (Manhattan distance; on
// a tie the lower number), and the main window's point of it.
int DialogAnchor_GetNearest(const QRect &dialog, const QRect &mainWindow, QPoint *mainWindowPoint = nullptr);

// The offset of the dialog's anchor point from the main window's, as fractions of the main
// window's width and height; a component stays `previous`'s when that size is below 1.
QPointF DialogAnchor_GetOffset(const QRect &dialog, const QRect &mainWindow, int anchor,
                               const QPointF &previous);

// The top-left of the dialog's frame placed by anchor and offset, to the nearest pixel.
QPoint DialogAnchor_GetAnchoredPos(const QRect &dialog, const QRect &mainWindow, int anchor,
                                   const QPointF &offset);

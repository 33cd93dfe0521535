#pragma once

#include <QPoint>
#include <QTimer>
#include <QWidget>

// A panel inside a parent widget that the user drags with the mouse (the timeline's legends).
// Dropped near an edge it snaps to it, and in the right or lower half of the parent it keeps its
// distance to that edge when the parent is resized. The first show of the parent places it in
// the parent's top-right corner. GUI thread only.
class CDockableWidget : public QWidget
{
    Q_OBJECT

public:
    enum : int
    {
        SHOW_DELAY_MS = 250,  // after the parent's show, before the pending place is taken
        SNAP_LEFT_TOP = 7,    // a drop closer than this to the left or top edge snaps to it
        SNAP_RIGHT_BOTTOM = 6 // likewise for the right and bottom edges
    };

    explicit CDockableWidget(QWidget *parent);

    // Moves the panel to a point of the parent, snapped to the edges it comes near, and takes
    // the anchor and margins from the new place.
    void MoveTo(const QPoint &pos);

    // Which edges the panel follows (Qt::AlignRight, Qt::AlignBottom) and its distance to them.
    Qt::Alignment GetAnchor() const { return m_Anchor; }
    int GetRightMargin() const { return m_RightMargin; }
    int GetBottomMargin() const { return m_BottomMargin; }
    // Where the panel goes after the parent's next show; (-1, -1) once it was placed.
    QPoint GetPendingPosition() const { return m_PendingPosition; }
    // The place to take after the parent's next show (a saved layout), kept inside the parent then.
    void SetPendingPosition(const QPoint &pos) { m_PendingPosition = pos; }

    // The panel's own mouse events (dragging) and the parent's show and resize.
    bool eventFilter(QObject *watched, QEvent *event) override;

public slots:
    void OnShowAndDelay();

private:
    bool IsControlAt(const QPoint &pos) const;
    void FollowParentResize();

    QTimer m_ShowTimer; // single shot: places the panel once the parent has its size
    bool m_PressOnControl = false;
    QPoint m_PendingPosition{10000, -10000}; // the parent's top-right corner after the corrections
    int m_RightMargin = 0;
    int m_BottomMargin = 0;
    QPoint m_PressPosition;   // global mouse position of the last press
    QPoint m_PositionAtPress; // the panel's place at that press
    Qt::Alignment m_Anchor;   // edges followed on a resize of the parent
};

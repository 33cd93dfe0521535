#pragma once

#include <QPoint>
#include <QPointer>
#include <QWidget>

// The base of the small popup panels that float over a window (quick find, font size, open
// documents): the panel can be dragged by any spot that is not a control, and snaps into the
// top-right corner of the widget it belongs to. Subclasses decide when it shows and where it
// is first placed (through MoveTo) and call this filter last from their own. GUI thread only.
class CDockablePopup : public QWidget
{
    Q_OBJECT

public:
    enum : int
    {
        SNAP_DISTANCE = 14, // pixels from the anchor's top-right corner that snap
        SNAP_TOP = 2,       // the snapped panel's top within the anchor
        SNAP_RIGHT_GAP = 4, // columns between the snapped panel and the anchor's last column
    };

    explicit CDockablePopup(QWidget *parent = nullptr);
    ~CDockablePopup() override;

    // Places the panel's top-left at a global point, snapped to the anchor's corner when near.
    void MoveTo(const QPoint &globalPos);
    // The widget the panel is placed against: its parent, else the anchor.
    QWidget *GetAnchorWidget() const;
    void SetAnchor(QWidget *anchor) { m_Anchor = anchor; }

    // Sees every event of the application; never consumes one.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Whether the child under a global point is an interactive control.
    bool IsControlAt(const QPoint &globalPos) const;

    QPointer<QWidget> m_Anchor;
    QPoint m_GrabPoint;     // global position of the last press inside the panel
    QPoint m_StartPosition; // the panel's global top-left at that press
    bool m_DragAllowed = false;
    bool m_OverControl = false;
};

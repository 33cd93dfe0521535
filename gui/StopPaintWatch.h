#pragma once

// Which stop a window has put on the screen: the window takes each stop report handed out (its
// serial, CDeviceEventWorker::GetStopSerial, which changes only with a stop), and the first paint of any of
// its widgets after its refresh for that stop is done (no read of its own pending, no deferred work) marks
// the stop as painted, with the time. A refresh that ends with nothing to repaint (the window's state
// did not change) shows the stop as well: once the refresh is done, a check queued behind the paints
// already asked for marks it when no paint came first. A window that is not visible has nothing to
// show and counts as having shown the stop at once. A measurement of how soon the windows show a
// stop reads it; the windows make one only while such a measurement runs
// (CWindow::SetStopPaintsWatched).
//
// GUI thread only. Owned by its window (a child object), installed as an event filter on the
// window's widgets when a stop is taken; it only watches and never consumes an event. Its timer
// runs only while a visible window's refresh for an unshown stop is pending, never while idle.

#include "foundation/Types.h"

#include <QObject>
#include <QTimer>

class CWindow;

class CStopPaintWatch : public QObject
{
public:
    explicit CStopPaintWatch(CWindow *window);

    // The window took stop report `serial`: watches the window's widgets (those added since too).
    void TakeStop(U64 serial);
    U64 GetTakenSerial() const { return m_TakenSerial; }
    // The last stop painted (0 before the first) and when (steady clock, ns).
    U64 GetPaintedSerial() const { return m_PaintedSerial; }
    I64 GetPaintedNs() const { return m_PaintedNs; }
    // Whether it looks at a pending refresh (its timer runs).
    bool IsWaitingForRefresh() const { return m_RefreshPoll.isActive(); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void customEvent(QEvent *event) override;

private:
    // Follows the newest stop handed out; true while it is not shown yet.
    bool IsTakenStopUnshown();
    void MarkShown();
    void OnRefreshPoll();

    CWindow *m_Window;
    U64 m_TakenSerial = 0;
    U64 m_PaintedSerial = 0;
    I64 m_PaintedNs = 0;
    // Runs while the window's refresh for an unshown stop is pending.
    QTimer m_RefreshPoll;
    bool m_SettleCheckPosted = false; // a check waits in the event queue
};

#include "gui/StopPaintWatch.h"

#include "device/DeviceEventWorker.h"
#include "gui/Window.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

#include <algorithm>
#include <chrono>

namespace {

enum : int
{
    // How often a pending refresh is looked at: the stop's time is known to this much.
    REFRESH_POLL_MS = 1,
};

// Posted with the low priority of the widgets' update requests, so a paint the refresh asked for
// is handled before it.
const QEvent::Type SETTLE_CHECK_EVENT = static_cast<QEvent::Type>(QEvent::registerEventType());

} // namespace

CStopPaintWatch::CStopPaintWatch(CWindow *window) : QObject(window), m_Window(window)
{
    m_RefreshPoll.setInterval(REFRESH_POLL_MS);
    m_RefreshPoll.setTimerType(Qt::PreciseTimer);
    connect(&m_RefreshPoll, &QTimer::timeout, this, &CStopPaintWatch::OnRefreshPoll);
}

void CStopPaintWatch::TakeStop(U64 serial)
{
    m_TakenSerial = serial;
    // Installing again only moves the filter to the front: no widget is watched twice.
    m_Window->installEventFilter(this);
    for (QWidget *widget : m_Window->findChildren<QWidget *>())
        widget->installEventFilter(this);
    // A hidden window refreshes nothing for the stop (nor ends a refresh it never began).
    if (!m_Window->isVisible()) {
        MarkShown();
        return;
    }
    // The window's refresh starts in the handler that follows; it is looked at from the next turn
    // of the event loop.
    if (!m_RefreshPoll.isActive())
        m_RefreshPoll.start();
}

bool CStopPaintWatch::IsTakenStopUnshown()
{
    // A stop report goes to every window before the event loop paints again, so a window that
    // paints after one was handed out has taken it, whichever way it reached the window.
    m_TakenSerial = std::max(m_TakenSerial, CDeviceEventWorker::GetStopSerial());
    return m_PaintedSerial != m_TakenSerial;
}

void CStopPaintWatch::MarkShown()
{
    m_PaintedSerial = m_TakenSerial;
    m_PaintedNs = std::chrono::steady_clock::now().time_since_epoch().count();
    m_RefreshPoll.stop();
}

bool CStopPaintWatch::eventFilter(QObject *, QEvent *event)
{
    if (event->type() != QEvent::Paint)
        return false;
    if (IsTakenStopUnshown() && !m_Window->IsStopRefreshPending())
        MarkShown();
    return false;
}

void CStopPaintWatch::OnRefreshPoll()
{
    if (!IsTakenStopUnshown()) {
        m_RefreshPoll.stop();
        return;
    }
    // Hidden meanwhile (its dock closed or tabbed away): it will not show this stop.
    if (!m_Window->isVisible()) {
        MarkShown();
        return;
    }
    if (m_Window->IsStopRefreshPending())
        return;
    // The refresh is done: a paint it asked for comes before the check.
    m_RefreshPoll.stop();
    if (!m_SettleCheckPosted) {
        m_SettleCheckPosted = true;
        QCoreApplication::postEvent(this, new QEvent(SETTLE_CHECK_EVENT), Qt::LowEventPriority);
    }
}

void CStopPaintWatch::customEvent(QEvent *event)
{
    if (event->type() != SETTLE_CHECK_EVENT) {
        QObject::customEvent(event);
        return;
    }
    m_SettleCheckPosted = false;
    if (!IsTakenStopUnshown())
        return;
    if (m_Window->isVisible() && m_Window->IsStopRefreshPending()) {
        // Another refresh began meanwhile (a newer stop): its end is waited for.
        m_RefreshPoll.start();
        return;
    }
    MarkShown();
}

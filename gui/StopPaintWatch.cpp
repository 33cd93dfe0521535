#include "gui/StopPaintWatch.h"

#include "device/DeviceEventWorker.h"
#include "gui/Window.h"

#include <QEvent>
#include <QWidget>

#include <algorithm>
#include <chrono>

CStopPaintWatch::CStopPaintWatch(CWindow *window) : QObject(window), m_Window(window) {}

void CStopPaintWatch::TakeStop(U64 serial)
{
    m_TakenSerial = serial;
    // Installing again only moves the filter to the front: no widget is watched twice.
    m_Window->installEventFilter(this);
    for (QWidget *widget : m_Window->findChildren<QWidget *>())
        widget->installEventFilter(this);
}

bool CStopPaintWatch::eventFilter(QObject *, QEvent *event)
{
    if (event->type() != QEvent::Paint)
        return false;
    // A stop report goes to every window before the event loop paints again, so a window that
    // paints after one was handed out has taken it, whichever way it reached the window.
    m_TakenSerial = std::max(m_TakenSerial, CDeviceEventWorker::GetStopSerial());
    if (m_PaintedSerial != m_TakenSerial && !m_Window->IsStopRefreshPending()) {
        m_PaintedSerial = m_TakenSerial;
        m_PaintedNs = std::chrono::steady_clock::now().time_since_epoch().count();
    }
    return false;
}

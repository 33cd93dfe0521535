#pragma once

#include "device/DeviceEvents.h"

#include <QTimer>

struct DEVICE_JOB;
class QTimerEvent;

// Drains the TargetToGUI ring on the GUI thread: a timer that runs only while events come,
// takes at most 10 events per 1 ms tick and hands each to the device-event listeners.
// The main window owns the one instance.
class CDeviceEventWorker : public QTimer
{
    Q_OBJECT

public:
    enum : int
    {
        EVENTS_PER_TICK = 10,
        STARTUP_DRAIN_LIMIT_MS = 5000,
        STALE_LOOKAHEAD = 10, // events ahead that may hold a newer step result
    };

    explicit CDeviceEventWorker(QObject *parent = nullptr);
    ~CDeviceEventWorker() override;

    // Hands one event to the listeners; `text` is the text of a text event.
    static void DispatchEvent(const TARGET_TO_GUI_EVENT &event, const char *text);
    // Whether an event is being handed to the listeners now (the caller runs inside a
    // listener): reports that come after it wait until that listener has returned.
    static bool IsDispatching();
    // The stale test and routing of a processed job (the job is not released here).
    static void DispatchJobEvent(DEVICE_JOB *job);
    // Whether a processed job's result is out of date and must not be delivered.
    static bool IsStaleJobResult(const DEVICE_JOB *job);
    // How many stop reports (a halt, a step, a reset) have been handed to the listeners: the
    // serial of the stop the windows are showing, read on the GUI thread while one is handed out.
    static U64 GetStopSerial();

    // Takes out and dispatches up to `limit` events; returns how many.
    int DispatchBurst(int limit = EVENTS_PER_TICK);
    // Drains the ring synchronously in bursts, for at most 5,000 ms; returns the count.
    int DrainAtStartup();

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    bool m_InBurst = false;
};

#pragma once

// Waiting for the event loop inside a GoogleTest case. QtTest's QTRY_*, QVERIFY and QCOMPARE do
// not report to GoogleTest: a failing one records a QtTest failure nobody reads and returns from
// the function, so the case passes. Use this instead, with a GoogleTest assertion:
//     ASSERT_TRUE(WaitUntil([&] { return window.isVisible(); })) << "the window never showed";
// The limit only ends a hang: it is stretched by TELVO_TEST_TIME_SCALE (common/TestTimeScale.h).

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>

#include "common/TestTimeScale.h"

#include <chrono>
#include <functional>
#include <thread>

// Polls `done` (pumping Qt events) until it holds or the (stretched) limit passes: whether it held.
inline bool WaitUntil(const std::function<bool()> &done, int limitMs = 5000)
{
    const auto end = telvo_test::ScaledDeadline(std::chrono::milliseconds(limitMs));
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Waits until the object behind `watched` is gone. Deletions that deleteLater() queued outside any
// event loop are carried out too (processing events alone leaves them), as a running program would.
template <typename T> inline bool WaitUntilDeleted(const QPointer<T> &watched, int limitMs = 5000)
{
    return WaitUntil(
        [&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return watched.isNull();
        },
        limitMs);
}

// A single-shot precise timer of this thread, started at construction. Qt fires the timers that
// are due in the order they fall due, so once this one has fired every timer of the thread that
// fell due earlier (a repeating one at least once) has fired as well. A test that must show that
// something does not happen waits for it (with WaitUntil or WaitWithEvents) instead of waiting a
// fixed time: the proof holds however slow the machine is. Pick the delay longer than the timers
// it must follow (a coarse timer may fire up to a twentieth of its interval late).
class CLaterTimer
{
public:
    explicit CLaterTimer(int delayMs)
    {
        m_Timer.setSingleShot(true);
        m_Timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_Timer, &QTimer::timeout, [this] { m_Fired = true; });
        m_Timer.start(delayMs);
    }
    CLaterTimer(const CLaterTimer &) = delete;
    CLaterTimer &operator=(const CLaterTimer &) = delete;

    bool HasFired() const { return m_Fired; }

private:
    QTimer m_Timer;
    bool m_Fired = false;
};

// Runs the event loop until a timer of `delayMs` started now has fired (see CLaterTimer), then
// delivers what the timers before it posted: false only when the event loop hung.
inline bool WaitPastTimersDueWithin(int delayMs)
{
    const CLaterTimer later(delayMs);
    const bool fired = WaitUntil([&] { return later.HasFired(); }, delayMs + 60000);
    QCoreApplication::sendPostedEvents();
    return fired;
}

#pragma once

// Waiting for the event loop inside a GoogleTest case. QtTest's QTRY_*, QVERIFY and QCOMPARE do
// not report to GoogleTest: a failing one records a QtTest failure nobody reads and returns from
// the function, so the case passes. Use this instead, with a GoogleTest assertion:
//     ASSERT_TRUE(WaitUntil([&] { return window.isVisible(); })) << "the window never showed";
// The limit only ends a hang: it is stretched by TELVO_TEST_TIME_SCALE (common/TestTimeScale.h).

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>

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

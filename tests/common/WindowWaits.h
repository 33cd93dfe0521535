#pragma once

// Waiting for a window to be exposed or activated by the window system. QtTest's own waits give
// up after five seconds, which a busy machine (or a sanitizer build) can need just to map a window;
// these wait at least ten seconds, stretched by TELVO_TEST_TIME_SCALE (common/TestTimeScale.h), and
// return as soon as the window is there. The limit only ends a hang.

#include "common/TestTimeScale.h"

#include <QTest>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace telvo_test {

// The shortest limit of a wait for the window system, before it is stretched.
constexpr int kWindowWaitMs = 10000;

inline int WindowWaitLimitMs(int limitMs)
{
    return ScaledMs(std::max(limitMs, kWindowWaitMs));
}

} // namespace telvo_test

inline bool WaitForWindowExposed(QWidget *widget, int limitMs = telvo_test::kWindowWaitMs)
{
    return QTest::qWaitForWindowExposed(widget, telvo_test::WindowWaitLimitMs(limitMs));
}

inline bool WaitForWindowExposed(QWindow *window, int limitMs = telvo_test::kWindowWaitMs)
{
    return QTest::qWaitForWindowExposed(window, telvo_test::WindowWaitLimitMs(limitMs));
}

inline bool WaitForWindowActive(QWidget *widget, int limitMs = telvo_test::kWindowWaitMs)
{
    return QTest::qWaitForWindowActive(widget, telvo_test::WindowWaitLimitMs(limitMs));
}

inline bool WaitForWindowActive(QWindow *window, int limitMs = telvo_test::kWindowWaitMs)
{
    return QTest::qWaitForWindowActive(window, telvo_test::WindowWaitLimitMs(limitMs));
}

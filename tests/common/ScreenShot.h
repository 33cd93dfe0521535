#pragma once

// Pictures of windows shown by a real X server, saved into the build's test-artifacts folder.
// Only for executables built with the XVFB option (they define TELVO_TEST_ARTIFACTS_DIR).

#include <gtest/gtest.h>

#include <QApplication>
#include <QColor>
#include <QDir>
#include <QImage>
#include <QRect>
#include <QScreen>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include "common/TestTimeScale.h"
#include "common/WaitUntil.h"
#include "common/WindowWaits.h"

#include <chrono>
#include <functional>

// The timers a picture waits for before it is taken: what the shown windows do in this moment
// after a change (a deferred update, a zero-time repaint) is in the picture.
constexpr int kScreenShotSettleMs = 200;

struct SCREEN_SHOT
{
    QImage Picture;    // the screen's pixels under the window
    QRect Frame;       // the window on the screen
    QString SavedPath; // the saved picture
};

// Grabs the screen under the window's frame (windows above it included).
inline void GrabScreenShot(QWidget *window, SCREEN_SHOT *shot)
{
    shot->Frame = window->frameGeometry();
    QScreen *screen = window->screen();
    shot->Picture =
        screen->grabWindow(0, shot->Frame.x(), shot->Frame.y(), shot->Frame.width(), shot->Frame.height())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
}

inline void SaveScreenShot(const QString &name, SCREEN_SHOT *shot)
{
    const QString folder = QStringLiteral(TELVO_TEST_ARTIFACTS_DIR);
    QDir().mkpath(folder);
    shot->SavedPath = folder + QLatin1Char('/') + name + QStringLiteral(".png");
    EXPECT_TRUE(shot->Picture.save(shot->SavedPath)) << shot->SavedPath.toStdString();
}

// Brings every shown window's pixels up to date before a grab: the windows are exposed (a
// popup just shown may not be yet), the events queued so far are delivered, and each window
// repaints now instead of at the event loop's next turn. The X server draws what a client sent in
// order, so a grab asked for after the paints shows them however slowly the machine painted.
inline void PaintShownWindowsNow()
{
    const auto exposed = [] {
        for (QWidget *topLevel : QApplication::topLevelWidgets()) {
            if (topLevel->isVisible() && topLevel->windowHandle() && !topLevel->windowHandle()->isExposed())
                return false;
        }
        return true;
    };
    EXPECT_TRUE(WaitUntil(exposed, telvo_test::kWindowWaitMs)) << "a shown window was never exposed";
    QCoreApplication::sendPostedEvents();
    for (QWidget *topLevel : QApplication::topLevelWidgets()) {
        if (topLevel->isVisible())
            topLevel->repaint();
    }
}

// Waits (with limits) until the window is on the screen, lets the timers of the next moment run
// (what they change shows), paints every shown window, then grabs the screen under the window
// (windows above it included) and saves the picture as <name>.png.
inline SCREEN_SHOT TakeScreenShot(QWidget *window, const QString &name)
{
    SCREEN_SHOT shot;
    EXPECT_TRUE(WaitForWindowExposed(window)) << name.toStdString();
    EXPECT_TRUE(WaitPastTimersDueWithin(kScreenShotSettleMs)) << name.toStdString();
    PaintShownWindowsNow();
    GrabScreenShot(window, &shot);
    SaveScreenShot(name, &shot);
    return shot;
}

// Like TakeScreenShot, for a picture that must show something once the window has repainted: the
// screen is grabbed again until `shows` holds for the picture or the (stretched) limit passes, so a
// busy machine that repaints late is waited for instead of judged on an early frame. The last
// picture is saved and returned either way; the caller asserts on it.
inline SCREEN_SHOT TakeScreenShotShowing(QWidget *window, const QString &name,
                                         const std::function<bool(const SCREEN_SHOT &)> &shows,
                                         int limitMs = 10000)
{
    SCREEN_SHOT shot;
    EXPECT_TRUE(WaitForWindowExposed(window)) << name.toStdString();
    const auto end = telvo_test::ScaledDeadline(std::chrono::milliseconds(limitMs));
    for (;;) {
        QTest::qWait(50);
        PaintShownWindowsNow();
        GrabScreenShot(window, &shot);
        if (shows(shot) || std::chrono::steady_clock::now() > end)
            break;
    }
    SaveScreenShot(name, &shot);
    return shot;
}

// Share of the pixels of an area (in picture coordinates) that differ from a colour.
inline double ShareNotOfColour(const QImage &picture, const QRect &area, const QColor &colour)
{
    const QRect inside = area.intersected(picture.rect());
    if (inside.isEmpty())
        return 0.0;
    int differing = 0;
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QColor c = picture.pixelColor(x, y);
            if (qAbs(c.red() - colour.red()) + qAbs(c.green() - colour.green()) +
                    qAbs(c.blue() - colour.blue()) >
                24)
                ++differing;
        }
    }
    return double(differing) / double(inside.width() * inside.height());
}

// When a window counts as showing a stop: a paint after its refresh for the stop is done, or the
// end of a refresh that had nothing to repaint; never a paint while the refresh still runs.
#include "gui/StopPaintWatch.h"
#include "common/WaitUntil.h"
#include "common/WindowWaits.h"
#include "device/Device.h"
#include "gui/Window.h"

#include <gtest/gtest.h>

#include <QTest>

#include <chrono>
#include <memory>

namespace {

// A window whose refresh for a stop the test starts and ends.
class CRefreshingWindow : public CWindow
{
public:
    CRefreshingWindow() : CWindow(nullptr, QStringLiteral("Watched Data 1")) {}
    bool Pending = false;
    bool IsStopRefreshPending() const override { return Pending; }
};

// Notes when a widget paints, before the watch sees the paint (installed after it).
class CPaintClock : public QObject
{
public:
    I64 LastPaintNs = 0;
    int Paints = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            ++Paints;
            LastPaintNs = std::chrono::steady_clock::now().time_since_epoch().count();
        }
        return false;
    }
};

// Longer than the watch's look at a pending refresh (every millisecond).
constexpr int kWatchLooksWithinMs = 20;

I64 NowNs()
{
    return std::chrono::steady_clock::now().time_since_epoch().count();
}

} // namespace

TEST(StopPaintWatch, AStopIsShownByAPaintAfterItsRefreshOrByARefreshWithNothingToRepaint)
{
    DEVICE_OPTIONS options;
    options.StartThread = false;
    CDevice device(options);

    struct Case
    {
        const char *Name;
        bool RefreshEnds;
        bool PaintAfter; // the refresh asks for a paint as it ends
        bool Shown;
    };
    const Case cases[] = {
        {"a paint after the refresh", true, true, true},
        {"a refresh with nothing to repaint", true, false, true},
        {"a refresh that still runs", false, false, false},
    };
    U64 serial = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        CRefreshingWindow window;
        window.resize(200, 100);
        window.show();
        ASSERT_TRUE(WaitForWindowExposed(&window));
        CStopPaintWatch *watch = new CStopPaintWatch(&window);

        window.Pending = true;
        watch->TakeStop(++serial);
        CPaintClock clock;
        window.installEventFilter(&clock);
        // A paint while the refresh runs shows the old state.
        window.repaint();
        ASSERT_GT(clock.Paints, 0);
        ASSERT_TRUE(WaitPastTimersDueWithin(kWatchLooksWithinMs));
        EXPECT_EQ(watch->GetPaintedSerial(), 0u);

        const int paintsBefore = clock.Paints;
        const I64 endedNs = NowNs();
        if (c.RefreshEnds) {
            window.Pending = false;
            if (c.PaintAfter)
                window.update();
        }
        const auto isShown = [&] { return watch->GetPaintedSerial() == watch->GetTakenSerial(); };
        if (!c.Shown) {
            // The watch looks at the refresh every few milliseconds; once a later timer fired it
            // has looked (and its queued check was delivered), and a paint while it runs is seen.
            ASSERT_TRUE(WaitPastTimersDueWithin(kWatchLooksWithinMs));
            window.repaint();
            ASSERT_TRUE(WaitPastTimersDueWithin(kWatchLooksWithinMs));
            EXPECT_FALSE(isShown());
            // It is the running refresh that holds it back: its end shows the stop.
            EXPECT_TRUE(watch->IsWaitingForRefresh());
            window.Pending = false;
            EXPECT_TRUE(WaitUntil(isShown, 10000));
            EXPECT_FALSE(watch->IsWaitingForRefresh());
            continue;
        }
        EXPECT_TRUE(WaitUntil(isShown, 10000));
        // Shown, it wakes no more until the next stop.
        EXPECT_FALSE(watch->IsWaitingForRefresh());
        EXPECT_GE(watch->GetPaintedNs(), endedNs);
        if (c.PaintAfter) {
            // The paint asked for is what shows the stop, not the check behind it.
            ASSERT_GT(clock.Paints, paintsBefore);
            EXPECT_GE(watch->GetPaintedNs(), clock.LastPaintNs);
        } else {
            EXPECT_EQ(clock.Paints, paintsBefore);
        }
    }
}

// A window that is not visible (a closed dock, a tab behind another) never refreshes for a stop: it
// counts as showing the stop, so nothing waits for it while the target stays halted.
TEST(StopPaintWatch, AHiddenWindowShowsTheStopAndLeavesNoTimerRunning)
{
    DEVICE_OPTIONS options;
    options.StartThread = false;
    CDevice device(options);

    struct Case
    {
        const char *Name;
        bool HiddenAtStop; // else hidden while its refresh is pending
    };
    const Case cases[] = {
        {"hidden when the stop comes", true},
        {"hidden while its refresh is pending", false},
    };
    U64 serial = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        CRefreshingWindow window;
        window.resize(200, 100);
        if (!c.HiddenAtStop) {
            window.show();
            ASSERT_TRUE(WaitForWindowExposed(&window));
        }
        CStopPaintWatch *watch = new CStopPaintWatch(&window);
        // Its refresh would never end: only its being hidden shows the stop.
        window.Pending = true;
        watch->TakeStop(++serial);
        if (!c.HiddenAtStop) {
            EXPECT_TRUE(watch->IsWaitingForRefresh());
            window.hide();
        }
        EXPECT_TRUE(WaitUntil([&] { return watch->GetPaintedSerial() == serial; }, 10000));
        EXPECT_FALSE(watch->IsWaitingForRefresh());
        // Halted and idle: no timer of the watch fires again.
        ASSERT_TRUE(WaitPastTimersDueWithin(kWatchLooksWithinMs));
        EXPECT_FALSE(watch->IsWaitingForRefresh());
    }
}

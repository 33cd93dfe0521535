// A runaway project script in the main window: the Script running bar appears after 2 s, its
// Abort ends the call, the window paints meanwhile, other input is held off, and closing the
// window stops the script. How soon the call ends and how long the GUI thread is held are
// machine-dependent: gui_latency_bench measures them (scripts/bench). The clicks here skip the
// window system; xvfb/ScriptAbortXvfbTest clicks Abort through the X server.

#include "SessionWindowsFixture.h"

#include "commands/script/ScriptHost.h"
#include "common/HangWatchdog.h"
#include "common/TestTimeScale.h"
#include "mainwindow/ScriptRunningBar.h"

#include <QElapsedTimer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <algorithm>

namespace {

// A child of the main window that counts its paints and the mouse presses it receives.
class CCountingWidget : public QWidget
{
public:
    using QWidget::QWidget;
    int Paints = 0;
    int Presses = 0;

protected:
    void paintEvent(QPaintEvent *) override { ++Paints; }
    void mousePressEvent(QMouseEvent *) override { ++Presses; }
};

// What a 1 ms timer saw while the script ran.
struct RUN_SEEN
{
    qint64 ShownMs = -1;   // the bar became visible
    qint64 ClickedMs = -1; // the test clicked Abort (or closed the window)
    qint64 EndedMs = -1;   // the call returned
    qint64 WorstGapMs = 0; // the longest time between two ticks after the first
    int PaintsWhileRunning = 0;
    int PressesWhileRunning = 0;
};

class ScriptRunningBarTest : public SessionWindowsFixture
{
protected:
    void TearDown() override
    {
        ProjScript_Stop();
        ProjScript_Free();
        SessionWindowsFixture::TearDown();
    }

    // Runs OnProjectLoad with `body`; `act` is called once the bar shows (or after 10 s, to end
    // a test whose bar never showed).
    RUN_SEEN RunUntilBar(const char *body, const std::function<void()> &act)
    {
        EXPECT_EQ(ProjScript_Compile(
                      QStringLiteral("void OnProjectLoad (void) {\n%1\n}\n").arg(QLatin1String(body))),
                  PROJSCRIPT_OK)
            << ProjScript_GetLastError().toStdString();
        auto *counter = new CCountingWidget(m_Window.get());
        counter->setGeometry(0, 0, 20, 20);
        counter->show();
        QTest::qWait(20);
        RUN_SEEN seen;
        QElapsedTimer clock;
        qint64 lastTick = -1;
        const int paintsBefore = counter->Paints;
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            const qint64 now = clock.elapsed();
            if (lastTick >= 0)
                seen.WorstGapMs = std::max(seen.WorstGapMs, now - lastTick);
            lastTick = now;
            counter->update();
            CScriptRunningBar *bar = CScriptRunningBar::GetInstance();
            const bool shown = bar && bar->isVisible();
            if (shown && seen.ShownMs < 0)
                seen.ShownMs = now;
            if (seen.ClickedMs < 0 && (shown || now > telvo_test::ScaledMs(10000))) {
                // Input elsewhere is held off while the script runs.
                QTest::mouseClick(counter, Qt::LeftButton);
                seen.PressesWhileRunning = counter->Presses;
                seen.PaintsWhileRunning = counter->Paints - paintsBefore;
                seen.ClickedMs = clock.elapsed();
                act();
            }
        });
        clock.start();
        ticker.start(1);
        ProjScript_CallEventHandler(SCRIPT_FUNC_ON_PROJECT_LOAD);
        seen.EndedMs = clock.elapsed();
        ticker.stop();
        delete counter;
        return seen;
    }
};

TEST_F(ScriptRunningBarTest, AbortEndsARunawayScriptWhileTheWindowPaints)
{
    telvo_test::HangWatchdog watchdog(std::chrono::seconds(120), "runaway scripts");
    const struct
    {
        const char *Body;
        bool InputHeldOff; // a sleep takes the user's input: any command ends it
    } cases[] = {
        {"  while (1) { }", true},
        {"  while (1) { Util.Log(\"x\"); }", true},
        {"  while (1) { Util.Sleep(360000); }", false},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.Body);
        const RUN_SEEN seen = RunUntilBar(row.Body, [] {
            QPushButton *abort = CScriptRunningBar::GetInstance()->GetAbortButton();
            EXPECT_EQ(abort->text(), QStringLiteral("Abort"));
            QTest::mouseClick(abort, Qt::LeftButton);
        });
        // Never before the notice time; a loaded machine can only show it later.
        EXPECT_GE(seen.ShownMs, PROJSCRIPT_RUNNING_NOTICE_MS);
        ASSERT_GE(seen.ClickedMs, 0);
        // The call returned after the click: the abort ended it (the watchdog ends a hang).
        EXPECT_GE(seen.EndedMs, seen.ClickedMs);
        // The window went on painting while the script ran.
        EXPECT_GT(seen.PaintsWhileRunning, 1);
        if (row.InputHeldOff)
            EXPECT_EQ(seen.PressesWhileRunning, 0);
        EXPECT_FALSE(CScriptRunningBar::GetInstance()->isVisible());
        // The user's abort stopped that call only.
        EXPECT_TRUE(ProjScript_HasEventHandler(SCRIPT_FUNC_ON_PROJECT_LOAD));
    }
}

TEST_F(ScriptRunningBarTest, ClosingTheWindowStopsASleepingScript)
{
    telvo_test::HangWatchdog watchdog(std::chrono::seconds(60), "closing during a script");
    const RUN_SEEN seen = RunUntilBar("  while (1) { Util.Sleep(360000); }", [this] { m_Window->close(); });
    ASSERT_GE(seen.ClickedMs, 0);
    EXPECT_GE(seen.EndedMs, seen.ClickedMs); // the close ended the call
    EXPECT_TRUE(ProjScript_IsClosing());     // no handler runs after the window closed
}

} // namespace

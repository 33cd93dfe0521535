// The Script running bar's Abort clicked as a user does, through the X server, while a runaway
// project script holds the GUI thread: the script's own pumps must take the click, and the call
// ends. The step limit is off, so only the abort can end the loops. Saves the picture of the
// window with the bar shown. How soon the call ends is measured by gui_latency_bench.

#include "mainwindow/SessionWindowsFixture.h"

#include "commands/script/ScriptHost.h"
#include "common/HangWatchdog.h"
#include "common/ScreenShot.h"
#include "common/TestTimeScale.h"
#include "common/WaitUntil.h"
#include "common/WindowWaits.h"
#include "common/XTestInput.h"
#include "mainwindow/ScriptRunningBar.h"

#include <QElapsedTimer>
#include <QPushButton>
#include <QTimer>

namespace {

// A child of the main window that counts the mouse presses it receives.
class CPressCounter : public QWidget
{
public:
    using QWidget::QWidget;
    int Presses = 0;

protected:
    void mousePressEvent(QMouseEvent *) override { ++Presses; }
};

// What happened while one runaway call ran.
struct ABORT_RUN
{
    bool BarShown = false;
    bool Clicked = false; // Abort was clicked through the server
    bool Hung = false;    // the click did not end the call before the hang guard stopped it
    int PressesElsewhere = 0;
};

class ScriptAbortXvfbTest : public SessionWindowsFixture
{
protected:
    void SetUp() override
    {
        SessionWindowsFixture::SetUp();
        ASSERT_TRUE(m_Input.IsReady()) << m_Input.Error().toStdString();
    }
    void TearDown() override
    {
        ProjScript_Stop();
        ProjScript_Free();
        SessionWindowsFixture::TearDown();
    }

    // Runs OnProjectLoad with `body`; once the bar shows, a click elsewhere in the window and then
    // one on Abort go to the server. A call still running long after the click is stopped, so a
    // failure ends as one instead of a hang.
    ABORT_RUN RunAndAbort(const char *body, bool startedByClick, const QString &pictureName)
    {
        EXPECT_EQ(ProjScript_Compile(
                      QStringLiteral("void OnProjectLoad (void) {\n%1\n}\n").arg(QLatin1String(body))),
                  PROJSCRIPT_OK)
            << ProjScript_GetLastError().toStdString();
        ProjScript_SetStepLimit(0); // only the abort ends an empty loop
        auto *counter = new CPressCounter(m_Window->centralWidget());
        counter->setGeometry(0, 0, 40, 40);
        counter->show();
        ABORT_RUN run;
        QElapsedTimer sinceClick;
        const qint64 hangLimitMs = telvo_test::ScaledMs(60000);
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            CScriptRunningBar *bar = CScriptRunningBar::GetInstance();
            if (!run.Clicked && bar && bar->isVisible()) {
                run.BarShown = true;
                run.Clicked = true;
                if (!pictureName.isEmpty())
                    TakeScreenShot(m_Window.get(), pictureName);
                m_Input.ClickWithoutWaiting(counter->mapToGlobal(counter->rect().center()));
                QPushButton *abort = bar->GetAbortButton();
                m_Input.ClickWithoutWaiting(abort->mapToGlobal(abort->rect().center()));
                sinceClick.start();
            } else if (run.Clicked && !run.Hung && sinceClick.elapsed() > hangLimitMs) {
                run.Hung = true;
                ProjScript_AbortCall();
            }
        });
        ticker.start(10);
        if (startedByClick) {
            // As a project opened from a menu or the welcome screen: the call runs inside the
            // delivery of the user's click.
            auto *start = new QPushButton(QStringLiteral("Run"), m_Window->centralWidget());
            start->setGeometry(60, 0, 80, 30);
            start->show();
            bool returned = false;
            QObject::connect(start, &QPushButton::clicked, [&returned] {
                ProjScript_CallEventHandler(SCRIPT_FUNC_ON_PROJECT_LOAD);
                returned = true;
            });
            EXPECT_TRUE(WaitForWindowExposed(m_Window.get()));
            m_Input.Click(start->mapToGlobal(start->rect().center()));
            EXPECT_TRUE(WaitUntil([&returned] { return returned; }, 120000)) << "the call never returned";
            delete start;
        } else {
            ProjScript_CallEventHandler(SCRIPT_FUNC_ON_PROJECT_LOAD);
        }
        ticker.stop();
        run.PressesElsewhere = counter->Presses;
        delete counter;
        return run;
    }

    CXTestInput m_Input;
};

TEST_F(ScriptAbortXvfbTest, AbortClickedThroughTheServerEndsRunawayLoops)
{
    telvo_test::HangWatchdog watchdog(std::chrono::seconds(300), "runaway scripts aborted by a real click");
    const struct
    {
        const char *Body;
        bool StartedByClick; // the call runs inside the delivery of a user's click
        bool InputHeldOff;   // a sleep takes the user's input: any command ends it
        const char *Picture; // saved with the bar shown; empty: none
    } cases[] = {
        {"  while (1) { }", false, true, "script-running-bar"},
        {"  while (1) { Util.Log(\"x\"); }", false, true, ""},
        {"  while (1) { Util.Sleep(360000); }", false, false, ""},
        {"  while (1) { }", true, true, ""},
        {"  while (1) { Util.Log(\"x\"); }", true, true, ""},
        {"  while (1) { Util.Sleep(360000); }", true, false, ""},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(::testing::Message() << row.Body << (row.StartedByClick ? ", started by a click" : ""));
        const ABORT_RUN run = RunAndAbort(row.Body, row.StartedByClick, QLatin1String(row.Picture));
        ASSERT_TRUE(run.BarShown);
        ASSERT_TRUE(run.Clicked);
        EXPECT_FALSE(run.Hung) << "the click on Abort did not end the call";
        // The click elsewhere in the window never reached its widget while the script ran.
        if (row.InputHeldOff)
            EXPECT_EQ(run.PressesElsewhere, 0);
        EXPECT_FALSE(CScriptRunningBar::GetInstance()->isVisible());
        // The abort stopped that call only: the handler runs again later.
        EXPECT_TRUE(ProjScript_HasEventHandler(SCRIPT_FUNC_ON_PROJECT_LOAD));
    }
}

} // namespace

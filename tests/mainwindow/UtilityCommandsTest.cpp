// The utility commands as the console runs them: the log commands print in the script colour
// without an echo, Util.Error's three modes with answered boxes, and Util.Sleep on a stepped
// clock (its time, its cap, an early end by a user action).

#include "SessionLog.h"
#include "SessionWindowsFixture.h"

#include "commands/console/ConsoleWindow.h"
#include "common/HangWatchdog.h"
#include "common/ModalAnswers.h"
#include "device/common/MonotonicClock.h"
#include "gui/Colors.h"
#include "gui/MessageBox.h"
#include "mainwindow/commands/UtilityCommands.h"

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QTimer>

#include <algorithm>

namespace {

constexpr int kUtilSleep = 75;

// The clock Util.Sleep reads while a test steps it.
U64 g_FakeNowMs = 0;
U64 FakeNow()
{
    return g_FakeNowMs;
}

class CFakeClock
{
public:
    CFakeClock()
    {
        g_FakeNowMs = 1000;
        Clock_SetSource(FakeNow);
    }
    ~CFakeClock() { Clock_SetSource(nullptr); }
    CFakeClock(const CFakeClock &) = delete;
    CFakeClock &operator=(const CFakeClock &) = delete;
};

class UtilityCommandsTest : public SessionWindowsFixture
{
protected:
    void SetUp() override
    {
        SessionWindowsFixture::SetUp();
        m_Console = CConsoleWindow::GetConsole();
        ASSERT_NE(m_Console, nullptr);
    }

    // The console lines printed by `command`.
    QList<const CONSOLE_LINE *> Run(const QString &command)
    {
        const int before = m_Console->GetLineCount();
        m_Console->ExecuteCommand(command);
        QCoreApplication::processEvents();
        QList<const CONSOLE_LINE *> lines;
        for (int i = before; i < m_Console->GetLineCount(); ++i)
            lines.append(m_Console->GetLine(i));
        return lines;
    }

    // How far the stepped clock went while `command` ran, each real millisecond advancing it by
    // `stepMs`.
    U64 SleepSpan(const QString &command, U64 stepMs)
    {
        QTimer stepper;
        QObject::connect(&stepper, &QTimer::timeout, [stepMs] { g_FakeNowMs += stepMs; });
        stepper.start(1);
        const U64 start = g_FakeNowMs;
        m_Console->ExecuteCommand(command);
        return g_FakeNowMs - start;
    }

    CConsoleWindow *m_Console = nullptr;
};

TEST_F(UtilityCommandsTest, LogPrintsItsTextInTheScriptColourWithoutAnEcho)
{
    struct CASE
    {
        const char *Command;
        const char *Printed;
    };
    const CASE cases[] = {
        {"Util.Log(\"hello from the script\")", "hello from the script"},
        {"Util.LogHex(\"pc=\", 0x2A)", "pc=0x2A"},
        {"Util.LogHex(\"Value: \", 0x0000C0DE)", "Value: 0x0000C0DE"},
    };
    for (const CASE &c : cases) {
        const QList<const CONSOLE_LINE *> lines = Run(QLatin1String(c.Command));
        ASSERT_EQ(lines.size(), 1) << c.Command;
        EXPECT_EQ(lines[0]->Text, QByteArray(c.Printed)) << c.Command;
        EXPECT_EQ(QColor(lines[0]->Color), GUI_GetColor(COLOR_LOGGING_SCRIPT)) << c.Command;
    }
}

TEST_F(UtilityCommandsTest, ErrorShowsItsBoxAndStopsTheSessionAsItsModeSays)
{
    // A halted session on a loaded core, so that Debug.Stop may run; whether it runs, and when,
    // is what is judged.
    OpenDemoWithCore();
    if (HasFatalFailure())
        return;
    QStringList events;
    QObject::connect(Form().actionDebugStop, &QAction::triggered, m_Window.get(),
                     [&events] { events.append(QStringLiteral("stop")); });
    struct CASE
    {
        const char *Command;
        QDialogButtonBox::StandardButton Answer;
        const char *Shown;          // the box's message
        QStringList ExpectedEvents; // in order
    };
    const CASE cases[] = {
        {"Util.Error(\"Bad board\", 0)", QDialogButtonBox::Ok, "Bad board", {"box"}},
        {"Util.Error(\"Bad board\", 1)",
         QDialogButtonBox::No,
         "Bad board\n\nStop the debug session?",
         {"box"}},
        {"Util.Error(\"Bad board\", 1)",
         QDialogButtonBox::Yes,
         "Bad board\n\nStop the debug session?",
         {"box", "stop"}},
        {"Util.Error(\"Bad board\", 2)",
         QDialogButtonBox::Ok,
         "Bad board\n\nDebug session stopped",
         {"stop", "box"}},
        {"Util.Error(\"\", 2)", QDialogButtonBox::Ok, "", {}},
    };
    for (const CASE &c : cases) {
        events.clear();
        CModalAnswers answers;
        QStringList messages;
        answers.OnDialog = [&](QDialog *dialog) {
            events.append(QStringLiteral("box"));
            if (auto *box = qobject_cast<CMessageBox *>(dialog))
                messages.append(box->GetMessage());
            auto *buttons = dialog->findChild<QDialogButtonBox *>();
            QAbstractButton *button = buttons ? buttons->button(c.Answer) : nullptr;
            ASSERT_NE(button, nullptr) << c.Command;
            button->click();
        };
        SetTarget(TARGET_HALTED);
        const QList<const CONSOLE_LINE *> lines = Run(QLatin1String(c.Command));
        EXPECT_EQ(events, c.ExpectedEvents) << c.Command;
        if (*c.Shown) {
            EXPECT_EQ(messages, QStringList{QLatin1String(c.Shown)}) << c.Command;
            EXPECT_EQ(answers.Titles.value(0).trimmed(), QStringLiteral("Util.Error")) << c.Command;
            ASSERT_FALSE(lines.isEmpty()) << c.Command;
            EXPECT_EQ(lines[0]->Text, QByteArray("Bad board"));
            EXPECT_EQ(QColor(lines[0]->Color), GUI_GetColor(COLOR_LOGGING_ERROR));
        } else {
            EXPECT_EQ(answers.DialogsShown, 0);
            EXPECT_TRUE(lines.isEmpty());
        }
    }
}

TEST_F(UtilityCommandsTest, SleepEndsAtItsTimeOnTheMonotonicClockCappedAt360Seconds)
{
    CFakeClock clock;
    CSessionLog log;
    struct CASE
    {
        const char *Command;
        U64 WaitMs;
    };
    const CASE cases[] = {
        {"Util.Sleep 0x3E8", 1000},
        {"Util.Sleep 500000", UTIL_SLEEP_MAX_MS},
        {"Util.Sleep 4294967295", UTIL_SLEEP_MAX_MS},
        {"Util.Sleep 0", 0},
    };
    for (const CASE &c : cases) {
        // Each real millisecond steps the clock; one pass of the pause may take a few.
        const U64 step = std::max<U64>(100, c.WaitMs / 100);
        const QString leaving = QStringLiteral("Leaving Util.Sleep loop, TimeMS=%1").arg(c.WaitMs);
        const int leftBefore = log.Count(leaving);
        const U64 span = SleepSpan(QLatin1String(c.Command), step);
        // Over the wait time, and no more than a few steps of the clock beyond it.
        EXPECT_GT(span, c.WaitMs) << c.Command;
        EXPECT_LE(span, c.WaitMs + 2 * UTIL_SLEEP_PASS_MS * step) << c.Command;
        EXPECT_EQ(log.Count(leaving), leftBefore + 1) << c.Command;
    }
    // A word is no number: the call fails at once, before any pause.
    const int entered = log.Count(QStringLiteral("Entering Util.Sleep loop"));
    EXPECT_EQ(ACTION_Exec(kUtilSleep, QStringLiteral("abc")), -1);
    EXPECT_EQ(log.Count(QStringLiteral("Entering Util.Sleep loop")), entered);
}

TEST_F(UtilityCommandsTest, SleepEndsAtOnceWhenTheUserTriggersAnAction)
{
    CFakeClock clock; // never stepped: only the user's action can end the pause
    bool triggered = false;
    QTimer::singleShot(50, m_Window.get(), [&] {
        triggered = true;
        Form().actionTargetSetAccessWidth->trigger();
    });
    telvo_test::HangWatchdog watchdog(std::chrono::seconds(60), "a sleep the user's action ends");
    m_Console->ExecuteCommand(QStringLiteral("Util.Sleep 100000"));
    EXPECT_TRUE(triggered);
}

} // namespace

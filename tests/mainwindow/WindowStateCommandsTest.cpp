// The Window commands typed into the console: close and clear by name (a hidden console is not
// closed but is cleared), closing the focused window, the number base by constant, label or
// number, full screen toggled, set and refused, the wait for updating windows on a stepped
// clock, and the export as CSV read back by Python's csv module.

#include "ConsoleTyping.h"
#include "SessionWindowsFixture.h"

#include "../gui/TestModelViewWindow.h"
#include "commands/actions/ActionRegistry.h"
#include "commands/actions/UserActions.h"
#include "commands/console/ConsoleWindow.h"
#include "common/FakeClock.h"
#include "common/HangWatchdog.h"
#include "foundation/ValueFormat.h"
#include "gui/ModelViewWindow.h"

#include <QTemporaryDir>

namespace {

// A window that never finishes updating.
class CBusyWindow : public CWindow
{
public:
    explicit CBusyWindow(QWidget *parent) : CWindow(parent, QStringLiteral("Busy")) {}
    QString GetName() const override { return QStringLiteral("Busy"); }
    bool IsUpdating() const override { return true; }
};

// A table window found by its name.
class CNamedTableWindow : public CTestModelViewWindow
{
public:
    explicit CNamedTableWindow(QWidget *parent) : CTestModelViewWindow(parent) {}
    QString GetName() const override { return QStringLiteral("TestWindow"); }
};

bool AnyLineContains(const QStringList &lines, const QString &text)
{
    return std::any_of(lines.cbegin(), lines.cend(),
                       [&](const QString &line) { return line.contains(text); });
}

class WindowStateCommandsTest : public SessionWindowsFixture
{
protected:
    void SetUp() override
    {
        SessionWindowsFixture::SetUp();
        m_Console = CConsoleWindow::GetConsole();
        ASSERT_NE(m_Console, nullptr);
    }
    CWindow *Named(const QString &name) const { return FindListedWindow(m_Window.get(), name); }
    static QStringList Run(const QString &command) { return TypeIntoConsole(command); }
    bool IsFullScreen() const { return m_Window->windowState().testFlag(Qt::WindowFullScreen); }

    CConsoleWindow *m_Console = nullptr;
};

} // namespace

TEST_F(WindowStateCommandsTest, CloseAndClearByNameAndTheFocusedWindow)
{
    CWindow *console = Named(QStringLiteral("Console"));
    ASSERT_NE(console, nullptr);
    m_Window->ShowWindow(console, false);
    Run(QStringLiteral("Util.Log \"a line to clear\""));
    ASSERT_TRUE(console->IsOpen());

    // Closing looks at visible windows only: the second close finds nothing.
    Run(QStringLiteral("Window.Close \"Console\""));
    EXPECT_FALSE(console->IsOpen());
    EXPECT_TRUE(
        AnyLineContains(Run(QStringLiteral("Window.Close \"Console\"")), QStringLiteral("Unknown window")));

    // Clearing finds the hidden console all the same.
    ACTION_Exec(ACTION_ID_WINDOW_CLEAR, QStringLiteral("Console"));
    EXPECT_TRUE(ACTION_GetError(ACTION_ID_WINDOW_CLEAR).isEmpty());
    for (int i = 0; i < m_Console->GetLineCount(); ++i)
        EXPECT_FALSE(m_Console->GetLineText(i).contains(QStringLiteral("a line to clear")));

    // Windows whose contents commands may not change, and unknown names.
    struct CASE
    {
        const char *Command;
        const char *Error;
    };
    const CASE cases[] = {
        {"Window.Clear \"Call Stack\"", "Invalid parameter"},
        {"Window.Clear \"No Such Window\"", "Unknown window"},
        {"Window.ExpandAll \"No Such Window\"", "Unknown window"},
        {"Window.Close (\"A\", \"B\")", "Wrong parameter count"},
        {"Window.CloseAll 1", "Wrong parameter count"},
    };
    for (const CASE &c : cases) {
        const QStringList lines = Run(QLatin1String(c.Command));
        EXPECT_TRUE(AnyLineContains(lines, QLatin1String(c.Error)))
            << c.Command << lines.join('|').toStdString();
    }

    // Without a name: the window with the keyboard focus; the source window stays.
    CWindow *callStack = Named(QStringLiteral("Call Stack"));
    ACTION_Exec(ACTION_ID_WINDOW_SHOW, QStringLiteral("Call Stack"));
    QTest::qWait(10);
    ASSERT_TRUE(callStack->IsOpen());
    callStack->setFocus();
    QTest::qWait(10);
    ACTION_Exec(ACTION_ID_WINDOW_CLOSE);
    EXPECT_FALSE(callStack->IsOpen());
    CWindow *source = m_Window->GetDebugWindow(DEBUG_WINDOW_SOURCE);
    ACTION_Exec(ACTION_ID_WINDOW_CLOSE, source->GetName());
    EXPECT_TRUE(source->isVisible());

    Run(QStringLiteral("Window.CloseAll"));
    for (CDockWindow *dock : m_Window->GetDockWindows())
        EXPECT_TRUE(dock->isHidden()) << dock->windowTitle().toStdString();
}

TEST_F(WindowStateCommandsTest, DisplayFormatByConstantLabelOrNumber)
{
    CWindow *local = Named(QStringLiteral("Local Data"));
    ASSERT_NE(local, nullptr);
    struct CASE
    {
        const char *Value;
        int Format; // -1: refused
    };
    const CASE cases[] = {
        {"DISPLAY_FORMAT_HEX", Util::DISPLAY_FORMAT_HEX},
        {"DISPLAY_FORMAT_DEC", Util::DISPLAY_FORMAT_DEC},
        {"Hexadecimal", Util::DISPLAY_FORMAT_HEX},
        {"10", Util::DISPLAY_FORMAT_DEC},
        {"16", Util::DISPLAY_FORMAT_HEX},
        {"3", -1},
        {"sixteen", -1},
    };
    for (const CASE &c : cases) {
        const int before = local->GetDisplayFormat();
        const QStringList lines =
            Run(QStringLiteral("Window.SetDisplayFormat (\"Local Data\", %1)").arg(c.Value));
        if (c.Format < 0) {
            EXPECT_TRUE(AnyLineContains(lines, QStringLiteral("Invalid parameter"))) << c.Value;
            EXPECT_EQ(local->GetDisplayFormat(), before) << c.Value;
        } else {
            EXPECT_EQ(local->GetDisplayFormat(), c.Format) << c.Value << lines.join('|').toStdString();
        }
    }
}

TEST_F(WindowStateCommandsTest, FullScreenTogglesSetsAndRefuses)
{
    ASSERT_FALSE(IsFullScreen());
    struct CASE
    {
        const char *Command;
        bool FullScreenAfter;
        const char *Error; // null: none
    };
    const CASE cases[] = {
        {"Window.ShowFullScreen", true, nullptr},
        {"Window.ShowFullScreen", false, nullptr},
        {"Window.ShowFullScreen 1", true, nullptr},
        {"Window.ShowFullScreen 1", true, nullptr},
        {"Window.ShowFullScreen (1, 0)", true, "Wrong parameter count"},
        {"Window.ShowFullScreen maybe", true, "Invalid parameter"},
        {"Window.ShowFullScreen off", false, nullptr},
        {"Window.ShowFullScreen (0, 1)", false, "Wrong parameter count"},
    };
    for (const CASE &c : cases) {
        const QStringList lines = Run(QLatin1String(c.Command));
        QTest::qWait(10);
        EXPECT_EQ(IsFullScreen(), c.FullScreenAfter) << c.Command;
        if (c.Error)
            EXPECT_TRUE(AnyLineContains(lines, QLatin1String(c.Error))) << c.Command;
        else
            EXPECT_FALSE(AnyLineContains(lines, QStringLiteral("parameter"))) << c.Command;
    }
    // Leaving full screen comes back to the normal mode even from a maximised window.
    m_Window->showMaximized();
    QTest::qWait(10);
    Run(QStringLiteral("Window.ShowFullScreen 1"));
    Run(QStringLiteral("Window.ShowFullScreen 0"));
    QTest::qWait(10);
    EXPECT_FALSE(m_Window->windowState() & (Qt::WindowFullScreen | Qt::WindowMaximized));
}

TEST_F(WindowStateCommandsTest, WaitForUpdateCompleteEndsAtItsLimitOnTheClock)
{
    // Nothing updating: one pass of events and back, with the clock held still (a wait for its
    // limit would never end).
    {
        telvo_test::HangWatchdog watchdog(std::chrono::seconds(60), "a wait with nothing updating");
        CManualClock still;
        Run(QStringLiteral("Window.WaitForUpdateComplete 200"));
    }

    // A window that never finishes: the wait ends once 200 ms have passed on the clock, which
    // moves 20 ms per reading, so a few passes in real time.
    auto *busy = new CBusyWindow(m_Window.get());
    CSteppingClock clock(20);
    const U64 start = clock.Now();
    Run(QStringLiteral("Window.WaitForUpdateComplete 200"));
    EXPECT_GE(clock.Now() - start, 200u);
    EXPECT_TRUE(ACTION_GetError(ACTION_ID_WINDOW_WAIT_FOR_UPDATE).isEmpty());
    delete busy;
}

TEST_F(WindowStateCommandsTest, ExportWritesCsvThatPythonReads)
{
    ASSERT_TOOL_INSTALLED("python3");
    // A table window below the main window with cells that CSV must quote.
    auto *table = new CNamedTableWindow(m_Window.get());
    table->Model->Add(nullptr, {QStringLiteral("g_counter"), QStringLiteral("1, 2"),
                                QStringLiteral("say \"hi\""), QStringLiteral("0x20000000")});
    table->Model->Add(nullptr, {QStringLiteral("g_flag"), QStringLiteral("0"), QStringLiteral("x"),
                                QStringLiteral("0x20000004")});
    QTest::qWait(10);
    const int rows = table->GetModel()->rowCount();
    ASSERT_EQ(rows, 2);

    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("table, all.csv"));
    Run(QStringLiteral("Window.Export (\"TestWindow\", \"%1\")").arg(path));
    EXPECT_TRUE(ACTION_GetError(ACTION_ID_WINDOW_EXPORT).isEmpty());
    // Rows and cells as Python's csv module reads them: one width for every row, a header and
    // one row per table row, among them "g_counter".
    const std::string report = RunTool(QStringLiteral("python3"),
                                       {QStringLiteral("-c"),
                                        QStringLiteral("import csv,sys\n"
                                                       "r=list(csv.reader(open(sys.argv[1],newline='')))\n"
                                                       "print(len(r),len({len(x) for x in r}),"
                                                       "any(c.strip()=='g_counter' for x in r for c in x))"),
                                        path});
    EXPECT_EQ(report, QStringLiteral("%1 1 True\n").arg(rows + 1).toStdString());
    const std::string cells = RunTool(
        QStringLiteral("python3"),
        {QStringLiteral("-c"),
         QStringLiteral("import csv,sys\nprint(list(csv.reader(open(sys.argv[1],newline='')))[1][2:4])"),
         path});
    EXPECT_EQ(cells, "['1, 2', 'say \"hi\"']\n");

    struct CASE
    {
        QString Command;
        const char *Error;
    };
    const CASE cases[] = {
        {QStringLiteral("Window.Export (\"No Such Window\", \"%1\")").arg(path), "Unknown window"},
        {QStringLiteral("Window.Export (\"TestWindow\", \"%1/missing/x.csv\")").arg(folder.path()),
         "Failed to export window contents"},
        {QStringLiteral("Window.Export \"TestWindow\""), "Wrong parameter count"},
    };
    for (const CASE &c : cases) {
        const QStringList lines = Run(c.Command);
        EXPECT_TRUE(AnyLineContains(lines, QLatin1String(c.Error)))
            << c.Command.toStdString() << lines.join('|').toStdString();
    }
}

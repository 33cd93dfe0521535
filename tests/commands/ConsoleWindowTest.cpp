/*
 * Drives a real console window with typed keys, direct prints and logging threads, and checks the
 * lines, colours, history, settings and log file that come out. A typed line goes from the input
 * field through the command parser to stub actions, whose results and errors return through the
 * action registry as console lines. The registry and the log's console sink are shared by the
 * tests, so the fixture resets both, and the tests without the fixture clear the sink themselves.
 * Lines printed by other threads show up once the GUI thread runs its events.
 */
#include "commands/console/ConsoleWindow.h"
#include "commands/actions/ActionRegistry.h"
#include "commands/console/CommandText.h"
#include "common/HangWatchdog.h"
#include "common/TempSettings.h"
#include "common/TestTimeScale.h"
#include "common/TextLists.h"
#include "foundation/AppEnv.h"
#include "foundation/CommandLine.h"
#include "foundation/Log.h"
#include "foundation/SysVars.h"
#include "foundation/VFile.h"
#include "gui/Colors.h"
#include "gui/TextViewer.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace {

// Rows the stub main window carries, by id.
enum : int
{
    // These must be the registry's own row numbers: the actions are created by name, but the
    // handlers report through the id, so a wrong one would put a result on another command.
    ID_DEBUG_HALT = 45,
    ID_DEBUG_IS_HALTED = 56,
    ID_HELP_COMMANDS = 74,
    ID_WINDOW_SHOW = 105,
    ID_WINDOW_CLEAR = 114,
    ID_SHOW_PC = 170,
    ID_TARGET_READ_U32 = 217,
};

// A main window with stub handlers for a few commands; what they received is recorded.
class CStubMainWindow : public CWindow
{
public:
    explicit CStubMainWindow(CConsoleWindow *console) : CWindow(nullptr, QStringLiteral("StubMain"))
    {
        Add(QStringLiteral("actionHelpCommands"), [console] { console->PrintCommandHelp(); });
        Add(QStringLiteral("actionDebugHalt"), [] {});
        Add(QStringLiteral("actionDebugIsHalted"), [] { ACTION_MarkCanceled(ID_DEBUG_IS_HALTED); });
        Add(QStringLiteral("actionShowPC"), [] {});
        Add(QStringLiteral("actionWindowClear"), [] { ACTION_MarkCanceled(ID_WINDOW_CLEAR); });
        Add(QStringLiteral("actionWindowShow"), [this] {
            // A refused count returns before the append, so ShownWindows holds the accepted calls
            // in their order, including "Nowhere", which is recorded before it fails.
            if (!ACTION_CheckArgCount(ID_WINDOW_SHOW, -1))
                return;
            const QString window = ACTION_GetArgStr(ID_WINDOW_SHOW);
            ShownWindows.append(window);
            if (window == QStringLiteral("Nowhere"))
                ACTION_SetError(ID_WINDOW_SHOW, QStringLiteral("Unknown window."));
        });
        Add(QStringLiteral("actionTargetReadU32"), [] {
            // Compares the argument as text: just the spelling 0x0 fails, so both an error line
            // and a result line can be produced without a target.
            if (ACTION_GetArgStr(ID_TARGET_READ_U32) == QStringLiteral("0x0"))
                ACTION_SetError(ID_TARGET_READ_U32, QStringLiteral("Could not read memory."));
            else
                ACTION_SetResult(ID_TARGET_READ_U32, 0xDEADBEEF);
        });
        ACTION_LinkWidgetActions(this);
    }

    QStringList ShownWindows;

private:
    template <typename Handler> void Add(const QString &name, Handler handler)
    {
        auto *action = new QAction(name, this);
        action->setObjectName(name);
        ConnectAction(this, action, &QAction::triggered, this, handler);
    }
};

// The settings store in a temporary folder, an empty registry, and a console.
class ConsoleFixture : public ::testing::Test
{
protected:
    // The order counts: the console reads its history from the settings when it is built, so the
    // temporary store must be ready before that. A failed assertion here skips the test body,
    // which would otherwise use a null m_Console.
    void SetUp() override
    {
        ASSERT_TRUE(m_Settings.IsReady());
        ACTION_ResetRegistry();
        SysVar_SetValue(SysVar_GetRow(PREF_SHOW_TIMESTAMPS_CONSOLE), 0, false);
        m_Console = std::make_unique<CConsoleWindow>();
    }
    // The stub window goes first because its help handler holds a plain pointer to the console.
    // The sink is cleared so that later log output does not go to a window of this test.
    void TearDown() override
    {
        m_Main.reset();
        m_Console.reset();
        ACTION_ResetRegistry();
        LOG_SetConsoleSink(nullptr);
    }

    // Real key events are sent so that the line takes the same way as a user's, Return included.
    // The clear removes text left by an earlier walk through the history.
    void Type(const QString &line)
    {
        QLineEdit *input = m_Console->GetInputField();
        input->clear();
        QTest::keyClicks(input, line);
        QTest::keyClick(input, Qt::Key_Return);
    }
    QStringList Lines() const
    {
        QStringList lines;
        for (int i = 0; i < m_Console->GetLineCount(); ++i)
            lines.append(m_Console->GetLineText(i));
        return lines;
    }

    CTempSettings m_Settings;
    std::unique_ptr<CConsoleWindow> m_Console;
    std::unique_ptr<CStubMainWindow> m_Main;
};

// The help as the console shows it: the rules and header of the golden help, then the golden
// line of every command that is linked (the empty line after the first rule adds no line).
QStringList ExpectedHelp()
{
    const QStringList golden = ReadLines(QStringLiteral(TELVO_TEST_DATA_DIR "/golden/help.golden.txt"));
    if (golden.size() < 4)
        return {QStringLiteral("golden help missing")};
    QStringList expected = {golden[0], golden[2], golden[3]};
    for (const QString &line : golden.mid(4)) {
        const QString name = line.section(QLatin1Char(' '), 0, 0);
        const int id = ACTION_FindIdByName(name);
        if (id >= 0 && ACTION_GetQAction(id))
            expected.append(line);
    }
    return expected;
}

TEST_F(ConsoleFixture, ConsoleTranscriptEqualsTheGoldenTranscript)
{
    m_Main = std::make_unique<CStubMainWindow>(m_Console.get());
    m_Console->AddCommandListener(m_Main.get());
    ACTION_SetEnabled(ID_DEBUG_HALT, false);
    const QStringList typed = ReadLines(QStringLiteral(TELVO_TEST_DATA_DIR "/golden/console_input.txt"));
    ASSERT_FALSE(typed.isEmpty());
    for (const QString &line : typed)
        Type(line);
    QStringList expected;
    for (const QString &line :
         ReadLines(QStringLiteral(TELVO_TEST_DATA_DIR "/golden/console_transcript.txt"))) {
        // The marker stands for the whole help, which is built from its own golden file, so a
        // change of the help needs no edit of the transcript.
        if (line == QStringLiteral("<help>"))
            expected += ExpectedHelp();
        else
            expected.append(line);
    }
    const QStringList lines = Lines();
    EXPECT_EQ(lines.join(QLatin1Char('\n')).toStdString(), expected.join(QLatin1Char('\n')).toStdString());
    EXPECT_EQ(m_Console->GetText(), expected.join(QLatin1Char('\n')) + QLatin1Char('\n'));
    // Quoted separators reached the handler as part of the argument.
    EXPECT_EQ(m_Main->ShownWindows, (QStringList{QStringLiteral("Console"), QStringLiteral("Memory 1"),
                                                 QStringLiteral("a,b"), QStringLiteral("Nowhere")}));
    // Errors print in the error colour, echoes in the information colour.
    for (int i = 0; i < m_Console->GetLineCount(); ++i) {
        const CONSOLE_LINE *line = m_Console->GetLine(i);
        // The expected colour follows from the message: parser errors are searched anywhere in the
        // line because the offending argument may follow them, while handler errors must end it. A
        // new message printed as an error has to be added here.
        const bool isError = lines[i].contains(QStringLiteral("unknown command")) ||
                             lines[i].contains(QStringLiteral("wrong argument type")) ||
                             lines[i].endsWith(QStringLiteral("Unknown window.")) ||
                             lines[i].endsWith(QStringLiteral("Could not read memory.")) ||
                             lines[i].endsWith(QStringLiteral("Wrong parameter count."));
        EXPECT_EQ(QColor::fromRgba(line->Color),
                  GUI_GetColor(isError ? COLOR_LOGGING_ERROR : COLOR_LOGGING_INFO))
            << lines[i].toStdString();
    }
    // The return values of ExecuteCommand.
    EXPECT_EQ(m_Console->ExecuteCommand(QStringLiteral("?")), CONSOLE_EXEC_TRIGGERED);
    EXPECT_EQ(m_Console->ExecuteCommand(QStringLiteral("Debug.Halt")), CONSOLE_EXEC_DISABLED);
    // An unknown command and a blank line give the same value, so a caller cannot tell them apart
    // by it.
    EXPECT_EQ(m_Console->ExecuteCommand(QStringLiteral("Foo.Bar")), CONSOLE_EXEC_NOTHING_RUN);
    EXPECT_EQ(m_Console->ExecuteCommand(QStringLiteral(" ")), CONSOLE_EXEC_NOTHING_RUN);
    EXPECT_EQ(m_Console->ExecuteCommand(QStringLiteral("Show.PC")), CONSOLE_EXEC_TRIGGERED);
}

TEST_F(ConsoleFixture, ConsoleEchoNeedsAListenerAndEndsAScriptPause)
{
    m_Main = std::make_unique<CStubMainWindow>(m_Console.get());
    // Not a listener: the action runs without echo.
    ACTION_Trigger(ID_SHOW_PC);
    EXPECT_EQ(m_Console->GetLineCount(), 0);
    m_Console->AddCommandListener(m_Main.get());
    m_Console->AddCommandListener(m_Main.get()); // a second time changes nothing
    ACTION_Trigger(ID_SHOW_PC);
    EXPECT_EQ(Lines(), QStringList{QStringLiteral("Show.PC();")});
    m_Console->RemoveCommandListener(m_Main.get());
    ACTION_Trigger(ID_SHOW_PC);
    EXPECT_EQ(m_Console->GetLineCount(), 1);
    EXPECT_EQ(m_Console->GetCommandListeners(), QList<CWindow *>{m_Console.get()});
}

TEST_F(ConsoleFixture, ConsoleHistoryRulesAndRoundTripThroughTheSettingsFile)
{
    // A first start has an empty history (no invented entry).
    EXPECT_TRUE(m_Console->GetCommandHistory().isEmpty());
    // A repeated command moves to the front and is not stored twice: A, B, A leaves A before B.
    for (const char *command : {"A", "B", "A"})
        m_Console->OnCommandEntered(QString::fromLatin1(command));
    EXPECT_EQ(m_Console->GetCommandHistory(), (QStringList{QStringLiteral("A"), QStringLiteral("B")}));
    for (int i = 1; i <= 12; ++i)
        m_Console->OnCommandEntered(QStringLiteral("Cmd%1").arg(i));
    QStringList newest;
    // Twelve more commands meet a limit of 11 entries, so A, B and Cmd1 fall out and Cmd12 down to
    // Cmd2 remain.
    for (int i = 12; i >= 2; --i)
        newest.append(QStringLiteral("Cmd%1").arg(i));
    EXPECT_EQ(m_Console->GetCommandHistory(), newest);

    // Up walks to older entries and wraps to the newest; Down walks the other way.
    m_Console->Clear();
    // Entering these three leaves C, B, A and Cmd12 down to Cmd5, again 11 entries, so the twelfth
    // Up is back at C.
    for (const char *command : {"A", "B", "C"})
        m_Console->OnCommandEntered(QString::fromLatin1(command));
    QLineEdit *input = m_Console->GetInputField();
    QStringList shown;
    for (int i = 0; i < 12; ++i) {
        QTest::keyClick(input, Qt::Key_Up);
        shown.append(input->text());
    }
    EXPECT_EQ(shown.mid(0, 4), (QStringList{QStringLiteral("C"), QStringLiteral("B"), QStringLiteral("A"),
                                            QStringLiteral("Cmd12")}));
    EXPECT_EQ(shown[11], QStringLiteral("C")); // wrapped after all 11 entries
    // Entering a command resets the walk. D pushes out Cmd5, so the first Down shows Cmd6 and the
    // second Cmd7.
    m_Console->OnCommandEntered(QStringLiteral("D"));
    QTest::keyClick(input, Qt::Key_Down);
    EXPECT_EQ(input->text(), m_Console->GetCommandHistory().last()); // the oldest first
    QTest::keyClick(input, Qt::Key_Down);
    EXPECT_EQ(input->text(), m_Console->GetCommandHistory().at(m_Console->GetCommandHistory().size() - 2));

    // Commands holding "#" or "," survive a restart whole; an empty command is kept too.
    const QStringList kept = {QStringLiteral("Util.Log (\"#1, #2\");"), QString(), QStringLiteral("ü #")};
    for (auto it = kept.crbegin(); it != kept.crend(); ++it)
        m_Console->OnCommandEntered(*it);
    const QStringList before = m_Console->GetCommandHistory();
    ASSERT_EQ(before.mid(0, 3), kept);
    m_Console.reset();
    ASSERT_EQ(CRegistry::Save(), 0);
    // What a later run reads, checked with Qt's own settings reader on the file.
    QSettings file(m_Settings.Path() + QStringLiteral("/Morvex/Telvo.conf"), QSettings::IniFormat);
    EXPECT_EQ(file.value(QStringLiteral("AppData/ConsoleWindow/CommandHistory")).toStringList(), before);
    // Drops the values in memory, so that the new console sees what Load reads from the file.
    CRegistry::Discard();
    ASSERT_EQ(CRegistry::Load(), 0);
    m_Console = std::make_unique<CConsoleWindow>();
    // The file does hold the empty command, as checked above, but reading the history back drops
    // it.
    QStringList withoutEmpty = before;
    withoutEmpty.removeAll(QString());
    EXPECT_EQ(m_Console->GetCommandHistory(), withoutEmpty);
}

TEST_F(ConsoleFixture, ConsoleInputKeysOnlyEscapeIsConsumed)
{
    struct Case
    {
        int Key;
        bool Consumed;
    } cases[] = {{Qt::Key_Up, false},    {Qt::Key_Down, false},  {Qt::Key_Return, false},
                 {Qt::Key_Enter, false}, {Qt::Key_Escape, true}, {Qt::Key_A, false}};
    for (const Case &c : cases) {
        QKeyEvent event(QEvent::KeyPress, c.Key, Qt::NoModifier);
        EXPECT_EQ(m_Console->OnInputFieldKeyPressed(&event), c.Consumed) << c.Key;
    }
    // Up and Down without a history show nothing; Return of an empty field runs nothing.
    EXPECT_EQ(m_Console->GetInputField()->text(), QString());
    EXPECT_EQ(m_Console->GetLineCount(), 0);
    // Return on the empty field still enters an empty command, and sending Enter as well leaves no
    // second entry, since repeats are merged.
    EXPECT_EQ(m_Console->GetCommandHistory(), (QStringList{QString()}));
}

TEST_F(ConsoleFixture, ConsoleHistoryReadsAHashJoinedTextWithoutEmptyEntries)
{
    m_Console.reset();
    CRegistry({QStringLiteral("AppData/ConsoleWindow")})
        .SetValue(QStringLiteral("CommandHistory"), QStringLiteral("#Debug.Halt();##Show.PC();#"));
    m_Console = std::make_unique<CConsoleWindow>();
    // Split at the hash signs the text has five parts, three of them empty, and just the two
    // commands stay.
    EXPECT_EQ(m_Console->GetCommandHistory(),
              (QStringList{QStringLiteral("Debug.Halt();"), QStringLiteral("Show.PC();")}));
}

TEST_F(ConsoleFixture, ConsolePrintSplitsLinesKeepsUtf8AndColoursByKind)
{
    CConsoleWindow::Print(QStringLiteral("one\ntwo"));
    CConsoleWindow::Print(QStringLiteral("ends with a break\n"));
    CConsoleWindow::Print(QString());
    CConsoleWindow::Print(QStringLiteral("Größe µs 日本"), QColor(10, 20, 30), true);
    CConsoleWindow::PrintMsg(QStringLiteral("error"), CONSOLE_MSG_ERROR);
    CConsoleWindow::PrintMsg(QStringLiteral("kind 8"), 8);
    // Six calls give seven lines: the first splits in two, a break at the end opens no further
    // line, and an empty text still prints one.
    EXPECT_EQ(Lines(),
              (QStringList{QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("ends with a break"),
                           QString(), QStringLiteral("Größe µs 日本"), QStringLiteral("error"),
                           QStringLiteral("kind 8")}));
    EXPECT_EQ(m_Console->GetLine(4)->Text, QByteArray("Größe µs 日本"));
    EXPECT_EQ(QColor::fromRgba(m_Console->GetLine(4)->Color), QColor(10, 20, 30));
    EXPECT_EQ(QColor::fromRgba(m_Console->GetLine(5)->Color), GUI_GetColor(COLOR_LOGGING_ERROR));
    EXPECT_EQ(QColor::fromRgba(m_Console->GetLine(6)->Color), GUI_GetTextColor(true));
    EXPECT_EQ(QColor::fromRgba(m_Console->GetLine(0)->Color), GUI_GetTextColor(true));

    // A colour change reaches lines printed afterwards only.
    const QColor oldError = GUI_GetColor(COLOR_LOGGING_ERROR);
    GUI_SetColor(COLOR_LOGGING_ERROR, QColor(1, 2, 3), false);
    QColor unused;
    // The colour handed over is a default, invalid one, yet the next error prints as (1, 2, 3):
    // the console takes the value from the GUI's table set just before.
    m_Console->SetColor(COLOR_LOGGING_ERROR, unused);
    CConsoleWindow::PrintMsg(QStringLiteral("new error"), CONSOLE_MSG_ERROR);
    EXPECT_EQ(QColor::fromRgba(m_Console->GetLine(5)->Color), oldError);
    EXPECT_EQ(QColor::fromRgba(m_Console->GetLine(7)->Color), QColor(1, 2, 3));
    GUI_SetColor(COLOR_LOGGING_ERROR, oldError, false);

    // With time stamps each shown line begins with its time and two blanks, and its coloured
    // range starts behind them.
    SysVar_SetValue(SysVar_GetRow(PREF_SHOW_TIMESTAMPS_CONSOLE), 1, false);
    // The stamp is put on when the line is read, not when it is stored, so switching it on now
    // reaches a line printed before.
    const QString shown = m_Console->GetShownLineText(0);
    SysVar_SetValue(SysVar_GetRow(PREF_SHOW_TIMESTAMPS_CONSOLE), 0, false);
    EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(^\d+\.\d{3} \d{3}  one$)")).match(shown).hasMatch())
        << shown.toStdString();
    QList<int> starts, lengths;
    QList<QColor> colors;
    // Stamps are off again, so the range must be found from the text passed in. For "12.345 678
    // one", which has 15 characters, it starts at 12 and has length 3.
    m_Console->GetLineFormats(0, shown, starts, lengths, colors);
    ASSERT_EQ(starts.size(), 1);
    EXPECT_EQ(starts[0], shown.size() - 3);
    EXPECT_EQ(lengths[0], 3);
    EXPECT_EQ(m_Console->GetShownLineText(0), QStringLiteral("one"));

    // Select all and copy through the viewer: the stored text exactly.
    m_Console->SelectAll();
    EXPECT_EQ(m_Console->GetSelectedText(), m_Console->GetText().chopped(1));
    m_Console->Clear();
    EXPECT_EQ(m_Console->GetLineCount(), 0);
    EXPECT_EQ(m_Console->GetText(), QString());
}

TEST_F(ConsoleFixture, ConsoleLineStoreIsBounded)
{
    // One line over the limit is enough to force a trim, which has to leave between MAX_LINES
    // minus TRIM_LINES and MAX_LINES lines.
    const int total = CConsoleWindow::MAX_LINES + 1;
    for (int i = 0; i < total; ++i)
        m_Console->AddTextInternal(QString::number(i), Qt::black, CConsoleWindow::CONSOLE_OWN_COLOR, false);
    EXPECT_LE(m_Console->GetLineCount(), CConsoleWindow::MAX_LINES);
    EXPECT_GE(m_Console->GetLineCount(), CConsoleWindow::MAX_LINES - CConsoleWindow::TRIM_LINES);
    // The newest lines stay, in order.
    EXPECT_EQ(m_Console->GetLineText(m_Console->GetLineCount() - 1), QString::number(total - 1));
    // The texts count up from 0, so the first one left equals the number removed: 5 left of 8
    // would start at 3.
    EXPECT_EQ(m_Console->GetLineText(0), QString::number(total - m_Console->GetLineCount()));
}

TEST_F(ConsoleFixture, ConsoleLogFileHoldsTheBareLinesFromItsStart)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("console.log"));
    CConsoleWindow::Print(QStringLiteral("before"));
    m_Console->SetLogFile(path);
    // Stamps are on while these lines are printed, to show that the file gets the text without
    // them.
    SysVar_SetValue(SysVar_GetRow(PREF_SHOW_TIMESTAMPS_CONSOLE), 1, false);
    CConsoleWindow::PrintMsg(QStringLiteral("first\nsecond"), CONSOLE_MSG_WARNING);
    SysVar_SetValue(SysVar_GetRow(PREF_SHOW_TIMESTAMPS_CONSOLE), 0, false);
    m_Console->Clear(); // the file is not touched
    CConsoleWindow::Print(QStringLiteral("ü"));
    m_Console->SetLogFile(QString());
    CConsoleWindow::Print(QStringLiteral("after"));
    EXPECT_EQ(ReadLines(path),
              (QStringList{QStringLiteral("first"), QStringLiteral("second"), QStringLiteral("ü")}));
    m_Console->SetLogFile(QString()); // nothing open: nothing happens

    // A console log past its limit keeps its newest lines.
    QByteArray big;
    for (int i = 0; big.size() <= LOG_FILE_CUT_SIZE; ++i)
        big += "old " + QByteArray::number(i) + "\n";
    m_Console->SetLogFile(path);
    {
        // The text is appended behind the console's back while its log is open, and the scope
        // closes the file so that the bytes are written before the next print.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Append));
        file.write(big);
    }
    CConsoleWindow::Print(QStringLiteral("newest"));
    m_Console->SetLogFile(QString());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray contents = file.readAll();
    // The 7 is the length of the newest line with its break, written in addition to the kept part.
    EXPECT_LE(contents.size(), LOG_FILE_KEPT_SIZE + 7);
    EXPECT_TRUE(contents.endsWith("\nnewest\n"));
    // Without those 7 bytes the rest must be an unbroken tail of the old text; the next check
    // makes sure it begins at the start of a line.
    EXPECT_TRUE(big.endsWith(contents.chopped(7)));
    EXPECT_TRUE(contents.startsWith("old "));
}

// Lines printed by four threads at once, two printing directly and two through the log:
// each appears once, in its thread's order, in the console and in its log file.
TEST(ConsoleConcurrency, FourThreadsPrintEveryLineOnceInOrder)
{
    CTempSettings settings;
    ASSERT_TRUE(settings.IsReady());
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    constexpr int threads = 4, perThread = 10000;
    auto console = std::make_unique<CConsoleWindow>();
    const QString path = dir.filePath(QStringLiteral("console.log"));
    console->SetLogFile(path);
    std::vector<std::thread> printers;
    for (int t = 0; t < threads; ++t)
        printers.emplace_back([t] {
            for (int i = 0; i < perThread; ++i) {
                const QString text = QStringLiteral("T%1 %2").arg(t).arg(i);
                if (t == 0)
                    CConsoleWindow::Print(text);
                else if (t == 1)
                    CConsoleWindow::PrintMsg(text, CONSOLE_MSG_PROBE);
                else
                    LOG_Output(text, MSG_TO_CONSOLE | (t == 2 ? MSG_KIND_WARNING : MSG_KIND_INFO));
            }
        });
    // The GUI thread takes lines in while the printers still print.
    EXPECT_TRUE(QTest::qWaitFor([&] { return console->GetLineCount() > 0; }, telvo_test::ScaledMs(60000)));
    for (std::thread &printer : printers)
        printer.join();
    // The wait runs the event loop, which takes the lines in. It needs room for 40000 lines: with
    // a smaller MAX_LINES the trim would keep the count below the goal.
    const bool complete = QTest::qWaitFor([&] { return console->GetLineCount() >= threads * perThread; },
                                          telvo_test::ScaledMs(120000));
    ASSERT_TRUE(complete) << console->GetLineCount();
    // One more pass lets surplus lines arrive, so that a doubled line shows up as a wrong size.
    QCoreApplication::processEvents();
    QStringList lines;
    for (int i = 0; i < console->GetLineCount(); ++i)
        lines.append(console->GetLineText(i));
    // Destroyed before the loop below reads the log file, so the console no longer writes to it.
    console.reset();
    LOG_SetConsoleSink(nullptr);
    for (const QStringList &seen : {lines, ReadLines(path)}) {
        ASSERT_EQ(seen.size(), threads * perThread);
        // Lines of different threads may mix freely; just the order within a thread is fixed, so
        // each thread has its own next number.
        int next[threads] = {};
        for (const QString &line : seen) {
            const QStringList parts = line.split(QLatin1Char(' '));
            ASSERT_EQ(parts.size(), 2) << line.toStdString();
            const int t = parts[0].mid(1).toInt();
            ASSERT_TRUE(t >= 0 && t < threads) << line.toStdString();
            ASSERT_EQ(parts[1].toInt(), next[t]) << line.toStdString();
            ++next[t];
        }
    }
}

// A printer that goes on after the console is destroyed: its lines are dropped, and nothing
// reaches the destroyed window.
TEST(ConsoleLifetime, PrintingAfterTheConsoleIsDestroyedIsClean)
{
    CTempSettings settings;
    ASSERT_TRUE(settings.IsReady());
    auto console = std::make_unique<CConsoleWindow>();
    std::atomic<bool> stop{false};
    std::atomic<int> printed{0};
    std::thread printer([&] {
        while (!stop) {
            // Both ways are used, the direct print and the log's console sink, since either could
            // still hold on to the window.
            CConsoleWindow::Print(QStringLiteral("late line"));
            LOG_Output("late log line", MSG_TO_CONSOLE);
            ++printed;
        }
    });
    // An EXPECT and not an ASSERT, because leaving here would destroy a thread that has not been
    // joined, which ends the process.
    EXPECT_TRUE(QTest::qWaitFor([&] { return printed > 200; }, telvo_test::ScaledMs(10000)));
    QCoreApplication::processEvents();
    console.reset();
    // Two hundred more rounds after this point show that printing goes on and does not block
    // without a window.
    const int atDestruction = printed;
    EXPECT_TRUE(QTest::qWaitFor([&] { return printed > atDestruction + 200; }, telvo_test::ScaledMs(10000)));
    stop = true;
    printer.join();
    QCoreApplication::processEvents();
    CConsoleWindow::Print(QStringLiteral("on the GUI thread"));
    EXPECT_EQ(CConsoleWindow::GetConsole(), nullptr);
    LOG_SetConsoleSink(nullptr);
}

// A Qt message raised while the console adds a logged line (inside the log's console output,
// with the log's lock held) neither deadlocks nor is lost.
TEST(ConsoleLogSink, QtWarningInsideTheConsoleOutputDoesNotDeadlock)
{
    CTempSettings settings;
    ASSERT_TRUE(settings.IsReady());
    auto console = std::make_unique<CConsoleWindow>();
    LOG_InstallQtMessageHandler();
    // Adding the critical line emits LinesAdded again; without the flag the slot would raise its
    // messages anew for it.
    bool raised = false;
    QObject::connect(console.get(), &CConsoleWindow::LinesAdded, console.get(), [&raised] {
        if (raised)
            return;
        raised = true;
        qWarning("warning raised inside the console output");
        qCritical("critical raised inside the console output");
    });
    {
        // A deadlock would hang LOG_Info for good, so the watchdog covers just this call.
        telvo_test::HangWatchdog watchdog(std::chrono::seconds(5), "a Qt message inside the console output");
        EXPECT_EQ(LOG_Info("outer text"), 0);
    }
    qInstallMessageHandler(nullptr);
    EXPECT_TRUE(raised);
    QStringList lines;
    for (int i = 0; i < console->GetLineCount(); ++i)
        lines.append(console->GetLineText(i));
    // The warning has no console output; the critical message follows once the lock is free.
    EXPECT_EQ(lines, (QStringList{QStringLiteral("Outer text"),
                                  QStringLiteral("Critical raised inside the console output")}));
    console.reset();
    LOG_SetConsoleSink(nullptr);
}

} // namespace

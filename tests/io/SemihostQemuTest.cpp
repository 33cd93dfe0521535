// Semihosting end to end: the demo firmware's semihosting paths on QEMU mps2-an385 (ARM) and
// sifive_e (RISC-V) in breakpoint-address mode, the breakpoint on the trap instruction that
// objdump shows in board_semihost. The firmware opens, writes and closes a file, tries a name
// outside the host folder, writes console text, asks for a temporary name and a host command,
// reads five console characters through the input dialog (answered by typing "ab"), prints a
// formatted line and exits with 42. Fails when QEMU, gdb, objdump, a program or a plug-in is missing.

#include "SemihostOnQemu.h"

#include "common/SysVarOverride.h"
#include "common/WindowWaits.h"
#include "foundation/SysVars.h"

void SemihostOnQemu::RunDemo()
{
    const U64 results = Symbol("g_sh_results");
    const U64 input = Symbol("g_sh_input");

    // The console read is answered by typing into the dialog, as a user would.
    QString title;
    QString group;
    QString counter;
    GUI_SetModalResponder([&](const GUI_MODAL_REQUEST &request) {
        auto *dialog = qobject_cast<CInputDialog *>(request.Dialog);
        if (!dialog)
            return QString();
        title = dialog->windowTitle();
        group = dialog->groupBox->title();
        QTest::keyClicks(dialog->textEdit, QStringLiteral("ab"));
        counter = dialog->label->text();
        dialog->buttonBox->button(QDialogButtonBox::Ok)->click();
        return QString();
    });

    ASSERT_NO_FATAL_FAILURE(RunWithSemihosting("semihost_demo_run", QStringLiteral("AllowOpenWrite=1")));
    ASSERT_TRUE(WaitWithEvents([&] { return Logged("Target application exited with exit code (0x2A)."); },
                               kRunLimitMs))
        << m_Listener.Text() << "\n"
        << CSemihostServicesOn::ConsoleText();

    // The exit's result reaches the target once it runs again: read while it runs until the
    // last result is stored, then halt.
    const U64 lastResult = results + 8 * sizeof(I32);
    ASSERT_TRUE(WaitWithEvents([&] {
        I32 value = 0;
        U8 flags[4] = {};
        return m_Device->ReadMemSimple(lastResult, sizeof(value), 4, m_Device->GetDefaultMemAccessFlags(),
                                       nullptr, reinterpret_cast<U8 *>(&value),
                                       flags) == static_cast<int>(sizeof(value)) &&
               value != 0x5A5A5A5A;
    })) << m_Listener.Text();
    const int halts = m_Listener.CountOf("HaltDone");
    ASSERT_EQ(m_Device->HaltAsync(), 0);
    ASSERT_TRUE(WaitWithEvents([&] {
        return m_Listener.CountOf("HaltDone") > halts && m_Device->IsStopped();
    })) << m_Listener.Text();
    I32 values[9] = {};
    U8 status[36] = {};
    ASSERT_EQ(m_Device->ReadMemSimple(results, sizeof(values), 4, m_Device->GetDefaultMemAccessFlags(),
                                      nullptr, reinterpret_cast<U8 *>(values), status),
              static_cast<int>(sizeof(values)));
    char typed[8] = {};
    ASSERT_EQ(m_Device->ReadMemSimple(input, sizeof(typed), 1, m_Device->GetDefaultMemAccessFlags(), nullptr,
                                      reinterpret_cast<U8 *>(typed), status),
              static_cast<int>(sizeof(typed)));

    // Open: a handle of Telvo's own, clear of the console's 0 to 2; write and close succeed.
    EXPECT_GE(values[0], static_cast<I32>(SEMIHOST_FIRST_FILE_HANDLE));
    EXPECT_EQ(values[1], 0);
    EXPECT_EQ(values[2], 0);
    QFile out(m_Root.filePath(QStringLiteral("box/out.txt")));
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    EXPECT_EQ(out.readAll(), QByteArray("telvo semihosting file\n"));
    // The name outside the folder is refused and nothing appears beside it.
    EXPECT_EQ(values[3], -1);
    EXPECT_FALSE(QFile::exists(m_Root.filePath(QStringLiteral("outside.txt"))));
    // Once: a trap the PC did not pass would be served again.
    EXPECT_EQ(CSemihostServicesOn::TerminalText().count(QStringLiteral("semihost: file written\n")), 1)
        << CSemihostServicesOn::TerminalText().toStdString();
    // Temporary names and host commands are declined.
    EXPECT_EQ(values[4], -1);
    EXPECT_EQ(values[5], -1);
    const QString console = CSemihostServicesOn::Console.join(QLatin1Char('\n'));
    EXPECT_TRUE(console.contains(QStringLiteral("Command SYS_TMPNAM failed: declined for security reasons.")))
        << console.toStdString();
    EXPECT_TRUE(
        console.contains(QStringLiteral("Command SYS_SYSTEM failed: target tries to pass a command to host "
                                        "command interpreter. Declined for security reasons.")))
        << console.toStdString();
    // Five characters asked, "ab" typed: "ab" and a zero, three not read.
    EXPECT_EQ(title, QStringLiteral("Target application is waiting for input"));
    EXPECT_EQ(group, QStringLiteral("Enter input and press OK"));
    EXPECT_EQ(counter, QStringLiteral("2/5 characters"));
    EXPECT_EQ(values[6], 3);
    EXPECT_EQ(QByteArray(typed, 4), QByteArray("ab\0x", 4));
    // The formatted line went to the terminal; the target learns its length.
    const QString formatted = QStringLiteral("writef -7 out.txt 0xbeef\n");
    EXPECT_TRUE(CSemihostServicesOn::TerminalText().contains(formatted))
        << CSemihostServicesOn::TerminalText().toStdString();
    EXPECT_EQ(values[7], formatted.size());
    // The exit code reached the target's result too, and without an exit mode the session stops.
    EXPECT_EQ(values[8], 42);
    EXPECT_EQ(g_ExitActions, std::vector<bool>{false});

    CSemiHost::GetInstance()->Deinit();
}

TEST_P(SemihostOnQemu, FilesConsoleInputAndExit)
{
    RunDemo();
}

// Without indexes set on the device the PC still passes each trap: the console text arrives once
// per call and the demo runs to its exit.
TEST_P(SemihostOnQemu, TrapsArePassedByTheCoresPcIndex)
{
    m_PcIndexFromCore = true;
    RunDemo();
}

// Console input through the terminal window: the prompt is there before anything is typed, a
// typed line reaches the program's line reader with its line end, a key read takes the first
// character of a line, and stderr text carries the error colour.
TEST_P(SemihostOnQemu, ConsoleInputThroughTheTerminal)
{
    CTerminalWindow *terminal = CTerminalWindow::GetInstance();
    terminal->show();
    ASSERT_NO_FATAL_FAILURE(RunWithSemihosting("console_input_run", QStringLiteral("InputViaTerminal=1")));
    ASSERT_TRUE(WaitWithEvents([&] { return terminal->IsWaitingForInput(); }, kRunLimitMs))
        << CSemihostServicesOn::TerminalText().toStdString() << m_Listener.Text();
    EXPECT_TRUE(terminal->GetLineText(0).startsWith(QStringLiteral("Enter a number: ")))
        << terminal->GetLineText(0).toStdString();
    TypeLine(QStringLiteral("42"));
    ASSERT_TRUE(TerminalShows(QStringLiteral("got 42\n")))
        << CSemihostServicesOn::TerminalText().toStdString();
    ASSERT_TRUE(WaitWithEvents([&] { return terminal->IsWaitingForInput(); }, kRunLimitMs));
    EXPECT_TRUE(CSemihostServicesOn::TerminalText().contains(QStringLiteral("Press a key: ")));
    TypeLine(QStringLiteral("xyz"));
    ASSERT_TRUE(TerminalShows(QStringLiteral("key: x\n")))
        << CSemihostServicesOn::TerminalText().toStdString();
    const QString errorText = QStringLiteral("console: error output");
    ASSERT_TRUE(TerminalShows(errorText + QLatin1Char('\n')));

    int errorLine = -1;
    for (int line = 0; line < terminal->GetLineCount(); line++)
        if (terminal->GetLineText(line).contains(errorText))
            errorLine = line;
    ASSERT_GE(errorLine, 0);
    const QString lineText = terminal->GetLineText(errorLine);
    QList<int> starts, lengths;
    QList<QColor> colors;
    terminal->GetLineColorRuns(errorLine, lineText, starts, lengths, colors);
    ASSERT_EQ(starts.size(), 1) << lineText.toStdString();
    EXPECT_EQ(starts[0], lineText.indexOf(errorText));
    EXPECT_EQ(lengths[0], errorText.size());
    EXPECT_EQ(colors[0].rgba(), GUI_GetColor(COLOR_LOGGING_ERROR).rgba());
    CSemiHost::GetInstance()->Deinit();
}

// Escape while the program waits: its line reader and its key read both see the end of input.
TEST_P(SemihostOnQemu, EscapeGivesEndOfInput)
{
    CTerminalWindow *terminal = CTerminalWindow::GetInstance();
    terminal->show();
    ASSERT_NO_FATAL_FAILURE(RunWithSemihosting("console_input_run", QStringLiteral("InputViaTerminal=1")));
    for (const char *answer : {"got end of input\n", "key: end of input\n"}) {
        ASSERT_TRUE(WaitWithEvents([&] { return terminal->IsWaitingForInput(); }, kRunLimitMs))
            << CSemihostServicesOn::TerminalText().toStdString();
        QTest::keyClick(terminal->GetInputField(), Qt::Key_Escape);
        EXPECT_FALSE(terminal->IsWaitingForInput());
        ASSERT_TRUE(TerminalShows(QString::fromLatin1(answer)))
            << CSemihostServicesOn::TerminalText().toStdString();
    }
    EXPECT_TRUE(CSemihostServicesOn::ConsoleHas(QStringLiteral("Semihosting input request canceled")))
        << CSemihostServicesOn::ConsoleText();
    CSemiHost::GetInstance()->Deinit();
}

namespace {

// The hexadecimal bytes of every "echo:" line the QLT console wrote back, in order.
QString EchoedHex(const QByteArray &text)
{
    QStringList bytes;
    for (const QByteArray &line : text.split('\n'))
        if (line.startsWith("echo:"))
            bytes += QString::fromLatin1(line.mid(5)).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    return bytes.join(QLatin1Char(' '));
}

QByteArray StoreBytes()
{
    const TERMINAL_STORE &store = CTerminalWindow::GetInstance()->GetStore();
    return TermStore_GetBytes(&store, 0, TermStore_GetSize(&store));
}

} // namespace

// QLT through the terminal: the program's 40 lines with NULs and UTF-8 arrive whole and in order
// across many wraps of its 256-byte ring; a line typed with each line end and terminator reaches
// the program as those bytes (its hex echo shows them); starting SWO on QEMU fails as it should.
TEST_P(SemihostOnQemu, QltLinesInputAndSwoThroughTheTerminal)
{
    CSysVarOverride startup(VAR_STARTUP_COMPLETE, 1);
    CQltCaptureVars capture(0);
    CTerminalWindow *terminal = CTerminalWindow::GetInstance();
    terminal->show();
    // Nothing is polled while the window is not on screen.
    ASSERT_TRUE(WaitForWindowExposed(terminal));
    ASSERT_NO_FATAL_FAILURE(AttachInMainLoop());
    terminal->SetCaptureQLT(true);
    ASSERT_TRUE(m_Device->IsQLTStarted()) << m_Listener.Text();
    ASSERT_NO_FATAL_FAILURE(RunFrom("qlt_console_run"));

    QByteArray expected;
    for (int n = 0; n < 40; n++) {
        QByteArray line("u8 \xc3\xbc\xe2\x82\xac 00\0z\n", 14);
        line[9] = char('0' + n / 10);
        line[10] = char('0' + n % 10);
        expected += line;
    }
    ASSERT_TRUE(WaitWithEvents([&] { return StoreBytes().size() >= expected.size(); }, kRunLimitMs))
        << StoreBytes().size() << " bytes: " << StoreBytes().toStdString() << " polling "
        << terminal->IsPolling() << " open " << terminal->IsOpen() << "\n"
        << m_Listener.Text();
    EXPECT_EQ(StoreBytes(), expected);
    EXPECT_EQ(terminal->GetLineText(0), QString::fromUtf8(QByteArray("u8 \xc3\xbc\xe2\x82\xac 00\0z", 13)));

    const struct
    {
        int Eol;
        int Zero;
        const char *Hex;
    } inputs[] = {
        {TERMINAL_EOL_CRLF, 1, "67 6f 0d 0a 00"}, {TERMINAL_EOL_LF, 0, "67 6f 0a"},
        {TERMINAL_EOL_CR, 0, "67 6f 0d"},         {TERMINAL_EOL_NONE, 1, "67 6f 00"},
        {TERMINAL_EOL_CRLF, 0, "67 6f 0d 0a"},
    };
    QString allHex;
    for (const auto &input : inputs) {
        CSysVarOverride eol(PREF_TERMINAL_EOL_FORMAT, input.Eol);
        CSysVarOverride zero(PREF_TERMINAL_ZERO_TERM_INPUT, input.Zero);
        CSysVarOverride echo(PREF_TERMINAL_ECHO_INPUT, input.Eol == TERMINAL_EOL_CRLF ? 1 : 0);
        const qsizetype before = StoreBytes().size();
        TypeLine(QStringLiteral("go"));
        allHex += (allHex.isEmpty() ? QString() : QStringLiteral(" ")) + QString::fromLatin1(input.Hex);
        ASSERT_TRUE(WaitWithEvents([&] { return EchoedHex(StoreBytes()) == allHex; }, kRunLimitMs))
            << EchoedHex(StoreBytes()).toStdString() << " instead of " << allHex.toStdString();
        // With echo on the terminal shows what was sent, up to the terminator.
        EXPECT_EQ(StoreBytes().mid(before).startsWith("go\r\n"), input.Eol == TERMINAL_EOL_CRLF)
            << StoreBytes().mid(before).toStdString();
    }

    // SWO has no backend on QEMU: the start fails, is reported, and the trace source goes back to 0.
    CSemihostServicesOn::Console.clear();
    terminal->SetCaptureSWO(true);
    ASSERT_TRUE(
        WaitWithEvents([] { return SysVar_GetValue(SysVar_GetRow(VAR_TRACE_SOURCE)) == 0; }, kRunLimitMs));
    EXPECT_TRUE(CSemihostServicesOn::ConsoleHas(QStringLiteral("Failed to activate SWO data capture: ") +
                                                QString::fromLatin1(GetParam().SwoError)))
        << CSemihostServicesOn::ConsoleText();
    EXPECT_TRUE(CSemihostServicesOn::ConsoleHas(QStringLiteral("SWO inactive")));
    terminal->SetCaptureQLT(false);
    EXPECT_FALSE(m_Device->IsQLTStarted());
}

INSTANTIATE_TEST_SUITE_P(Boards, SemihostOnQemu, ::testing::Values(Arm(), Riscv()),
                         [](const ::testing::TestParamInfo<SH_BOARD> &info) { return info.param.Label; });

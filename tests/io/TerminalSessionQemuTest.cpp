// The Terminal over a debug session on QEMU mps2-an385 (ARM) and sifive_e (RISC-V): QLT capture and
// semihosting follow connect, start-up completion, reset, download, snapshot loading, clearing every
// breakpoint and disconnect; Clear On Reset decides between the separator line and an empty terminal
// and drops what arrives while the target sits at the reset PC. A line typed into the terminal
// reaches the program's QLT down-buffer as the line-end, terminator and echo settings say: QEMU's own
// monitor reads back what the program took from it. Fails when QEMU, gdb, objdump, a program or a
// plug-in is missing.

#include "SemihostOnQemu.h"

#include "common/QmpClient.h"
#include "common/SysVarOverride.h"
#include "common/WindowWaits.h"
#include "foundation/SysVars.h"

#include <QFile>
#include <QTemporaryDir>

namespace {

class TerminalSessionOnQemu : public SemihostOnQemu
{
protected:
    static bool SemihostingOn()
    {
        CDevice *device = CDevice::GetExisting();
        return CSemiHost::GetInstance()->IsActive() && device && device->IsSemihostingActive();
    }
    // The semihosting breakpoint the device was given; all ones for none.
    static bool WaitForSemihostingBP(U64 address)
    {
        return WaitWithEvents([address] { return DevConfig_Get()->SemihostBPAddr == address; });
    }
    // Semihosting settings with the breakpoint on the trap instruction, for this test's device; the
    // trap's address (0 when objdump shows none).
    U64 UseTrapBreakpoint()
    {
        const U64 trap = TrapAddress(GetParam(), m_Elf);
        SH_ParseConfig(QStringLiteral("BPAddress=0x") + QString::number(trap, 16));
        CSemiHost::GetInstance()->SetDevice(m_Device.get());
        return trap;
    }
    // Connects in `mode` with the session variables a project sets for it, and stops in the main loop.
    void Connect(CONNECT_MODES mode, const QStringList &qemuExtra = {})
    {
        m_ConnectMode = std::make_unique<CSysVarOverride>(VAR_CONNECT_MODE, mode);
        ASSERT_NO_FATAL_FAILURE(AttachInMainLoop(qemuExtra, mode));
    }
    void SetClearOnReset(bool on)
    {
        m_ClearOnReset = std::make_unique<CSysVarOverride>(PREF_TERMINAL_CLEAR_ON_RESET, on ? 1 : 0);
        CTerminalWindow::GetInstance()->SetPreference(PREF_TERMINAL_CLEAR_ON_RESET, on ? 1 : 0);
    }
    // Resets in `mode` and waits for the report; the reset PC it reported.
    U64 Reset(RESET_MODES mode)
    {
        const int before = m_Listener.CountOf("ResetDone");
        EXPECT_EQ(m_Device->ResetAsync(mode), 0);
        EXPECT_TRUE(WaitWithEvents([&] { return m_Listener.CountOf("ResetDone") == before + 1; }))
            << m_Listener.Text();
        // The engine's reset leaves the target halted at the reset address whatever the mode: running
        // it is the session's initial program operation, which comes after.
        EXPECT_TRUE(WaitWithEvents([&] { return m_Device->IsStopped(); }));
        return m_Device->GetCurrentPC();
    }
    void Halt()
    {
        const int before = m_Listener.CountOf("HaltDone");
        ASSERT_EQ(m_Device->HaltAsync(), 0);
        ASSERT_TRUE(WaitWithEvents([&] {
            return m_Listener.CountOf("HaltDone") > before && m_Device->IsStopped();
        })) << m_Listener.Text();
    }

    std::unique_ptr<CSysVarOverride> m_ConnectMode;
    std::unique_ptr<CSysVarOverride> m_ClearOnReset;
};

// What a poll delivers while the target sits where the last reset left it.
void DeliverQltBytes(const QByteArray &bytes)
{
    QByteArray buffer = bytes + '\0'; // the job's buffer has room for a terminator
    CTerminalWindow::GetInstance()->OnDeviceReadQLTDone(0, static_cast<U32>(bytes.size()),
                                                        static_cast<int>(bytes.size()),
                                                        reinterpret_cast<U8 *>(buffer.data()));
}

} // namespace

// One session per connect mode, each with every step of the capture table.
TEST_P(TerminalSessionOnQemu, CaptureAndSemihostingFollowTheSession)
{
    CQltCaptureVars capture(1);
    const U64 trap = UseTrapBreakpoint();
    ASSERT_NE(trap, 0u);
    CTerminalWindow *terminal = CTerminalWindow::GetInstance();
    terminal->show();
    const QString separator = CTerminalWindow::GetResetSeparator();
    EXPECT_EQ(separator,
              QStringLiteral("\n- - - - - - - - - - - - - - - - - TARGET RESET - - - - - - - - - - "
                             "- - - - - - -\n"));

    // Connect with download and reset, Clear On Reset on: the terminal starts empty; capture waits
    // for start-up completion; semihosting waits for the download.
    {
        CSysVarOverride startup(VAR_STARTUP_COMPLETE, 0);
        SetClearOnReset(true);
        terminal->AddText(QStringLiteral("text of an earlier session\n"));
        ASSERT_NO_FATAL_FAILURE(Connect(CM_DOWNLOAD_RESET));
        EXPECT_FALSE(m_Device->IsQLTStarted());
        EXPECT_FALSE(SemihostingOn()) << "a halt of a session that downloads starts no semihosting";
        EXPECT_TRUE(terminal->IsEmpty()) << terminal->GetText().toStdString();
        CSysVarOverride initialOp(VAR_INITIAL_PROGRAM_OP_COMPLETE, 0);
        terminal->OnProgramFileAboutToDownload(m_Elf);
        terminal->OnProgramFileDownloaded(m_Elf);
        EXPECT_TRUE(SemihostingOn());
        EXPECT_TRUE(WaitForSemihostingBP(trap)) << DevConfig_Get()->SemihostBPAddr;
    }
    CSysVarOverride startup(VAR_STARTUP_COMPLETE, 1);
    terminal->OnStartupComplete(m_Device->GetCurrentPC());
    EXPECT_TRUE(m_Device->IsQLTStarted()) << CSemihostServicesOn::ConsoleText();

    // Resets: the separator only for a reset that halts, an empty terminal with Clear On Reset; data
    // at the reset PC dropped with Clear On Reset and kept without.
    const struct
    {
        RESET_MODES Mode;
        bool ClearOnReset;
        const char *Expected; // the text after "before\n" and a QLT poll at the reset PC
    } resets[] = {
        {RM_RESET_HALT, false, "before\n<sep>at reset\n"},
        {RM_RESET_HALT, true, ""},
        {RM_RESET_AND_RUN, false, "before\nat reset\n"},
        {RM_RESET_AND_RUN, true, ""},
    };
    for (const auto &row : resets) {
        SCOPED_TRACE(testing::Message()
                     << "reset mode " << row.Mode << " clear on reset " << row.ClearOnReset);
        SetClearOnReset(row.ClearOnReset);
        terminal->Clear();
        terminal->AddText(QStringLiteral("before\n"));
        const U64 resetPC = Reset(row.Mode);
        ASSERT_EQ(m_Device->GetCurrentPC(), resetPC);
        DeliverQltBytes("at reset\n");
        EXPECT_EQ(terminal->GetText(),
                  QString::fromLatin1(row.Expected).replace(QStringLiteral("<sep>"), separator));
        EXPECT_TRUE(m_Device->IsQLTStarted());
    }
    // Away from the reset PC nothing is dropped.
    SetClearOnReset(true);
    terminal->Clear();
    ASSERT_EQ(QemuEngine_RunToBreakpoint(*m_Device, m_Listener, Symbol("bump")), "");
    DeliverQltBytes("in the loop\n");
    EXPECT_EQ(terminal->GetText(), QStringLiteral("in the loop\n"));

    // A download into the running session: capture and semihosting stop before it and start again
    // after it, with the settings of then.
    {
        CSysVarOverride initialOp(VAR_INITIAL_PROGRAM_OP_COMPLETE, 1);
        terminal->OnProgramFileAboutToDownload(m_Elf);
        EXPECT_FALSE(m_Device->IsQLTStarted());
        EXPECT_FALSE(SemihostingOn());
        EXPECT_TRUE(WaitForSemihostingBP(~U64(0)));
        const U64 other = Symbol("console_input_done");
        SH_ParseConfig(QStringLiteral("BPAddress=0x") + QString::number(other, 16));
        terminal->OnProgramFileDownloaded(m_Elf);
        EXPECT_TRUE(m_Device->IsQLTStarted());
        EXPECT_TRUE(SemihostingOn());
        EXPECT_TRUE(WaitForSemihostingBP(other)) << DevConfig_Get()->SemihostBPAddr;
    }

    // Clearing every breakpoint took the semihosting breakpoint too: it is set again.
    SH_ParseConfig(QStringLiteral("BPAddress=0x") + QString::number(trap, 16));
    DEVICE_JOB clearAll{};
    clearAll.JobType = JT_CLEAR_ALL_BPS;
    ASSERT_EQ(m_Device->PostJob(&clearAll, JOB_QUEUE_AUTO), 0);
    EXPECT_TRUE(WaitForSemihostingBP(trap)) << DevConfig_Get()->SemihostBPAddr;
    EXPECT_TRUE(SemihostingOn());

    // Settings the project command gives while connected reach semihosting at once, checked; a
    // project about to open starts from none.
    const U64 elsewhere = Symbol("console_input_done");
    terminal->ConfigSemihosting(QStringLiteral("BPAddress=0x%1,Foo=1").arg(elsewhere, 0, 16));
    EXPECT_TRUE(WaitForSemihostingBP(elsewhere)) << DevConfig_Get()->SemihostBPAddr;
    EXPECT_TRUE(CSemihostServicesOn::ConsoleHas(QStringLiteral("Unknown semihosting setting: Foo")))
        << CSemihostServicesOn::ConsoleText();
    terminal->OnProjectFileAboutToOpen(m_Root.filePath(QStringLiteral("next.vorproj")));
    EXPECT_EQ(SH_GetSettingsString(), QString());
    EXPECT_TRUE(WaitForSemihostingBP(~U64(0))) << DevConfig_Get()->SemihostBPAddr;
    ASSERT_EQ(UseTrapBreakpoint(), trap);

    // A loaded snapshot restarts QLT capture and semihosting.
    {
        std::lock_guard lock(m_Device->GetGlobalLock());
        ASSERT_EQ(m_Device->StopQLT(), 0);
    }
    CSemiHost::GetInstance()->Deinit();
    terminal->OnDebugSnapshotLoaded();
    EXPECT_TRUE(m_Device->IsQLTStarted());
    EXPECT_TRUE(SemihostingOn());
    EXPECT_TRUE(WaitForSemihostingBP(trap));

    // Disconnect: everything stops, polling too.
    ASSERT_EQ(QemuEngine_Detach(*m_Device, m_Listener), "");
    EXPECT_FALSE(m_Device->IsQLTStarted());
    EXPECT_FALSE(SemihostingOn());
    EXPECT_TRUE(WaitForSemihostingBP(~U64(0)));
    EXPECT_FALSE(terminal->IsPolling());
}

// Attach, Clear On Reset off: the terminal keeps its text, and the halt the attach reports starts
// semihosting (an attached session has no download to wait for).
TEST_P(TerminalSessionOnQemu, AttachKeepsTheTextAndStartsSemihostingAtTheHalt)
{
    CSysVarOverride startup(VAR_STARTUP_COMPLETE, 0);
    const U64 trap = UseTrapBreakpoint();
    ASSERT_NE(trap, 0u);
    CTerminalWindow *terminal = CTerminalWindow::GetInstance();
    terminal->show();
    SetClearOnReset(false);
    terminal->AddText(QStringLiteral("kept\n"));
    ASSERT_NO_FATAL_FAILURE(Connect(CM_ATTACH));
    EXPECT_EQ(terminal->GetText(), QStringLiteral("kept\n"));
    EXPECT_TRUE(SemihostingOn());
    EXPECT_TRUE(WaitForSemihostingBP(trap)) << DevConfig_Get()->SemihostBPAddr;
    ASSERT_EQ(QemuEngine_Detach(*m_Device, m_Listener), "");
    EXPECT_FALSE(SemihostingOn());
}

namespace {

// What the demo's main loop took from QLT down-buffer 0 and copied to up-buffer 1, which nobody
// reads: its ring buffer holds the bytes in order from its start while fewer than its size went.
QByteArray ProgramReceived(CQmpClient &qmp, U64 ring, U64 count, const QString &folder)
{
    const QString path = folder + QStringLiteral("/echo.bin");
    QFile::remove(path);
    if (count == 0 || !qmp.SavePhysical(ring, count, path))
        return QByteArray();
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// A line typed into the terminal reaches the program's QLT down-buffer with the chosen line end and
// terminator; with echo on the terminal shows it up to the terminator. QEMU's monitor reads what the
// program took (the demo loop copies it into its echo ring and counts it), not the debugger.
TEST_P(TerminalSessionOnQemu, QltInputReachesTheProgramAsTheSettingsSay)
{
    CSysVarOverride startup(VAR_STARTUP_COMPLETE, 1);
    CQltCaptureVars capture(0);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString qmpPath = dir.filePath(QStringLiteral("qmp.sock"));
    CTerminalWindow *terminal = CTerminalWindow::GetInstance();
    terminal->show();
    ASSERT_TRUE(WaitForWindowExposed(terminal));
    ASSERT_NO_FATAL_FAILURE(Connect(
        CM_ATTACH, {QStringLiteral("-qmp"), QStringLiteral("unix:%1,server=on,wait=off").arg(qmpPath)}));
    CQmpClient qmp(qmpPath);
    ASSERT_TRUE(qmp.IsReady());
    terminal->SetCaptureQLT(true);
    ASSERT_TRUE(m_Device->IsQLTStarted()) << m_Listener.Text();

    // The demo path: numbered lines on up-buffer 0, input copied to up-buffer 1.
    const U64 demoFlag = Symbol("g_qlt_demo");
    const U64 echoed = Symbol("g_qlt_echoed");
    const U64 ring = Symbol("s_up_echo");
    const U32 one = 1;
    ASSERT_EQ(m_Device->WriteMemSimple(demoFlag, sizeof(one), 4, m_Device->GetDefaultMemAccessFlags(),
                                       nullptr, reinterpret_cast<const U8 *>(&one)),
              static_cast<int>(sizeof(one)));
    ASSERT_EQ(m_Device->ContinueAsync(GO_USER), 0);
    ASSERT_TRUE(TerminalShows(QStringLiteral("qlt line 000002\n")))
        << CSemihostServicesOn::TerminalText().toStdString();

    const struct
    {
        int Eol;
        int Zero;
        int Echo;
        QByteArray Sent;  // what the program must receive for "go"
        QByteArray Shown; // what the echo adds to the terminal
    } rows[] = {
        {TERMINAL_EOL_CRLF, 1, 1, QByteArray("go\r\n\0", 5), QByteArray("go\r\n")},
        {TERMINAL_EOL_LF, 0, 0, QByteArray("go\n"), QByteArray()},
        {TERMINAL_EOL_CR, 0, 1, QByteArray("go\r"), QByteArray("go\r")},
        {TERMINAL_EOL_NONE, 1, 1, QByteArray("go\0", 3), QByteArray("go")},
        {TERMINAL_EOL_CRLF, 0, 0, QByteArray("go\r\n"), QByteArray()},
    };
    QByteArray received;
    for (const auto &row : rows) {
        SCOPED_TRACE(testing::Message()
                     << "line end " << row.Eol << " zero " << row.Zero << " echo " << row.Echo);
        CSysVarOverride eol(PREF_TERMINAL_EOL_FORMAT, row.Eol);
        CSysVarOverride zero(PREF_TERMINAL_ZERO_TERM_INPUT, row.Zero);
        CSysVarOverride echo(PREF_TERMINAL_ECHO_INPUT, row.Echo);
        const int shownBefore =
            static_cast<int>(CSemihostServicesOn::TerminalText().count(QStringLiteral("go")));
        TypeLine(QStringLiteral("go"));
        received += row.Sent;
        std::uint64_t count = 0;
        ASSERT_TRUE(WaitWithEvents(
            [&] { return qmp.ReadPhysical(echoed, 4, &count) && count >= U64(received.size()); },
            kRunLimitMs))
            << count << " bytes taken instead of " << received.size();
        EXPECT_EQ(count, U64(received.size()));
        EXPECT_EQ(ProgramReceived(qmp, ring, count, dir.path()), received);
        // The echo follows the write's completion: the program took the bytes, so it has come.
        ASSERT_TRUE(WaitWithEvents(
            [&] {
                return CSemihostServicesOn::TerminalText().count(QStringLiteral("go")) >=
                       shownBefore + row.Echo;
            },
            kRunLimitMs));
        const QString text = CSemihostServicesOn::TerminalText();
        EXPECT_EQ(text.count(QStringLiteral("go")), shownBefore + row.Echo);
        if (row.Echo) {
            // Up to the terminator, and no further byte of what was sent.
            const QString shown = text.mid(text.lastIndexOf(QStringLiteral("go")));
            EXPECT_TRUE(shown.startsWith(QString::fromLatin1(row.Shown))) << shown.toStdString();
            if (row.Sent.size() > row.Shown.size())
                EXPECT_NE(shown.mid(0, row.Shown.size() + 1).toLatin1(), row.Sent.left(row.Shown.size() + 1));
        }
    }
    ASSERT_NO_FATAL_FAILURE(Halt());
}

INSTANTIATE_TEST_SUITE_P(Boards, TerminalSessionOnQemu, ::testing::Values(Arm(), Riscv()),
                         [](const ::testing::TestParamInfo<SH_BOARD> &info) { return info.param.Label; });

// The Exec commands: project scripts whose replacement handlers rebuild the session's steps
// from Exec.Connect, Exec.Reset and Exec.Download reach main on QEMU with the hooks in order and
// one completion per step; Exec.Command hands the probe library one line of its grammar and
// nothing else.

#include "SessionRoadFixture.h"

#include "common/TestTimeScale.h"
#include "common/WaitUntil.h"
#include "mainwindow/commands/ExecCommands.h"
#include "platform/probe/include/telvoprobe_ext.h"
#include "platform/probe/include/vorta_api.h"

#include <QSignalSpy>

namespace {

constexpr int kExecCommand = 234;
// The probe library's register number of the PC on the ARM board (r0-r12, sp, lr, pc).
constexpr uint32_t kArmPcRegisterIndex = 15;

TEST(ExecCommandTextTest, OneLineOfPrintableTextWithoutSeparators)
{
    struct CASE
    {
        QString Text;
        bool Sent;
    };
    const CASE cases[] = {
        {QStringLiteral("HideDeviceSelection=1"), true},
        {QStringLiteral("SetQLTAddr 0x20000400"), true},
        {QStringLiteral("HideDeviceSelection=1\nquit"), false},
        {QStringLiteral("HideDeviceSelection=1\rquit"), false},
        {QStringLiteral("HideDeviceSelection=1;quit"), false},
        {QStringLiteral("device=a|b"), false},
        {QStringLiteral("device=\x01"), false},
        {QStringLiteral("device=J\u00fcrgen"), false},
        {QString(1023, QLatin1Char('a')), true},
        {QString(1024, QLatin1Char('a')), false},
        {QStringLiteral("   "), false},
    };
    for (const CASE &c : cases)
        EXPECT_EQ(ExecCommand_CheckText(c.Text).isEmpty(), c.Sent) << c.Text.left(40).toStdString();
}

class ExecCommandsQemuTest : public SessionRoadFixture
{
protected:
    void SetUp() override
    {
        SessionRoadFixture::SetUp();
        CheckTools(kArmBoard);
        m_Main = NmAddress(kArmBoard, "main") & ~U64(1);
    }
    // Starts the session and waits for the stop at main.
    void StartToMain()
    {
        QSignalSpy atSymbol(m_Window.get(), &CMainWindow::RunToSymbolDone);
        const qsizetype haltHooks = HooksRun().count(QStringLiteral("AfterTargetHalt"));
        Start();
        ASSERT_TRUE(QTest::qWaitFor([&] { return atSymbol.count() == 1; }, telvo_test::ScaledMs(90000)))
            << m_Log.Text().toStdString();
        ASSERT_TRUE(WaitForStop());
        ASSERT_EQ(CDevice::GetExisting()->GetCurrentPC(), m_Main);
        // AfterTargetHalt runs after the stop, later on a loaded machine; nothing else comes.
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return HooksRun().count(QStringLiteral("AfterTargetHalt")) > haltHooks; },
                            telvo_test::ScaledMs(60000)))
            << m_Log.Text().toStdString();
        ASSERT_TRUE(WaitPastTimersDueWithin(2 * CMainWindow::TARGET_HALTED_DELAY_MS));
    }
    U64 m_Main = 0;
    CRecordingListener m_Listener;
};

// Each replacement handler in its own project, and all three together.
TEST_F(ExecCommandsQemuTest, ReplacementHandlersBuiltFromExecCommandsReachMain)
{
    struct CASE
    {
        bool Connect, Reset, Download;
    };
    const CASE cases[] = {
        {true, false, false}, {false, true, false}, {false, false, true}, {true, true, true}};
    for (const CASE &c : cases) {
        SCOPED_TRACE(QStringLiteral("connect %1 reset %2 download %3")
                         .arg(c.Connect)
                         .arg(c.Reset)
                         .arg(c.Download)
                         .toStdString());
        QString handlers;
        if (c.Connect)
            handlers += QStringLiteral("void TargetConnect (void) {\n  Exec.Connect ();\n}\n");
        if (c.Reset)
            handlers += QStringLiteral("void TargetReset (void) {\n  Exec.Reset ();\n}\n");
        if (c.Download)
            handlers += QStringLiteral("void TargetDownload (void) {\n  Exec.Download (\"%1\");\n}\n")
                            .arg(ProgramPath(kArmBoard));
        const qsizetype hooksBefore = HooksRun().size();
        m_Listener.Calls.clear();
        OpenProject(kArmBoard, handlers);
        StartToMain();
        if (HasFatalFailure())
            return;

        QStringList expected;
        auto step = [&expected](const char *name, bool replaced) {
            expected << QStringLiteral("Before%1").arg(QLatin1String(name));
            if (replaced)
                expected << QLatin1String(name);
            expected << QStringLiteral("After%1").arg(QLatin1String(name));
        };
        step("TargetConnect", c.Connect);
        step("TargetReset", c.Reset);
        step("TargetDownload", c.Download);
        expected << QStringLiteral("BeforeTargetResume") << QStringLiteral("OnStartupComplete")
                 << QStringLiteral("AfterTargetHalt");
        EXPECT_EQ(HooksRun().mid(hooksBefore).join(u' ').toStdString(), expected.join(u' ').toStdString())
            << m_Log.Text().toStdString();
        EXPECT_EQ(m_Listener.CountOf("ConnectDone"), 1);

        m_Window->DisconnectTarget();
        ASSERT_TRUE(QTest::qWaitFor([] { return !CDevice::GetExisting()->IsConnected(); },
                                    telvo_test::ScaledMs(60000)));
        ASSERT_TRUE(QTest::qWaitFor([] { return QemuChildren().empty(); }, telvo_test::ScaledMs(60000)));
    }
}

// Text outside the probe library's grammar fails, and QEMU hears none of it: it neither quits,
// resets nor runs.
TEST_F(ExecCommandsQemuTest, CommandsOutsideTheGrammarFailAndNothingReachesQemu)
{
    QFile probeScript(m_Dir.filePath(QStringLiteral("extra.vorta")));
    ASSERT_TRUE(probeScript.open(QIODevice::WriteOnly));
    probeScript.write("# nothing to do\nHideDeviceSelection=1\n");
    probeScript.close();
    OpenProject(kArmBoard);
    StartToMain();
    const std::vector<pid_t> qemu = QemuChildren();
    ASSERT_EQ(qemu.size(), 1u);

    for (const char *text : {"quit", "system_reset", "cont", "monitor quit", "qRcmd,71756974",
                             "HideDeviceSelection=1\nquit", "HideDeviceSelection=1;cont"}) {
        EXPECT_EQ(ACTION_Exec(kExecCommand, QString::fromLatin1(text)), -1) << text;
    }
    // Each refusal was logged as typed, so the handler saw every one.
    EXPECT_EQ(LogCount(QStringLiteral("Exec.Command: quit")), 1);
    // QEMU answers its link in order: a register read now comes after anything those commands
    // could have sent. It fails if QEMU quit or runs, and a reset would have moved the PC.
    CDevice *device = CDevice::GetExisting();
    {
        std::lock_guard lock(device->GetGlobalLock());
        EXPECT_EQ(RADAZIRU_IsHalted(), 1);
        const uint32_t pcIndex = kArmPcRegisterIndex;
        uint64_t pc = 0;
        uint8_t error = 1;
        EXPECT_EQ(TELVOPROBE_ReadRegs(1, &pcIndex, &pc, &error), 0);
        EXPECT_EQ(error, 0);
        EXPECT_EQ(pc, m_Main);
        EXPECT_TRUE(device->IsTargetHalted());
    }
    EXPECT_EQ(QemuChildren(), qemu);
    EXPECT_TRUE(device->IsConnected());
    EXPECT_EQ(device->GetCurrentPC(), m_Main);

    // A command of the grammar runs, with the project folder put into its value; the log shows
    // the command as typed.
    EXPECT_EQ(ACTION_Exec(kExecCommand, QStringLiteral("ScriptFile=$(ProjectDir)/extra.vorta")), 0)
        << m_Log.Text().toStdString();
    const QString expanded = m_Dir.filePath(QStringLiteral("extra.vorta"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return LogCount(QStringLiteral("Exec.Command: ScriptFile=$(ProjectDir)/extra.vorta")) > 0 &&
                   m_Log.Text().contains(expanded);
        },
        telvo_test::ScaledMs(60000)))
        << m_Log.Text().toStdString();
    EXPECT_EQ(LogCount(QStringLiteral("Exec.Command: ScriptFile=$(ProjectDir)/extra.vorta")), 1)
        << m_Log.Text().toStdString();
}

} // namespace

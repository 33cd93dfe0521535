// Debug sessions on QEMU boards started by the main window: Start connects, resets, downloads
// and stops at main with the hooks in order; the reset modes; a QEMU that dies under a
// running target.

#include "SessionRoadFixture.h"
#include "common/TestTimeScale.h"

#include <QSignalSpy>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <vector>

namespace {

class SessionRoadQemuTest : public SessionRoadFixture,
                            public ::testing::WithParamInterface<const SESSION_BOARD *>
{
protected:
    const SESSION_BOARD &Board() const { return *GetParam(); }

    // objcopy's image of the loadable sections at their load addresses, and its first address.
    QByteArray LoadImage(U64 *start) const
    {
        const QString image = m_Dir.filePath(QStringLiteral("image.bin"));
        if (!Tool(QString::fromLatin1(Board().Toolchain) + "objcopy",
                  {QStringLiteral("-O"), QStringLiteral("binary"), ProgramPath(Board()), image}))
            return QByteArray();
        // The lowest load address of a loadable segment with bytes in the file.
        QByteArray headers;
        if (!Tool(QStringLiteral("readelf"), {QStringLiteral("-lW"), ProgramPath(Board())}, &headers))
            return QByteArray();
        *start = ~U64(0);
        for (const QByteArray &line : headers.split('\n')) {
            const QList<QByteArray> fields = line.simplified().split(' ');
            if (fields.size() >= 6 && fields[0] == "LOAD" && fields[4].toULongLong(nullptr, 16) != 0)
                *start = std::min<U64>(*start, fields[3].toULongLong(nullptr, 16));
        }
        QFile file(image);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Target memory read through the engine.
    static QByteArray ReadTarget(U64 address, U32 size)
    {
        QByteArray bytes(qsizetype(size), '\0');
        std::vector<U8> status(size, 1);
        CDevice *device = CDevice::GetExisting();
        if (!device)
            return QByteArray();
        const int read = device->ReadMem(address, size, 0, -1, MEMACC_ALLOW_EARLY, nullptr,
                                         reinterpret_cast<U8 *>(bytes.data()), status.data());
        if (read != int(size) || std::count(status.begin(), status.end(), 0) != int(size))
            return QByteArray();
        return bytes;
    }
};

TEST_P(SessionRoadQemuTest, StartStopsAtMainWithTheHooksInOrderAndTheProgramInMemory)
{
    CheckTools(Board());
    OpenProject(Board());
    const U64 mainAddress = NmAddress(Board(), "main");
    ASSERT_NE(mainAddress, ~U64(0));
    EXPECT_EQ(Var(VAR_BREAK_AT_THIS_PC), mainAddress & ~U64(1));

    QSignalSpy startup(m_Window.get(), &CMainWindow::StartupComplete);
    QSignalSpy atSymbol(m_Window.get(), &CMainWindow::RunToSymbolDone);
    Start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return atSymbol.count() == 1; }, telvo_test::ScaledMs(90000)))
        << m_Log.Text().toStdString();
    ASSERT_TRUE(WaitForStop());
    CDevice *device = CDevice::GetExisting();
    EXPECT_EQ(device->GetCurrentPC(), mainAddress & ~U64(1));
    EXPECT_EQ(atSymbol.first().first().toULongLong(), mainAddress & ~U64(1));
    // AfterTargetHalt runs 100 ms after the stop; nothing else comes.
    QTest::qWait(3 * CMainWindow::TARGET_HALTED_DELAY_MS);
    EXPECT_EQ(startup.count(), 1);
    EXPECT_EQ(Var(VAR_CONNECTED), 1u);
    EXPECT_EQ(Var(VAR_RUN_TO_SYMBOL_DONE), 1u);
    EXPECT_EQ(Var(VAR_STARTUP_COMPLETE), 1u);
    EXPECT_EQ(StatusText(), QStringLiteral("CPU halted"));
    // OnStartupComplete at main, the default start-up completion point.
    const QStringList expectedHooks{
        QStringLiteral("BeforeTargetConnect"),  QStringLiteral("AfterTargetConnect"),
        QStringLiteral("BeforeTargetReset"),    QStringLiteral("AfterTargetReset"),
        QStringLiteral("BeforeTargetDownload"), QStringLiteral("AfterTargetDownload"),
        QStringLiteral("BeforeTargetResume"),   QStringLiteral("OnStartupComplete"),
        QStringLiteral("AfterTargetHalt")};
    EXPECT_EQ(HooksRun().join(u' ').toStdString(), expectedHooks.join(u' ').toStdString());
    EXPECT_EQ(LogCount(QStringLiteral("Download Complete")), 0) << "a status text, not a log line";

    // What the session downloaded is what objcopy makes of the program.
    U64 start = 0;
    const QByteArray image = LoadImage(&start);
    ASSERT_FALSE(image.isEmpty());
    EXPECT_EQ(ReadTarget(start, U32(image.size())), image);
    EXPECT_TRUE(Asked.isEmpty()) << Asked.join(u'|').toStdString();
}

// A QEMU killed while the program runs: the loss is logged once, the question that follows is
// answered Yes and the session ends.
TEST_P(SessionRoadQemuTest, AKilledQemuEndsTheSessionAfterOneQuestion)
{
    CheckTools(Board());
    OpenProject(Board());
    QSignalSpy atSymbol(m_Window.get(), &CMainWindow::RunToSymbolDone);
    Start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return atSymbol.count() == 1; }, telvo_test::ScaledMs(90000)))
        << m_Log.Text().toStdString();
    ASSERT_TRUE(WaitForStop());
    CDevice *device = CDevice::GetExisting();
    ASSERT_EQ(device->ContinueAsync(GO_USER), 0);
    ASSERT_TRUE(QTest::qWaitFor([device] { return device->IsRunning(); }, telvo_test::ScaledMs(60000)));
    const std::vector<pid_t> children = QemuChildren();
    ASSERT_EQ(children.size(), 1u);
    ASSERT_EQ(kill(children[0], SIGKILL), 0);
    ASSERT_TRUE(QTest::qWaitFor([] { return Var(VAR_CONNECTED) == 0; }, telvo_test::ScaledMs(60000)))
        << m_Log.Text().toStdString();
    EXPECT_EQ(LogCount(QStringLiteral("Connection to target device lost")), 1) << m_Log.Text().toStdString();
    EXPECT_EQ(Asked, QStringList{QStringLiteral("Target Connection Lost")});
}

INSTANTIATE_TEST_SUITE_P(Boards, SessionRoadQemuTest, ::testing::Values(&kArmBoard, &kRiscvBoard),
                         [](const ::testing::TestParamInfo<const SESSION_BOARD *> &info) {
                             return info.param == &kArmBoard ? std::string("Mps2An385")
                                                             : std::string("SifiveE");
                         });

// The reset modes on the Cortex-M3 board, whose reset address is the vector table's second
// word.
class ResetModeQemuTest : public SessionRoadFixture
{
protected:
    void SetUp() override
    {
        SessionRoadFixture::SetUp();
        CheckTools(kArmBoard);
        // The reset address as objcopy's image holds it, Thumb bit cleared.
        const QString image = m_Dir.filePath(QStringLiteral("vectors.bin"));
        ASSERT_TRUE(Tool(QStringLiteral("arm-none-eabi-objcopy"),
                         {QStringLiteral("-O"), QStringLiteral("binary"), ProgramPath(kArmBoard), image}));
        QFile file(image);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.read(8);
        ASSERT_EQ(bytes.size(), 8);
        U32 word = 0;
        std::memcpy(&word, bytes.constData() + 4, 4);
        m_ResetAddress = word & ~U32(1);
    }
    void TearDown() override
    {
        SetVar(VAR_RESET_MODE, RM_BREAK_AT_SYMBOL);
        SetVarText(VAR_BREAK_AT_THIS_SYMBOL, "main");
        SessionRoadFixture::TearDown();
    }
    U64 m_ResetAddress = 0;
    CRecordingListener m_Listener;
};

TEST_F(ResetModeQemuTest, ResetAndHaltStaysAtTheResetAddress)
{
    OpenProject(kArmBoard);
    ASSERT_TRUE(m_Window->OnSysVarResetModeChanged(VAR_RESET_MODE, RM_RESET_HALT));
    QSignalSpy startup(m_Window.get(), &CMainWindow::StartupComplete);
    Start();
    ASSERT_TRUE(WaitForStop()) << m_Log.Text().toStdString();
    QTest::qWait(3 * CMainWindow::TARGET_HALTED_DELAY_MS);
    EXPECT_EQ(CDevice::GetExisting()->GetCurrentPC(), m_ResetAddress);
    EXPECT_EQ(m_Listener.CountOf("HaltDone(" + std::to_string(m_ResetAddress) + ",1)"), 1);
    // The start-up completion point (main by default) was never reached.
    EXPECT_EQ(startup.count(), 0);
    EXPECT_EQ(Var(VAR_RUN_TO_SYMBOL_DONE), 0u);
    EXPECT_EQ(Var(VAR_INITIAL_PROGRAM_OP_COMPLETE), 1u);
}

TEST_F(ResetModeQemuTest, ResetAndRunRunsAndAHaltLandsInTheProgram)
{
    OpenProject(kArmBoard);
    ASSERT_TRUE(m_Window->OnSysVarResetModeChanged(VAR_RESET_MODE, RM_RESET_AND_RUN));
    Start();
    CDevice *device = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            device = CDevice::GetExisting();
            return device && device->IsRunning() && Var(VAR_INITIAL_PROGRAM_OP_COMPLETE) == 1;
        },
        telvo_test::ScaledMs(90000)))
        << m_Log.Text().toStdString();
    QTest::qWait(200);
    ASSERT_EQ(device->HaltAsync(), 0);
    ASSERT_TRUE(QTest::qWaitFor([device] { return device->IsHalted(); }, telvo_test::ScaledMs(60000)));
    // The program's code: from the reset address to the end of the highest function nm lists.
    const U64 pc = device->GetCurrentPC();
    const U64 mainAddress = NmAddress(kArmBoard, "main");
    EXPECT_GE(pc, m_ResetAddress & ~U64(0xFF));
    EXPECT_LT(pc, mainAddress + 0x10000);
}

TEST_F(ResetModeQemuTest, AnUnknownBreakSymbolIsNoticedAndHaltsAtTheResetAddress)
{
    OpenProject(kArmBoard);
    // A project setting: changed once the project is open, as the system-variable command does.
    SetVarText(VAR_BREAK_AT_THIS_SYMBOL, "nosuch");
    EXPECT_EQ(m_Window->ResolveBreakAtSymbol(QStringLiteral("nosuch")), ~U64(0));
    EXPECT_EQ(Var(VAR_BREAK_AT_THIS_PC), ~U64(0));
    EXPECT_EQ(LogCount(QStringLiteral("Cannot break at symbol \"nosuch\"")), 1) << m_Log.Text().toStdString();
    Start();
    ASSERT_TRUE(WaitForStop()) << m_Log.Text().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([this] { return !Asked.isEmpty(); }, telvo_test::ScaledMs(60000)));
    EXPECT_EQ(Asked, QStringList{QStringLiteral("Break at Symbol")});
    EXPECT_EQ(CDevice::GetExisting()->GetCurrentPC(), m_ResetAddress);
    EXPECT_EQ(m_Listener.CountOf("HaltDone(" + std::to_string(m_ResetAddress) + ",1)"), 1);
}

} // namespace

// The session road with the symbols the demo program adds: the start-up completion point
// startup_done, a break symbol without debug information (asm_entry) and the data copy that
// leaves g_magic at 0xC0FFEE01. Not built until the demo program holds those symbols: move it
// up into tests/mainwindow/ then.

#include "SessionRoadFixture.h"
#include "common/TestTimeScale.h"

#include <QSignalSpy>

namespace {

// Runs whole debug sessions on each QEMU board and compares where the target stops, and what its
// memory holds there, with addresses read by nm. Each test opens a project, sets the symbol
// variables it needs, attaches its signal spies and only then starts the session. It waits for
// RunToSymbolDone and then for the halted state before it reads the PC or memory. The symbol
// variables live outside the fixture, so TearDown puts both back to main for the next test.
class SessionRoadDemoSymbolsTest : public SessionRoadFixture,
                                   public ::testing::WithParamInterface<const SESSION_BOARD *>
{
protected:
    const SESSION_BOARD &Board() const { return *GetParam(); }
    void TearDown() override
    {
        SetVarText(VAR_BREAK_AT_THIS_SYMBOL, "main");
        SetVarText(VAR_STARTUP_COMPLETION_POINT, "main");
        SessionRoadFixture::TearDown();
    }
};

TEST_P(SessionRoadDemoSymbolsTest, TheCompletionPointEmitsStartupCompleteThereAndTheRunGoesOnToMain)
{
    CheckTools(Board());
    OpenProject(Board());
    // Bit 0 of an ARM function symbol can mark Thumb code, while the PC is even, so it is cleared
    // before comparing.
    const U64 completion = NmAddress(Board(), "startup_done") & ~U64(1);
    const U64 mainAddress = NmAddress(Board(), "main") & ~U64(1);
    // NmAddress gives all ones for an unknown symbol; the mask above turns that into
    // 0xFFFFFFFFFFFFFFFE, so the sentinel is masked too.
    ASSERT_NE(completion, ~U64(0) & ~U64(1));
    SetVarText(VAR_STARTUP_COMPLETION_POINT, "startup_done");
    ASSERT_EQ(m_Window->ResolveStartupCompletionPoint(QStringLiteral("startup_done")), completion);
    QSignalSpy startup(m_Window.get(), &CMainWindow::StartupComplete);
    QSignalSpy atSymbol(m_Window.get(), &CMainWindow::RunToSymbolDone);
    Start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return atSymbol.count() == 1; }, telvo_test::ScaledMs(90000)))
        << m_Log.Text().toStdString();
    ASSERT_TRUE(WaitForStop());
    // Leaves time for a second, delayed halt report, which would otherwise arrive after the counts
    // below were checked.
    QTest::qWait(3 * CMainWindow::TARGET_HALTED_DELAY_MS);
    // Must stop the test on failure, as first() below needs a recorded signal.
    ASSERT_EQ(startup.count(), 1);
    EXPECT_EQ(startup.first().first().toULongLong(), completion);
    EXPECT_EQ(CDevice::GetExisting()->GetCurrentPC(), mainAddress);
    // The stop at the completion point was a waypoint: AfterTargetHalt ran once, at main.
    EXPECT_EQ(HooksRun().count(QStringLiteral("AfterTargetHalt")), 1);
}

TEST_P(SessionRoadDemoSymbolsTest, ABreakSymbolWithoutDebugInformationHaltsThere)
{
    CheckTools(Board());
    OpenProject(Board());
    const U64 entry = NmAddress(Board(), "asm_entry") & ~U64(1);
    SetVarText(VAR_BREAK_AT_THIS_SYMBOL, "asm_entry");
    ASSERT_EQ(m_Window->ResolveBreakAtSymbol(QStringLiteral("asm_entry")), entry);
    QSignalSpy atSymbol(m_Window.get(), &CMainWindow::RunToSymbolDone);
    Start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return atSymbol.count() == 1; }, telvo_test::ScaledMs(90000)))
        << m_Log.Text().toStdString();
    ASSERT_TRUE(WaitForStop());
    EXPECT_EQ(CDevice::GetExisting()->GetCurrentPC(), entry);
    EXPECT_EQ(atSymbol.first().first().toULongLong(), entry);
}

TEST_P(SessionRoadDemoSymbolsTest, TheDataCopyLeavesGMagicAtMain)
{
    CheckTools(Board());
    OpenProject(Board());
    const U64 magic = NmAddress(Board(), "g_magic");
    QSignalSpy atSymbol(m_Window.get(), &CMainWindow::RunToSymbolDone);
    Start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return atSymbol.count() == 1; }, telvo_test::ScaledMs(90000)))
        << m_Log.Text().toStdString();
    ASSERT_TRUE(WaitForStop());
    U8 bytes[4] = {};
    U8 status[4] = {1, 1, 1, 1};
    ASSERT_EQ(CDevice::GetExisting()->ReadMem(magic, 4, 0, -1, 0, nullptr, bytes, status), 4);
    // Little-endian: bytes 01 EE FF C0 give 0xC0FFEE01. Widening to U32 first keeps 0xC0 << 24 out
    // of signed int, which it would overflow.
    const U32 value = U32(bytes[0]) | U32(bytes[1]) << 8 | U32(bytes[2]) << 16 | U32(bytes[3]) << 24;
    EXPECT_EQ(value, 0xC0FFEE01u);
}

INSTANTIATE_TEST_SUITE_P(Boards, SessionRoadDemoSymbolsTest, ::testing::Values(&kArmBoard, &kRiscvBoard),
                         [](const ::testing::TestParamInfo<const SESSION_BOARD *> &info) {
                             // Test names allow no hyphen, so the board's own Name ("mps2-an385")
                             // cannot serve here.
                             return info.param == &kArmBoard ? std::string("Mps2An385")
                                                             : std::string("SifiveE");
                         });

} // namespace

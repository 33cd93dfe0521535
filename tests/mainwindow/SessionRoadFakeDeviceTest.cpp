// The session road against a device on a scripted probe, whose job loop the test runs itself:
// replacement handlers, one connect completion however many connects a handler posts, no
// second start while connecting, and downloads that fail stop the road with the target halted.

#include "DebugWindowsFixture.h"
#include "SessionLog.h"
#include "common/ProgramWithCore.h"

#include "commands/project/Project.h"
#include "commands/script/ScriptHost.h"
#include "common/DeviceTestSupport.h"
#include "common/FakeProbe.h"
#include "common/ModalAnswers.h"
#include "common/TestTimeScale.h"
#include "common/WindowWaits.h"
#include "device/Device.h"
#include "device/common/DeviceJob.h"
#include "device/common/TargetState.h"
#include "foundation/Log.h"
#include "foundation/SysVars.h"
#include "gui/StatusBar.h"
#include "program/links/CoreLink.h"
#include "program/model/ProgramModel.h"

#include <QLabel>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr U64 kFlashStart = 0x0;
constexpr U32 kImageSize = 256;

// Records the memory-access flags of every multiple-range write the device reports.
class CWriteFlagsListener : public CDeviceEventListener
{
public:
    std::vector<U64> Flags;
    void OnDeviceJobProcessed(DEVICE_JOB *job) override
    {
        if (job->JobType == JT_WRITE_MEM_MULTIPLE)
            Flags.push_back(job->Arg4);
    }
};

class SessionRoadFakeDeviceTest : public DebugWindowsFixture
{
protected:
    void SetUp() override
    {
        DebugWindowsFixture::SetUp();
        // A session starts only with a core plug-in loaded.
        ASSERT_TRUE(m_Core.LoadCore(CProgramWithCore::ARM_CORTEX_M3));
        m_Window->UpdateActions();
        DrainEvents();
        DEVICE_OPTIONS options;
        options.Probe = &m_Probe;
        options.StartThread = false;
        m_Device = std::make_unique<CDevice>(options);
        // Connecting on the scripted probe only marks the device connected.
        m_Device->SetJobHandler(JT_CONNECT, [](CDevice &device, DEVICE_JOB *) {
            device.SetConnected(true);
            device.SetHalted(true);
            device.SetStopped(true);
            return 0;
        });
        m_Probe.SetHalted(1);
        m_Probe.SetMemory(kFlashStart, std::vector<U8>(kImageSize, 0));
        // The program: one segment of counting bytes in flash.
        m_ProgramBytes = Pattern(kImageSize, 7);
        ASSERT_TRUE(PlaceProgramAt(kFlashStart));
        CProject::GetInstance()->SetProgramFile(QStringLiteral("/nonexistent/fake-program.bin"));
    }
    void TearDown() override
    {
        m_Device.reset();
        DrainEvents();
        {
            QMutexLocker locker(&ELF_ModelMutex);
            Core::FreeMemRegions();
        }
        CProject::GetInstance()->SetProgramFile(QString());
        ProjScript_Free();
        SysVar_SetValue(SysVar_GetRow(VAR_CONNECTED), 0, false);
        m_Core.Close();
        DebugWindowsFixture::TearDown();
    }

    // Compiles a project script that defines `functions`; each calls Util.Sleep, whose call the
    // main window announces (ActionTriggered) as the command starts.
    static void DefineHandlers(const QStringList &functions)
    {
        QString text = QStringLiteral("void OnProjectLoad (void) {\n}\n");
        for (const QString &name : functions)
            text += QStringLiteral("void %1 (void) {\n  Util.Sleep (1);\n}\n").arg(name);
        ASSERT_EQ(ProjScript_Compile(text), PROJSCRIPT_OK) << ProjScript_GetLastError().toStdString();
    }

    // The program's one segment (its bytes) at `address`, as the program file's open leaves it.
    bool PlaceProgramAt(U64 address)
    {
        VFile::DATA_SEGMENT_RECORD record{};
        record.Address = address;
        record.VirtualAddress = address;
        record.Size = kImageSize;
        record.MemSize = kImageSize;
        record.Data = m_ProgramBytes.data();
        QMutexLocker locker(&ELF_ModelMutex);
        return Core::SetMemRegions(1, &record) == 0;
    }

    // Runs the device's job loop and hands its reports out, `passes` times.
    void Pump(int passes = 20)
    {
        for (int i = 0; i < passes; i++) {
            m_Device->ProcessJobQueue();
            DrainEvents();
            QCoreApplication::processEvents();
        }
    }

    // A connected, halted session whose download the test starts itself.
    void Connected()
    {
        m_Device->SetConnected(true);
        m_Device->SetHalted(true);
        m_Device->SetStopped(true);
        SysVar_SetValue(SysVar_GetRow(VAR_CONNECTED), 1, false);
        // The device's halt detection takes in the halted target before the test goes on.
        Pump();
    }

    int QueuedJobs(int type) const
    {
        int count = 0;
        while (m_Device->FindQueuedJob(type, JOB_QUEUE_ALL, count) >= 0)
            count++;
        return count;
    }

    QString StatusText()
    {
        QTest::qWait(2 * CStatusBar::REFRESH_DELAY_MS);
        auto *label = m_Window->findChild<QLabel *>(QStringLiteral("labelStatus"));
        return label ? label->text() : QString();
    }

    int Logged(const QString &text) const { return m_Log.Count(text); }
    int Ran(const char *handler) const { return int(m_Log.HandlersRun().count(QLatin1String(handler))); }

    CSessionLog m_Log;
    CFakeProbe m_Probe;
    std::unique_ptr<CDevice> m_Device;
    std::vector<U8> m_ProgramBytes;
    CModalAnswers m_Answers;
    CProgramWithCore m_Core;
};

TEST_F(SessionRoadFakeDeviceTest, DebugStartReplacesTheWholeRoad)
{
    DefineHandlers({QStringLiteral("DebugStart"), QStringLiteral("BeforeTargetConnect")});
    ACTION_Exec(ACTION_ID_DEBUG_START);
    EXPECT_EQ(Ran("DebugStart"), 1) << m_Log.Text().toStdString();
    EXPECT_EQ(Ran("BeforeTargetConnect"), 0);
    EXPECT_EQ(QueuedJobs(JT_CONNECT), 0);
    EXPECT_NE(StatusText(), QStringLiteral("Connecting..."));
}

TEST_F(SessionRoadFakeDeviceTest, ATargetConnectHandlerGivesOneConnectCompletion)
{
    // The handler's two connects finish after it returned: only the session's completion counts.
    DefineHandlers({QStringLiteral("TargetConnect"), QStringLiteral("AfterTargetConnect")});
    QObject::connect(m_Window.get(), &CWindow::ActionTriggered, m_Window.get(), [this](QAction *action) {
        if (action->objectName() != QStringLiteral("actionUtilSleep"))
            return;
        if (m_Device->IsConnected())
            return; // AfterTargetConnect
        m_Device->ConnectAsync(CM_DOWNLOAD_RESET);
        m_Device->ConnectAsync(CM_DOWNLOAD_RESET);
    });
    ACTION_Exec(ACTION_ID_DEBUG_START);
    EXPECT_EQ(Ran("TargetConnect"), 1) << m_Log.Text().toStdString();
    EXPECT_EQ(QueuedJobs(JT_CONNECT), 2);
    Pump();
    EXPECT_EQ(Logged(QStringLiteral("Connected to target device")), 1) << m_Log.Text().toStdString();
    EXPECT_EQ(Ran("AfterTargetConnect"), 1);
}

TEST_F(SessionRoadFakeDeviceTest, ASecondStartWhileConnectingPostsNothing)
{
    ACTION_Exec(ACTION_ID_DEBUG_START);
    ASSERT_EQ(QueuedJobs(JT_CONNECT), 1);
    EXPECT_TRUE(m_Window->IsConnecting());
    EXPECT_EQ(ACTION_Exec(ACTION_ID_DEBUG_START), -1);
    EXPECT_EQ(QueuedJobs(JT_CONNECT), 1);
    Pump();
    // Once connected, a start is refused as such.
    EXPECT_EQ(ACTION_Exec(ACTION_ID_DEBUG_START), -1);
    EXPECT_EQ(QueuedJobs(JT_CONNECT), 0);
    Pump();
    EXPECT_FALSE(m_Window->IsConnecting());
    EXPECT_EQ(Logged(QStringLiteral("Connected to target device")), 1);
}

TEST_F(SessionRoadFakeDeviceTest, TheSessionDownloadWritesInsideTheDownloadBracket)
{
    // A probe that reaches memory while the target runs writes without halting it (0x31); one
    // that cannot halts it for the writes (0x39).
    for (const bool background : {true, false}) {
        SCOPED_TRACE(background ? "background access" : "halting access");
        CWriteFlagsListener writes;
        Connected();
        if (!background)
            m_Device->UpdateHWCapabilityFlags(); // the scripted probe offers no background access
        ASSERT_EQ(m_Device->GetHWCapability(HW_CAP_BMA), background ? 1 : 0);
        m_Probe.SetMemory(kFlashStart, std::vector<U8>(kImageSize, 0));
        const size_t orderBefore = m_Probe.DownloadOrder().size();
        QSignalSpy downloaded(m_Window.get(), &CMainWindow::ProgramFileDownloaded);
        m_Window->DownloadFile(CProject::GetInstance()->GetProgramFilePath(), QString(), DM_SESSION);
        Pump();
        ASSERT_EQ(writes.Flags.size(), 1u);
        EXPECT_EQ(writes.Flags[0], background ? 0x31u : 0x39u);
        const std::vector<std::string> all = m_Probe.DownloadOrder();
        const std::vector<std::string> order(all.begin() + std::ptrdiff_t(orderBefore), all.end());
        ASSERT_GE(order.size(), 3u);
        EXPECT_EQ(order.front(), "Begin");
        const auto firstEnd = std::find(order.begin(), order.end(), "End");
        EXPECT_TRUE(std::find(order.begin(), firstEnd, "Write") != firstEnd);
        EXPECT_TRUE(std::find(firstEnd, order.end(), "Write") == order.end());
        EXPECT_EQ(m_Probe.GetMemory(kFlashStart, kImageSize), m_ProgramBytes);
        // The road goes on once the reset after the download has ended.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                Pump(1);
                return downloaded.count() == 1;
            },
            telvo_test::ScaledMs(60000)));
        EXPECT_EQ(downloaded.count(), 1);
    }
}

// Each way a session download can fail leaves the target halted where it is, reports the
// failure and never shows "Download Complete." nor runs the initial program operation.
TEST_F(SessionRoadFakeDeviceTest, AFailedDownloadStopsTheRoadHalted)
{
    struct CASE
    {
        const char *Name;
        bool HandlerDownloadsNothing;
        bool WriteFails;
        int EndResult;
    };
    const CASE cases[] = {
        {"a TargetDownload handler that downloads nothing", true, false, 0},
        {"a write the probe refuses", false, true, 0},
        {"an end of download that fails", false, false, -2},
    };
    for (const CASE &row : cases) {
        SCOPED_TRACE(row.Name);
        ProjScript_Free();
        if (row.HandlerDownloadsNothing)
            DefineHandlers({QStringLiteral("TargetDownload"), QStringLiteral("AfterTargetDownload")});
        // Unset bytes cannot be written on the scripted probe.
        m_Probe.SetMemory(kFlashStart, std::vector<U8>(kImageSize, 0));
        m_Probe.SetEndDownloadResult(row.EndResult);
        Connected();
        const int failuresBefore = Logged(QStringLiteral("Download failed"));
        QSignalSpy startup(m_Window.get(), &CMainWindow::StartupComplete);
        QSignalSpy downloaded(m_Window.get(), &CMainWindow::ProgramFileDownloaded);
        // The segment lies where the scripted target has no memory.
        if (row.WriteFails)
            ASSERT_TRUE(PlaceProgramAt(0x10000000));
        m_Window->DownloadFile(CProject::GetInstance()->GetProgramFilePath(), QString(), DM_SESSION);
        Pump();
        EXPECT_EQ(StatusText(), QStringLiteral("Download Failed.")) << m_Log.Text().toStdString();
        EXPECT_EQ(Logged(QStringLiteral("Download failed")) - failuresBefore, 1)
            << m_Log.Text().toStdString();
        EXPECT_EQ(startup.count(), 0);
        EXPECT_EQ(downloaded.count(), 0);
        EXPECT_EQ(Ran("AfterTargetDownload"), 0);
        EXPECT_EQ(QueuedJobs(JT_CONTINUE), 0);
        EXPECT_EQ(m_Probe.GoCalls(), 0);
        EXPECT_TRUE(m_Device->IsHalted());
        m_Probe.SetEndDownloadResult(0);
        if (row.WriteFails)
            ASSERT_TRUE(PlaceProgramAt(kFlashStart));
    }
}

} // namespace

namespace {

// What waited for a disconnect (closing the window, opening another project) is forgotten when
// the disconnect fails: a later, unrelated disconnect must not carry it out.
TEST_F(SessionRoadFakeDeviceTest, AFailedDisconnectForgetsWhatWaitedForIt)
{
    m_Window->show();
    ASSERT_TRUE(WaitForWindowExposed(m_Window.get()));
    m_Window->SetAfterDisconnectAction(CMainWindow::AFTER_DISCONNECT_CLOSE);
    m_Window->OnDeviceDisconnectFailed();
    EXPECT_EQ(m_Window->GetAfterDisconnectAction(), CMainWindow::AFTER_DISCONNECT_NOTHING);
    m_Window->OnDeviceDisconnectDone();
    EXPECT_TRUE(m_Window->isVisible());
}

} // namespace

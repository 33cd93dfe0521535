// The engine against a real Cortex-M3 (QEMU mps2-an385) started through the probe host
// library: connect, resume and halt, reset, and a connection killed under a running target.
// Skips when QEMU or the demo program is missing.

#include "DeviceTestHelpers.h"
#include "common/DevicePassWaits.h"
#include "common/DeviceTestSupport.h"
#include "common/QemuChildren.h"
#include "common/ReadelfSymbols.h"
#include "common/TestTimeScale.h"

#include "device/Device.h"
#include "device/probe/Probe.h"
#include "platform/probe/include/vorta_api.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QStandardPaths>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

class CQemuListener : public CRecordingListener
{
public:
    void OnDeviceConnectionLost() override { Calls.push_back("ConnectionLost()"); }
    void OnDeviceDisconnectDone() override { Calls.push_back("DisconnectDone()"); }
};

class QemuTarget : public ::testing::Test
{
protected:
    CDeviceLogOn m_LogOn;
    std::unique_ptr<CDevice> m_Device;
    CQemuListener m_Listener;
    QByteArray m_Image;

    void SetUp() override
    {
        // scripts/setup installs QEMU and the build makes the target program: either missing
        // is a failure.
        ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("qemu-system-arm")).isEmpty())
            << "qemu-system-arm is not installed";
        QFile image(QStringLiteral(TELVO_TARGETS_DIR "/cm3_demo.bin"));
        ASSERT_TRUE(image.open(QIODevice::ReadOnly)) << "target program cm3_demo.bin not built";
        m_Image = image.readAll();
        ASSERT_GE(m_Image.size(), 8);
        DrainEvents();
        m_Device = std::make_unique<CDevice>();
        m_Device->SetCoreRegIndexes(kPcIndex, kSpIndex);
        DeviceListeners_SetDataManager(&m_Listener);
    }
    void TearDown() override
    {
        m_Device.reset();
        DrainEvents();
        DeviceListeners_SetDataManager(nullptr);
    }
    bool WaitFor(const std::function<bool()> &done, int limitMs = 10000)
    {
        return WaitWithEvents(done, limitMs);
    }
    U32 ImageWord(int index) const
    {
        U32 word = 0;
        std::memcpy(&word, m_Image.constData() + index * 4, 4);
        return word;
    }
    // Configures, connects and downloads the demo program (the loop kept out meanwhile).
    void ConnectAndDownload()
    {
        ASSERT_EQ(m_Device->SetConfigParamStrAsync(DEV_CONFIG_DEVICE_NAME, "MPS2-AN385"), 0);
        ASSERT_EQ(m_Device->SetConfigParamAsync(DEV_CONFIG_TARGET_IF, 1), 0);
        ASSERT_EQ(m_Device->ConnectAsync(CM_ATTACH), 0);
        ASSERT_TRUE(WaitFor([&] { return m_Listener.CountOf("Connect") == 1; }, kStartLimitMs));
        ASSERT_EQ(m_Listener.CountOf("ConnectDone(1)"), 1);
        // QEMU starts stopped: halt detection finds the stop.
        ASSERT_TRUE(WaitFor([&] { return m_Device->IsStopped(); }));
        std::lock_guard pass(m_Device->GetGlobalLock());
        ASSERT_EQ(VORTA_WriteMemEx_64(0, static_cast<uint32_t>(m_Image.size()), m_Image.constData(), 0),
                  m_Image.size());
    }
    std::vector<std::string> LogCount(const std::string &text)
    {
        std::vector<std::string> found;
        std::copy_if(m_Listener.LogLines.begin(), m_Listener.LogLines.end(), std::back_inserter(found),
                     [&](const std::string &line) { return line == text; });
        return found;
    }
};

} // namespace

TEST_F(QemuTarget, ConnectResumeHaltAndReset)
{
    ConnectAndDownload();
    EXPECT_TRUE(m_Device->IsConnected());
    const DEVICE_TARGET_INFO target = m_Device->GetTargetInfo();
    EXPECT_EQ(target.CoreId, 0x030000FFu);
    EXPECT_EQ(target.CoreFamily, 3);
    EXPECT_EQ(target.RamStart, 0x20000000u);
    EXPECT_FALSE(target.RamAreas.empty());
    EXPECT_STRNE(target.CoreName, "");
    EXPECT_NE(m_Device->GetVortaLibVersionText(), "");

    // The capability bytes are what the library reports.
    int (*bma)() = reinterpret_cast<int (*)()>(VORTA_GetpFunc(PROBE_FUNC_BMA_CAPABILITY));
    ASSERT_NE(bma, nullptr);
    EXPECT_EQ(m_Device->GetHWCapability(HW_CAP_BMA), bma());
    EXPECT_EQ(m_Device->GetHWCapability(HW_CAP_SWO), RADAZIRU_EMU_HasCapEx(PROBE_CAP_SWO) ? 1 : 0);
    EXPECT_EQ(m_Device->GetHWCapability(HW_CAP_STREAMING_TRACE), 0);
    EXPECT_EQ(m_Device->GetHWCapability(HW_CAP_POWER_TRACE), 0);
    for (int index : {HW_CAP_TRACE_ETM, HW_CAP_TRACE_ETB, HW_CAP_TRACE_OTHER})
        EXPECT_EQ(m_Device->GetHWCapability(index), 1);

    // A reset halts at the reset address.
    const U64 resetAddress = ImageWord(1) & ~1u;
    ASSERT_EQ(m_Device->ResetAsync(RM_RESET_HALT), 0);
    ASSERT_TRUE(WaitFor([&] { return m_Listener.CountOf("Reset") == 1; }));
    EXPECT_EQ(m_Listener.CountOf("ResetDone(" + std::to_string(resetAddress) + ",0)"), 1);

    // Reset of a running target: the reset job reports the reset address, and halt detection
    // still finds the stop and keeps its reason (the report itself is stale).
    ASSERT_EQ(m_Device->ContinueAsync(GO_USER), 0);
    ASSERT_TRUE(WaitFor([&] { return m_Listener.CountOf("ResumeDone(0)") == 1; }));
    ASSERT_EQ(m_Device->ResetAsync(RM_RESET_HALT), 0);
    ASSERT_TRUE(WaitFor([&] { return m_Listener.CountOf("Reset") == 2; }));
    EXPECT_EQ(m_Listener.CountOf("ResetDone(" + std::to_string(resetAddress) + ",0)"), 2);
    ASSERT_TRUE(WaitFor([&] { return m_Device->GetLastHaltReason() == HALT_REASON_RESET; }));
    EXPECT_EQ(m_Device->GetCurrentPC(), resetAddress);
    EXPECT_EQ(m_Device->GetExecState().SP, ImageWord(0));
    EXPECT_TRUE(m_Device->IsStopped());

    // Resume, then halt: the halt is reported with reason 0.
    ASSERT_EQ(m_Device->ContinueAsync(GO_USER), 0);
    ASSERT_TRUE(WaitFor([&] { return m_Listener.CountOf("ResumeDone(0)") == 2; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    DrainEvents();
    const int haltsBefore = m_Listener.CountOf("HaltDone");
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(m_Device->HaltAsync(), 0);
    ASSERT_TRUE(WaitFor([&] { return m_Listener.CountOf("HaltDone") == haltsBefore + 1; }));
    const auto latency =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    RecordProperty("HaltLatencyMs", static_cast<int>(latency.count()));
    std::printf("Halt reported %d ms after the halt was posted\n", static_cast<int>(latency.count()));
    const U64 pc = m_Device->GetCurrentPC();
    EXPECT_NE(pc, static_cast<U64>(-1));
    EXPECT_EQ(m_Listener.CountOf("HaltDone(" + std::to_string(pc) + ",0)"), 1);

    DEVICE_JOB disconnect{};
    disconnect.JobType = JT_DISCONNECT;
    ASSERT_EQ(m_Device->PostJob(&disconnect, JOB_QUEUE_AUTO), 0);
    ASSERT_TRUE(WaitFor([&] { return m_Listener.CountOf("DisconnectDone") == 1; }));
    EXPECT_FALSE(m_Device->IsConnected());
    EXPECT_TRUE(QemuChildren().empty());
}

TEST_F(QemuTarget, TheBoardsConsoleLinesReachTheLog)
{
    ConnectAndDownload();
    ASSERT_EQ(m_Device->ResetAsync(RM_RESET_HALT), 0);
    ASSERT_TRUE(WaitFor([&] { return m_Listener.CountOf("Reset") == 1; }));
    // The program greets on the board's UART first thing in main.
    ASSERT_EQ(m_Device->ContinueAsync(GO_USER), 0);
    const std::string greeting = "Target output: telvo-fw: hello from mps2-an385";
    EXPECT_TRUE(WaitFor([&] { return !LogCount(greeting).empty(); }));
    EXPECT_EQ(LogCount(greeting).size(), 1u);
}

// The firmware floods the board's console while the GUI thread takes no events until the event
// queue has been full for a while: every byte the firmware sent reaches the log, as its line or
// counted in a "Target output dropped" line, the lines that arrive are the firmware's in order, and
// the queue-full warning comes at most once a second. The expected bytes are the firmware's: a
// fixed line per count, the count's address from readelf.
TEST_F(QemuTarget, AConsoleFloodReachesTheLogOrIsCountedAsDropped)
{
    constexpr U32 kLines = 40000;
    // "flood NNNNNNN abcdefghijklmnopqrstuvwxyz0123456789\n"
    constexpr U64 kLineBytes = 6 + 7 + 1 + 36 + 1;
    constexpr int kStallAfterFullMs = 1500;
    constexpr int kStallLimitMs = 30000;
    constexpr int kFloodLimitMs = 90000;
    const std::string prefix = "Target output: ";
    const std::string floodPrefix = prefix + "flood ";
    const std::string droppedPrefix = "Target output dropped: ";
    const QString queueFull = QStringLiteral("TargetToGUI event queue full.");

    const std::string symbols =
        RunTool(QStringLiteral("readelf"),
                {QStringLiteral("-sW"), QStringLiteral(TELVO_TARGETS_DIR "/cm3_demo.elf")});
    ASSERT_FALSE(symbols.empty()) << "readelf failed";
    U64 floodCount = 0;
    for (const telvo_test::ReadelfSymbol &symbol : telvo_test::ParseReadelfSymbols(symbols))
        if (symbol.Name == "g_console_flood")
            floodCount = symbol.Value;
    ASSERT_NE(floodCount, 0u) << "g_console_flood not in the program";

    CQtMessageCapture warnings;
    ConnectAndDownload();
    ASSERT_EQ(m_Device->ResetAsync(RM_RESET_HALT), 0);
    ASSERT_TRUE(WaitFor([&] { return m_Listener.CountOf("ResetDone") == 1; }));
    // The count is set once main runs (the start-up code clears it): after the greeting.
    ASSERT_EQ(m_Device->ContinueAsync(GO_USER), 0);
    ASSERT_TRUE(WaitFor([&] { return !LogCount("Target output: telvo-fw: hello from mps2-an385").empty(); }));
    const int haltsBefore = m_Listener.CountOf("HaltDone");
    ASSERT_EQ(m_Device->HaltAsync(), 0);
    ASSERT_TRUE(WaitFor([&] { return m_Listener.CountOf("HaltDone") == haltsBefore + 1; }));
    {
        std::lock_guard pass(m_Device->GetGlobalLock());
        const U32 lines = kLines;
        ASSERT_EQ(VORTA_WriteMemEx_64(floodCount, sizeof lines, &lines, 0), int(sizeof lines));
    }
    ASSERT_EQ(m_Device->ContinueAsync(GO_USER), 0);
    const auto start = std::chrono::steady_clock::now();

    // The GUI thread stalls: no events are taken until the queue has refused some for a while.
    const auto countFull = [&] {
        const QStringList lines = warnings.Lines();
        return std::count_if(lines.begin(), lines.end(),
                             [&](const QString &line) { return line.startsWith(queueFull); });
    };
    const auto stallEnd = start + std::chrono::milliseconds(kStallLimitMs);
    while (countFull() == 0 && std::chrono::steady_clock::now() < stallEnd)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_GT(countFull(), 0) << "the flood never filled the event queue";
    std::this_thread::sleep_for(std::chrono::milliseconds(kStallAfterFullMs));

    // The log, line by line (refused lines go out packed, several to an event's text).
    U64 floodBytes = 0;
    U64 droppedBytes = 0;
    size_t taken = 0;
    long long lastNumber = -1;
    bool inOrder = true;
    const auto account = [&] {
        for (; taken < m_Listener.LogLines.size(); taken++) {
            std::stringstream text(m_Listener.LogLines[taken]);
            std::string line;
            while (std::getline(text, line)) {
                if (line.rfind(floodPrefix, 0) == 0) {
                    const long long number = std::stoll(line.substr(floodPrefix.size(), 7));
                    inOrder = inOrder && number > lastNumber;
                    lastNumber = number;
                    floodBytes += line.size() - prefix.size() + 1;
                } else if (line.rfind(droppedPrefix, 0) == 0) {
                    droppedBytes += std::stoull(line.substr(droppedPrefix.size()));
                }
            }
        }
        return floodBytes + droppedBytes;
    };
    EXPECT_TRUE(WaitFor([&] { return account() >= kLines * kLineBytes; }, kFloodLimitMs))
        << "flood bytes " << floodBytes << ", dropped " << droppedBytes << " of " << kLines * kLineBytes;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(floodBytes + droppedBytes, kLines * kLineBytes);
    EXPECT_GT(droppedBytes, 0u) << "the stall dropped nothing";
    EXPECT_GT(floodBytes, 0u);
    EXPECT_TRUE(inOrder) << "flood lines out of order or repeated";
    EXPECT_LE(countFull(), static_cast<long>(seconds) + 1) << "more than one queue-full warning a second";

    const int haltsAtEnd = m_Listener.CountOf("HaltDone");
    ASSERT_EQ(m_Device->HaltAsync(), 0);
    ASSERT_TRUE(WaitFor([&] { return m_Listener.CountOf("HaltDone") == haltsAtEnd + 1; }));
}

TEST_F(QemuTarget, KilledQemuLosesTheConnectionOnceAndWithdrawsReads)
{
    ConnectAndDownload();
    ASSERT_EQ(m_Device->ResetAsync(RM_RESET_HALT), 0);
    ASSERT_TRUE(WaitFor([&] { return m_Listener.CountOf("ResetDone") == 1; }));
    ASSERT_EQ(m_Device->ContinueAsync(GO_USER), 0);
    ASSERT_TRUE(WaitFor([&] { return m_Listener.CountOf("ResumeDone(0)") == 1; }));
    const std::vector<pid_t> children = QemuChildren();
    ASSERT_EQ(children.size(), 1u);

    std::vector<DEVICE_JOB_TICKET> reads(10);
    {
        // The loop stays out until the reads are queued and the library knows the link is gone.
        std::lock_guard pass(m_Device->GetGlobalLock());
        ASSERT_EQ(kill(children[0], SIGKILL), 0);
        const auto end = telvo_test::ScaledDeadline(std::chrono::seconds(5));
        while (RADAZIRU_IsHalted() >= 0 && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_LT(RADAZIRU_IsHalted(), 0);
        for (DEVICE_JOB_TICKET &ticket : reads) {
            DEVICE_JOB job{};
            job.JobType = JT_READ_MEM;
            job.Arg0 = 0x20000000;
            job.Arg1 = 4;
            ASSERT_EQ(m_Device->PostJob(&job, JOB_QUEUE_AUTO, &ticket), 0);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(60)); // past the poll interval
    }
    ASSERT_TRUE(WaitFor([&] { return m_Listener.CountOf("ConnectionLost()") == 1; }));
    for (const DEVICE_JOB_TICKET &ticket : reads)
        EXPECT_EQ(m_Device->WaitForJob(ticket, false, 2000), JOB_WAIT_NO_RESULT);
    // A poll that fell due after the loss would have asked again and logged again.
    ASSERT_TRUE(WaitForDevicePassAfter(CHaltHandling::HALT_POLL_INTERVAL_MS));
    DrainEvents();
    EXPECT_EQ(m_Listener.CountOf("ConnectionLost()"), 1);
    EXPECT_EQ(LogCount("Invalid connection status received").size(), 1u);
    EXPECT_EQ(m_Listener.CountOf("ReadMem"), 0);
    EXPECT_TRUE(m_Device->IsConnectionLost());

    DEVICE_JOB disconnect{};
    disconnect.JobType = JT_DISCONNECT;
    ASSERT_EQ(m_Device->PostJob(&disconnect, JOB_QUEUE_AUTO), 0);
    ASSERT_TRUE(WaitFor([&] { return m_Listener.CountOf("DisconnectDone") == 1; }));
    EXPECT_FALSE(m_Device->IsConnected());
}

// A resume posted by anyone reads running at once, before the device thread has taken the job
// (the loop is kept out meanwhile); the jobs still find the target halted. A withdrawn resume
// leaves the target halted. Every posted resume and every halt advances the run-state number.
TEST_F(QemuTarget, APostedResumeReadsRunningBeforeTheJobRuns)
{
    ConnectAndDownload();
    ASSERT_EQ(m_Device->ResetAsync(RM_RESET_HALT), 0);
    ASSERT_TRUE(WaitFor([&] { return m_Listener.CountOf("ResetDone") == 1; }));
    ASSERT_TRUE(WaitFor([&] { return m_Device->IsHalted(); }));
    const U64 halted = m_Device->GetRunStateSeq();
    {
        std::lock_guard pass(m_Device->GetGlobalLock());
        ASSERT_EQ(m_Device->ContinueAsync(GO_USER), 0);
        EXPECT_FALSE(m_Device->IsHalted());
        EXPECT_TRUE(m_Device->IsHaltedForJobs());
        EXPECT_NE(m_Device->GetRunStateSeq(), halted);
        // Withdrawn, it never resumes: halted again.
        EXPECT_GE(m_Device->WithdrawPendingJobs(), 1);
        EXPECT_TRUE(m_Device->IsHalted());
        ASSERT_EQ(m_Device->ContinueAsync(GO_USER), 0);
        EXPECT_FALSE(m_Device->IsHalted());
    }
    // The job runs and the target runs: it never reads halted on the way.
    const auto end = telvo_test::ScaledDeadline(std::chrono::seconds(10));
    bool sawHalted = false;
    while (m_Listener.CountOf("ResumeDone(0)") < 1 && std::chrono::steady_clock::now() < end) {
        sawHalted |= m_Device->IsHalted();
        DrainEvents();
    }
    ASSERT_EQ(m_Listener.CountOf("ResumeDone(0)"), 1);
    EXPECT_FALSE(sawHalted);
    EXPECT_FALSE(m_Device->IsHalted());
    EXPECT_FALSE(m_Device->IsHaltedForJobs());

    const U64 running = m_Device->GetRunStateSeq();
    ASSERT_EQ(m_Device->HaltAsync(), 0);
    ASSERT_TRUE(WaitFor([&] { return m_Listener.CountOf("HaltDone") >= 1 && m_Device->IsHalted(); }));
    EXPECT_GT(m_Device->GetRunStateSeq(), running);

    DEVICE_JOB disconnect{};
    disconnect.JobType = JT_DISCONNECT;
    ASSERT_EQ(m_Device->PostJob(&disconnect, JOB_QUEUE_AUTO), 0);
    ASSERT_TRUE(WaitFor([&] { return m_Listener.CountOf("DisconnectDone") == 1; }));
}

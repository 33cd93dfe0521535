// What the GUI thread asks while the device thread holds its global lock (a long step or a
// download): answers the host already has (analysed code from the program file, its
// disassembly, the engine's halt state) come back without waiting for the lock, and calls that
// must reach the target are posted to the device thread and waited for with a time limit.

#include "DeviceTestHelpers.h"
#include "device/plugins/CoreModelLink.h"
#include "device/plugins/CorePluginHost.h"
#include "device/DeviceThreadCalls.h"
#include "device/runcontrol/HaltQuery.h"
#include "device/plugins/InstAnalysis.h"
#include "device/plugins/InstCache.h"
#include "program/model/ProgramModel.h"
#include "program/reader/elf/ElfApi.h"

#include "common/DeviceTestSupport.h"
#include "common/HangWatchdog.h"
#include "common/ObjdumpListing.h"
#include "common/ThreadedFakeDevice.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

constexpr std::chrono::seconds kGuiLockHangLimit{60};
// How long the stand-in for a device pass keeps the lock: far longer than any answer that
// does not wait for it may take.
constexpr int kHeldMs = 3000;

// Holds the device's global lock on a thread of its own (as a device pass does) until released
// or kHeldMs have passed.
class CDeviceLockHolder
{
public:
    explicit CDeviceLockHolder(CDevice &device)
        : m_Thread([this, &device] {
              std::unique_lock hold(device.GetGlobalLock());
              std::unique_lock lock(m_Mutex);
              m_Held = true;
              m_Changed.notify_all();
              m_Changed.wait_for(lock, std::chrono::milliseconds(kHeldMs), [this] { return m_Release; });
              m_ReleasedByOwner = m_Release;
          })
    {
        std::unique_lock lock(m_Mutex);
        m_Changed.wait(lock, [this] { return m_Held; });
    }
    ~CDeviceLockHolder()
    {
        Release();
        if (m_Thread.joinable())
            m_Thread.join();
    }
    CDeviceLockHolder(const CDeviceLockHolder &) = delete;
    CDeviceLockHolder &operator=(const CDeviceLockHolder &) = delete;

    void Release()
    {
        std::lock_guard lock(m_Mutex);
        m_Release = true;
        m_Changed.notify_all();
    }
    // Whether the holder was still holding when Release came (the caller did not wait for it).
    bool ReleasedByOwner()
    {
        m_Thread.join();
        m_Thread = std::thread();
        return m_ReleasedByOwner;
    }

private:
    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    bool m_Held = false;
    bool m_Release = false;
    bool m_ReleasedByOwner = false;
    std::thread m_Thread;
};

class GuiWithoutDeviceLockConcurrency : public ::testing::Test
{
protected:
    void SetUp() override
    {
        DrainEvents();
        CorePlugin_SetPluginDir(QStringLiteral(TELVO_BINARY_DIR "/plugins/core"));
        CoreModelLink_Register();
        ASSERT_GE(CorePlugin_Setup(kArmCoreId), 0);
        ASSERT_EQ(ELF_Open(TargetsPath("cm3_demo.elf")), 0);
        ASSERT_GT(InstCache_Update(), 0);
    }
    void TearDown() override
    {
        ELF_Close();
        CorePlugin_Deinit();
    }
};

// The address, objdump's encoding and text of main's first instruction (oracle: objdump, readelf).
bool FirstInstOfMain(U64 *address, QString *objdumpBytes, QString *objdumpText)
{
    const QString elf = TargetsPath("cm3_demo.elf");
    for (const READELF_FUNCTION &function :
         ReadElfFunctions(RunTool(QStringLiteral("readelf"), {QStringLiteral("-sW"), elf}))) {
        if (function.Name != "main")
            continue;
        *address = function.Start;
        for (const OBJDUMP_LISTING_LINE &line : ParseObjdumpListing(
                 RunTool(QStringLiteral("arm-none-eabi-objdump"), {QStringLiteral("-d"), elf}))) {
            if (line.Address == *address) {
                *objdumpBytes = line.Bytes;
                *objdumpText = line.Text;
                return true;
            }
        }
    }
    return false;
}

} // namespace

TEST_F(GuiWithoutDeviceLockConcurrency, AnalysedCodeIsDisassembledWhileTheDeviceHoldsItsLock)
{
    telvo_test::HangWatchdog watchdog(kGuiLockHangLimit, "GuiWithoutDeviceLockConcurrency.AnalysedCode");
    U64 address = 0;
    QString bytes;
    QString expected;
    ASSERT_TRUE(FirstInstOfMain(&address, &bytes, &expected));
    CThreadedFakeDevice fake;
    fake.Device->SetConnected(true);
    fake.Probe.SetHalted(0); // running: nothing may be read from the target
    CDeviceLockHolder holder(*fake.Device);
    INST_INFO info{};
    char encoding[64] = {};
    char text[256] = {};
    const int analysed = InstAnalysis_AnalyzeInst(address, &info);
    const int encoded = Core::DisassembleInst(address, encoding, sizeof encoding);
    const int length = Core::DisassembleAt(address, text, sizeof text);
    holder.Release();
    EXPECT_TRUE(holder.ReleasedByOwner()) << "the answers waited for the device's lock";
    EXPECT_EQ(analysed, 0);
    EXPECT_GT(info.Length, 0u);
    EXPECT_GE(encoded, 0);
    EXPECT_EQ(QString::fromLatin1(encoding).remove(QLatin1Char(' ')).toLower(), bytes.toLower());
    EXPECT_EQ(length, int(info.Length));
    const QString mnemonic = expected.simplified().section(QLatin1Char(' '), 0, 0);
    EXPECT_EQ(QString::fromLatin1(text).simplified().section(QLatin1Char(' '), 0, 0), mnemonic)
        << text << " vs objdump " << expected.toStdString();
}

TEST_F(GuiWithoutDeviceLockConcurrency, HaltStateIsAnsweredWhileTheDeviceHoldsItsLock)
{
    telvo_test::HangWatchdog watchdog(kGuiLockHangLimit, "GuiWithoutDeviceLockConcurrency.HaltState");
    CThreadedFakeDevice fake;
    fake.Device->SetConnected(true);
    struct CASE
    {
        bool EngineHalted;
    };
    for (const CASE &test : {CASE{true}, CASE{false}}) {
        // The probe agrees, so that the device thread's own polls keep the engine's state.
        fake.Probe.SetHalted(test.EngineHalted ? 1 : 0);
        fake.Device->SetHalted(test.EngineHalted);
        CDeviceLockHolder holder(*fake.Device);
        const bool halted = Device_IsTargetHaltedNoWait(*fake.Device);
        holder.Release();
        EXPECT_TRUE(holder.ReleasedByOwner()) << "the halt query waited for the device's lock";
        EXPECT_EQ(halted, test.EngineHalted);
    }
    fake.Device->SetConnected(false);
    EXPECT_FALSE(Device_IsTargetHaltedNoWait(*fake.Device));
}

TEST(DeviceThreadCallsConcurrency, RunOnTheDeviceThreadAndGiveUpAtTheTimeLimit)
{
    telvo_test::HangWatchdog watchdog(kGuiLockHangLimit, "DeviceThreadCallsConcurrency.RunAndGiveUp");
    DrainEvents();
    CThreadedFakeDevice fake;
    CDevice &device = *fake.Device;

    // A call runs on the device thread.
    std::atomic<bool> onDeviceThread{false};
    ASSERT_EQ(DeviceCalls_Run([&device, &onDeviceThread] { onDeviceThread = device.IsDeviceThread(); }, 5000),
              DEVICE_CALL_DONE);
    EXPECT_TRUE(onDeviceThread.load());

    // A call that the device thread cannot reach in time is withdrawn and never runs; the one
    // that kept the thread busy ends on its own.
    std::mutex gate;
    std::unique_lock closed(gate);
    auto blockerStarted = std::make_shared<std::atomic<bool>>(false);
    auto blockerEnded = std::make_shared<std::atomic<bool>>(false);
    std::thread blocker([&gate, blockerStarted, blockerEnded] {
        DeviceCalls_Run(
            [&gate, blockerStarted, blockerEnded] {
                blockerStarted->store(true);
                std::lock_guard wait(gate);
                blockerEnded->store(true);
            },
            10000);
    });
    ASSERT_TRUE(WaitUntil([blockerStarted] { return blockerStarted->load(); }, 5000));
    auto lateRan = std::make_shared<std::atomic<bool>>(false);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(DeviceCalls_Run([lateRan] { lateRan->store(true); }, 50), DEVICE_CALL_TIMED_OUT);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_LT(waited, std::chrono::milliseconds(kHeldMs)) << "the time limit was not kept";
    EXPECT_FALSE(DeviceCalls_ArePending());
    closed.unlock();
    blocker.join();
    EXPECT_TRUE(blockerEnded->load());
    ASSERT_EQ(DeviceCalls_Run([] {}, 5000), DEVICE_CALL_DONE);
    EXPECT_FALSE(lateRan->load());

    // A caller that holds the program-model lock is refused: the device thread takes that lock
    // after its own.
    {
        QMutexLocker model(&ELF_ModelMutex);
        EXPECT_EQ(DeviceCalls_Run([] {}, 5000), DEVICE_CALL_REFUSED);
    }
}

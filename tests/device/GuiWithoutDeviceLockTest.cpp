// What the GUI thread asks while the device thread holds its global lock (a long step or a
// download): answers the host already has (analysed code from the program file, its
// disassembly, the breakpoint kind of an instruction, the type tables, analysis of a range, the
// engine's halt state, the unwinding of an ordinary frame) come back without waiting for the lock,
// and calls that must reach the target (an exception frame's stacked words) are posted to the
// device thread and waited for with a time limit: the timed-out answer comes, never a freeze.

#include "DeviceTestHelpers.h"
#include "device/DeviceThreadCalls.h"
#include "device/halt/HaltQuery.h"
#include "device/plugins/CoreModelLink.h"
#include "device/plugins/CorePluginHost.h"
#include "device/plugins/CoreUnwindCall.h"
#include "device/plugins/InstAnalysis.h"
#include "device/plugins/InstCache.h"
#include "program/model/ProgramModel.h"
#include "program/reader/elf/ElfApi.h"

#include "common/DeviceLockHolder.h"
#include "common/DeviceTestSupport.h"
#include "common/HangWatchdog.h"
#include "common/ObjdumpListing.h"
#include "common/ThreadedFakeDevice.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

namespace {

constexpr std::chrono::seconds kGuiLockHangLimit{60};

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

// main's range (readelf) and objdump's line of its first instruction.
bool MainFirstInst(U64 *start, U64 *size, OBJDUMP_LISTING_LINE *first)
{
    const QString elf = TargetsPath("cm3_demo.elf");
    for (const READELF_FUNCTION &function :
         ReadElfFunctions(RunTool(QStringLiteral("readelf"), {QStringLiteral("-sW"), elf}))) {
        if (function.Name != "main")
            continue;
        *start = function.Start;
        *size = function.Size;
        for (const OBJDUMP_LISTING_LINE &line : ParseObjdumpListing(
                 RunTool(QStringLiteral("arm-none-eabi-objdump"), {QStringLiteral("-d"), elf}))) {
            if (line.Address == function.Start) {
                *first = line;
                return true;
            }
        }
    }
    return false;
}

// A register frame of the ARM M profile for the unwind entry: PC and SP known, the rest not.
CORE_UNWIND_FRAME ArmFrame(U64 pc, U64 sp)
{
    CORE_UNWIND_FRAME frame;
    const U32 count = Core::GetStaticInfo().MaxUnwindRegIndex + 1;
    frame.Values.assign(count, 0);
    frame.Statuses.assign(count, 1);
    frame.Values[kPcCoreReg] = pc;
    frame.Statuses[kPcCoreReg] = 0;
    frame.Values[kSpIndex] = sp;
    frame.Statuses[kSpIndex] = 0;
    return frame;
}

bool IsUndefinedRule(const CORE_UNWIND_RULE &rule)
{
    return rule.Count == 1 && rule.Pieces[0].Kind == CORE_LOC_REGISTER &&
           rule.Pieces[0].Register == CORE_REG_UNDEFINED;
}

U64 MemoryRuleAddress(const CORE_UNWIND_RULE &rule)
{
    return rule.Count == 1 && rule.Pieces[0].Kind == CORE_LOC_MEMORY ? rule.Pieces[0].Address : ~0ull;
}

// The exception return value that resumes on the main stack (thread mode, no FP context).
constexpr U64 kExcReturnToMsp = 0xFFFFFFF9;
constexpr U64 kExceptionSp = 0x20001000;
// xPSR's bit 9: the core aligned the stack to 8 bytes when it stacked the frame.
constexpr U32 kStackAlignedBit = 1u << 9;
constexpr U64 kBasicFrameBytes = 32;

} // namespace

// Each path the GUI thread takes while the device thread holds its lock answers before the lock
// is given up; the answers are checked against objdump and readelf and the architecture's
// exception frame.
TEST_F(GuiWithoutDeviceLockConcurrency, HostAnswersComeWhileTheDeviceHoldsItsLock)
{
    telvo_test::HangWatchdog watchdog(kGuiLockHangLimit, "GuiWithoutDeviceLockConcurrency.HostAnswers");
    U64 main = 0;
    U64 mainSize = 0;
    OBJDUMP_LISTING_LINE firstLine;
    ASSERT_TRUE(MainFirstInst(&main, &mainSize, &firstLine));
    const U32 firstLength = firstLine.Length;
    ASSERT_TRUE(firstLength == 2 || firstLength == 4) << firstLength;
    CThreadedFakeDevice fake;
    fake.Device->SetConnected(true);
    fake.Probe.SetHalted(1);
    fake.Device->SetHalted(true);
    fake.Device->SetStopped(true);
    // The stacked xPSR of the exception frame says the stack was aligned: only a read on the
    // device thread can see it.
    const U32 xpsr = 0x01000000u | kStackAlignedBit;
    fake.Probe.SetMemory(kExceptionSp + 28, {U8(xpsr), U8(xpsr >> 8), U8(xpsr >> 16), U8(xpsr >> 24)});

    struct CASE
    {
        const char *Name;
        std::function<void()> Ask;   // run while the lock is held
        std::function<void()> Check; // the answer against the oracle
    };
    int bpKind = -2;
    int typeId = 0;
    U32 typeSize = 0;
    U64 analysed = 0;
    INST_INFO first{};
    CORE_UNWIND_ANSWER ordinary;
    CORE_UNWIND_ANSWER exception;
    const CASE cases[] = {
        {"breakpoint kind of main's first instruction", [&] { bpKind = Core::GetBPTypeFlags(main); },
         // The probe's breakpoint kinds: 2 for a 16-bit Thumb instruction, 3 for a 32-bit one.
         [&] { EXPECT_EQ(bpKind, firstLength == 2 ? 2 : 3); }},
        {"integer type tables",
         [&] {
             Core::ResetTypeTables();
             typeId = Core::GetIntTypeIdOfSize(4, true);
             typeSize = Core::GetTypeSize(0, typeId);
         },
         [&] {
             EXPECT_NE(typeId, 0);
             EXPECT_EQ(typeSize, 4u);
         }},
        {"analysis of main's range",
         [&] {
             InstCache_ClearAnalysed();
             analysed = InstAnalysis_AnalyzeAdd(main, main + mainSize);
             InstCache_LookupInst(main, &first);
         },
         [&] {
             EXPECT_GT(analysed, 0u);
             EXPECT_LE(analysed, mainSize);
             EXPECT_EQ(first.Length, firstLength);
         }},
        {"unwind of an ordinary frame",
         [&] { ordinary = Core::UnwindFrame(ArmFrame(main | 1, kExceptionSp)); },
         [&] {
             // Left to the call-frame information, with the registers a call clobbers lost.
             EXPECT_NE(ordinary.Answer, CORE_UNWIND_SLOT_HANDLED);
             ASSERT_GT(ordinary.Rules.size(), 12u);
             for (U32 reg : {0u, 1u, 2u, 3u, 12u})
                 EXPECT_TRUE(IsUndefinedRule(ordinary.Rules[reg])) << "r" << reg;
         }},
        {"unwind of an exception frame (times out on the stacked xPSR)",
         [&] { exception = Core::UnwindFrame(ArmFrame(kExcReturnToMsp, kExceptionSp)); },
         [&] {
             EXPECT_EQ(exception.Answer, CORE_UNWIND_SLOT_HANDLED);
             ASSERT_GT(exception.Rules.size(), size_t(kPcCoreReg));
             // r0-r3, r12, lr, pc, xpsr from the stack pointer up.
             EXPECT_EQ(MemoryRuleAddress(exception.Rules[kPcCoreReg]), kExceptionSp + 24);
             EXPECT_EQ(MemoryRuleAddress(exception.Rules[0]), kExceptionSp);
         }},
    };
    for (const CASE &test : cases) {
        SCOPED_TRACE(test.Name);
        CDeviceLockHolder holder(*fake.Device);
        test.Ask();
        EXPECT_TRUE(holder.ReleasedByOwner()) << "the answer waited for the device's lock";
        test.Check();
    }

    // With the device thread free, the exception frame's stacked xPSR is read there: the caller's
    // stack pointer is past the frame and the alignment word.
    const CORE_UNWIND_ANSWER read = Core::UnwindFrame(ArmFrame(kExcReturnToMsp, kExceptionSp));
    ASSERT_EQ(read.Answer, CORE_UNWIND_SLOT_HANDLED);
    const CORE_UNWIND_RULE &sp = read.Rules[kSpIndex];
    ASSERT_EQ(sp.Count, 1u);
    EXPECT_EQ(sp.Pieces[0].Kind, U32(CORE_LOC_CONST));
    EXPECT_EQ(sp.Pieces[0].Value, kExceptionSp + kBasicFrameBytes + 4);
}

TEST_F(GuiWithoutDeviceLockConcurrency, AnalysedCodeIsDisassembledWhileTheDeviceHoldsItsLock)
{
    telvo_test::HangWatchdog watchdog(kGuiLockHangLimit, "GuiWithoutDeviceLockConcurrency.AnalysedCode");
    U64 address = 0;
    U64 size = 0;
    OBJDUMP_LISTING_LINE first;
    ASSERT_TRUE(MainFirstInst(&address, &size, &first));
    const QString &bytes = first.Bytes;
    const QString &expected = first.Text;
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
    ASSERT_TRUE(WaitUntil([blockerStarted] { return blockerStarted->load(); }, 60000));
    auto lateRan = std::make_shared<std::atomic<bool>>(false);
    // The gate stays closed until this thread opens it: a call that did not keep its time limit
    // would never return.
    EXPECT_EQ(DeviceCalls_Run([lateRan] { lateRan->store(true); }, 50), DEVICE_CALL_TIMED_OUT);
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

// A posted call returns to its caller at once, also while the device thread is busy with another
// call, and runs later on the device thread, after the call before it.
TEST(DeviceThreadCallsConcurrency, APostedCallReturnsAtOnceAndRunsOnTheDeviceThreadLater)
{
    telvo_test::HangWatchdog watchdog(kGuiLockHangLimit, "DeviceThreadCallsConcurrency.Post");
    DrainEvents();
    CThreadedFakeDevice fake;
    CDevice &device = *fake.Device;

    std::mutex gate;
    std::unique_lock closed(gate);
    auto blockerStarted = std::make_shared<std::atomic<bool>>(false);
    auto order = std::make_shared<std::atomic<int>>(0);
    std::thread blocker([&gate, blockerStarted, order] {
        DeviceCalls_Run(
            [&gate, blockerStarted, order] {
                blockerStarted->store(true);
                std::lock_guard wait(gate);
                order->store(1);
            },
            10000);
    });
    ASSERT_TRUE(WaitUntil([blockerStarted] { return blockerStarted->load(); }, 60000));
    // The gate stays closed until this thread opens it: a post that waited would never return.
    auto postedOnDeviceThread = std::make_shared<std::atomic<bool>>(false);
    auto postedSawOrder = std::make_shared<std::atomic<int>>(-1);
    EXPECT_EQ(DeviceCalls_Post([&device, postedOnDeviceThread, postedSawOrder, order] {
                  postedOnDeviceThread->store(device.IsDeviceThread());
                  postedSawOrder->store(order->load());
              }),
              DEVICE_CALL_DONE);
    EXPECT_EQ(postedSawOrder->load(), -1) << "the posted call ran before its caller went on";
    EXPECT_TRUE(DeviceCalls_ArePending());
    closed.unlock();
    blocker.join();
    ASSERT_TRUE(WaitUntil([postedSawOrder] { return postedSawOrder->load() >= 0; }, 60000));
    EXPECT_TRUE(postedOnDeviceThread->load());
    EXPECT_EQ(postedSawOrder->load(), 1);
}

// A pause keeps the device thread between two of its jobs while the caller holds the global lock
// (as an open replacing the program model does), and ends with its object; a device thread that
// stays busy past the time limit gives a pause that is not held, never a wait for the job.
TEST(DeviceThreadCallsConcurrency, APauseKeepsTheDeviceThreadOutUntilItEndsAndGivesUpAtTheTimeLimit)
{
    telvo_test::HangWatchdog watchdog(kGuiLockHangLimit, "DeviceThreadCallsConcurrency.Pause");
    DrainEvents();
    CThreadedFakeDevice fake;
    CDevice &device = *fake.Device;

    auto ran = std::make_shared<std::atomic<bool>>(false);
    std::thread poster;
    {
        CDeviceThreadPause pause(5000);
        ASSERT_TRUE(pause.IsHeld());
        EXPECT_TRUE(device.GetGlobalLock().IsHeldByCurrentThread());
        // Another thread's call waits for the pause: the device thread runs nothing meanwhile.
        poster = std::thread([ran] { DeviceCalls_Run([ran] { ran->store(true); }, 5000); });
        // The call waits in the queue (so the check below is not made before it was asked for);
        // the pause keeps the device thread from running it.
        EXPECT_TRUE(WaitUntil([] { return DeviceCalls_ArePending(); })) << "the call was never queued";
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_FALSE(ran->load());
    }
    EXPECT_FALSE(device.GetGlobalLock().IsHeldByCurrentThread());
    poster.join();
    EXPECT_TRUE(ran->load());

    // The device thread busy with a call that does not end: the pause gives up at its limit.
    std::mutex gate;
    std::unique_lock closed(gate);
    auto blockerStarted = std::make_shared<std::atomic<bool>>(false);
    std::thread blocker([&gate, blockerStarted] {
        DeviceCalls_Run(
            [&gate, blockerStarted] {
                blockerStarted->store(true);
                std::lock_guard wait(gate);
            },
            10000);
    });
    ASSERT_TRUE(WaitUntil([blockerStarted] { return blockerStarted->load(); }, 60000));
    // As above: a pause that did not keep its time limit would never end.
    {
        CDeviceThreadPause late(50);
        EXPECT_FALSE(late.IsHeld());
        EXPECT_FALSE(device.GetGlobalLock().IsHeldByCurrentThread());
    }
    closed.unlock();
    blocker.join();
    // The pause that was given up never parks the device thread.
    ASSERT_EQ(DeviceCalls_Run([] {}, 5000), DEVICE_CALL_DONE);

    // A caller holding the program-model lock could wait for the device thread that waits for it.
    {
        QMutexLocker model(&ELF_ModelMutex);
        CDeviceThreadPause refused(5000);
        EXPECT_FALSE(refused.IsHeld());
    }
}

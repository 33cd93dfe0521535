// The unwinder's limits on QEMU mps2-an385 (unwind-gcc-cm3-O0.elf, one QEMU for the suite),
// stopped in bp_recursion under 60 levels of recursion and then in bp_smashed, whose caller's
// return address was overwritten: the depth limit, a refusing data source, replies for other
// locations, a depth-limit change while reads are outstanding, and a corrupt stack each end the
// unwinding with a stop reason, and a late reply for an earlier unwinding's read is ignored.

#include "UnwindOnQemu.h"

#include "device/common/DataStatus.h"
#include "expr/DeviceDataManager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <vector>

namespace {

const QString kElf = QStringLiteral(TELVO_TARGETS_DIR "/unwind-gcc-cm3-O0.elf");

// A data source that refuses every read without answering, or holds the reads until the test
// passes them on to the device data manager.
struct HELD_READ
{
    CDeviceEventListener *Requester;
    ELF_SYM_LOC Location;
    U32 Length;
    U32 Flags;
};
std::vector<HELD_READ> g_Held;

int RefuseRead(CDeviceEventListener *, const ELF_SYM_LOC &, U32, U32)
{
    return DATA_FAILED;
}

int HoldRead(CDeviceEventListener *requester, const ELF_SYM_LOC &location, U32 length, U32 flags)
{
    g_Held.push_back({requester, location, length, flags});
    return DATA_PENDING;
}

void DropHeld(CDeviceEventListener *requester)
{
    std::erase_if(g_Held, [requester](const HELD_READ &read) { return read.Requester == requester; });
}

const CALL_STACK_DATA_SOURCE kRefusing = {RefuseRead, DropHeld};
const CALL_STACK_DATA_SOURCE kHolding = {HoldRead, DropHeld};

// Passes held reads on until the unwinding has published: false when it did not within the limit.
bool ReleaseUntilDone(const CUnwindOnQemu &target, int completedBefore)
{
    for (int round = 0; round < 10000 && target.Completed == completedBefore; ++round) {
        std::vector<HELD_READ> held;
        held.swap(g_Held);
        for (const HELD_READ &read : held)
            CDeviceDataManager::GetInstance()->ReadSymDataAsync(read.Requester, read.Location, read.Length,
                                                                read.Flags, nullptr);
        WaitWithEvents([&] { return !g_Held.empty() || target.Completed > completedBefore; }, 2000);
    }
    return target.Completed > completedBefore;
}

class CallStackLimits : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        QFile file(kElf);
        if (!file.open(QIODevice::ReadOnly))
            return;
        s_Target = new CUnwindOnQemu(UnwindBoard_Mps2An385(), kElf,
                                     ElfFunctionAddress(file.readAll(), "bp_recursion"));
    }
    static void TearDownTestSuite()
    {
        delete s_Target;
        s_Target = nullptr;
    }
    void SetUp() override
    {
        ASSERT_NE(s_Target, nullptr) << kElf.toStdString() << " not built";
        ASSERT_EQ(s_Target->Error, "");
    }
    void TearDown() override
    {
        CCallStack::SetDataSource(nullptr);
        g_Held.clear();
        CCallStack::SetDepthLimit(50);
    }

    static inline CUnwindOnQemu *s_Target = nullptr;
};

TEST_F(CallStackLimits, EndWithAStopReason)
{
    CUnwindOnQemu &target = *s_Target;
    CCallStack *stack = CCallStack::GetInstance();
    CCallStack::SetDepthLimit(1000);
    ASSERT_TRUE(target.Unwind());
    const QList<CCallFrame> full = stack->GetFrames();
    const I32 fullReason = stack->GetStopReason();
    const QString fullText = stack->GetStopReasonText();
    ASSERT_GE(full.size(), 63); // bp_recursion, 61 levels of recurse, main

    struct CASE
    {
        const char *What;
        std::function<void()> Run;
        int Frames;         // -1: the full stack
        I32 Reason;         // -1: the full stack's
        const char *Prefix; // of the stop text; null: the full stack's text
    };
    const CASE cases[] = {
        {"depth limit 3",
         [&] {
             CCallStack::SetDepthLimit(3);
             ASSERT_TRUE(target.Unwind());
         },
         3, STOP_REASON_DEPTH_LIMIT, "Top of stack - depth limit reached"},
        {"depth limit 100,000 over cached reads",
         [&] {
             CCallStack::SetDepthLimit(100000);
             ASSERT_TRUE(target.Unwind());
             ASSERT_TRUE(target.Unwind());
         },
         -1, -1, nullptr},
        {"a data source that refuses every read",
         [&] {
             CCallStack::SetDataSource(&kRefusing);
             ASSERT_TRUE(target.Unwind(2000));
         },
         // Frame 0 stopped on its entry keeps its return address in a register; frame 1's is on
         // the stack.
         2, STOP_REASON_RET_ADDR_READ_FAILED, "Top of stack - return address location out of range: "},
        {"replies for other locations are ignored",
         [&] {
             CCallStack::SetDataSource(&kHolding);
             const int before = target.Completed;
             stack->UnwindAll();
             ASSERT_TRUE(WaitWithEvents([] { return !g_Held.empty(); }, 60000));
             ASSERT_EQ(g_Held.size(), 1u);
             ELF_SYM_LOC other = g_Held[0].Location;
             other.Pieces[0].Address += 4;
             U8 bytes[4] = {0x11, 0x22, 0x33, 0x44};
             stack->GetWorking()->OnDeviceReadSymDataDone(&other, 4, nullptr, bytes);
             stack->GetWorking()->OnDeviceReadSymDataFailed(&other, 4, nullptr);
             EXPECT_TRUE(stack->IsUnwinding());
             EXPECT_EQ(target.Completed, before);
             ASSERT_TRUE(ReleaseUntilDone(target, before));
         },
         -1, -1, nullptr},
        {"a late reply from an earlier halt is ignored",
         [&] {
             // The source keeps the old request (it drops nothing), as a probe's late answer would.
             static const CALL_STACK_DATA_SOURCE keeping = {HoldRead, [](CDeviceEventListener *) {}};
             CCallStack::SetDataSource(&keeping);
             const int before = target.Completed;
             stack->UnwindAll();
             ASSERT_TRUE(WaitWithEvents([] { return !g_Held.empty(); }, 60000));
             const HELD_READ earlier = g_Held[0];
             g_Held.clear();
             stack->UnwindAll(); // the next halt's unwinding asks for the same address again
             ASSERT_TRUE(WaitWithEvents([] { return !g_Held.empty(); }, 60000));
             ASSERT_EQ(g_Held[0].Location.Pieces[0].Address, earlier.Location.Pieces[0].Address);
             U8 bytes[4] = {0x11, 0x22, 0x33, 0x44};
             stack->GetWorking()->OnDeviceReadSymDataDone(&earlier.Location, 4, nullptr, bytes);
             EXPECT_TRUE(stack->IsUnwinding());
             EXPECT_EQ(target.Completed, before);
             CCallStack::SetDataSource(&kHolding);
             ASSERT_TRUE(ReleaseUntilDone(target, before));
         },
         -1, -1, nullptr},
        {"depth limit changed while a read is outstanding",
         [&] {
             CCallStack::SetDepthLimit(1000);
             CCallStack::SetDataSource(&kHolding);
             const int before = target.Completed;
             stack->UnwindAll();
             ASSERT_TRUE(WaitWithEvents([] { return !g_Held.empty(); }, 60000));
             CCallStack::SetDepthLimit(5);
             ASSERT_TRUE(ReleaseUntilDone(target, before));
         },
         5, STOP_REASON_DEPTH_LIMIT, "Top of stack - depth limit reached"},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.What);
        c.Run();
        const QList<CCallFrame> frames = stack->GetFrames();
        const int expected = c.Frames < 0 ? int(full.size()) : c.Frames;
        ASSERT_EQ(frames.size(), expected) << stack->GetStopReasonText().toStdString();
        for (int i = 0; i < expected; ++i) {
            EXPECT_EQ(frames[i].PC, full[i].PC) << i;
            EXPECT_EQ(frames[i].SP, full[i].SP) << i;
        }
        EXPECT_EQ(stack->GetStopReason(), c.Reason < 0 ? fullReason : c.Reason);
        if (c.Prefix)
            EXPECT_TRUE(stack->GetStopReasonText().startsWith(QString::fromUtf8(c.Prefix)))
                << stack->GetStopReasonText().toStdString();
        else
            EXPECT_EQ(stack->GetStopReasonText(), fullText);
        CCallStack::SetDataSource(nullptr);
        g_Held.clear();
    }
}

// The caller's return address points back into smash_return_address: every further frame reads
// the stack above it until the reads leave memory or the frames stop making sense: the walk ends
// by itself, short of the depth limit.
TEST_F(CallStackLimits, OverwrittenReturnAddressEndsTheWalk)
{
    CUnwindOnQemu &target = *s_Target;
    ASSERT_EQ(target.RunTo(target.Symbol("bp_smashed")), "");
    CCallStack::SetDepthLimit(100000);
    ASSERT_TRUE(target.Unwind(1000));
    CCallStack *stack = CCallStack::GetInstance();
    EXPECT_NE(stack->GetStopReason(), STOP_REASON_NONE) << stack->GetStopReasonText().toStdString();
    EXPECT_NE(stack->GetStopReason(), STOP_REASON_DEPTH_LIMIT);
    ASSERT_GE(stack->GetFrameCount(), 2);
    CCallFrame caller;
    ASSERT_TRUE(stack->GetFrame(1, &caller));
    EXPECT_EQ(caller.GetFuncName(), QStringLiteral("smash_return_address"));
}

} // namespace

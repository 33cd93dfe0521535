// The judge on QEMU mps2-an385 with cm3_demo.elf: breakpoints whose entries make the device ask,
// answered through the stored records. The loop line of accumulate runs i from 0 to 3 on every
// call; gdb-multiarch names the line's first address. A condition on the arguments of scale holds
// at the breakpoint on the function, placed where gdb's `break scale` stops (past the prologue that
// stores them). One QEMU for the suite. Fails when QEMU,
// gdb, the program or the core plug-in is missing.

#include "RecordTestSupport.h"

#include "common/GdbOracle.h"
#include "expr/QemuEngineSession.h"

#include "device/breakpoints/BreakpointLists.h"
#include "device/caches/TargetCaches.h"
#include "expr/Expression.h"
#include "program/model/ProgramModel.h"
#include "views/breakpoints/BreakpointJudge.h"
#include "views/breakpoints/BreakpointLocations.h"
#include "views/breakpoints/BreakpointRecord.h"
#include "views/breakpoints/CallStack.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>

#include <map>
#include <memory>

namespace {

// The stored records by address; counts the questions the judge took.
class CRecordTable : public IBreakpointRecords
{
public:
    std::map<U64, CBreakpoint> Records;
    std::map<U64, int> Questions;

    CBreakpoint *FindRecord(U64 address) override
    {
        const auto it = Records.find(address);
        if (it == Records.end())
            return nullptr;
        return &it->second;
    }
};

// Counts the questions separately from the records the halt handling looks up.
class CCountingJudge : public CBreakpointJudge
{
public:
    explicit CCountingJudge(CRecordTable &table) : CBreakpointJudge(table), m_Table(table) {}
    void OnDeviceEvalBPCondition(U64 addr) override
    {
        m_Table.Questions[addr]++;
        CBreakpointJudge::OnDeviceEvalBPCondition(addr);
    }

private:
    CRecordTable &m_Table;
};

class BreakpointJudgeOnQemu : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        QByteArray bytes;
        s_Error = QemuEngine_CheckTools(QStringLiteral("qemu-system-arm"), kDemoElf, &bytes);
        if (!s_Error.empty())
            return;
        s_Bump = ElfFunctionAddress(bytes, "bump");
        s_Scale = ElfFunctionAddress(bytes, "scale");
        const int loopLine = LineOf(kDemoSource, QStringLiteral("sum += s->samples[i];"));
        s_LoopLine = loopLine ? GdbInfoLineAddress(kDemoElf, QStringLiteral("demo.c:%1").arg(loopLine)) : 0;
        if (s_Bump == 0 || s_Scale == 0 || s_LoopLine == 0) {
            s_Error = "bump, scale or the loop line of accumulate not found";
            return;
        }
        s_Session = new CQemuEngineSession;
        s_Error = s_Session->StartOnMps2An385(kDemoElf, s_Bump);
        if (s_Error.empty() && ELF_Open(kDemoElf) != 0)
            s_Error = "the program model did not open the program";
        CallStack_RegisterFrameContext();
    }
    static void TearDownTestSuite()
    {
        CCallStack::GetInstance()->Clear();
        delete s_Session;
        s_Session = nullptr;
        TargetCaches_InvalidateAll();
        ELF_Close();
    }

    void SetUp() override { ASSERT_EQ(s_Error, ""); }
    void TearDown() override
    {
        if (s_Session && s_Session->Device)
            ClearAll();
    }

    void ClearAll()
    {
        m_Table.Records.clear();
        std::lock_guard pass(Device().GetGlobalLock());
        Device().GetBreakpointLists().ClearAllBreakpoints();
    }

    CDevice &Device() { return *s_Session->Device; }
    CQemuEngineListener &Listener() { return *s_Session->Listener; }

    // Stores the record and sets its device entry, as the breakpoint window does.
    void Set(const CBreakpoint &record)
    {
        m_Table.Records[record.Address] = record;
        std::lock_guard pass(Device().GetGlobalLock());
        ASSERT_EQ(Device().GetBreakpointLists().SetBreakpoint(Breakpoint_ToDeviceEntry(record)), 0);
    }

    // Runs until the engine reports a halt; its PC, or 0 when none came.
    U64 RunToHalt(int *reason)
    {
        const int halts = Listener().CountOf("HaltDone");
        if (Device().ContinueAsync(GO_USER) != 0)
            return 0;
        if (!WaitWithEvents(
                [&] { return Listener().CountOf("HaltDone") == halts + 1 && Device().IsStopped(); }, 60000))
            return 0;
        *reason = -1;
        for (auto it = Listener().Calls.rbegin(); it != Listener().Calls.rend(); ++it)
            if (it->rfind("HaltDone(", 0) == 0) {
                *reason = std::stoi(it->substr(it->rfind(',') + 1));
                break;
            }
        return Device().GetCurrentPC();
    }

    // A value as this debugger reads it at the halt (frame of the halt address).
    static U64 Value(const QString &text)
    {
        CExpression expression(text);
        if (expression.Evaluate(CSrcLoc()) < 0)
            return ~0ull;
        bool read = false;
        const U64 value = expression.GetValue().GetValueU64(&read);
        return read ? value : ~0ull;
    }

    static inline CQemuEngineSession *s_Session = nullptr;
    static inline std::string s_Error;
    static inline U64 s_Bump = 0;
    static inline U64 s_Scale = 0;
    static inline U64 s_LoopLine = 0;

    CRecordTable m_Table;
    CCountingJudge m_Judge{m_Table};
    CConsoleLines m_Console;
};

} // namespace

TEST_F(BreakpointJudgeOnQemu, LoopConditionHaltsOncePerCall)
{
    CBreakpoint record(s_LoopLine, BP_STATE_ON, BP_TYPE_ANY);
    record.Condition = QStringLiteral("i == 3");
    Set(record);
    for (int call = 1; call <= 2; ++call) {
        SCOPED_TRACE(call);
        int reason = -1;
        ASSERT_EQ(RunToHalt(&reason), s_LoopLine) << Listener().Text();
        EXPECT_EQ(reason, HALT_REASON_USER_BP);
        // Asked at i = 0, 1, 2 (ran on) and 3 (halted).
        EXPECT_EQ(m_Table.Questions[s_LoopLine], 4 * call);
        EXPECT_EQ(Value(QStringLiteral("i")), 3u);
        EXPECT_EQ(m_Table.Records[s_LoopLine].HitCount, U64(4 * call));
    }
    EXPECT_TRUE(m_Console.Lines().isEmpty()) << m_Console.Text().toStdString();
}

TEST_F(BreakpointJudgeOnQemu, ConditionOutOfScopeIsReportedAndHalts)
{
    CBreakpoint record(s_Bump, BP_STATE_ON, BP_TYPE_ANY);
    record.Condition = QStringLiteral("sum == 1"); // a local of accumulate, not of bump
    Set(record);
    int reason = -1;
    ASSERT_EQ(RunToHalt(&reason), s_Bump) << Listener().Text();
    EXPECT_EQ(reason, HALT_REASON_USER_BP);
    EXPECT_EQ(m_Table.Questions[s_Bump], 1);
    ASSERT_EQ(m_Console.Lines().size(), 1) << m_Console.Text().toStdString();
    EXPECT_TRUE(m_Console.Lines()[0].startsWith(QStringLiteral("Error: "))) << m_Console.Text().toStdString();
    EXPECT_TRUE(m_Console.Lines()[0].contains(QStringLiteral("sum == 1")));
    EXPECT_TRUE(Device().IsStopped());
}

TEST_F(BreakpointJudgeOnQemu, SixtyFourBitGlobalDecides)
{
    // False when the global is read whole: bump runs on, and each run stops at scale, whose
    // breakpoint has no condition and is never asked about. Between two stops at scale the loop
    // passed bump once.
    CBreakpoint never(s_Bump, BP_STATE_ON, BP_TYPE_ANY);
    never.Condition = QStringLiteral("g_above_4g != 0x100000000");
    Set(never);
    Set(CBreakpoint(s_Scale, BP_STATE_ON, BP_TYPE_ANY));
    int reason = -1;
    ASSERT_EQ(RunToHalt(&reason), s_Scale) << Listener().Text();
    const int asked = m_Table.Questions[s_Bump];
    ASSERT_EQ(RunToHalt(&reason), s_Scale) << Listener().Text();
    EXPECT_EQ(m_Table.Questions[s_Bump], asked + 1);
    EXPECT_EQ(m_Table.Questions[s_Scale], 0) << "a breakpoint without judgement is not asked about";
    EXPECT_EQ(m_Table.Records[s_Bump].LastCondValue, 0u);
    ClearAll();

    // True only when all 64 bits count: the global's one set bit is bit 32.
    CBreakpoint high(s_Bump, BP_STATE_ON, BP_TYPE_ANY);
    high.Condition = QStringLiteral("g_above_4g");
    Set(high);
    ASSERT_EQ(RunToHalt(&reason), s_Bump) << Listener().Text();
    EXPECT_EQ(reason, HALT_REASON_USER_BP);
    EXPECT_EQ(m_Table.Records[s_Bump].LastCondValue, 0x100000000ull);
}

TEST_F(BreakpointJudgeOnQemu, SkipCountHaltsAtTheThirdHit)
{
    // Start at scale, behind this pass's bump.
    Set(CBreakpoint(s_Scale, BP_STATE_ON, BP_TYPE_ANY));
    int reason = -1;
    ASSERT_EQ(RunToHalt(&reason), s_Scale) << Listener().Text();
    ClearAll();
    const U64 counterBefore = Value(QStringLiteral("g_counter"));
    ASSERT_NE(counterBefore, ~0ull);

    CBreakpoint record(s_Bump, BP_STATE_ON, BP_TYPE_ANY);
    record.SkipCount = 2;
    Set(record);
    ASSERT_EQ(RunToHalt(&reason), s_Bump) << Listener().Text();
    EXPECT_EQ(reason, HALT_REASON_USER_BP);
    EXPECT_EQ(m_Table.Questions[s_Bump], 3);
    EXPECT_EQ(m_Table.Records[s_Bump].HitCount, 3u);
    // Two passes of bump ran to completion; the third is halted at its entry.
    EXPECT_EQ(Value(QStringLiteral("g_counter")), counterBefore + 2);
}

TEST_F(BreakpointJudgeOnQemu, ArgumentConditionHoldsAtTheFunctionBreakpoint)
{
    // gdb's `break scale` on a QEMU of its own: where it stops, and the arguments it reads there.
    GDB_VIEW gdb;
    ASSERT_TRUE(RunGdbOracle(kDemoElf, QStringLiteral("scale"),
                             {QStringLiteral("printf \"GDB-AT=%x %d %d %d\\n\", $pc, x, y, g_counter")},
                             &gdb))
        << gdb.Text.toStdString();
    static const QRegularExpression at(QStringLiteral("GDB-AT=([0-9a-f]+) (-?\\d+) (-?\\d+) (\\d+)"));
    const QRegularExpressionMatch seen = at.match(gdb.Text);
    ASSERT_TRUE(seen.hasMatch()) << gdb.Text.toStdString();
    const U64 gdbAddress = seen.captured(1).toULongLong(nullptr, 16);
    // The call passes the counter's low byte and 3: gdb reads them so at its stop.
    ASSERT_EQ(seen.captured(2).toLongLong(), seen.captured(4).toLongLong() & 0xff) << gdb.Text.toStdString();
    ASSERT_EQ(seen.captured(3).toInt(), 3) << gdb.Text.toStdString();

    const U64 address = BreakpointLoc_GetFunctionBreakAddr(QStringLiteral("scale"));
    ASSERT_EQ(address, gdbAddress);
    ASSERT_NE(address, s_Scale) << "the breakpoint stands before the prologue";
    // True at every call when the arguments are read where the function keeps them.
    CBreakpoint record(address, BP_STATE_ON, BP_TYPE_ANY);
    record.Condition = QStringLiteral("y == 3 && x == (g_counter & 0xff)");
    Set(record);
    int reason = -1;
    ASSERT_EQ(RunToHalt(&reason), address) << Listener().Text();
    EXPECT_EQ(reason, HALT_REASON_USER_BP);
    EXPECT_EQ(m_Table.Questions[address], 1) << "halted at the first call";
    EXPECT_EQ(m_Table.Records[address].LastCondValue, 1u);
    EXPECT_EQ(Value(QStringLiteral("y")), 3u);
    EXPECT_EQ(Value(QStringLiteral("x")), Value(QStringLiteral("g_counter")) & 0xff);
    EXPECT_TRUE(m_Console.Lines().isEmpty()) << m_Console.Text().toStdString();
}

// The trace-point commands on the demo program, on a device without its thread: what each call
// queues (a spy copies the record of every posted job before the device queues it), the
// refusals and their texts, and the location rules: "0x" addresses keep 64 bits, hexadecimal
// digits alone name a symbol, a line without code gives a tracepoint known by its line.
// Line addresses come from objdump's decoded line table.

#include "SessionWindowsFixture.h"

#include "common/ActionRunError.h"
#include "common/BreakpointWindowKind.h"
#include "common/DecodedLineTable.h"
#include "device/breakpoints/BreakpointLists.h"
#include "device/common/DeviceJob.h"
#include "views/breakpoints/BreakpointDevice.h"
#include "views/breakpoints/BreakpointWindow.h"

#include <cstring>

namespace {

enum TRACE_IDS : int
{
    ID_SET_POINT = 177,
    ID_CLEAR_POINT = 178,
    ID_ENABLE_POINT = 179,
    ID_DISABLE_POINT = 180,
    ID_CLEAR_ALL_POINTS = 181,
};

const U64 NO_ADDRESS = ~0ull;

struct SPIED_JOB
{
    int Type;
    QList<TP> Records;
};

// Copies every posted job's tracepoint records, then hands the job to the device.
class CTracepointJobSpy final : public IBreakpointDevice
{
public:
    CTracepointJobSpy() : m_Next(BreakpointDevice_Get()) { BreakpointDevice_Set(this); }
    ~CTracepointJobSpy() override { BreakpointDevice_Set(nullptr); }
    CTracepointJobSpy(const CTracepointJobSpy &) = delete;
    CTracepointJobSpy &operator=(const CTracepointJobSpy &) = delete;

    bool PostJob(DEVICE_JOB *job, U64 *serialNo) override
    {
        SPIED_JOB spied{job->JobType, {}};
        if (job->DynParam0 && (job->JobType == JT_SET_TPS || job->JobType == JT_CLEAR_TPS)) {
            for (U32 offset = 0; offset + sizeof(TP) <= job->DynParamSize0; offset += sizeof(TP)) {
                TP record;
                std::memcpy(&record, reinterpret_cast<const char *>(job->DynParam0) + offset, sizeof(TP));
                spied.Records.append(record);
            }
        }
        Jobs.append(spied);
        return m_Next.PostJob(job, serialNo);
    }
    std::vector<BP> GetBPs() override { return m_Next.GetBPs(); }
    std::vector<WP> GetWPs() override { return m_Next.GetWPs(); }
    std::vector<TP> GetTPs() override { return m_Next.GetTPs(); }
    BP GetBP(U64 address) override { return m_Next.GetBP(address); }
    void SetHasCondition(U64 address, bool hasCondition) override
    {
        m_Next.SetHasCondition(address, hasCondition);
    }
    int GetVectorCatchInfo(int index, VECTOR_CATCH_INFO *info) override
    {
        return m_Next.GetVectorCatchInfo(index, info);
    }

    QList<SPIED_JOB> Jobs;

private:
    IBreakpointDevice &m_Next;
};

class TraceCommandsTest : public SessionWindowsFixture
{
protected:
    void SetUp() override
    {
        SessionWindowsFixture::SetUp();
        OpenDemoWithCore();
        ASSERT_TOOL_INSTALLED("arm-none-eabi-objdump");
        m_Lines = ReadDecodedLines(QStringLiteral("arm-none-eabi-objdump"), DemoElf());
        ASSERT_FALSE(m_Lines.Entries.empty());
        SetTarget(TARGET_HALTED);
        m_Spy = std::make_unique<CTracepointJobSpy>();
    }
    void TearDown() override
    {
        m_Spy.reset();
        SessionWindowsFixture::TearDown();
    }
    // The first address of a line of demo.c.
    U64 LineAddr(int line) const
    {
        const std::set<U64> addrs = m_Lines.AddrsOfLine(QStringLiteral("demo.c"), line);
        return addrs.empty() ? NO_ADDRESS : *addrs.begin();
    }
    // The device's lists take the set and clear jobs queued so far, as its thread would with
    // the probe away; the window then reads the lists back.
    void ListQueuedTracepoints()
    {
        CDevice &device = m_Device->Device();
        CDeviceBreakpointLists &lists = device.GetBreakpointLists();
        device.SetConnected(false);
        for (const SPIED_JOB &job : m_Spy->Jobs) {
            const std::vector<TP> records(job.Records.begin(), job.Records.end());
            if (job.Type == JT_SET_TPS)
                EXPECT_EQ(lists.SetTracepoints(U32(records.size()), records.data()), int(records.size()));
            else if (job.Type == JT_CLEAR_TPS)
                EXPECT_EQ(lists.ClearTracepoints(U32(records.size()), records.data()), int(records.size()));
        }
        device.SetConnected(true);
        m_Spy->Jobs.clear();
        device.WithdrawPendingJobs();
        CBreakpointWindow::GetInstance()->RefreshAll();
    }
    // The device's entries on a line of demo.c.
    std::vector<TP> DeviceEntriesOnLine(int line) const
    {
        std::vector<TP> found;
        for (const TP &tp : m_Device->Device().GetBreakpointLists().TpListGetAll())
            if (tp.WindowLine == line)
                found.push_back(tp);
        return found;
    }
    // How many jobs of the type wait in the device's queues.
    int Queued(int type) const
    {
        int count = 0;
        while (m_Device->Device().FindQueuedJob(type, JOB_QUEUE_ALL, count) >= 0)
            ++count;
        return count;
    }
    // The call's error text; empty when it succeeded.
    static QString Run(int id, const QStringList &arguments) { return RunActionForError(id, arguments); }

    CBreakpointWindowKind m_BreakpointWindow; // built before the fixture makes the main window
    DECODED_LINES m_Lines;
    std::unique_ptr<CTracepointJobSpy> m_Spy;
};

TEST_F(TraceCommandsTest, SetPointLocationsAndRefusals)
{
    const U64 bumpLine = LineAddr(33);
    ASSERT_NE(bumpLine, NO_ADDRESS);
    const QString hexBump = QStringLiteral("0x") + QString::number(bumpLine, 16).toUpper();
    struct CASE
    {
        const char *Operation;
        QString Location;
        I64 Result;
        const char *Error; // empty for success
        U64 Address;       // of the posted record
        int Line;          // of the posted record, 0 for an address location
        U8 PostedOperation;
    };
    const CASE cases[] = {
        {"TP_OP_START_TRACE", hexBump, 0, "", bumpLine, 0, TP_OP_START_TRACE},
        {"Stop", QStringLiteral("demo.c:33"), 0, "", bumpLine, 33, TP_OP_STOP_TRACE},
        {"1", QStringLiteral("0x123456789A"), 0, "", 0x123456789Aull, 0, TP_OP_STOP_TRACE},
        // Not an operation the trace knows: refused with the text given.
        {"5", QStringLiteral("demo.c:33"), -1, "Invalid parameter: 5", 0, 0, 0},
        {"Start2", QStringLiteral("demo.c:33"), -1, "Invalid parameter: Start2", 0, 0, 0},
        // Hexadecimal digits alone are a symbol, and the demo has none of that name.
        {"0", QStringLiteral("beef"), -1, "Invalid parameter: beef", 0, 0, 0},
        {"0", QStringLiteral("nosuchfile.c:12"), -1, "Invalid parameter: nosuchfile.c:12", 0, 0, 0},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.Location.toStdString() + " " + c.Operation);
        m_Spy->Jobs.clear();
        const int queued = Queued(JT_SET_TPS);
        EXPECT_EQ(Run(ID_SET_POINT, {QLatin1String(c.Operation), c.Location}), QLatin1String(c.Error));
        if (c.Result != 0) {
            EXPECT_TRUE(m_Spy->Jobs.isEmpty());
            EXPECT_EQ(Queued(JT_SET_TPS), queued);
            continue;
        }
        EXPECT_EQ(Queued(JT_SET_TPS), queued + 1);
        ASSERT_EQ(m_Spy->Jobs.size(), 1);
        ASSERT_EQ(m_Spy->Jobs[0].Type, int(JT_SET_TPS));
        ASSERT_EQ(m_Spy->Jobs[0].Records.size(), 1);
        const TP &posted = m_Spy->Jobs[0].Records[0];
        EXPECT_EQ(posted.Address, c.Address);
        EXPECT_EQ(posted.WindowLine, c.Line);
        EXPECT_EQ(posted.Operation, c.PostedOperation);
        EXPECT_EQ(posted.WindowState, U8(BP_STATE_ON));
        EXPECT_EQ(posted.Enabled, 1);
    }
    // Wrong argument counts do nothing.
    m_Spy->Jobs.clear();
    EXPECT_EQ(Run(ID_SET_POINT, {QStringLiteral("0")}), QStringLiteral("Wrong parameter count."));
    EXPECT_TRUE(m_Spy->Jobs.isEmpty());
}

TEST_F(TraceCommandsTest, ListedTracepointsDecideTheOtherCommands)
{
    const U64 bumpLine = LineAddr(33);
    ASSERT_NE(bumpLine, NO_ADDRESS);
    ASSERT_EQ(LineAddr(29), NO_ADDRESS);
    ASSERT_EQ(LineAddr(30), NO_ADDRESS);
    // Nothing listed: every change is refused as not set.
    struct REFUSAL
    {
        int Id;
        const char *Error;
    };
    for (const REFUSAL &r :
         {REFUSAL{ID_CLEAR_POINT, "Tracepoint not set."}, REFUSAL{ID_ENABLE_POINT, "Tracepoint not set."},
          REFUSAL{ID_DISABLE_POINT, "Tracepoint not set."}}) {
        EXPECT_EQ(Run(r.Id, {QStringLiteral("demo.c:33")}), QLatin1String(r.Error)) << r.Id;
    }
    EXPECT_TRUE(m_Spy->Jobs.isEmpty());

    // Two tracepoints on lines without code are two, each known by its line.
    EXPECT_EQ(Run(ID_SET_POINT, {QStringLiteral("0"), QStringLiteral("demo.c:29")}), QString());
    ListQueuedTracepoints();
    EXPECT_EQ(Run(ID_SET_POINT, {QStringLiteral("1"), QStringLiteral("demo.c:30")}), QString());

    ASSERT_EQ(m_Spy->Jobs.size(), 1);
    EXPECT_EQ(m_Spy->Jobs[0].Records.value(0).WindowLine, 30);
    ListQueuedTracepoints();
    // The device lists both, each at no address with its own line.
    ASSERT_EQ(m_Device->Device().GetBreakpointLists().TpListGetAll().size(), 2u);
    for (const int line : {29, 30}) {
        const std::vector<TP> entries = DeviceEntriesOnLine(line);
        ASSERT_EQ(entries.size(), 1u) << line;
        EXPECT_EQ(entries[0].Address, NO_ADDRESS) << line;
    }
    EXPECT_EQ(DeviceEntriesOnLine(30)[0].Operation, TP_OP_STOP_TRACE);
    // The same line again is set already.
    EXPECT_EQ(Run(ID_SET_POINT, {QStringLiteral("0"), QStringLiteral("demo.c:30")}),
              QStringLiteral("Tracepoint already set."));

    // A listed, enabled tracepoint with an address: set again, enable refused; disable, enable,
    // clear go through and each posts the one record.
    EXPECT_EQ(Run(ID_SET_POINT, {QStringLiteral("0"), QStringLiteral("demo.c:33")}), QString());
    ListQueuedTracepoints();
    EXPECT_EQ(Run(ID_SET_POINT, {QStringLiteral("1"), QStringLiteral("demo.c:33")}),
              QStringLiteral("Tracepoint already set."));
    EXPECT_EQ(Run(ID_ENABLE_POINT, {QStringLiteral("demo.c:33")}), QStringLiteral("Tracepoint already set."));
    EXPECT_TRUE(m_Spy->Jobs.isEmpty());

    const QString byAddress = QStringLiteral("0x") + QString::number(bumpLine, 16);
    EXPECT_EQ(Run(ID_DISABLE_POINT, {byAddress}), QString());
    ASSERT_EQ(m_Spy->Jobs.size(), 1);
    EXPECT_EQ(m_Spy->Jobs[0].Type, int(JT_SET_TPS));
    EXPECT_EQ(m_Spy->Jobs[0].Records.value(0).Address, bumpLine);
    EXPECT_EQ(m_Spy->Jobs[0].Records.value(0).WindowState, U8(BP_STATE_DISABLED));
    EXPECT_EQ(m_Spy->Jobs[0].Records.value(0).Enabled, 0);
    // The device keeps the disabled tracepoint listed.
    ListQueuedTracepoints();
    ASSERT_EQ(DeviceEntriesOnLine(33).size(), 1u);
    EXPECT_EQ(DeviceEntriesOnLine(33)[0].Enabled, 0);
    EXPECT_EQ(DeviceEntriesOnLine(33)[0].WindowState, U8(BP_STATE_DISABLED));

    EXPECT_EQ(Run(ID_DISABLE_POINT, {QStringLiteral("demo.c:33")}), QStringLiteral("Tracepoint not set."));
    EXPECT_EQ(Run(ID_ENABLE_POINT, {QStringLiteral("demo.c:33")}), QString());
    ASSERT_EQ(m_Spy->Jobs.size(), 1);
    EXPECT_EQ(m_Spy->Jobs[0].Records.value(0).WindowState, U8(BP_STATE_ON));
    // Enabled again: still the one entry, now enabled.
    ListQueuedTracepoints();
    ASSERT_EQ(DeviceEntriesOnLine(33).size(), 1u);
    EXPECT_EQ(DeviceEntriesOnLine(33)[0].Enabled, 1);
    EXPECT_EQ(m_Device->Device().GetBreakpointLists().TpListGetAll().size(), 3u);
    EXPECT_EQ(Run(ID_CLEAR_POINT, {QStringLiteral("demo.c:33")}), QString());
    ASSERT_EQ(m_Spy->Jobs.size(), 1);
    EXPECT_EQ(m_Spy->Jobs[0].Type, int(JT_CLEAR_TPS));
    EXPECT_GE(Queued(JT_CLEAR_TPS), 1);
    // Cleared on the device; the two lines without code stay.
    ListQueuedTracepoints();
    EXPECT_TRUE(DeviceEntriesOnLine(33).empty());
    EXPECT_EQ(m_Device->Device().GetBreakpointLists().TpListGetAll().size(), 2u);

    m_Spy->Jobs.clear();
    m_Window->UpdateActions(); // the main window offers clear-all while tracepoints are listed
    EXPECT_EQ(Run(ID_CLEAR_ALL_POINTS, {}), QString());
    ASSERT_EQ(m_Spy->Jobs.size(), 1);
    EXPECT_EQ(m_Spy->Jobs[0].Type, int(JT_CLEAR_ALL_TPS));
    EXPECT_GE(Queued(JT_CLEAR_ALL_TPS), 1);
    EXPECT_EQ(Run(ID_CLEAR_ALL_POINTS, {QStringLiteral("x")}), QStringLiteral("Wrong parameter count."));
}

} // namespace

// The breakpoint store, its item model, the vector-catch model and the breakpoint jobs, over a
// device table the tests write. Line-start addresses come from the generated line tables
// (codeview-many.elf), checked against objdump's decoded line table.

#include "common/DecodedLineTable.h"
#include "common/ProgramWithCore.h"
#include "common/RequiredTools.h"
#include "views/breakpoints/BreakpointBook.h"
#include "views/breakpoints/BreakpointCommands.h"
#include "views/breakpoints/BreakpointLocations.h"
#include "views/breakpoints/BreakpointsDataModel.h"
#include "views/breakpoints/VectorCatchDataModel.h"

#include "FakeBreakpointDevice.h"
#include "RecordTestSupport.h"

#include <QAbstractItemModelTester>
#include <QRandomGenerator>

#include <gtest/gtest.h>

namespace {

const QString kManyElf = QStringLiteral(TELVO_TARGETS_DIR "/codeview-many.elf");
const QString kManySource = QStringLiteral("codeview-many.c");

struct COMMAND_CALL
{
    QString Command;
    QStringList Arguments;
};
QList<COMMAND_CALL> g_Commands;

bool RecordCommand(const QString &command, const QStringList &arguments)
{
    g_Commands.append({command, arguments});
    return true;
}

// Routes the models' check-box commands into g_Commands while it lives.
class CCommandRecorder
{
public:
    CCommandRecorder()
    {
        g_Commands.clear();
        BreakpointCommand_SetRunner(RecordCommand);
    }
    ~CCommandRecorder() { BreakpointCommand_SetRunner(nullptr); }
    CCommandRecorder(const CCommandRecorder &) = delete;
    CCommandRecorder &operator=(const CCommandRecorder &) = delete;
};

// The generated program opened once for the suite, with objdump's line starts.
class BreakpointStoreTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_Program = new CProgramWithCore;
        s_Opened = s_Program->Open(kManyElf, CProgramWithCore::ARM_CORTEX_M3);
        s_Lines = new DECODED_LINES(ReadDecodedLines(QStringLiteral("arm-none-eabi-objdump"), kManyElf));
    }
    static void TearDownTestSuite()
    {
        delete s_Program;
        delete s_Lines;
        s_Program = nullptr;
        s_Lines = nullptr;
    }
    void SetUp() override
    {
        ASSERT_TOOL_INSTALLED("arm-none-eabi-objdump");
        ASSERT_EQ(s_Opened, CProgramWithCore::OPENED) << kManyElf.toStdString();
        ASSERT_FALSE(s_Lines->Entries.empty());
    }

    static CSrcLoc Line(int line)
    {
        const CSrcLoc loc = BreakpointFiles_ParseLocation(kManySource + QStringLiteral(":%1").arg(line));
        EXPECT_TRUE(loc.IsValid()) << line;
        return loc;
    }
    // objdump's line starts of a line, ascending.
    static QList<U64> Starts(int line)
    {
        QList<U64> starts;
        for (U64 address : s_Lines->AddrsOfLine(kManySource, line))
            if (s_Lines->LineStarts.count(address))
                starts.append(address);
        return starts;
    }
    // Lets the device list every address of a posted set job, as the device would.
    static void Apply(CFakeBreakpointDevice &device, const POSTED_JOB &job)
    {
        if (job.Job.JobType == JT_SET_BP)
            device.AddBP(job.Job.Arg0, int(job.Job.Arg1), int(job.Job.Arg2));
        if (job.Job.JobType == JT_SET_BPS)
            for (U64 address : CFakeBreakpointDevice::Addresses(job))
                device.AddBP(address, int(job.Job.Arg1), int(job.Job.Arg2));
    }

    static inline CProgramWithCore *s_Program = nullptr;
    static inline int s_Opened = -1;
    static inline DECODED_LINES *s_Lines = nullptr;
};

TEST_F(BreakpointStoreTest, SourceBreakpointPostsOneJobForAllLineStarts)
{
    struct CASE
    {
        int Line;
        int StartCount; // what objdump must show
    };
    const CASE cases[] = {{5, 0}, {41, 1}, {10, 3}, {50, 256}, {60, 257}};
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.Line);
        const QList<U64> starts = Starts(c.Line);
        ASSERT_EQ(starts.size(), c.StartCount);
        EXPECT_EQ(BreakpointLoc_GetLineStarts(Line(c.Line)), starts);

        CFakeBreakpointDevice device;
        CConsoleLines console;
        CBreakpointsDataModel model(nullptr);
        CBreakpointBook book(model);
        book.SetBPAtSrcLoc(Line(c.Line), BP_STATE_ON, BP_TYPE_ANY);
        const bool tooMany = c.StartCount > BP_MAX_DERIVED;
        EXPECT_EQ(console.Text().contains(QStringLiteral("too many derived breakpoints")), tooMany);
        EXPECT_EQ(model.GetBPBySrcLoc(Line(c.Line)).IsValid(), !tooMany);
        if (c.StartCount == 0 || tooMany) {
            EXPECT_TRUE(device.Posted.isEmpty());
            EXPECT_FALSE(book.IsUpdating());
            continue;
        }
        ASSERT_EQ(device.Posted.size(), 1);
        const POSTED_JOB &job = device.Posted.first();
        EXPECT_EQ(job.Job.Arg1, U64(BP_STATE_ON));
        if (c.StartCount == 1) {
            EXPECT_EQ(job.Job.JobType, JT_SET_BP);
            EXPECT_EQ(job.Job.Arg0, starts.first());
        } else {
            EXPECT_EQ(job.Job.JobType, JT_SET_BPS);
            EXPECT_EQ(job.Job.Arg0, U64(c.StartCount));
            EXPECT_EQ(CFakeBreakpointDevice::Addresses(job), starts);
        }
        EXPECT_EQ(book.GetPendingJobCount(), 1);
        book.OnJobProcessed(&job.Job);
        EXPECT_EQ(book.GetPendingJobCount(), 0);
    }
}

TEST_F(BreakpointStoreTest, PendingCountFollowsOnlyThisBooksQueuedJobs)
{
    CFakeBreakpointDevice device;
    CBreakpointsDataModel model(nullptr);
    CBreakpointBook book(model);

    device.Refuse = true;
    EXPECT_FALSE(book.SetBPAtAddr(0x1000, BP_STATE_ON, BP_TYPE_ANY));
    book.SetWPs({CBreakpointsDataModel::EmptyWP()});
    EXPECT_EQ(book.GetPendingJobCount(), 0);
    EXPECT_FALSE(book.IsUpdating());

    device.Refuse = false;
    EXPECT_TRUE(book.SetBPAtAddr(0x1000, BP_STATE_ON, BP_TYPE_ANY));
    EXPECT_FALSE(book.SetBPAtAddr(0x1002, BP_STATE_MIXED, BP_TYPE_ANY));
    book.SetWPs({});
    ASSERT_EQ(device.Posted.size(), 1);
    EXPECT_EQ(book.GetPendingJobCount(), 1);

    // Another poster's job of the same type, reported processed, leaves the count alone.
    DEVICE_JOB foreign{};
    foreign.JobType = JT_SET_BP;
    foreign.SerialNo = 1;
    book.OnJobProcessed(&foreign);
    EXPECT_TRUE(book.IsUpdating());
    book.OnJobProcessed(&device.Posted.first().Job);
    EXPECT_EQ(book.GetPendingJobCount(), 0);
    book.OnJobProcessed(&device.Posted.first().Job); // reported twice: no negative count
    EXPECT_EQ(book.GetPendingJobCount(), 0);
}

TEST_F(BreakpointStoreTest, RebuildMergesDeviceListsWithTheStoredRecords)
{
    CFakeBreakpointDevice device;
    CBreakpointsDataModel model(nullptr);
    CBreakpointBook book(model);
    const QList<U64> starts = Starts(10);
    ASSERT_EQ(starts.size(), 3);
    book.SetBPAtSrcLoc(Line(10), BP_STATE_ON, BP_TYPE_ANY);
    // The device holds the three addresses in different states, a hidden run-to breakpoint and
    // one set from the console.
    const U64 console = Starts(41).first();
    const U64 hidden = Starts(50).first();
    device.AddBP(starts[0], BP_STATE_ON, BP_TYPE_ANY, BP_TYPE_HARD);
    device.AddBP(starts[1], BP_STATE_DISABLED, BP_TYPE_ANY, BP_TYPE_HARD);
    device.AddBP(starts[2], BP_STATE_ON, BP_TYPE_ANY, BP_TYPE_SOFT);
    device.AddBP(hidden, BP_STATE_ON_HIDDEN, BP_TYPE_HARD);
    device.AddBP(console, BP_STATE_DISABLED, BP_TYPE_SOFT, BP_TYPE_SOFT);
    model.Rebuild();

    const CBreakpoint source = model.GetBPBySrcLoc(Line(10));
    EXPECT_EQ(source.State, BP_STATE_MIXED);
    EXPECT_TRUE(model.GetBPByAddr(starts[0]).IsDerived);
    EXPECT_TRUE(model.GetBPByAddr(starts[1]).IsDerived);
    EXPECT_FALSE(model.GetBPByAddr(hidden).IsValid());
    const CBreakpoint fromConsole = model.GetBPByAddr(console);
    EXPECT_EQ(fromConsole.State, BP_STATE_DISABLED);
    EXPECT_EQ(fromConsole.PermittedImpl, U32(BP_TYPE_SOFT));
    EXPECT_FALSE(fromConsole.IsDerived);

    // Rows: the source breakpoint with its three derived children, then the console's.
    ASSERT_EQ(model.rowCount(), 2);
    const QModelIndex sourceRow = model.index(0, 0);
    EXPECT_EQ(model.rowCount(sourceRow), 3);
    EXPECT_EQ(model.data(sourceRow, Qt::CheckStateRole).toInt(), int(Qt::PartiallyChecked));
    EXPECT_EQ(model.GetBPByIndex(model.index(1, 0)).Address, console);
    EXPECT_EQ(model.data(model.index(1, 1), Qt::DisplayRole).toString(), QStringLiteral("Code"));
    EXPECT_FALSE(model.IsFlat());

    // All three on, but implemented differently: the type is mixed, the state on.
    device.Bps[1].State = BP_STATE_ON;
    model.Rebuild();
    EXPECT_EQ(model.GetBPBySrcLoc(Line(10)).State, BP_STATE_ON);
    EXPECT_EQ(model.GetBPBySrcLoc(Line(10)).PermittedImpl, U32(BP_TYPE_MIXED));

    // A condition edited on the source breakpoint reaches every derived record and marks the
    // device's entries for judging; a skip count alone marks them too.
    CBreakpoint edited = model.GetBPBySrcLoc(Line(10));
    edited.Condition = QStringLiteral("g_counter == 5");
    book.StoreBP(edited);
    for (U64 address : starts) {
        EXPECT_EQ(model.GetBPByAddr(address).Condition, edited.Condition);
        EXPECT_EQ(device.GetBP(address).HasCondition, 1);
    }
    CBreakpoint skipping = model.GetBPByAddr(console);
    skipping.SkipCount = 2;
    book.StoreBP(skipping);
    EXPECT_EQ(device.GetBP(console).HasCondition, 1);

    // Leaving the device list drops the address records; the source record stays.
    device.Bps.clear();
    model.Rebuild();
    EXPECT_FALSE(model.GetBPByAddr(console).IsValid());
    EXPECT_TRUE(model.GetBPBySrcLoc(Line(10)).IsValid());
    EXPECT_EQ(model.rowCount(), 1);
}

TEST_F(BreakpointStoreTest, RowsKeepTheirOrderAndTheModelStaysConsistent)
{
    CFakeBreakpointDevice device;
    CBreakpointsDataModel model(nullptr);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    CBreakpointBook book(model);
    book.SetBPAtSrcLoc(Line(10), BP_STATE_ON, BP_TYPE_ANY);

    QRandomGenerator random(41);
    const QList<U64> starts = Starts(10);
    for (int round = 0; round < 50; ++round) {
        device.Bps.clear();
        device.Wps.clear();
        device.Tps.clear();
        for (U64 address : starts)
            if (random.bounded(2))
                device.AddBP(address, int(random.bounded(1, 3)));
        for (int i = 0, n = int(random.bounded(4)); i < n; ++i)
            device.AddBP(0x2000 + 2 * U64(random.bounded(8)), int(random.bounded(0, 4)));
        for (int i = 0, n = int(random.bounded(3)); i < n; ++i) {
            WP wp = CBreakpointsDataModel::EmptyWP();
            wp.InUse = 1;
            wp.State = BP_STATE_ON;
            wp.Address = 0x20000000 + 4 * U64(random.bounded(2));
            wp.AccessType = int(random.bounded(3));
            device.Wps.push_back(wp);
        }
        model.Rebuild();
        ASSERT_EQ(model.rowCount() >= 1, true);
    }

    // A state change keeps rows in place; a new breakpoint joins the end of its group.
    device.Bps.clear();
    device.Wps.clear();
    device.AddBP(0x3000, BP_STATE_ON);
    device.AddBP(0x3002, BP_STATE_ON);
    WP wp = CBreakpointsDataModel::EmptyWP();
    wp.InUse = 1;
    wp.State = BP_STATE_ON;
    wp.Address = 0x20000000;
    device.Wps.push_back(wp);
    model.Rebuild();
    auto locations = [&] {
        QStringList texts;
        for (int row = 0; row < model.rowCount(); ++row)
            texts.append(model.data(model.index(row, 2)).toString());
        return texts;
    };
    const QStringList before = locations();
    device.Bps[0].State = BP_STATE_DISABLED;
    model.Rebuild();
    EXPECT_EQ(locations(), before);
    device.AddBP(0x2FF0, BP_STATE_ON);
    model.Rebuild();
    const QStringList after = locations();
    ASSERT_EQ(after.size(), before.size() + 1);
    // Code rows first (the new one after the old code rows), then the data row.
    EXPECT_EQ(model.GetBPByIndex(model.index(before.size() - 1, 0)).Address, 0x2FF0u);
    EXPECT_EQ(model.data(model.index(after.size() - 1, 1)).toString(), QStringLiteral("Data"));
}

TEST(BreakpointStoreRows, RecordsThatShareAKeyEachActOnTheirOwn)
{
    CFakeBreakpointDevice device;
    CCommandRecorder commands;
    CBreakpointsDataModel model(nullptr);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);

    // Two data breakpoints on one address (read and write), and tracepoints whose
    // operation x 31 + address keys would coincide (stop at A, start at A + 31).
    const U64 address = 0x20000100;
    for (int access : {AT_READ_ONLY, AT_WRITE_ONLY}) {
        WP wp = CBreakpointsDataModel::EmptyWP();
        wp.InUse = 1;
        wp.State = BP_STATE_ON;
        wp.Address = address;
        wp.AccessType = access;
        device.Wps.push_back(wp);
    }
    const U64 a = 0x1000;
    for (auto [operation, at] : {std::pair<U8, U64>{TP_OP_STOP_TRACE, a}, {TP_OP_START_TRACE, a + 31}}) {
        TP tp = TP_MakeDefault();
        tp.Operation = operation;
        tp.Address = at;
        tp.InUse = 1;
        TP_SetState(tp, BP_STATE_ON);
        device.Tps.push_back(tp);
    }
    model.Rebuild();
    model.Rebuild(); // a second build must keep the rows apart as well
    ASSERT_EQ(model.rowCount(), 4);

    QSet<U32> keys;
    for (int row = 0; row < 4; ++row)
        keys.insert(model.data(model.index(row, 0), ROLE_ROW_ID).toUInt());
    EXPECT_EQ(keys.size(), 4);

    EXPECT_EQ(model.GetWPByIndex(model.index(0, 0)).AccessType, AT_READ_ONLY);
    EXPECT_EQ(model.GetWPByIndex(model.index(1, 0)).AccessType, AT_WRITE_ONLY);
    EXPECT_EQ(model.GetTPByIndex(model.index(2, 0)).Address, a);
    EXPECT_EQ(model.GetTPByIndex(model.index(3, 0)).Address, a + 31);

    // Unchecking the second data breakpoint names its own access type.
    EXPECT_TRUE(model.setData(model.index(1, 0), int(Qt::Unchecked), Qt::CheckStateRole));
    ASSERT_EQ(g_Commands.size(), 1);
    EXPECT_EQ(g_Commands[0].Command, QStringLiteral("Break.DisableOnData"));
    EXPECT_EQ(g_Commands[0].Arguments, CWatchpoint::FromDeviceEntry(device.Wps[1]).GetCommandArgs());
    EXPECT_TRUE(model.setData(model.index(3, 0), int(Qt::Unchecked), Qt::CheckStateRole));
    ASSERT_EQ(g_Commands.size(), 2);
    EXPECT_EQ(g_Commands[1].Command, QStringLiteral("Trace.DisablePoint"));
    EXPECT_EQ(g_Commands[1].Arguments, QStringList{TP_GetFileLocation(device.Tps[1])});
}

TEST(VectorCatchModel, CheckBoxesSendTheWholeMaskWithOneBitFlipped)
{
    CFakeBreakpointDevice device;
    CCommandRecorder commands;
    for (int i = 0; i < 33; ++i)
        device.VectorCatchNames.append(i == 0 ? "Reset" : "Other");
    CVectorCatchDataModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.Update();
    ASSERT_EQ(model.rowCount(), 33);

    struct CASE
    {
        U32 Mask;
        int Row;
        U32 Sent;
    };
    const CASE cases[] = {
        {0x5, 0, 0x4},  // a checked row clears its bit, the others stay
        {0x5, 1, 0x7},  // an unchecked row sets its bit
        {0x5, 32, 0x4}, // row 32 shares bit 0
        {0x0, 31, 0x80000000},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.Row);
        device.VectorCatchMask = c.Mask;
        g_Commands.clear();
        EXPECT_TRUE(model.setData(model.index(c.Row, 0), int(Qt::Checked), Qt::CheckStateRole));
        ASSERT_EQ(g_Commands.size(), 1);
        EXPECT_EQ(g_Commands[0].Command, QStringLiteral("Break.SetVectorCatch"));
        EXPECT_EQ(g_Commands[0].Arguments, QStringList{QString::number(c.Sent)});
    }
    EXPECT_EQ(model.data(model.index(0, 1)).toString(), QStringLiteral("Reset"));

    model.SetVectorCatch(5);
    ASSERT_EQ(device.Posted.size(), 1);
    EXPECT_EQ(device.Posted[0].Job.JobType, JT_WRITE_VECTOR_CATCH);
    EXPECT_EQ(device.Posted[0].Job.Arg0, 5u);

    // Without a query there are no rows.
    device.VectorCatchNames.clear();
    model.Update();
    EXPECT_EQ(model.rowCount(), 0);
}

} // namespace

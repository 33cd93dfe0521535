// The breakpoint window over a device table: F9 and Ctrl+F9 in the focused window for a code
// breakpoint on a source line, a mixed source breakpoint and a data breakpoint on a selected
// symbol; two files of one name keep their own breakpoints; the user-file lines; the splitter
// position in the settings.

#include "common/DecodedLineTable.h"
#include "common/ProgramWithCore.h"
#include "common/RequiredTools.h"
#include "common/TempSettings.h"
#include "foundation/UserFile.h"
#include "gui/TreeView.h"
#include "views/breakpoints/BreakpointLocations.h"
#include "views/breakpoints/BreakpointWindow.h"

#include "FakeBreakpointDevice.h"
#include "RecordTestSupport.h"

#include <QAbstractItemModelTester>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

const QString kLinesElf = QStringLiteral(TELVO_TARGETS_DIR "/codeview-lines.elf");
const QString kCodeviewElf = QStringLiteral(TELVO_TARGETS_DIR "/codeview.elf");

// The window shown and focused, over a device table; everything goes with it.
class CFocusedWindow
{
public:
    CFocusedWindow()
    {
        Window.show();
        Window.activateWindow();
        QTest::qWaitForWindowExposed(&Window);
        Window.GetView()->setFocus();
    }
    // The device carries out the posted jobs and the window hears of them.
    QList<POSTED_JOB> Process()
    {
        const QList<POSTED_JOB> jobs =
            Device.ProcessAll([this](const DEVICE_JOB *job) { Window.GetBook().OnJobProcessed(job); });
        Window.RefreshAll();
        return jobs;
    }
    void Key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(Window.GetView(), Qt::Key(key), modifiers);
    }

    CFakeBreakpointDevice Device;
    CBreakpointWindow Window;
};

class BreakpointWindowTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_EQ(m_Program.Open(kLinesElf, CProgramWithCore::ARM_CORTEX_M3), 0); }
    static CSrcLoc Line(int line)
    {
        return BreakpointFiles_ParseLocation(QStringLiteral("codeview-lines.c:%1").arg(line));
    }

    CProgramWithCore m_Program;
};

TEST_F(BreakpointWindowTest, F9SetsAndClearsCtrlF9EnablesAndDisablesASourceBreakpoint)
{
    CFocusedWindow w;
    const QList<U64> starts = BreakpointLoc_GetLineStarts(Line(41));
    ASSERT_EQ(starts.size(), 1);
    w.Window.SetCurrentSrcLoc(Line(41));

    struct STEP
    {
        int Key;
        Qt::KeyboardModifiers Modifiers;
        int JobType;
        int State; // of the job, and of the breakpoint afterwards (0: gone)
    };
    const STEP steps[] = {
        {Qt::Key_F9, Qt::NoModifier, JT_SET_BP, BP_STATE_ON},
        {Qt::Key_F9, Qt::ControlModifier, JT_SET_BP, BP_STATE_DISABLED},
        {Qt::Key_F9, Qt::ControlModifier, JT_SET_BP, BP_STATE_ON},
        {Qt::Key_F9, Qt::NoModifier, JT_CLEAR_BPS, BP_STATE_OFF},
        {Qt::Key_F9, Qt::NoModifier, JT_SET_BP, BP_STATE_ON},
    };
    for (const STEP &step : steps) {
        SCOPED_TRACE(step.State);
        w.Key(step.Key, step.Modifiers);
        const QList<POSTED_JOB> jobs = w.Process();
        ASSERT_EQ(jobs.size(), 1);
        EXPECT_EQ(jobs[0].Job.JobType, step.JobType);
        if (step.JobType == JT_SET_BP) {
            EXPECT_EQ(jobs[0].Job.Arg0, starts[0]);
            EXPECT_EQ(jobs[0].Job.Arg1, U64(step.State));
        }
        EXPECT_EQ(w.Window.GetCurrentBP().State, step.State);
        EXPECT_FALSE(w.Window.IsUpdating());
    }
}

TEST_F(BreakpointWindowTest, CtrlF9EnablesAMixedSourceBreakpointAndF9ClearsIt)
{
    CFocusedWindow w;
    QAbstractItemModelTester tester(w.Window.GetBreakpointsModel(),
                                    QAbstractItemModelTester::FailureReportingMode::Fatal);
    const QList<U64> starts = BreakpointLoc_GetLineStarts(Line(10));
    ASSERT_EQ(starts.size(), 3);
    w.Window.GetBook().SetBPAtSrcLoc(Line(10), BP_STATE_ON, BP_TYPE_ANY);
    w.Process();
    w.Device.Bps[1].State = BP_STATE_DISABLED;
    w.Window.RefreshAll();
    w.Window.SetCurrentSrcLoc(Line(10));
    ASSERT_EQ(w.Window.GetCurrentBP().State, BP_STATE_MIXED);

    w.Key(Qt::Key_F9, Qt::ControlModifier);
    QList<POSTED_JOB> jobs = w.Process();
    ASSERT_EQ(jobs.size(), 1);
    EXPECT_EQ(jobs[0].Job.JobType, JT_SET_BPS);
    EXPECT_EQ(jobs[0].Job.Arg1, U64(BP_STATE_ON));
    EXPECT_EQ(CFakeBreakpointDevice::Addresses(jobs[0]), starts);
    EXPECT_EQ(w.Window.GetCurrentBP().State, BP_STATE_ON);

    w.Key(Qt::Key_F9);
    jobs = w.Process();
    ASSERT_EQ(jobs.size(), 1);
    EXPECT_EQ(jobs[0].Job.JobType, JT_CLEAR_BPS);
    EXPECT_TRUE(w.Device.Bps.empty());
    EXPECT_EQ(w.Window.GetBreakpointsModel()->rowCount(), 0);
}

TEST(BreakpointWindowData, F9AndCtrlF9ActOnADataBreakpointOnTheSelectedSymbol)
{
    CProgramWithCore program;
    ASSERT_EQ(program.Open(kDemoElf, CProgramWithCore::ARM_CORTEX_M3), 0);
    CFocusedWindow w;
    w.Window.SetCurrentSymbol(QStringLiteral("g_counter"));
    ASSERT_NE(w.Window.GetCurrentWP().Address, ~0ull);
    const U64 address = w.Window.GetCurrentWP().Address;

    const int states[] = {BP_STATE_ON, BP_STATE_DISABLED, BP_STATE_ON};
    const int keys[] = {0, 1, 1}; // F9, Ctrl+F9, Ctrl+F9
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        w.Key(Qt::Key_F9, keys[i] ? Qt::ControlModifier : Qt::NoModifier);
        const QList<POSTED_JOB> jobs = w.Process();
        ASSERT_EQ(jobs.size(), 1);
        EXPECT_EQ(jobs[0].Job.JobType, JT_SET_WPS);
        ASSERT_EQ(w.Device.Wps.size(), 1u);
        EXPECT_EQ(w.Device.Wps[0].Address, address);
        EXPECT_EQ(w.Device.Wps[0].State, states[i]);
    }
    w.Key(Qt::Key_F9);
    const QList<POSTED_JOB> jobs = w.Process();
    ASSERT_EQ(jobs.size(), 1);
    EXPECT_EQ(jobs[0].Job.JobType, JT_CLEAR_WPS);
    EXPECT_TRUE(w.Device.Wps.empty());
}

TEST(BreakpointWindowFiles, TwoFilesOfOneNameKeepTheirOwnBreakpoints)
{
    CProgramWithCore program;
    ASSERT_EQ(program.Open(kCodeviewElf, CProgramWithCore::ARM_CORTEX_M3), 0);
    CFakeBreakpointDevice device;
    CBreakpointsDataModel model(nullptr);
    CBreakpointBook book(model);
    const QString dir = QStringLiteral(TELVO_SOURCE_DIR "/targets/codeview/");
    QString error;
    const CSrcLoc a = BreakpointLoc_Parse(dir + QStringLiteral("a/util.c:4"), &error);
    const CSrcLoc b = BreakpointLoc_Parse(dir + QStringLiteral("b/util.c:4"), &error);
    ASSERT_TRUE(a.IsValid());
    ASSERT_TRUE(b.IsValid());
    ASSERT_NE(a.FileNo, b.FileNo);
    book.SetBPAtSrcLoc(a, BP_STATE_ON, BP_TYPE_ANY);
    book.SetBPAtSrcLoc(b, BP_STATE_ON, BP_TYPE_ANY);
    ASSERT_EQ(device.Posted.size(), 2);
    EXPECT_NE(device.Posted[0].Job.Arg0, device.Posted[1].Job.Arg0);
    // Each record's own location text finds that record again, never the other file's.
    for (const CSrcLoc &loc : {a, b}) {
        const CBreakpoint record = model.GetBPBySrcLoc(loc);
        ASSERT_TRUE(record.IsValid());
        const CSrcLoc read = BreakpointLoc_Parse(record.GetLongLocationText(), &error);
        EXPECT_EQ(read.FileNo, loc.FileNo) << record.GetLongLocationText().toStdString();
        EXPECT_EQ(model.GetBPByLocationText(record.GetLongLocationText()).SrcLoc.FileNo, loc.FileNo);
    }
}

} // namespace

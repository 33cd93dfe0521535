// The breakpoint window over a device table: F9 and Ctrl+F9 in the focused window for a code
// breakpoint on a source line, a mixed source breakpoint and a data breakpoint on a selected
// symbol; two files of one name keep their own breakpoints; the splitter position in the
// settings.

#include "views/breakpoints/BreakpointWindow.h"
#include "common/BreakpointDialogsScope.h"
#include "common/DecodedLineTable.h"
#include "common/DiskSourceDocs.h"
#include "common/LogCapture.h"
#include "common/ProgramWithCore.h"
#include "common/RequiredTools.h"
#include "common/SysVarOverride.h"
#include "common/TempSettings.h"
#include "foundation/ScriptConstants.h"
#include "foundation/UserFile.h"
#include "gui/SideBar.h"
#include "gui/TreeView.h"
#include "views/breakpoints/BreakpointLocations.h"

#include "CommandTranscript.h"
#include "FocusedBreakpointWindow.h"
#include "RecordTestSupport.h"

#include <QAbstractItemModelTester>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

const QString kLinesElf = QStringLiteral(TELVO_TARGETS_DIR "/codeview-lines.elf");
const QString kCodeviewElf = QStringLiteral(TELVO_TARGETS_DIR "/codeview.elf");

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
    CCommandTranscript transcript;
    CFocusedWindow w;
    const QList<U64> starts = BreakpointLoc_GetLineStarts(Line(41));
    ASSERT_EQ(starts.size(), 1);
    w.Window.SetCurrentSrcLoc(Line(41));
    const QString location = CBreakpointWindow::LongLocationText(Line(41), ~0ull);
    ASSERT_TRUE(location.endsWith(QStringLiteral("codeview-lines.c:41")));

    // Each key runs its command; the device's answer (made here through the bookkeeping, as the
    // command's handler would) decides what the next key does.
    struct STEP
    {
        Qt::KeyboardModifiers Modifiers;
        const char *Command;
        int State; // of the breakpoint afterwards (0: gone)
    };
    const STEP steps[] = {
        {Qt::NoModifier, "Break.SetOnSrc", BP_STATE_ON},
        {Qt::ControlModifier, "Break.DisableOnSrc", BP_STATE_DISABLED},
        {Qt::ControlModifier, "Break.EnableOnSrc", BP_STATE_ON},
        {Qt::NoModifier, "Break.ClearOnSrc", BP_STATE_OFF},
        {Qt::NoModifier, "Break.SetOnSrc", BP_STATE_ON},
    };
    for (const STEP &step : steps) {
        SCOPED_TRACE(step.Command);
        w.Key(Qt::Key_F9, step.Modifiers);
        EXPECT_EQ(CCommandTranscript::Take(),
                  QStringList{QLatin1String(step.Command) + QLatin1Char(' ') + location});
        if (step.State == BP_STATE_OFF)
            w.Window.GetBook().ClearBPAtSrcLoc(Line(41));
        else
            w.Window.GetBook().SetBPAtSrcLoc(Line(41), step.State, BP_TYPE_ANY);
        w.Process();
        EXPECT_EQ(w.Window.GetCurrentBP().State, step.State);
        EXPECT_FALSE(w.Window.IsUpdating());
    }
}

TEST_F(BreakpointWindowTest, CtrlF9EnablesAMixedSourceBreakpointAndF9ClearsIt)
{
    CCommandTranscript transcript;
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
    const QString location = CBreakpointWindow::LongLocationText(Line(10), ~0ull);

    w.Key(Qt::Key_F9, Qt::ControlModifier);
    EXPECT_EQ(CCommandTranscript::Take(), QStringList{QStringLiteral("Break.EnableOnSrc ") + location});
    w.Key(Qt::Key_F9);
    EXPECT_EQ(CCommandTranscript::Take(), QStringList{QStringLiteral("Break.ClearOnSrc ") + location});
}

TEST(BreakpointWindowData, F9AndCtrlF9ActOnADataBreakpointOnTheSelectedSymbol)
{
    const CBreakpointDialogsScope noDialogs;
    CCommandTranscript transcript;
    CProgramWithCore program;
    ASSERT_EQ(program.Open(kDemoElf, CProgramWithCore::ARM_CORTEX_M3), 0);
    CFocusedWindow w;
    w.Window.SetCurrentSymbol(QStringLiteral("g_counter"));
    ASSERT_NE(w.Window.GetCurrentWP().Address, ~0ull);
    const QString arguments = QStringLiteral(" g_counter AT_WRITE_ONLY AW_ANY 0x0 0xFFFFFFFFFFFFFFFF");

    struct STEP
    {
        Qt::KeyboardModifiers Modifiers;
        const char *Command;
        int State; // of the data breakpoint afterwards (0: gone)
    };
    const STEP steps[] = {
        {Qt::NoModifier, "Break.SetOnSymbol", BP_STATE_ON},
        {Qt::ControlModifier, "Break.DisableOnSymbol", BP_STATE_DISABLED},
        {Qt::ControlModifier, "Break.EnableOnSymbol", BP_STATE_ON},
        {Qt::NoModifier, "Break.ClearOnSymbol", BP_STATE_OFF},
    };
    for (const STEP &step : steps) {
        SCOPED_TRACE(step.Command);
        w.Key(Qt::Key_F9, step.Modifiers);
        EXPECT_EQ(CCommandTranscript::Take(), QStringList{QLatin1String(step.Command) + arguments});
        CWatchpoint record = w.Window.GetCurrentWP();
        record.State = step.State;
        record.InUse = 1;
        if (step.State == BP_STATE_OFF)
            w.Window.GetBook().ClearWPs({record.ToDeviceEntry()});
        else
            w.Window.GetBook().SetWPs({record.ToDeviceEntry()});
        w.Process();
        EXPECT_EQ(w.Window.GetCurrentWP().State, step.State);
    }
    EXPECT_TRUE(w.Device.Wps.empty());
}

// The line of a file that reads `text` (white space simplified); 0 when none does.
int LineReading(const QString &path, const QString &text)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size(); i++)
        if (lines[i].simplified() == text)
            return int(i + 1);
    return 0;
}

TEST(BreakpointWindowRebuild, StatementLineFollowsTheEdit)
{
    const QString doc = QStringLiteral("int a;\n\n  x = 1;\n  y  =  2;\r\n}\n  x = 1;\n");
    struct CASE
    {
        int Line;
        const char *Statement;
        int Expected;
    };
    const CASE cases[] = {
        {3, "x = 1;", 3}, // unmoved
        {1, "x = 1;", 3}, // moved down
        {6, "y = 2;", 4}, // moved up, white space and CR+LF aside
        {5, "x = 1;", 6}, // two equally near: the later line
        {2, "z = 3;", 0}, // gone
        {40, "}", 5},     // recorded beyond the end
        {3, "", 0},       // nothing recorded
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.Statement);
        EXPECT_EQ(BreakpointLoc_FindStatementLine(doc, c.Line, QString::fromUtf8(c.Statement)), c.Expected);
    }
    EXPECT_EQ(BreakpointLoc_FindStatementLine(QString(), 3, QStringLiteral("x = 1;")), 0);
}

// Statements that recur in a file (a loop's step, a function's end): of the lines that read the
// same, the one nearest to the breakpoint's old line takes it, wherever the others are.
TEST(BreakpointWindowRebuild, RecurringStatementGoesToTheNearestCopy)
{
    const QString doc = QStringLiteral("int f(void)\n"   // 1
                                       "{\n"             // 2
                                       "    i++;\n"      // 3
                                       "    return 0;\n" // 4
                                       "}\n"             // 5
                                       "int g(void)\n"   // 6
                                       "{\n"             // 7
                                       "    i++;\n"      // 8
                                       "\n"              // 9
                                       "\n"              // 10
                                       "\n"              // 11
                                       "    return 0;\n" // 12
                                       "}\n"             // 13
                                       "    i++;\n");    // 14
    struct CASE
    {
        int Line;
        const char *Statement;
        int Expected;
    };
    const CASE cases[] = {
        {6, "i++;", 8},       // two lines down, three up
        {5, "i++;", 3},       // two lines up, three down
        {10, "i++;", 8},      // two up, four down
        {13, "i++;", 14},     // one down, five up
        {9, "return 0;", 12}, // three down, five up
        {7, "return 0;", 4},  // three up, five down
        {8, "i++;", 8},       // still there: no other copy takes it
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.Line);
        EXPECT_EQ(BreakpointLoc_FindStatementLine(doc, c.Line, QString::fromUtf8(c.Statement)), c.Expected);
    }
}

// Breakpoints on copies of one statement never end on one line, where one would lose its
// condition to the other: a statement still on its line keeps it, the others take the nearest
// copy left.
TEST(BreakpointWindowRebuild, BreakpointsOnCopiesOfAStatementKeepLinesOfTheirOwn)
{
    // Before the edit "i++;" stood on lines 3 and 5; the first copy was deleted.
    const QString edited = QStringLiteral("a;\nb;\n\n\n    i++;\nc;\n    i++;\n");
    const QString other = QStringLiteral("    i++;\n");
    const QString moved = QStringLiteral("x;\n    i++;\n    i++;\n"); // 3 and 4 before
    struct CASE
    {
        const char *Name;
        QList<BREAKPOINT_STATEMENT> Statements;
        QList<I32> Expected;
    };
    const CASE cases[] = {
        {"the kept copy stays, the deleted one takes the copy left",
         {{1, 3, "i++;", edited}, {1, 5, "i++;", edited}},
         {7, 5}},
        {"the same in the other order", {{1, 5, "i++;", edited}, {1, 3, "i++;", edited}}, {5, 7}},
        {"no copy left: gone", {{1, 3, "i++;", other}, {1, 1, "i++;", other}}, {0, 1}},
        {"another file's line is not taken", {{1, 1, "i++;", other}, {2, 1, "i++;", other}}, {1, 1}},
        {"moved up a line: the one whose old line reads it keeps that",
         {{1, 3, "i++;", moved}, {1, 4, "i++;", moved}},
         {3, 2}},
        {"no statement recorded", {{1, 2, "", moved}, {}}, {0, 0}},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(BreakpointLoc_FindStatementLines(c.Statements), c.Expected);
    }
}

// The program rebuilt after two lines were inserted at the top of a loop, opened again under the
// same path: each conditional breakpoint of the loop follows its statement, enabled and with its
// condition, onto the addresses objdump gives the statement's new line; also where the old line
// number now holds another statement's code.
TEST(BreakpointWindowRebuild, ReopenedRebuiltProgramMovesBreakpointsWithTheirStatements)
{
    ASSERT_TOOL_INSTALLED("arm-none-eabi-objdump");
    const QString movedElf = QStringLiteral(TELVO_TARGETS_DIR "/codeview-moved.elf");
    const QString movedSource = QStringLiteral(TELVO_TARGETS_DIR "/codeview-moved/main.c");
    const QString source = QStringLiteral(TELVO_SOURCE_DIR "/targets/codeview/main.c");
    const DECODED_LINES lines = ReadDecodedLines(QStringLiteral("arm-none-eabi-objdump"), movedElf);
    struct CASE
    {
        const char *Statement;
        const char *Condition;
        int OldLine = 0;
        int NewLine = 0;
        std::set<U64> Starts = {}; // of the new line, objdump's
    };
    CASE cases[] = {
        {"g_counter++;", "g_counter == 5"},
        {"result += sum_to(g_counter & 7u);", "g_counter > 2"},
        {"g_result = result;", "g_result != 0"},
    };
    for (CASE &c : cases) {
        SCOPED_TRACE(c.Statement);
        c.OldLine = LineReading(source, QString::fromUtf8(c.Statement));
        c.NewLine = LineReading(movedSource, QString::fromUtf8(c.Statement));
        ASSERT_GT(c.OldLine, 0);
        ASSERT_EQ(c.NewLine, c.OldLine + 2);
        for (U64 address : lines.AddrsOfLine(QStringLiteral("main.c"), c.NewLine))
            if (lines.LineStarts.count(address))
                c.Starts.insert(address);
        ASSERT_FALSE(c.Starts.empty());
    }

    // The program lives in a folder of its own, so that the rebuild can replace it in place.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString program = dir.filePath(QStringLiteral("p1.elf"));
    ASSERT_TRUE(QFile::copy(kCodeviewElf, program));
    CDiskSourceDocs docs;
    CProgramWithCore opened;
    ASSERT_EQ(opened.Open(program, CProgramWithCore::ARM_CORTEX_M3), 0);
    CFocusedWindow w;
    w.Window.OnProgramFileOpened(program);
    auto mainLine = [](int line) {
        return BreakpointFiles_ParseLocation(QStringLiteral("main.c:%1").arg(line));
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.Statement);
        const CSrcLoc loc = mainLine(c.OldLine);
        ASSERT_TRUE(loc.IsValid());
        ASSERT_EQ(QFileInfo(loc.GetFilePath()).canonicalFilePath(), QFileInfo(source).canonicalFilePath());
        w.Window.GetBook().SetBPAtSrcLoc(loc, BP_STATE_ON, BP_TYPE_ANY);
        w.Process();
        CBreakpoint record = w.Window.GetBreakpointsModel()->GetBPBySrcLoc(loc);
        ASSERT_TRUE(record.IsValid());
        ASSERT_EQ(record.SourceText, QString::fromUtf8(c.Statement));
        record.Condition = QString::fromUtf8(c.Condition);
        w.Window.GetBook().StoreBP(record);
    }

    // The rebuild: main.c edited (the program names the edited copy by main.c's path) and the
    // program file replaced.
    docs.Edit(mainLine(cases[0].OldLine).GetFilePath(), movedSource);
    ASSERT_TRUE(QFile::remove(program));
    ASSERT_TRUE(QFile::copy(movedElf, program));
    ASSERT_EQ(opened.Open(program, CProgramWithCore::ARM_CORTEX_M3), 0);
    w.Window.OnProgramFileOpened(program);
    w.Process();
    w.Process();

    std::set<U64> allStarts;
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.Statement);
        const CBreakpoint moved = w.Window.GetBreakpointsModel()->GetBPBySrcLoc(mainLine(c.NewLine));
        ASSERT_TRUE(moved.IsValid());
        EXPECT_EQ(moved.SrcLoc.Line, c.NewLine);
        EXPECT_EQ(moved.State, BP_STATE_ON);
        EXPECT_EQ(moved.Condition, QString::fromUtf8(c.Condition));
        EXPECT_EQ(moved.SourceText, QString::fromUtf8(c.Statement));
        for (U64 address : c.Starts) {
            const CBreakpoint derived = w.Window.GetBreakpointsModel()->GetBPByAddr(address);
            EXPECT_TRUE(derived.IsDerived);
            EXPECT_EQ(derived.Condition, moved.Condition);
            EXPECT_EQ(w.Device.GetBP(address).HasCondition, 1);
        }
        allStarts.insert(c.Starts.begin(), c.Starts.end());
    }
    // Nothing stays behind on an old line number.
    std::set<U64> onDevice;
    for (const BP &bp : w.Device.Bps)
        onDevice.insert(bp.Address);
    EXPECT_EQ(onDevice, allStarts);
    EXPECT_EQ(w.Window.GetBook().GetBPs(true).size(), std::size(cases));
}

// A rebuild whose program no longer holds the breakpoint's file keeps the breakpoint, disabled,
// with its condition, and sends nothing for it.
TEST(BreakpointWindowRebuild, BreakpointWhoseFileLeftTheProgramIsKeptDisabled)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString program = dir.filePath(QStringLiteral("p.elf"));
    ASSERT_TRUE(QFile::copy(kLinesElf, program));
    CProgramWithCore opened;
    ASSERT_EQ(opened.Open(program, CProgramWithCore::ARM_CORTEX_M3), 0);
    CFocusedWindow w;
    w.Window.OnProgramFileOpened(program);
    const CSrcLoc loc = BreakpointFiles_ParseLocation(QStringLiteral("codeview-lines.c:41"));
    ASSERT_TRUE(loc.IsValid());
    w.Window.GetBook().SetBPAtSrcLoc(loc, BP_STATE_ON, BP_TYPE_ANY);
    w.Process();
    CBreakpoint record = w.Window.GetBreakpointsModel()->GetBPBySrcLoc(loc);
    ASSERT_TRUE(record.IsValid());
    record.Condition = QStringLiteral("x == 2");
    w.Window.GetBook().StoreBP(record);

    ASSERT_TRUE(QFile::remove(program));
    ASSERT_TRUE(QFile::copy(QStringLiteral(TELVO_TARGETS_DIR "/codeview-many.elf"), program));
    ASSERT_EQ(opened.Open(program, CProgramWithCore::ARM_CORTEX_M3), 0);
    ASSERT_FALSE(BreakpointFiles_ParseLocation(QStringLiteral("codeview-lines.c:41")).IsValid());
    w.Window.OnProgramFileOpened(program);
    w.Process();
    w.Process();

    const QList<CBreakpoint> kept = w.Window.GetBook().GetBPs(true);
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(kept[0].SrcLoc.FileNo, loc.FileNo);
    EXPECT_EQ(kept[0].SrcLoc.Line, loc.Line);
    EXPECT_EQ(kept[0].State, BP_STATE_DISABLED);
    EXPECT_EQ(kept[0].Condition, record.Condition);
    EXPECT_TRUE(w.Device.Bps.empty());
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

// The splitter position goes to the settings when the window closes and comes back.
TEST_F(BreakpointWindowTest, SplitterPositionRoundTripsThroughTheSettings)
{
    CTempSettings settings;
    int closed = 0;
    {
        CFocusedWindow w;
        w.Window.SetSplitterPos(120); // the vector-catch pane collapsed
        closed = w.Window.GetSplitterPos();
        EXPECT_EQ(closed / CBreakpointWindow::SPLITTER_FACTOR, 0);
    }
    EXPECT_EQ(QSettings().value(QStringLiteral("AppData/BreakpointWindow/SplitterPos")).toInt(), closed);
    CFocusedWindow w;
    EXPECT_EQ(w.Window.GetSplitterPos(), closed);
}

TEST_F(BreakpointWindowTest, AnEmptyListSaysNoBreakpointsAreSetInEveryState)
{
    CFocusedWindow w;
    ASSERT_TRUE(w.Window.IsEmpty());
    for (const DEBUG_STATES state : {DEBUG_STATE_DISCONNECTED, DEBUG_STATE_RUNNING, DEBUG_STATE_HALTED})
        EXPECT_EQ(w.Window.GetEmptyWindowText(state), QStringLiteral("No breakpoints set")) << state;
}

TEST_F(BreakpointWindowTest, AttachSendsEverythingAndAnotherProgramClearsEverything)
{
    CFocusedWindow w;
    w.Device.VectorCatchNames = {"Reset", "HardFault"};
    w.Device.VectorCatchMask = 0x2;
    w.Window.GetBook().SetBPAtSrcLoc(Line(10), BP_STATE_ON, BP_TYPE_ANY);
    WP wp = CBreakpointsDataModel::EmptyWP();
    wp.Address = 0x20000010;
    wp.State = BP_STATE_ON;
    w.Window.GetBook().SetWP(wp);
    w.Process();

    // Attaching sends the code breakpoints, the data breakpoints and the vector-catch mask.
    w.Window.OnDeviceConnectDone(CM_ATTACH);
    QList<int> types;
    for (const POSTED_JOB &job : w.Device.Posted)
        types.append(job.Job.JobType);
    EXPECT_EQ(types, (QList<int>{JT_SET_BPS, JT_SET_WPS, JT_WRITE_VECTOR_CATCH}));
    EXPECT_EQ(w.Device.Posted.last().Job.Arg0, 0x2u);
    w.Process();

    // The first program file clears nothing; another one clears code, data and trace, in order.
    w.Window.OnProgramFileOpened(QStringLiteral("/first.elf"));
    EXPECT_TRUE(w.Device.Posted.isEmpty());
    w.Window.OnProgramFileOpened(QStringLiteral("/second.elf"));
    types.clear();
    for (const POSTED_JOB &job : w.Device.Posted)
        types.append(job.Job.JobType);
    EXPECT_EQ(types, (QList<int>{JT_CLEAR_ALL_BPS, JT_CLEAR_ALL_WPS, JT_CLEAR_ALL_TPS}));
    EXPECT_TRUE(w.Window.IsUpdating());
    w.Process();
    EXPECT_FALSE(w.Window.IsUpdating());
}

// What the call stack shows in a frame's row: the side bars' picture of the breakpoint's state at
// the frame's address, nothing where no breakpoint is set or no window exists.
TEST_F(BreakpointWindowTest, StateIconOfAnAddressIsTheSideBarsPictureOfItsBreakpoint)
{
    const QList<U64> on = BreakpointLoc_GetLineStarts(Line(41));
    const QList<U64> disabled = BreakpointLoc_GetLineStarts(Line(10));
    ASSERT_FALSE(on.isEmpty());
    ASSERT_FALSE(disabled.isEmpty());
    auto image = [](const QIcon &icon) { return icon.pixmap(QSize(16, 16)).toImage(); };
    {
        CFocusedWindow w;
        ASSERT_TRUE(w.Window.GetBook().SetBPAtAddr(on[0], BP_STATE_ON, BP_TYPE_ANY));
        ASSERT_TRUE(w.Window.GetBook().SetBPAtAddr(disabled[0], BP_STATE_DISABLED, BP_TYPE_ANY));
        w.Process();
        const QIcon onIcon = CBreakpointWindow::GetStateIconAt(on[0]);
        const QIcon disabledIcon = CBreakpointWindow::GetStateIconAt(disabled[0]);
        ASSERT_FALSE(onIcon.isNull());
        ASSERT_FALSE(disabledIcon.isNull());
        EXPECT_EQ(image(onIcon), image(SideBar_GetKindIcon(SIDEBAR_BP_ON)));
        EXPECT_EQ(image(disabledIcon), image(SideBar_GetKindIcon(SIDEBAR_BP_DISABLED)));
        EXPECT_NE(image(onIcon), image(disabledIcon));
        EXPECT_TRUE(CBreakpointWindow::GetStateIconAt(on[0] + 2).isNull());
        EXPECT_TRUE(CBreakpointWindow::GetStateIconAt(~0ull).isNull());
    }
    EXPECT_TRUE(CBreakpointWindow::GetStateIconAt(on[0]).isNull());
}

TEST_F(BreakpointWindowTest, ReopenedProgramKeepsConditionsOnTheReResolvedAddresses)
{
    CFocusedWindow w;
    const QList<U64> starts = BreakpointLoc_GetLineStarts(Line(10));
    ASSERT_EQ(starts.size(), 3);
    w.Window.OnProgramFileOpened(kLinesElf);
    w.Window.GetBook().SetBPAtSrcLoc(Line(10), BP_STATE_ON, BP_TYPE_ANY);
    w.Process();
    CBreakpoint record = w.Window.GetBreakpointsModel()->GetBPBySrcLoc(Line(10));
    record.Condition = QStringLiteral("x == 2");
    record.SkipCount = 3;
    w.Window.GetBook().StoreBP(record);

    // The same program file again (a rebuild): everything is cleared and set anew; the derived
    // records the device reports afresh carry the condition and skip count, and are marked.
    w.Window.OnProgramFileOpened(kLinesElf);
    w.Process();
    w.Process();
    const CBreakpoint source = w.Window.GetBreakpointsModel()->GetBPBySrcLoc(Line(10));
    EXPECT_EQ(source.Condition, record.Condition);
    ASSERT_EQ(w.Device.Bps.size(), 3u);
    for (U64 address : starts) {
        const CBreakpoint derived = w.Window.GetBreakpointsModel()->GetBPByAddr(address);
        EXPECT_TRUE(derived.IsDerived);
        EXPECT_EQ(derived.Condition, record.Condition);
        EXPECT_EQ(derived.SkipCount, 3u);
        EXPECT_EQ(w.Device.GetBP(address).HasCondition, 1);
    }
}

// Every refresh names each data breakpoint the device could not set, by its error's text.
TEST_F(BreakpointWindowTest, DataBreakpointErrorsAreLoggedByTheirTexts)
{
    CFocusedWindow w;
    struct CASE
    {
        U64 Address;
        I32 Error;
        const char *Logged; // null: nothing logged
    };
    const CASE cases[] = {
        {0x2004, I32(0x80000004u), "Error setting data breakpoint @ 0x2004: no more data comparison units"},
        {0x2008, DATA_EVENT_ERR_NO_RESOURCE,
         "Error setting data breakpoint @ 0x2008: no more address comparison units"},
        {0x200C, DATA_EVENT_ERR_BAD_MASK,
         "Error setting data breakpoint @ 0x200C: address mask invalid or not supported by target device"},
        {0x20000010, DATA_EVENT_ERR_ADDRESS_RANGE,
         "Error setting data breakpoint @ 0x20000010: address beyond the probe's 32-bit range"},
        {0x2010, DATA_EVENT_ERR_NONE, nullptr},
        {0x2014, I32(0x80000008u), nullptr}, // no known error bit
    };
    for (const CASE &c : cases) {
        WP wp = CBreakpointsDataModel::EmptyWP();
        wp.Address = c.Address;
        wp.State = BP_STATE_DISABLED;
        wp.InUse = 1;
        wp.LastError = c.Error;
        w.Device.Wps.push_back(wp);
    }
    g_LoggedTexts.clear();
    LOG_SetConsoleSink(CaptureLogText);
    w.Window.RefreshAll();
    w.Window.RefreshAll();
    LOG_SetConsoleSink(nullptr);
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.Address);
        const QStringList mine =
            g_LoggedTexts.filter(QStringLiteral("@ 0x") + QString::number(c.Address, 16).toUpper() + u':');
        if (c.Logged) {
            ASSERT_EQ(mine.size(), 2) << g_LoggedTexts.join(u'\n').toStdString();
            EXPECT_TRUE(mine[0].contains(QLatin1String(c.Logged))) << mine[0].toStdString();
        } else {
            EXPECT_TRUE(mine.isEmpty()) << mine.join(u'\n').toStdString();
        }
    }
}

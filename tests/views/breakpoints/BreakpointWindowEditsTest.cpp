// The breakpoint window over a device table: source breakpoints following the line edits of their
// document (shown on their new lines with every property, the target untouched), the extra
// actions after a halt (run only once every listener has seen the halt), the rows' clicks and
// activations, drops of symbols and location texts, and the dock's title.

#include "commands/console/ConsoleWindow.h"
#include "commands/script/ScriptHost.h"
#include "common/DecodedLineTable.h"
#include "common/ModalAnswers.h"
#include "common/ProgramWithCore.h"
#include "common/RequiredTools.h"
#include "common/TempSettings.h"
#include "common/WindowWaits.h"
#include "device/DeviceEventListener.h"
#include "gui/Colors.h"
#include "gui/TreeView.h"
#include "views/breakpoints/BreakpointLocations.h"
#include "views/breakpoints/BreakpointServices.h"

#include "CommandTranscript.h"
#include "FocusedBreakpointWindow.h"
#include "RecordTestSupport.h"

#include <QAbstractItemModelTester>
#include <QDockWidget>
#include <QMimeData>

#include <gtest/gtest.h>

namespace {

// Drives a breakpoint window against a fake device table and checks two sides: the records in the
// window's model and the breakpoints the device ends up holding. Changes made through the book are
// posted as jobs and reach the table when Process() runs, so a test calls Process() before it
// reads the result back. Source locations are resolved against the opened program, which is why
// the fixture opens one before a test body starts. Tests of keys and drops compare the commands
// collected in the transcript instead of the device table.
const QString kEditsLinesElf = QStringLiteral(TELVO_TARGETS_DIR "/codeview-lines.elf");

// The file name is looked up in the opened program, so this needs the fixture's program; with a
// program that lacks the file the location comes back invalid.
CSrcLoc EditsLine(int line)
{
    return BreakpointFiles_ParseLocation(QStringLiteral("codeview-lines.c:%1").arg(line));
}

// Keeps the file number of the given location and changes the line alone. Nothing is parsed again,
// so the result can name a line that a document edit leads to.
CSrcLoc OnLine(const CSrcLoc &loc, int line)
{
    CSrcLoc moved = loc;
    moved.Line = line;
    return moved;
}

// A set drops the order and the states, so comparing two results tells whether the device holds
// the same addresses and nothing more.
std::set<U64> DeviceAddresses(const CFakeBreakpointDevice &device)
{
    std::set<U64> addresses;
    for (const BP &bp : device.Bps)
        addresses.insert(bp.Address);
    return addresses;
}

class BreakpointWindowEditsTest : public ::testing::Test
{
protected:
    // A fatal failure in SetUp makes gtest skip the test body, so no test runs without its
    // program.
    void SetUp() override { ASSERT_EQ(m_Program.Open(kEditsLinesElf, CProgramWithCore::ARM_CORTEX_M3), 0); }

    // As a fixture member it outlives the locals of the test body, so the window is destroyed
    // while the program is still open.
    CProgramWithCore m_Program;
};

} // namespace

TEST_F(BreakpointWindowEditsTest, SourceBreakpointsFollowInsertedAndRemovedLines)
{
    ASSERT_TOOL_INSTALLED("arm-none-eabi-objdump");
    // The expected addresses come from objdump's reading of the line table, independent of the
    // code under test.
    const DECODED_LINES lines = ReadDecodedLines(QStringLiteral("arm-none-eabi-objdump"), kEditsLinesElf);
    std::set<U64> line10Starts;
    for (U64 address : lines.AddrsOfLine(QStringLiteral("codeview-lines.c"), 10))
        if (lines.LineStarts.count(address))
            line10Starts.insert(address);
    ASSERT_EQ(line10Starts.size(), 3u);

    CFocusedWindow w;
    // In Fatal mode an inconsistent model change aborts the run at once, so the line moves below
    // are also checked for correct model signals.
    QAbstractItemModelTester tester(w.Window.GetBreakpointsModel(),
                                    QAbstractItemModelTester::FailureReportingMode::Fatal);
    const CSrcLoc file = EditsLine(10);
    CSrcLoc otherFile = OnLine(file, 25);
    otherFile.FileNo = file.FileNo + 7;
    for (const CSrcLoc &loc : {OnLine(file, 9), OnLine(file, 10), OnLine(file, 25), otherFile})
        w.Window.GetBook().SetBPAtSrcLoc(loc, BP_STATE_ON, BP_TYPE_ANY);
    const U64 addressBP = 0x1000;
    w.Window.GetBook().SetBPAtAddr(addressBP, BP_STATE_ON, BP_TYPE_ANY);
    w.Process();
    // This is a copy of the record; the properties set on it reach the window through StoreBP
    // below.
    CBreakpoint settings = w.Window.GetBreakpointsModel()->GetBPBySrcLoc(OnLine(file, 10));
    ASSERT_TRUE(settings.IsValid());
    settings.Condition = QStringLiteral("x == 3");
    settings.SkipCount = 4;
    settings.ConsoleMsg = QStringLiteral("line ten");
    settings.ScriptCallback = QStringLiteral("OnTen");
    w.Window.GetBook().StoreBP(settings);
    std::set<U64> before = DeviceAddresses(w.Device);
    // std::includes needs sorted ranges, which std::set gives. It is a subset check because the
    // device also holds addresses of the other breakpoints, such as 0x1000.
    ASSERT_TRUE(std::includes(before.begin(), before.end(), line10Starts.begin(), line10Starts.end()));

    // Three lines inserted at line 10, as the editor reports it.
    w.Window.OnDocumentLinesMoved(OnLine(file, 10), 3);
    // Has to come before Process(), which would work off a posted job and hide it.
    EXPECT_TRUE(w.Device.Posted.isEmpty()) << "the target keeps its breakpoints until a rebuild";
    w.Process();
    EXPECT_EQ(DeviceAddresses(w.Device), before);
    struct PLACE
    {
        CSrcLoc Loc;
        bool Held;
    };
    const PLACE places[] = {{OnLine(file, 9), true},   {OnLine(file, 10), false}, {OnLine(file, 13), true},
                            {OnLine(file, 25), false}, {OnLine(file, 28), true},  {otherFile, true}};
    for (const PLACE &place : places)
        EXPECT_EQ(w.Window.GetBreakpointsModel()->GetBPBySrcLoc(place.Loc).IsValid(), place.Held)
            << place.Loc.Line;
    const CBreakpoint moved = w.Window.GetBreakpointsModel()->GetBPBySrcLoc(OnLine(file, 13));
    EXPECT_EQ(moved.Condition, settings.Condition);
    EXPECT_EQ(moved.SkipCount, 4u);
    EXPECT_EQ(moved.ConsoleMsg, settings.ConsoleMsg);
    EXPECT_EQ(moved.ScriptCallback, settings.ScriptCallback);
    EXPECT_EQ(moved.State, BP_STATE_ON); // its derived addresses are still those of the old line
    // The record now has two lines: 13 in the edited document, and 10 in the program as built,
    // which its addresses still belong to.
    EXPECT_EQ(moved.GetCodeLoc().Line, 10);
    EXPECT_TRUE(w.Window.GetBreakpointsModel()->GetBPByAddr(addressBP).IsValid());

    // Two lines removed at line 10: 13 and 28 go up by two; the user file keeps the new lines.
    w.Window.OnDocumentLinesMoved(OnLine(file, 10), -2);
    EXPECT_TRUE(w.Window.GetBreakpointsModel()->GetBPBySrcLoc(OnLine(file, 11)).IsValid());
    EXPECT_TRUE(w.Window.GetBreakpointsModel()->GetBPBySrcLoc(OnLine(file, 26)).IsValid());
    // A breakpoint on a removed line goes to the edit line, not above it.
    w.Window.OnDocumentLinesMoved(OnLine(file, 10), -2);
    const CBreakpoint atEdit = w.Window.GetBreakpointsModel()->GetBPBySrcLoc(OnLine(file, 10));
    ASSERT_TRUE(atEdit.IsValid());
    EXPECT_EQ(atEdit.Condition, settings.Condition);
    EXPECT_TRUE(w.Window.GetBreakpointsModel()->GetBPBySrcLoc(OnLine(file, 9)).Condition.isEmpty());
    EXPECT_TRUE(w.Window.GetBreakpointsModel()->GetBPBySrcLoc(OnLine(file, 24)).IsValid());
    w.Process();
    EXPECT_EQ(DeviceAddresses(w.Device), before);
    const QString written = w.Window.GetRecordLines().join(u'\n');
    EXPECT_TRUE(written.contains(QStringLiteral("codeview-lines.c:10"))) << written.toStdString();
    EXPECT_FALSE(written.contains(QStringLiteral("codeview-lines.c:13"))) << written.toStdString();
}

namespace {

// A listener after the breakpoint window in the halt fan-out: notes how many boxes were open.
class CLaterListener : public CDeviceEventListener
{
public:
    explicit CLaterListener(const CModalAnswers &answers) : m_Answers(answers) {}
    // Counts the boxes at the moment of the call, since one opened later must not be included.
    void OnDeviceHaltDone(U64, HALT_REASONS) override { BoxesSeen = int(m_Answers.Titles.size()); }
    // Minus one tells a listener that was never called from one that saw no box.
    int BoxesSeen = -1;

private:
    const CModalAnswers &m_Answers;
};

} // namespace

TEST_F(BreakpointWindowEditsTest, ExtraActionsRunAfterEveryListenerSawTheHalt)
{
    CTempSettings settings;
    ASSERT_TRUE(settings.IsReady());
    CModalAnswers answers;
    CConsoleWindow::GetInstance(nullptr);
    // Takes ownership of the console created above. Declared before the window, it is deleted
    // after it.
    std::unique_ptr<CConsoleWindow> console(CConsoleWindow::GetConsole());
    ASSERT_NE(console, nullptr);
    CConsoleLines log;
    // The callback must be compiled before the first halt, as the records name it by text.
    ASSERT_EQ(
        ProjScript_Compile(QStringLiteral("int g_Hits;\nvoid OnHit (void) {\n  g_Hits = g_Hits + 1;\n}\n")),
        PROJSCRIPT_OK);
    CFocusedWindow w;
    const U64 on = BreakpointLoc_GetLineStarts(EditsLine(41)).value(0);
    const U64 disabled = BreakpointLoc_GetLineStarts(EditsLine(30)).value(0);
    w.Window.GetBook().SetBPAtAddr(on, BP_STATE_ON, BP_TYPE_ANY);
    w.Window.GetBook().SetBPAtAddr(disabled, BP_STATE_DISABLED, BP_TYPE_ANY);
    w.Process();
    // Both records get the same callback and messages, so their state is the one thing that can
    // explain a different outcome.
    for (U64 address : {on, disabled}) {
        CBreakpoint record = w.Window.GetBreakpointsModel()->GetBPByAddr(address);
        ASSERT_TRUE(record.IsValid());
        record.ScriptCallback = QStringLiteral("OnHit");
        record.ConsoleMsg = QStringLiteral("hit at %1").arg(address);
        record.PopupMsg = QStringLiteral("stopped");
        w.Window.GetBook().StoreBP(record);
    }

    struct CASE
    {
        U64 Address;
        bool Runs;
    };
    for (const CASE &c : {CASE{on, true}, CASE{disabled, false}}) {
        SCOPED_TRACE(c.Address);
        CLaterListener later(answers);
        answers.Titles.clear();
        log.Clear();
        // The console is not cleared between the cases, so the search below starts at this count.
        const int consoleLines = console->GetLineCount();
        // The two calls stand in for the halt fan-out, window first. A box opened directly inside
        // the window's handler would give the later listener a count of 1.
        w.Window.OnDeviceHaltDone(c.Address, HALT_REASON_USER_BP);
        later.OnDeviceHaltDone(c.Address, HALT_REASON_USER_BP);
        EXPECT_EQ(later.BoxesSeen, 0);
        EXPECT_TRUE(answers.Titles.isEmpty());
        // The actions wait in the event loop and run here. The disabled case goes through the same
        // pass, so its silence is not just a matter of timing.
        QCoreApplication::processEvents();
        if (!c.Runs) {
            EXPECT_TRUE(answers.Titles.isEmpty());
            EXPECT_FALSE(CConsoleLines::Text().contains(QStringLiteral("Executing script function")));
            continue;
        }
        ASSERT_EQ(answers.Titles.size(), 1);
        EXPECT_EQ(answers.Titles[0].trimmed(), QStringLiteral("Breakpoint"));
        EXPECT_TRUE(CConsoleLines::Lines().contains(QStringLiteral("Executing script function: OnHit")))
            << CConsoleLines::Text().toStdString();
        bool printed = false;
        for (int line = consoleLines; line < console->GetLineCount(); ++line) {
            if (console->GetLineText(line) != QStringLiteral("hit at %1").arg(c.Address))
                continue;
            const CONSOLE_LINE *entry = console->GetLine(line);
            // A line may carry its colour as an id or as a resolved RGB value; either one counts
            // as script output.
            printed = entry && (entry->ColorId == COLOR_LOGGING_SCRIPT ||
                                entry->Color == GUI_GetColor(COLOR_LOGGING_SCRIPT).rgb());
        }
        EXPECT_TRUE(printed);
    }
    ProjScript_Free();
}

TEST_F(BreakpointWindowEditsTest, RowsAnnounceTheirPlacesAndActivationShowsThem)
{
    CCommandTranscript transcript;
    // Declared before w so that the window goes first: setWidget makes the dock its parent, and a
    // parent deletes the children it still has.
    QDockWidget dock; // the window has the focus only inside its dock, as in the main window
    CFocusedWindow w;
    dock.setWidget(&w.Window);
    dock.show();
    dock.activateWindow();
    ASSERT_TRUE(WaitForWindowExposed(&dock));
    w.Window.GetView()->setFocus();
    QAbstractItemModelTester tester(w.Window.GetBreakpointsModel(),
                                    QAbstractItemModelTester::FailureReportingMode::Fatal);
    const QList<U64> starts = BreakpointLoc_GetLineStarts(EditsLine(10));
    ASSERT_EQ(starts.size(), 3);
    w.Window.GetBook().SetBPAtSrcLoc(EditsLine(10), BP_STATE_ON, BP_TYPE_ANY);
    w.Process();
    QStringList announced;
    // Clearing the current row before the signals are connected makes the later selection a real
    // change.
    w.Window.GetView()->setCurrentIndex(QModelIndex());
    // Both signals append to one list, which therefore also shows the order in which they came.
    QObject::connect(&w.Window, &CWindow::InstSelected, &w.Window,
                     [&](U64 address) { announced.append(QStringLiteral("inst %1").arg(address, 0, 16)); });
    QObject::connect(
        &w.Window, qOverload<const CSrcLoc &, int>(&CWindow::SrcLocSelected), &w.Window,
        [&](const CSrcLoc &loc, int) { announced.append(QStringLiteral("line %1").arg(loc.Line)); });
    QAbstractItemModel *model = w.Window.GetView()->model();
    const QModelIndex source = model->index(0, CBreakpointsDataModel::COL_LOCATION);
    ASSERT_TRUE(source.isValid());
    ASSERT_GE(model->rowCount(source.siblingAtColumn(0)), 1);
    // Child rows hang under column 0 of their parent, so the location cell itself cannot serve as
    // the parent index.
    const QModelIndex derived =
        model->index(0, CBreakpointsDataModel::COL_LOCATION, source.siblingAtColumn(0));
    ASSERT_TRUE(derived.isValid());

    // A derived row: its line first, then its address.
    if (!w.Window.HasFocus()) // the offscreen platform may not report the focus change
        w.Window.CWindow::OnFocusChanged(nullptr, w.Window.GetView());
    ASSERT_TRUE(w.Window.HasFocus());
    // Drops whatever the focus change announced, so that exactly two entries can be expected.
    announced.clear();
    w.Window.GetView()->setCurrentIndex(derived);
    ASSERT_EQ(announced.size(), 2) << announced.join(u',').toStdString();
    EXPECT_EQ(announced[0], QStringLiteral("line 10"));
    EXPECT_TRUE(announced[1].startsWith(QStringLiteral("inst ")));
    EXPECT_TRUE(w.Window.GetCurrentBP().IsDerived);

    // Return on the check-box cell runs nothing; on another cell it shows the place.
    struct CASE
    {
        QModelIndex Index;
        QStringList Commands;
    };
    const CASE cases[] = {
        {source.siblingAtColumn(CBreakpointsDataModel::COL_CHECK), {}},
        {source, {QStringLiteral("Show.Source")}},
        {derived, {QStringLiteral("Show.Disassembly")}},
    };
    for (const CASE &c : cases) {
        w.Window.GetView()->setCurrentIndex(c.Index);
        // Empties the transcript after the selection, so the comparison sees just what Return ran.
        CCommandTranscript::Take();
        w.Key(Qt::Key_Return);
        EXPECT_EQ(CCommandTranscript::Take(), c.Commands) << c.Index.column();
    }
}

TEST(BreakpointWindowDrops, VariableGetsADataBreakpointLocationACodeBreakpoint)
{
    CProgramWithCore program;
    ASSERT_EQ(program.Open(kDemoElf, CProgramWithCore::ARM_CORTEX_M3), 0);
    CCommandTranscript transcript;
    CFocusedWindow w;
    struct CASE
    {
        const char *Format;
        const char *Text;
        const char *Command;
    };
    // The first and last cases share a format and are both bare names, yet go to different
    // commands: what the name stands for decides, not the format.
    const CASE cases[] = {
        {"text/plain", "g_counter", "Break.SetOnSymbol g_counter 2 0"},
        {".symbol", "g_magic", "Break.SetOnSymbol g_magic 2 0"},
        {"text/plain", "demo.c:33", "Break.SetOnSrc demo.c:33"},
        {"text/plain", "bump", "Break.SetOnSrc bump"},
    };
    for (const CASE &c : cases) {
        QMimeData data;
        data.setData(QLatin1String(c.Format), QByteArray(c.Text));
        // The event keeps a pointer to the data, which must live until the drop has been handled.
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        w.Window.OnDragDrop(&drop);
        EXPECT_EQ(CCommandTranscript::Take(), QStringList{QLatin1String(c.Command)}) << c.Text;
    }
}

TEST(BreakpointWindowDock, TitleDoublesTheAmpersandWhileDocked)
{
    CFakeBreakpointDevice device;
    QDockWidget dock;
    // The dock is the parent and deletes the window, hence the plain new.
    auto *window = new CBreakpointWindow(&dock);
    dock.setWidget(window);
    // Called by hand, as the dock is never shown. Qt takes a single ampersand in a docked title as
    // a mnemonic mark, so it is doubled there; a floating window's title shows it as written.
    window->OnFloatingStateChanged(false);
    EXPECT_EQ(dock.windowTitle(), QStringLiteral("Break && Tracepoints"));
    window->OnFloatingStateChanged(true);
    EXPECT_EQ(dock.windowTitle(), QStringLiteral("Break & Tracepoints"));
}

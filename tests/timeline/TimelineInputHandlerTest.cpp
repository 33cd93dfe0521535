// The Code pane's input handler: picks, the count label, the selection signals, the tool tip's
// statistics, Up and Down, the go-to actions and the time references the trace window sets; on
// hand-made intervals and on the recorded cm3_trace.elf run, whose calls the test counts in QEMU's
// executed PCs itself.

#include "InputHarness.h"
#include "RecordedCallLevels.h"

#include "common/ReadelfSymbols.h"
#include "common/SysVarOverride.h"
#include "common/WindowWaits.h"
#include "gui/ToolTip.h"
#include "trace/window/InstTraceWindow.h"

#include <QAction>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

// Compiled in one unit with other tests of the folder: the names below stay this file's own.
namespace timeline_input_handler_test {

namespace {

using namespace TimelineTest;

constexpr int PANE_WIDTH = 900;
constexpr int PANE_HEIGHT = 200;
constexpr int SCALE_20_NS = 4;

class TimelineInputTest : public ::testing::Test
{
protected:
    // Every pane spans the n stored instructions (1 ns each, the last ending at the halt, time 0);
    // the Code pane's values are its `levels` call levels.
    void ShowOver(U64 n, int levels)
    {
        harness = ShowInputHarness(PANE_WIDTH, PANE_HEIGHT);
        for (int pane = 0; pane < PLOT_PANE_COUNT; pane++)
            harness->Extents[pane] = {CHarnessCode::TimeOfPosition(n, 0), 0, 0, double(levels), 0};
        harness->TimeScale->setCurrentIndex(SCALE_20_NS);
        harness->Relayout();
        harness->activateWindow();
        harness->Code->setFocus();
        QApplication::processEvents();
    }
    // The middle of position p, as every pane's cursor.
    void CursorToMiddleOf(U64 n, I64 p)
    {
        Plot_GoToTime(CHarnessCode::TimeOfPosition(n, p) + CHarnessCode::PS_PER_INST / 2);
        harness->CodeHandler->OnCursorPosChanged();
    }
    // The Code pane's point in the middle of position p at a relative level.
    QPoint PointAt(U64 n, I64 p, int relativeLevel) const
    {
        const QPointF at = harness->Code->ValueToPixel(
            CHarnessCode::TimeOfPosition(n, p) + CHarnessCode::PS_PER_INST / 2, relativeLevel + 0.5);
        return at.toPoint();
    }
    void Click(const QPoint &inCode)
    {
        harness->PressAt(harness->Code, inCode, Qt::LeftButton);
        harness->ReleaseAt(harness->Code, inCode, Qt::LeftButton);
    }
    void ExpectCursorsAtPosition(U64 n, I64 p)
    {
        for (int pane = 0; pane < PLOT_PANE_COUNT; pane++)
            EXPECT_EQ(harness->Views[pane].CursorTime,
                      CHarnessCode::TimeOfPosition(n, p) + CHarnessCode::PS_PER_INST / 2)
                << "pane " << pane;
    }

    std::unique_ptr<CInputHarness> harness;
};

// Hand-made calls: f at level 0 holding two calls of g and one of h; nothing below 0.
TEST_F(TimelineInputTest, PicksLabelsSignalsAndStatistics)
{
    constexpr U64 N = 1000;
    CHarnessCode code;
    code.SetPositions(N);
    code.AddFunction(0x100, false, "f");
    code.AddFunction(0x200, false, "g");
    code.AddFunction(0x300, false, "h");
    code.AddInterval(0, 0, 100, 400);
    code.AddInterval(1, 1, 120, 150);
    code.AddInterval(2, 1, 200, 260);
    code.AddInterval(1, 1, 300, 310);
    code.AddInterval(1, 1, 700, 720);
    ShowOver(N, 2);
    CursorToMiddleOf(N, 130);
    EXPECT_EQ(harness->CodeHandler->CursorInterval().Start, CALL_POS(120));
    EXPECT_EQ(harness->FunctionInfo->text(), QStringLiteral("30 Insts"));

    QSignalSpy inst(harness->CodeHandler, &CTimelineInputHandler::InstSelected);
    // A function without source information is announced by its address.
    Click(PointAt(N, 135, 0));
    ASSERT_EQ(inst.count(), 1);
    EXPECT_EQ(inst.takeFirst().at(0).toULongLong(), 0x100u);
    EXPECT_EQ(harness->CodeHandler->HoverInterval().Start, CALL_POS(100));
    EXPECT_EQ(harness->FunctionInfo->text(), QStringLiteral("300 Insts"));
    const QStringList lines = harness->CodeHandler->TooltipLines(harness->CodeHandler->HoverInterval());
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], QStringLiteral("300 instructions executed (200 + 100 in 3 calls)"));
    EXPECT_EQ(lines[1], QStringLiteral("300 ns"));
    EXPECT_EQ(harness->CodeHandler->TooltipTitle(harness->CodeHandler->HoverInterval()), QStringLiteral("f"));
    // Cycles of the store's 1 GHz clock; a call without callees has a one-part first line.
    harness->TimeStamps->setCurrentIndex(PLOT_TIME_STAMPS_CYCLES);
    const CODE_PANE_INTERVAL g{1, 1, CALL_POS(120), CALL_POS(150)};
    EXPECT_EQ(harness->CodeHandler->TooltipLines(g),
              QStringList({QStringLiteral("30 instructions executed"), QStringLiteral("30 Cycles")}));

    // Nothing under the pointer: all ones, and the label falls back to the call at the cursor,
    // which the click put there.
    CursorToMiddleOf(N, 350);
    Click(PointAt(N, 350, 1));
    ASSERT_EQ(inst.count(), 1);
    EXPECT_EQ(inst.takeFirst().at(0).toULongLong(), TIMELINE_NO_INSTRUCTION);
    EXPECT_EQ(harness->CodeHandler->HoverInterval().End, CALL_POS(0));
    EXPECT_EQ(harness->FunctionInfo->text(), QStringLiteral("300 Insts"));
    CursorToMiddleOf(N, 600);
    Click(PointAt(N, 600, 0)); // outside every call: the label empties
    EXPECT_EQ(harness->FunctionInfo->text(), QString());
    inst.clear();

    // The go-to actions on g's first call.
    CursorToMiddleOf(N, 125);
    Click(PointAt(N, 125, 1));
    harness->NextExec->trigger();
    ExpectCursorsAtPosition(N, 300);
    harness->PrevExec->trigger();
    ExpectCursorsAtPosition(N, 120);
    harness->NextFunc->trigger();
    ExpectCursorsAtPosition(N, 200); // h, the next call at the level
    harness->FuncEnd->trigger();
    ExpectCursorsAtPosition(N, 259);
    harness->FuncStart->trigger();
    ExpectCursorsAtPosition(N, 200);
    harness->PrevFunc->trigger();
    ExpectCursorsAtPosition(N, 120);

    // The context menu names the current call.
    QContextMenuEvent menu(QContextMenuEvent::Mouse, PointAt(N, 125, 1),
                           harness->Code->mapToGlobal(PointAt(N, 125, 1)));
    QApplication::sendEvent(harness->Code, &menu);
    EXPECT_EQ(harness->FuncStart->text(), QStringLiteral("Go To &Start of g"));
    EXPECT_EQ(harness->PrevExec->text(), QStringLiteral("Go To Pre&vious execution of g"));
}

// The tool tip waits until the mouse rests away from the last press, comes up quicker while one
// is up, never while a button is held, and goes when the pointer leaves the pane.
TEST_F(TimelineInputTest, TooltipTiming)
{
    const CSysVarOverride tips(PREF_SHOW_TOOLTIPS, 1);
    constexpr U64 N = 1000;
    CHarnessCode code;
    code.SetPositions(N);
    code.AddFunction(0x100, false, "f");
    code.AddInterval(0, 0, 0, 1000);
    ShowOver(N, 1);
    CursorToMiddleOf(N, 500);
    CTimelineInputHandler *handler = harness->CodeHandler;
    CToolTip *tip = CToolTip::GetInstance();
    const QPoint at = PointAt(N, 500, 0);
    Click(at);
    harness->HoverAt(harness->Code, at + QPoint(3, -2));
    EXPECT_FALSE(handler->TooltipTimer().isActive());
    harness->HoverAt(harness->Code, at + QPoint(20, 0));
    EXPECT_TRUE(handler->TooltipTimer().isActive());
    EXPECT_EQ(handler->TooltipTimer().interval(), TIMELINE_TOOLTIP_DELAY_MS);

    handler->OnTooltipDelayTimeout();
    EXPECT_EQ(tip->GetText(), QStringLiteral("f"));
    ASSERT_TRUE(tip->IsShowRequested());
    tip->OnShowTimerTimeout();
    ASSERT_TRUE(tip->isVisible());
    harness->HoverAt(harness->Code, at + QPoint(30, 0));
    EXPECT_EQ(handler->TooltipTimer().interval(), TIMELINE_TOOLTIP_SHOWN_DELAY_MS);

    // Out of the pane: the tip goes.
    harness->HoverAt(harness->Data, harness->Data->rect().center());
    tip->OnShowTimerTimeout();
    EXPECT_FALSE(tip->isVisible());

    // A held button keeps it away.
    harness->PressAt(harness->Code, at + QPoint(40, 0), Qt::LeftButton);
    tip->SetText(QString());
    handler->OnTooltipDelayTimeout();
    EXPECT_EQ(tip->GetText(), QString());
    harness->ReleaseAt(harness->Code, at + QPoint(40, 0), Qt::LeftButton);
    tip->Hide();
    tip->OnShowTimerTimeout();
}

// The recorded run: mid's calls of leaf as QEMU executed them.
// Long enough for several rounds of main's loop; fed in two batches.
constexpr U64 RECORDED_LENGTH = 60000;
constexpr size_t RECORDED_BATCH = 40000;

struct FUNCTION_RANGE
{
    U64 Start = 0, End = 0;
    bool Holds(U64 pc) const { return pc >= Start && pc < End; }
};

// A function of the recorded program as readelf lists it; empty (a failure recorded) when readelf
// fails or does not list it.
FUNCTION_RANGE RecordedFunction(const std::string &name)
{
    const telvo_test::ChildResult readelf =
        telvo_test::runChild({"arm-none-eabi-readelf", "-sW", TRACE_ELF}, 60000);
    if (readelf.exitCode != 0) {
        ADD_FAILURE() << "readelf failed: " << readelf.err;
        return {};
    }
    for (const telvo_test::ReadelfSymbol &s : telvo_test::ReadelfFunctionSymbols(readelf.out)) {
        if (s.Name == name)
            return {s.Value & ~U64(1), (s.Value & ~U64(1)) + s.Size};
    }
    ADD_FAILURE() << "readelf lists no " << name;
    return {};
}

// The recorded run, analysed and served to the Code pane before each case.
class TimelineRecordedTest : public TimelineInputTest
{
protected:
    void SetUp() override { recorded.Load(RECORDED_LENGTH, RECORDED_BATCH); }
    static const std::vector<U64> &Pcs() { return RecordedTrace(RECORDED_LENGTH).Pcs; }

    CHarnessCode store;
    CRecordedCallLevels recorded;
};

// A function name without the parameter list the name preferences may add.
QString BareName(const QString &name)
{
    return name.section(QLatin1Char('('), 0, 0);
}

TEST_F(TimelineRecordedTest, MidAndLeaf)
{
    const std::vector<U64> &pcs = Pcs();
    const U64 n = recorded.Count;
    store.SetPositions(n);
    CodePane_SetSource(&recorded.Source);

    const FUNCTION_RANGE mid = RecordedFunction("mid"), leaf = RecordedFunction("leaf");
    ASSERT_NE(mid.Start, 0u);
    ASSERT_NE(leaf.Start, 0u);

    // From QEMU's PCs: a call of mid that runs only mid and leaf (no SysTick inside), its length,
    // its calls of leaf and their instructions, and the next call of leaf after the first one.
    I64 entry = -1, exit = -1;
    for (size_t i = 1; i < pcs.size() && exit < 0; i++) {
        if (pcs[i] != mid.Start || mid.Holds(pcs[i - 1]))
            continue;
        size_t j = i;
        while (j < pcs.size() && (mid.Holds(pcs[j]) || leaf.Holds(pcs[j])))
            j++;
        const bool returned = j < pcs.size() && j > i;
        bool clean = true;
        for (size_t k = i; k < j; k++)
            clean = clean && (mid.Holds(pcs[k]) || leaf.Holds(pcs[k]));
        if (returned && clean && I64(i) > 1000) {
            entry = I64(i);
            exit = I64(j);
        }
    }
    ASSERT_GE(entry, 0);
    I64 leafCalls = 0, inLeaf = 0, firstLeaf = -1, firstLeafEnd = -1, secondLeaf = -1;
    for (I64 k = entry; k < exit; k++) {
        if (leaf.Holds(pcs[size_t(k)]))
            inLeaf++;
        if (pcs[size_t(k)] == leaf.Start) {
            leafCalls++;
            if (firstLeaf < 0)
                firstLeaf = k;
            else if (secondLeaf < 0)
                secondLeaf = k;
        }
        if (firstLeaf >= 0 && firstLeafEnd < 0 && !leaf.Holds(pcs[size_t(k)]))
            firstLeafEnd = k;
    }
    ASSERT_GT(leafCalls, 1);
    const I64 midLength = exit - entry;

    // mid's source line from addr2line.
    const telvo_test::ChildResult located = telvo_test::runChild(
        {"arm-none-eabi-addr2line", "-e", TRACE_ELF, QString::number(mid.Start, 16).toStdString()}, 60000);
    ASSERT_EQ(located.exitCode, 0);
    const QString where = QString::fromStdString(located.out).trimmed();
    const QString file = QFileInfo(where.section(QLatin1Char(':'), 0, -2)).fileName();
    const int line = where.section(QLatin1Char(':'), -1).section(QLatin1Char(' '), 0, 0).toInt();
    ASSERT_GT(line, 0);

    // The level of mid's bar, counted from the lowest level.
    const CCodePaneSource &source = recorded.Source;
    int midLevel = -1;
    for (I32 level = source.LowestLevel(); level <= source.HighestLevel() && midLevel < 0; level++) {
        const I64 j = source.FindInterval(level, CALL_POS(entry));
        if (j >= 0 && source.Interval(level, j).Start == CALL_POS(entry) &&
            BareName(source.FunctionName(source.Interval(level, j).FunctionIndex, false)) ==
                QStringLiteral("mid"))
            midLevel = level - source.LowestLevel();
    }
    ASSERT_GE(midLevel, 0);

    ShowOver(n, source.HighestLevel() - source.LowestLevel() + 1);
    CursorToMiddleOf(n, entry + midLength / 2);
    QSignalSpy located2(harness->CodeHandler,
                        qOverload<const CSrcLoc &, int>(&CTimelineInputHandler::SrcLocSelected));
    const QPoint inMid = PointAt(n, entry + 2, midLevel);
    Click(inMid);
    ASSERT_EQ(located2.count(), 1);
    const CSrcLoc loc = located2.at(0).at(0).value<CSrcLoc>();
    EXPECT_EQ(loc.Line, line);
    EXPECT_EQ(QFileInfo(loc.GetFilePath()).fileName(), file);
    EXPECT_EQ(located2.at(0).at(1).toInt(), 0);
    const CODE_PANE_INTERVAL picked = harness->CodeHandler->HoverInterval();
    EXPECT_EQ(picked.Start, CALL_POS(entry));
    EXPECT_EQ(picked.End, CALL_POS(exit));
    EXPECT_EQ(harness->FunctionInfo->text(), QString::number(midLength) + QStringLiteral(" Insts"));

    // The tool tip after the mouse rested on mid's bar.
    harness->CodeHandler->OnTooltipDelayTimeout();
    CToolTip *tip = CToolTip::GetInstance();
    EXPECT_EQ(BareName(tip->GetText()), QStringLiteral("mid"));
    ASSERT_FALSE(tip->GetNames().isEmpty());
    EXPECT_EQ(tip->GetNames()[0], QStringLiteral("%1 instructions executed (%2 + %3 in %4 calls)")
                                      .arg(midLength)
                                      .arg(midLength - inLeaf)
                                      .arg(inLeaf)
                                      .arg(leafCalls));
    tip->Hide();

    // Up and Down: one traced instruction back and forward, in every pane.
    harness->Code->setFocus();
    CursorToMiddleOf(n, entry + 5);
    QTest::keyClick(harness->Code, Qt::Key_Up);
    ExpectCursorsAtPosition(n, entry + 4);
    QTest::keyClick(harness->Code, Qt::Key_Down);
    QTest::keyClick(harness->Code, Qt::Key_Down);
    ExpectCursorsAtPosition(n, entry + 6);
    EXPECT_EQ(harness->CodeHandler->HoverInterval().End, CALL_POS(0));

    // Go to the next execution of leaf from its first call inside this mid.
    ASSERT_GE(secondLeaf, 0);
    Click(PointAt(n, firstLeaf, midLevel + 1));
    ASSERT_EQ(harness->CodeHandler->HoverInterval().Start, CALL_POS(firstLeaf));
    EXPECT_EQ(harness->CodeHandler->HoverInterval().End, CALL_POS(firstLeafEnd));
    harness->NextExec->trigger();
    ExpectCursorsAtPosition(n, secondLeaf);
    EXPECT_EQ(harness->CodeHandler->HoverInterval().Start, CALL_POS(secondLeaf));
}

// A time reference toggled on an instruction row of the trace window: the Code pane maps it to
// that instruction (the one QEMU executed there, at mid's entry as readelf lists it) and draws its
// marker inside that instruction's columns.
TEST_F(TimelineRecordedTest, TraceRowReferenceLandsOnTheSameInstruction)
{
    const std::vector<U64> &pcs = Pcs();
    const U64 n = recorded.Count;
    ASSERT_EQ(n, pcs.size());
    // The store holds the executed PCs themselves, newest first, one instruction a nanosecond.
    InstTrace_Init(n + 16, CHarnessCode::CLOCK_HZ);
    const std::vector<U64> newestFirst(pcs.rbegin(), pcs.rend());
    ASSERT_EQ(InstTrace_AddInsts(I64(n), newestFirst.data(), 0, nullptr, true, false, TRACE_HALT_REQUESTED,
                                 nullptr),
              I64(n));

    const FUNCTION_RANGE mid = RecordedFunction("mid");
    ASSERT_NE(mid.Start, 0u);
    I64 entry = -1;
    for (size_t i = n / 2; i < pcs.size() && entry < 0; i++) {
        if (pcs[i] == mid.Start)
            entry = I64(i);
    }
    ASSERT_GE(entry, 0);

    // The trace window over the same store; its cursor on the row of that instruction.
    CInstTraceWindow::GetTimeRefs().Count = 0;
    CInstTraceWindow::ConnectStore();
    CInstTraceWindow trace;
    trace.resize(600, 400);
    trace.show(); // the window lays rows out while it is shown
    ASSERT_TRUE(WaitForWindowExposed(&trace));
    if (CInstTraceWindow::GetLayout().GetNumInsts() < I64(n) + 1)
        trace.ProcessTraceBuffer();
    const TRACE_POS row(I64(n) - entry); // trace index n - 1 - entry
    trace.GotoInstIndex(row);
    ASSERT_EQ(CInstTraceWindow::GetLayout().GetItemInstIndex(trace.GetCursor()).Value, row.Value);
    EXPECT_EQ(InstTrace_GetInstAddr(TracePos_ToIndex(row)), mid.Start);
    trace.findChild<QAction *>(QStringLiteral("actionITraceToggleTimeRef"))->trigger();
    ASSERT_EQ(CInstTraceWindow::GetTimeRefs().Count, 1u);
    const I64 reference = I64(CInstTraceWindow::GetTimeRefs().Items[0]);

    // The Code pane's position of that time is the row's instruction.
    const I64 at = I64(std::floor(CodePane_PosOfTime(reference)));
    EXPECT_EQ(at, entry);
    EXPECT_EQ(pcs[size_t(at)], mid.Start);

    // Its marker stands in that instruction's columns of the Code pane, in the reference colour.
    const CCodePaneSource &source = recorded.Source;
    ShowOver(n, source.HighestLevel() - source.LowestLevel() + 1);
    Plot_SetTimeReferences(nullptr); // the painters read the trace window's list, as in the program
    CursorToMiddleOf(n, entry + 20);
    harness->Code->repaint();
    const QImage picture = harness->Code->grab().toImage();
    const int left = int(harness->ColumnOf(PLOT_PANE_CODE, CodePane_TimeOfPos(double(entry))));
    const int right = int(harness->ColumnOf(PLOT_PANE_CODE, CodePane_TimeOfPos(double(entry + 1))));
    const QRgb referenceColour = QColor::fromRgba(PLOT_COLOR_OFFSET).rgb();
    const int y = harness->Code->PlotArea().center().y();
    auto markedColumns = [&](int from, int to) {
        int marked = 0;
        for (int x = std::max(from, 0); x <= to && x < picture.width(); x++)
            marked += (picture.pixel(x, y) & 0xffffff) == (referenceColour & 0xffffff);
        return marked;
    };
    EXPECT_EQ(markedColumns(left, right), 1);
    EXPECT_EQ(markedColumns(0, picture.width() - 1), 1);
    CInstTraceWindow::GetTimeRefs().Count = 0;
}

} // namespace

} // namespace timeline_input_handler_test

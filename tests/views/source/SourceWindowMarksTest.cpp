// The source window's side-bar marks after a made-up halt: breakpoints of source lines and of
// the instruction rows derived from them, tracepoints on a line and on its instruction row, the
// executable-line dots, the PC arrow (none while the target runs) and the arrow of a selected
// outer frame. The breakpoint store and the call stack are stand-ins registered as the window's
// services; objdump's line table says which address belongs to which line.

#include "device/breakpoints/BreakpointLists.h"
#include "device/common/TargetState.h"
#include "gui/SideBar.h"
#include "views/source/SourceWindowServices.h"

#include "SourceWindowProgramFixture.h"
#include "common/FakeHaltedDevice.h"

#include <QHash>
#include <QScrollBar>

namespace {

// What the stand-in services answer; reset by the fixture.
struct FAKE_MARKS
{
    QHash<int, int> SrcBPs;               // line of the shown file -> BP_STATES
    QHash<U64, QPair<int, bool>> AddrBPs; // address -> state, derived
    QHash<int, int> AddrBPsInLine;        // line -> state of a plain address breakpoint there
    QList<SRC_TRACEPOINT_MARK> Tracepoints;
    SRC_SELECTED_FRAME Frame;
};
FAKE_MARKS g_Marks; // GUI thread only

class SourceWindowMarksTest : public CSourceWindowProgramTest
{
protected:
    void SetUp() override
    {
        CSourceWindowProgramTest::SetUp();
        g_Marks = FAKE_MARKS();
        SOURCE_WINDOW_SERVICES services;
        services.GetBPStateAtSrcLoc = [](const CSrcLoc &loc) { return g_Marks.SrcBPs.value(loc.Line, 0); };
        services.GetBPStateAtAddr = [](U64 address, bool *derived) {
            const QPair<int, bool> entry = g_Marks.AddrBPs.value(address, {BP_STATE_OFF, false});
            *derived = entry.second;
            return entry.first;
        };
        services.GetAddrBPStateInLine = [](const CSrcLoc &loc) {
            return g_Marks.AddrBPsInLine.value(loc.Line, 0);
        };
        services.GetTracepoints = [] { return g_Marks.Tracepoints; };
        services.GetSelectedFrame = [] { return g_Marks.Frame; };
        SourceWindow_SetServices(services);
    }
    void TearDown() override { SourceWindow_SetServices(SOURCE_WINDOW_SERVICES()); }

    // The breakpoint-column and marker-column kinds the side bar holds for a document row.
    static QPair<int, int> KindsOfRow(CSourceWindow &window, int row)
    {
        const int position = row - window.GetTextEditor()->GetVScrollBar()->value();
        return {window.GetSideBar()->GetIconState(position), window.GetSideBar()->GetMarkerState(position)};
    }
    std::vector<U64> AddrsOf(int line) const
    {
        const std::set<U64> addrs = m_Lines.AddrsOfLine(QStringLiteral("util.c"), line);
        return std::vector<U64>(addrs.begin(), addrs.end());
    }
};

TEST_F(SourceWindowMarksTest, IconRulesOfSourceAndInstructionRows)
{
    CSourceWindowHost host(700, 600);
    CSourceWindow &window = *host.Window;
    CSourceEditor *editor = host.Editor();
    window.Open(PathOf(m_UtilNo), DOC_OPEN_FRONT);
    ASSERT_EQ(window.GetActiveFileNo(), U32(m_UtilNo));

    // Line 9 carries a source breakpoint whose derived addresses are partly on (mixed); line 11
    // a tracepoint that starts the trace, set on the line; line 12 is where the PC stands.
    const std::vector<U64> line9 = AddrsOf(9);
    const std::vector<U64> line11 = AddrsOf(11);
    ASSERT_FALSE(line9.empty());
    ASSERT_FALSE(line11.empty());
    g_Marks.SrcBPs.insert(9, BP_STATE_MIXED);
    g_Marks.AddrBPs.insert(line9.front(), {BP_STATE_ON, true});
    SRC_TRACEPOINT_MARK tp;
    tp.Address = line11.front();
    tp.SrcLoc = CSrcLoc(m_UtilNo, 11);
    tp.State = BP_STATE_ON;
    tp.Operation = TP_OP_START_TRACE;
    g_Marks.Tracepoints.append(tp);

    CFakeHaltedDevice device;
    device.HaltAt(AddrOf("util.c", 12), &window);
    ASSERT_EQ(window.GetPcLoc(), CSrcLoc(m_UtilNo, 12, 0));
    editor->ToggleRowExpansion(editor->FindRowOfSrcLoc(CSrcLoc(m_UtilNo, 11)).y());
    editor->ToggleRowExpansion(editor->FindRowOfSrcLoc(CSrcLoc(m_UtilNo, 9)).y());
    editor->GetVScrollBar()->setValue(0);
    window.UpdateSidebarIcons();

    const int row9 = editor->FindRowOfSrcLoc(CSrcLoc(m_UtilNo, 9)).y();
    const int row11 = editor->FindRowOfSrcLoc(CSrcLoc(m_UtilNo, 11)).y();
    const int row12 = editor->FindRowOfSrcLoc(CSrcLoc(m_UtilNo, 12)).y();
    ASSERT_TRUE(editor->GetRow(row9).Expanded);
    ASSERT_TRUE(editor->GetRow(row11).Expanded);
    ASSERT_EQ(editor->GetRow(row9 + 1).Addr, line9.front());
    ASSERT_EQ(editor->GetRow(row11 + 1).Addr, line11.front());

    struct ROW_CASE
    {
        const char *What;
        int Row;
        int Icon;
        int Marker;
    };
    const ROW_CASE cases[] = {
        {"a comment line has no code and no mark", 0, SIDEBAR_NONE, SIDEBAR_NONE},
        {"a mixed source breakpoint is drawn as on", row9, SIDEBAR_BP_ON, SIDEBAR_NONE},
        {"its derived instruction row", row9 + 1, SIDEBAR_BP_ON_DERIVED, SIDEBAR_NONE},
        {"a line with code and nothing set", row9 + editor->GetRow(row9).InstRowCount + 1, SIDEBAR_CODE_LINE,
         SIDEBAR_NONE},
        {"a tracepoint set on the line: marked on the source row", row11, SIDEBAR_TP_ON, SIDEBAR_TRACE_START},
        {"its instruction row shows the second icon and no marker", row11 + 1, SIDEBAR_TP_ON_SECOND,
         SIDEBAR_NONE},
        {"the PC line", row12, SIDEBAR_CODE_LINE, SIDEBAR_PC_ARROW},
    };
    for (const ROW_CASE &c : cases)
        EXPECT_EQ(KindsOfRow(window, c.Row), qMakePair(c.Icon, c.Marker))
            << c.What << " (row " << c.Row << ")";

    // A disabled derived breakpoint; the mixed state on a plain address breakpoint of an
    // instruction row is no state the icon rules know, so that row shows no breakpoint icon,
    // only the dot of a row with code.
    g_Marks.AddrBPs.insert(line9.front(), {BP_STATE_DISABLED, true});
    g_Marks.AddrBPs.insert(line11.front(), {BP_STATE_MIXED, false});
    g_Marks.Tracepoints.clear();
    window.OnDeviceBPStateChanged();
    EXPECT_EQ(KindsOfRow(window, row9 + 1), qMakePair(int(SIDEBAR_BP_DISABLED_DERIVED), int(SIDEBAR_NONE)));
    EXPECT_EQ(KindsOfRow(window, row11 + 1), qMakePair(int(SIDEBAR_CODE_LINE), int(SIDEBAR_NONE)));
    // A plain address breakpoint inside a line is shown on the line's source row.
    g_Marks.AddrBPsInLine.insert(11, BP_STATE_ON);
    window.OnDeviceBPStateChanged();
    EXPECT_EQ(KindsOfRow(window, row11).first, int(SIDEBAR_BP_ON_DERIVED));

    // An outer frame selected: its line gets the frame arrow, the PC line none.
    g_Marks.Frame.Position = 1;
    g_Marks.Frame.SrcLoc = CSrcLoc(m_UtilNo, 10);
    window.UpdateSidebarIcons();
    const int row10 = editor->FindRowOfSrcLoc(CSrcLoc(m_UtilNo, 10)).y();
    EXPECT_EQ(KindsOfRow(window, row10).second, int(SIDEBAR_FRAME_ARROW));
    EXPECT_EQ(KindsOfRow(window, row12).second, int(SIDEBAR_NONE));
    // The innermost frame selected again: the PC arrow is back.
    g_Marks.Frame = SRC_SELECTED_FRAME();
    window.UpdateSidebarIcons();
    EXPECT_EQ(KindsOfRow(window, row12).second, int(SIDEBAR_PC_ARROW));
    EXPECT_EQ(KindsOfRow(window, row10).second, int(SIDEBAR_NONE));

    // While the target runs there is no arrow, but the breakpoint icons stay.
    device.Resume(&window);
    EXPECT_EQ(KindsOfRow(window, row12).second, int(SIDEBAR_NONE));
    EXPECT_EQ(KindsOfRow(window, row9).first, int(SIDEBAR_BP_ON));
    for (int position = 0; position < window.GetSideBar()->GetRowCount(); ++position) {
        const int marker = window.GetSideBar()->GetMarkerState(position);
        EXPECT_NE(marker, int(SIDEBAR_PC_ARROW)) << position;
        EXPECT_NE(marker, int(SIDEBAR_FRAME_ARROW)) << position;
    }
}

// With the line expanded, the arrow stays on the source row while the PC is at the line's first
// address and moves to the instruction row that holds it further into the line.
TEST_F(SourceWindowMarksTest, PcArrowOnAnExpandedLine)
{
    CSourceWindowHost host(700, 600);
    CSourceWindow &window = *host.Window;
    CSourceEditor *editor = host.Editor();
    window.Open(PathOf(m_UtilNo), DOC_OPEN_FRONT);
    const int row = editor->FindRowOfSrcLoc(CSrcLoc(m_UtilNo, 9)).y();
    editor->ToggleRowExpansion(row);
    ASSERT_GE(editor->GetRow(row).InstRowCount, 2) << "line 9 must have at least two instructions";
    editor->GetVScrollBar()->setValue(0);

    CFakeHaltedDevice device;
    device.HaltAt(editor->GetRow(row + 1).Addr, &window);
    EXPECT_EQ(KindsOfRow(window, row).second, int(SIDEBAR_PC_ARROW));
    EXPECT_EQ(KindsOfRow(window, row + 1).second, int(SIDEBAR_NONE));

    device.HaltAt(editor->GetRow(row + 2).Addr, &window);
    EXPECT_EQ(KindsOfRow(window, row).second, int(SIDEBAR_NONE));
    EXPECT_EQ(KindsOfRow(window, row + 2).second, int(SIDEBAR_PC_ARROW));
}

} // namespace

namespace {

// A halt in a document edited since the build: the notice comes once, and only after the halt
// has been handed on (no box inside the halt's event fan-out).
TEST_F(SourceWindowMarksTest, SourceChangedNoticeComesAfterTheHalt)
{
    CSourceWindowHost host(700, 400);
    CSourceWindow &window = *host.Window;
    CModalAnswers answers;
    window.SetShowSrcDocModifiedNotifications(true);
    const QString path = PathOf(m_UtilNo);
    window.Open(path, DOC_OPEN_FRONT);
    host.Edit(path, window.GetDocText(path) + QStringLiteral("\n"));
    ASSERT_TRUE(window.IsDocumentModified(U32(m_UtilNo)));

    CFakeHaltedDevice device;
    device.HaltAt(AddrOf("util.c", 12), &window);
    EXPECT_EQ(answers.DialogsShown, 0) << "the box came inside the halt's fan-out";
    QApplication::processEvents();
    EXPECT_EQ(answers.DialogsShown, 1);
    device.HaltAt(AddrOf("util.c", 11), &window);
    QApplication::processEvents();
    EXPECT_EQ(answers.DialogsShown, 1) << "the notice comes once per file";
}

} // namespace

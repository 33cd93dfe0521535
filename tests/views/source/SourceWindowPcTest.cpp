// The source window's PC location after a made-up halt, the call sites of outer frames, Show PC, the text
// services of source locations, the displayed line numbers of an expanded line and the header partner. The
// program is the source-window fixture firmware; objdump's line table is the oracle.

#include "gui/CallStackSignals.h"
#include "gui/Colors.h"
#include "gui/SideBar.h"
#include "program/model/ModelSourceFiles.h"
#include "program/model/queries/SourceFileQueries.h"
#include "views/source/SourceDocumentText.h"
#include "views/source/SourceWindowServices.h"

#include "SourceWindowProgramFixture.h"
#include "common/FakeHaltedDevice.h"
#include "common/ObjdumpListing.h"
#include "common/SourceEditorHarness.h"

#include <QAction>
#include <QComboBox>
#include <QFileInfo>
#include <QScrollBar>
#include <QSet>
#include <QStandardPaths>
#include <QTabBar>
#include <QTabWidget>

namespace {

using SourceWindowPcTest = CSourceWindowProgramTest;

SRC_CALL_SITE CallSite(U64 address, const CSrcLoc &line)
{
    SRC_CALL_SITE site;
    site.Address = address;
    site.SrcLoc = line;
    return site;
}

TEST_F(SourceWindowPcTest, HaltInAnotherFileShowsAndMarksThePcLine)
{
    CSourceWindowHost host(600, 140);
    CSourceWindow &window = *host.Window;
    window.Open(PathOf(m_MainNo), DOC_OPEN_FRONT);
    ASSERT_EQ(window.GetActiveFileNo(), U32(m_MainNo));

    const U64 pc = AddrOf("util.c", 12);
    ASSERT_NE(pc, ~U64(0)) << "objdump names no code for util.c line 12";
    CFakeHaltedDevice device;
    device.HaltAt(pc, &window);

    EXPECT_EQ(window.GetPcLoc(), CSrcLoc(m_UtilNo, 12, 0));
    EXPECT_EQ(window.GetActiveFileNo(), U32(m_UtilNo)) << "the PC's file became current";
    QTabWidget *tabs = window.GetTabWidget();
    EXPECT_EQ(tabs->tabBar()->tabText(tabs->currentIndex()), QStringLiteral("util.c"));
    EXPECT_EQ(host.Editor()->GetLineHighlights().value(12), GUI_GetColor(COLOR_PC_ACTIVE).rgb());
    EXPECT_EQ(host.Editor()->Cursor, window.GetPcTextPos());
    EXPECT_EQ(host.Editor()->Cursor.y(), 11);
    EXPECT_EQ(window.GetSymbolBox()->currentText(), QStringLiteral("util_scale"));
    const int pcRowOnScreen = 11 - host.Editor()->GetVScrollBar()->value();
    EXPECT_EQ(window.GetSideBar()->GetMarkerState(pcRowOnScreen), SIDEBAR_PC_ARROW) << pcRowOnScreen;
    // The side bar stands left of the editor, as high as it.
    const QRect bar = window.GetSideBar()->geometry();
    const QRect text = host.Editor()->geometry();
    EXPECT_EQ(bar.top(), text.top());
    EXPECT_EQ(bar.height(), text.height());
    EXPECT_LE(bar.right(), text.left());
    EXPECT_GT(bar.width(), host.Editor()->LineHeight / 2);

    // Show PC (Ctrl+P) after scrolling away brings the line back into view.
    QAction *showPc = window.findChild<QAction *>(QStringLiteral("actionSrcShowPC"));
    ASSERT_NE(showPc, nullptr);
    EXPECT_EQ(showPc->shortcut(), QKeySequence(QStringLiteral("Ctrl+P")));
    QScrollBar *vbar = host.Editor()->GetVScrollBar();
    vbar->setValue(0);
    const int visible = host.Editor()->GetVisibleRowCount();
    ASSERT_LT(visible, 11) << "the window must be too short to show line 12 from the top";
    host.Editor()->SetCursorPos(QPoint(0, 0), true);
    showPc->trigger();
    EXPECT_LE(vbar->value(), 11);
    EXPECT_GT(vbar->value() + visible, 11);
    EXPECT_EQ(host.Editor()->Cursor.y(), 11);

    // A halt where the program has no line (the vector table) clears the marks.
    const U64 noLine = 0;
    ASSERT_TRUE(m_Lines.Entries.find(noLine) == m_Lines.Entries.end());
    device.HaltAt(noLine, &window);
    EXPECT_FALSE(window.GetPcLoc().IsValid());
    EXPECT_TRUE(host.Editor()->GetLineHighlights().isEmpty());
}

// The call sites of the outer frames, as the call stack publishes them: their lines of the shown
// file take the call-site colour after an unwinding, the PC line keeps its own, and a site on
// another file marks nothing here.
TEST_F(SourceWindowPcTest, CallSitesOfOuterFramesAreHighlighted)
{
    static QList<SRC_CALL_SITE> s_Sites;
    SOURCE_WINDOW_SERVICES services;
    services.GetCallSites = [] { return s_Sites; };
    SourceWindow_SetServices(services);
    CSourceWindowHost host(600, 300);
    CSourceWindow &window = *host.Window;
    const U64 pc = AddrOf("util.c", 12);
    const U64 site = AddrOf("util.c", 10);
    ASSERT_NE(pc, ~U64(0));
    ASSERT_NE(site, ~U64(0)) << "objdump names no code for util.c line 10";
    CFakeHaltedDevice device;
    device.HaltAt(pc, &window);
    ASSERT_EQ(window.GetActiveFileNo(), U32(m_UtilNo));

    const SRC_CALL_SITE outer = CallSite(site, CSrcLoc(m_UtilNo, 10, 3));
    const SRC_CALL_SITE onPcLine = CallSite(pc, CSrcLoc(m_UtilNo, 12, 0));
    const SRC_CALL_SITE elsewhere = CallSite(~U64(0), CSrcLoc(m_MainNo, 5, 0));
    s_Sites = {outer, onPcLine, elsewhere};
    window.OnCallStackUnwinded();

    const QSet<QRgb> siteColours = {GUI_GetColor(COLOR_CALL_SITE_ACTIVE).rgb(),
                                    GUI_GetColor(COLOR_CALL_SITE_INACTIVE).rgb()};
    const QMap<I32, QRgb> &lines = host.Editor()->GetLineHighlights();
    EXPECT_TRUE(siteColours.contains(lines.value(10))) << lines.value(10);
    EXPECT_FALSE(siteColours.contains(lines.value(12))) << "the PC line keeps the PC colour";
    EXPECT_TRUE(lines.contains(12));
    EXPECT_FALSE(lines.contains(5)) << "a call site in another file";

    // A stack without outer frames takes the marks away again.
    s_Sites.clear();
    window.OnCallStackUnwinded();
    EXPECT_FALSE(host.Editor()->GetLineHighlights().contains(10));
    SourceWindow_SetServices(SOURCE_WINDOW_SERVICES());
}

// Selecting an outer frame and then the innermost one again: after each selection the call-site
// lines of the document in front are in the call-site colour, the PC line in the PC colour, and
// the arrow stands on the selected frame's row; the window's activity picks the colours.
TEST_F(SourceWindowPcTest, CallSitesFollowTheSelectedFrameAndTheWindowsActivity)
{
    static QList<SRC_CALL_SITE> s_Sites;
    static SRC_SELECTED_FRAME s_Selected;
    SOURCE_WINDOW_SERVICES services;
    services.GetCallSites = [] { return s_Sites; };
    services.GetSelectedFrame = [] { return s_Selected; };
    SourceWindow_SetServices(services);
    // The default table draws call sites alike in both states: a colour of its own shows which.
    CColorOverride colours({{COLOR_CALL_SITE_INACTIVE, QColor(0x12, 0x34, 0x56)}});
    CSourceWindowHost host(600, 400);
    CSourceWindow &window = *host.Window;
    window.SetActive(true);
    const U64 pc = AddrOf("util.c", 12);
    const U64 utilSite = AddrOf("util.c", 10);
    const U64 mainSite = AddrOf("main.c", 15);
    ASSERT_NE(pc, ~U64(0));
    ASSERT_NE(utilSite, ~U64(0));
    ASSERT_NE(mainSite, ~U64(0)) << "objdump names no code for main.c line 15";
    // Frame 0 in util.c line 12, frame 1 called it from util.c line 10, frame 2 from main.c line 15.
    const SRC_CALL_SITE frame1 = CallSite(utilSite, CSrcLoc(m_UtilNo, 10, 0));
    const SRC_CALL_SITE frame2 = CallSite(mainSite, CSrcLoc(m_MainNo, 15, 0));
    s_Sites = {frame1, frame2};
    s_Selected = SRC_SELECTED_FRAME();
    CFakeHaltedDevice device;
    device.HaltAt(pc, &window);
    window.OnCallStackUnwinded();

    const QRgb siteActive = GUI_GetColor(COLOR_CALL_SITE_ACTIVE).rgb();
    const QRgb siteInactive = GUI_GetColor(COLOR_CALL_SITE_INACTIVE).rgb();
    const QRgb pcActive = GUI_GetColor(COLOR_PC_ACTIVE).rgb();
    const QRgb pcInactive = GUI_GetColor(COLOR_PC_INACTIVE).rgb();
    ASSERT_NE(siteActive, siteInactive);
    ASSERT_NE(pcActive, pcInactive);
    auto markerOfLine = [&](int line) {
        return window.GetSideBar()->GetMarkerState(line - 1 - host.Editor()->GetVScrollBar()->value());
    };
    // The selection of a frame reaches the window as the main window routes it: the frame's line
    // is shown, then the call stack announces the evaluated frame.
    auto select = [&](int position, const CSrcLoc &line, U64 framePc) {
        s_Selected.Position = position;
        s_Selected.SrcLoc = line;
        s_Selected.PC = framePc;
        window.SelectSrcLoc(line, 0, false, true);
        CCallStackSignals::GetInstance()->EmitEvalFrameDone(position, 0, nullptr, nullptr);
    };

    select(2, frame2.SrcLoc, mainSite);
    ASSERT_EQ(window.GetActiveFileNo(), U32(m_MainNo));
    EXPECT_EQ(host.Editor()->GetLineHighlights().value(15), siteActive) << "frame 2's call site";
    EXPECT_EQ(markerOfLine(15), SIDEBAR_FRAME_ARROW);

    select(0, CSrcLoc(m_UtilNo, 12, 0), pc);
    ASSERT_EQ(window.GetActiveFileNo(), U32(m_UtilNo));
    const QMap<I32, QRgb> &lines = host.Editor()->GetLineHighlights();
    EXPECT_EQ(lines.value(10), siteActive) << "frame 1's call site";
    EXPECT_EQ(lines.value(12), pcActive) << "the PC line";
    EXPECT_EQ(markerOfLine(12), SIDEBAR_PC_ARROW);
    EXPECT_NE(markerOfLine(10), SIDEBAR_FRAME_ARROW) << "no outer frame is selected";

    // Another window becomes the active one: the same lines in the inactive colours, and back.
    window.SetActive(false);
    EXPECT_EQ(host.Editor()->GetLineHighlights().value(10), siteInactive);
    EXPECT_EQ(host.Editor()->GetLineHighlights().value(12), pcInactive);
    window.SetActive(true);
    EXPECT_EQ(host.Editor()->GetLineHighlights().value(10), siteActive);
    EXPECT_EQ(host.Editor()->GetLineHighlights().value(12), pcActive);
    SourceWindow_SetServices(SOURCE_WINDOW_SERVICES());
}

TEST_F(SourceWindowPcTest, DisplayedLineNumbersOfAnExpandedLine)
{
    CSourceWindowHost host;
    CSourceWindow &window = *host.Window;
    window.Open(PathOf(m_MainNo), DOC_OPEN_FRONT);
    const CSrcLoc loopLine(m_MainNo, 15);
    ASSERT_GE(m_Lines.AddrsOfLine(QStringLiteral("main.c"), 15).size(), 1u);
    host.Editor()->RequestLineExpansion(loopLine);
    host.Editor()->ApplyLineExpansion();
    host.Editor()->ClearExpansionRequest();
    ASSERT_TRUE(host.Editor()->IsLineExpanded(loopLine));
    const int rowCount = host.Editor()->GetRowCount();
    const QList<int> numbers = window.GetDocSrcLineNumbers(U32(m_MainNo), U32(rowCount));
    ASSERT_EQ(numbers.size(), rowCount);
    const int instRows = host.Editor()->GetRow(14).InstRowCount;
    ASSERT_GE(instRows, 2);
    for (int row = 0; row < rowCount; ++row)
        EXPECT_EQ(numbers.at(row), host.Editor()->GetRow(row).Line) << "row " << row;
    EXPECT_EQ(numbers.count(15), 1 + instRows);
    EXPECT_EQ(window.GetDocTextLines(PathOf(m_MainNo), false).size(), rowCount);
    EXPECT_EQ(window.GetDocSrcLineNumbers(U32(m_MainNo), 3), QList<int>({1, 2, 3}));
}

// A line expanded in one document is expanded again when the document is shown again, and a
// request of the editor (a click on the indicator) is carried out at once.
TEST_F(SourceWindowPcTest, ExpandedLinesComeBackWithTheirDocument)
{
    CSourceWindowHost host;
    CSourceWindow &window = *host.Window;
    CSourceEditor *editor = host.Editor();
    window.Open(PathOf(m_UtilNo), DOC_OPEN_FRONT);
    const CSrcLoc line(m_UtilNo, 9);
    const int row = editor->FindRowOfSrcLoc(line).y();
    const size_t expected = m_Lines.AddrsOfLine(QStringLiteral("util.c"), 9).size();
    ASSERT_GE(expected, 1u);
    editor->ToggleRowExpansion(row);
    ASSERT_TRUE(editor->IsLineExpanded(line));
    ASSERT_GE(editor->GetRow(row).InstRowCount, 1);
    const int instRows = editor->GetRow(row).InstRowCount;

    window.Open(PathOf(m_MainNo), DOC_OPEN_FRONT);
    window.Open(PathOf(m_UtilNo), DOC_OPEN_FRONT);
    EXPECT_TRUE(editor->IsLineExpanded(line));
    EXPECT_EQ(editor->GetRow(row).InstRowCount, instRows);
    EXPECT_EQ(editor->GetRow(row + 1).Addr, *m_Lines.AddrsOfLine(QStringLiteral("util.c"), 9).begin());
}

// The window has a row of its own for every instruction of an expanded line (the first one and
// those inside the line), also while another document is in front, and for none of a collapsed
// line; the main window asks this before it sends a PC inside a line to the disassembly.
TEST_F(SourceWindowPcTest, InstructionRowsOfExpandedLinesAreTheWindowsAddresses)
{
    CSourceWindowHost host;
    CSourceWindow &window = *host.Window;
    CSourceEditor *editor = host.Editor();
    window.Open(PathOf(m_UtilNo), DOC_OPEN_FRONT);
    const CSrcLoc line(m_UtilNo, 9);
    // Every instruction objdump lists from each of the line's rows up to the next row.
    const std::vector<OBJDUMP_LISTING_LINE> listing =
        ParseObjdumpListing(RunTool(m_Objdump, {QStringLiteral("-d"), kSourceWindowElf}));
    std::vector<U64> lineAddrs;
    for (U64 start : m_Lines.AddrsOfLine(QStringLiteral("util.c"), 9)) {
        const auto next = m_Lines.Entries.upper_bound(start);
        const U64 end = next == m_Lines.Entries.end() ? start + 1 : next->first;
        for (const OBJDUMP_LISTING_LINE &inst : listing) {
            if (!inst.IsData && inst.Address >= start && inst.Address < end)
                lineAddrs.push_back(inst.Address);
        }
    }
    const auto otherAddrs = m_Lines.AddrsOfLine(QStringLiteral("main.c"), 15);
    ASSERT_GE(lineAddrs.size(), 2u);
    ASSERT_GE(otherAddrs.size(), 1u);
    for (U64 address : lineAddrs)
        EXPECT_FALSE(window.HasInstRowAt(address)) << std::hex << address;

    editor->ToggleRowExpansion(editor->FindRowOfSrcLoc(line).y());
    ASSERT_TRUE(editor->IsLineExpanded(line));
    window.Open(PathOf(m_MainNo), DOC_OPEN_FRONT);
    for (U64 address : lineAddrs)
        EXPECT_TRUE(window.HasInstRowAt(address)) << std::hex << address;
    for (U64 address : otherAddrs)
        EXPECT_FALSE(window.HasInstRowAt(address)) << std::hex << address;

    window.Open(PathOf(m_UtilNo), DOC_OPEN_FRONT);
    editor->ToggleRowExpansion(editor->FindRowOfSrcLoc(line).y());
    ASSERT_FALSE(editor->IsLineExpanded(line));
    for (U64 address : lineAddrs)
        EXPECT_FALSE(window.HasInstRowAt(address)) << std::hex << address;
}

TEST_F(SourceWindowPcTest, HeaderAndImplementationPartners)
{
    CSourceWindowHost host;
    CSourceWindow &window = *host.Window;
    const QString other = host.Write(QStringLiteral("readme.c"), "no partner\n");
    struct PARTNER_CASE
    {
        QString Active;
        QString Header;
        QString Impl;
    };
    const QList<PARTNER_CASE> cases = {
        // main.h comes before main.hpp; "main." itself is no file.
        {kSourceWindowSourceDir + QStringLiteral("/main.c"),
         kSourceWindowSourceDir + QStringLiteral("/main.h"),
         kSourceWindowSourceDir + QStringLiteral("/main.c")},
        // util.c has only util.hpp.
        {kSourceWindowSourceDir + QStringLiteral("/util.c"),
         kSourceWindowSourceDir + QStringLiteral("/util.hpp"),
         kSourceWindowSourceDir + QStringLiteral("/util.c")},
        {kSourceWindowSourceDir + QStringLiteral("/main.hpp"),
         kSourceWindowSourceDir + QStringLiteral("/main.h"),
         kSourceWindowSourceDir + QStringLiteral("/main.c")},
        {other, QString(), QString()},
    };
    for (const PARTNER_CASE &c : cases) {
        SCOPED_TRACE(c.Active.toStdString());
        window.Open(c.Active, DOC_OPEN_FRONT);
        EXPECT_EQ(CanonicalPath(window.GetHeaderFilePath()), CanonicalPath(c.Header));
        EXPECT_EQ(CanonicalPath(window.GetImplFilePath()), CanonicalPath(c.Impl));
    }
}

TEST_F(SourceWindowPcTest, AFileNamedLikeAProgramFileElsewhereIsADocumentOfItsOwn)
{
    CSourceWindowHost host;
    CSourceWindow &window = *host.Window;
    const QString stranger = host.Write(QStringLiteral("elsewhere/main.c"), "int stranger;\n");
    window.Open(PathOf(m_MainNo), DOC_OPEN_APPEND);
    window.Open(stranger, DOC_OPEN_APPEND);
    EXPECT_EQ(window.GetFileNo(PathOf(m_MainNo)), U32(m_MainNo));
    EXPECT_NE(window.GetFileNo(stranger), U32(m_MainNo));
    EXPECT_EQ(window.GetTabWidget()->count(), 2);
    EXPECT_EQ(window.GetDocText(stranger, true), QStringLiteral("int stranger;\n"));
}

// The text services of source locations, on a document outside the program.
TEST(SourceWindowTextTest, DocumentTextPositionAndFileTextLine)
{
    CSourceWindowHost host;
    const QString path = host.Write(QStringLiteral("text.txt"), "ab\ncd\n\nlast");
    host.Window->Open(path, DOC_OPEN_FRONT);
    const I32 fileNo = I32(host.Window->GetFileNo(path));
    struct POS_CASE
    {
        I32 Line;
        I32 Column;
        int Position;
    };
    const QList<POS_CASE> positions = {
        {1, 1, 0}, {1, 0, 0}, {2, 2, 4}, {3, 1, 6}, {4, 4, 10}, {4, 9, 10}, {5, 1, -1},
    };
    for (const POS_CASE &c : positions)
        EXPECT_EQ(CSrcLoc::GetTextOffset(CSrcLoc(fileNo, c.Line, c.Column)), c.Position)
            << c.Line << ":" << c.Column;
    struct LINE_CASE
    {
        I32 Line;
        QString Text;
    };
    const QList<LINE_CASE> lines = {
        {0, QString()}, {1, QStringLiteral("ab")},   {2, QStringLiteral("cd")},
        {3, QString()}, {4, QStringLiteral("last")}, // the last line without a line feed has its text
        {5, QString()},
    };
    for (const LINE_CASE &c : lines) {
        EXPECT_EQ(host.Window->GetFileTextLine(CSrcLoc(fileNo, c.Line)), c.Text) << c.Line;
        EXPECT_EQ(CSrcLoc::GetTextLine(CSrcLoc(fileNo, c.Line)), c.Text) << c.Line;
    }
    EXPECT_EQ(CSrcLoc::GetDocText(CSrcLoc(fileNo, 1), false), QStringLiteral("ab\ncd\n\nlast"));
}

} // namespace

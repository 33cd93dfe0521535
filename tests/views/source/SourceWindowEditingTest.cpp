// Line edits in the source window reach the breakpoints: Enter typed above a source breakpoint of
// the code-view firmware (main.c, its line with code found in objdump's line table) tells the
// breakpoint store which lines moved, and the side bar draws the breakpoint where its line went.
// The store is a stand-in registered as the window's services that moves its breakpoints as it
// is told.

#include "device/breakpoints/BreakpointLists.h"
#include "foundation/SysVars.h"
#include "gui/SideBar.h"
#include "program/model/queries/SourceFileQueries.h"
#include "views/source/SourceWindowServices.h"

#include "SourceWindowFixture.h"
#include "common/DecodedLineTable.h"
#include "common/ProgramWithCore.h"
#include "common/SysVarOverride.h"

#include <QScrollBar>
#include <QSet>
#include <QStandardPaths>

namespace {

const QString kCodeviewElf = QStringLiteral(TELVO_TARGETS_DIR "/codeview.elf");
const QString kCodeviewMain = QStringLiteral(TELVO_SOURCE_DIR "/targets/codeview/main.c");

// The stand-in breakpoint store: source breakpoints by line, and the moves it was told of.
struct MOVED_LINES
{
    CSrcLoc Edit;
    int Delta = 0;
};
struct FAKE_BREAKPOINTS
{
    QSet<int> Lines;
    QList<MOVED_LINES> Moves;
};
FAKE_BREAKPOINTS g_Breakpoints; // GUI thread only

class SourceWindowEditingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(m_Program.Open(kCodeviewElf, CProgramWithCore::ARM_CORTEX_M3), CProgramWithCore::OPENED);
        const QString objdump = QStandardPaths::findExecutable(QStringLiteral("arm-none-eabi-objdump"));
        ASSERT_FALSE(objdump.isEmpty()) << "arm-none-eabi-objdump is missing";
        m_Lines = ReadDecodedLines(objdump, kCodeviewElf);
        g_Breakpoints = FAKE_BREAKPOINTS();
        SOURCE_WINDOW_SERVICES services;
        services.GetBPStateAtSrcLoc = [](const CSrcLoc &loc) {
            return g_Breakpoints.Lines.contains(loc.Line) ? int(BP_STATE_ON) : int(BP_STATE_OFF);
        };
        services.MoveSourceBreakpoints = [](const CSrcLoc &edit, int delta) {
            g_Breakpoints.Moves.append({edit, delta});
            QSet<int> moved;
            for (int line : std::as_const(g_Breakpoints.Lines))
                moved.insert(line >= edit.Line ? std::max(line + delta, edit.Line) : line);
            g_Breakpoints.Lines = moved;
        };
        SourceWindow_SetServices(services);
    }
    void TearDown() override { SourceWindow_SetServices(SOURCE_WINDOW_SERVICES()); }

    CProgramWithCore m_Program;
    DECODED_LINES m_Lines;
    CSysVarOverride m_EditsAllowed{PREF_RESTRICT_SRC_EDIT, 0};
};

TEST_F(SourceWindowEditingTest, ThreeLinesInsertedAboveABreakpointMoveItsMarkThreeRowsDown)
{
    const int breakpointLine = 25; // dispatch opens here
    ASSERT_FALSE(m_Lines.AddrsOfLine(QStringLiteral("main.c"), breakpointLine).empty())
        << "objdump gives no code for main.c:" << breakpointLine;
    const I32 mainNo = ELF_GetSrcFileNumber(kCodeviewMain);
    ASSERT_NE(mainNo, 0);
    ASSERT_NE(mainNo, -1);
    g_Breakpoints.Lines.insert(breakpointLine);

    CSourceWindowHost host(700, 900);
    CSourceWindow &window = *host.Window;
    CSourceEditor *editor = host.Editor();
    window.Open(ELF_GetSrcFilePath(U32(mainNo)), DOC_OPEN_FRONT);
    ASSERT_EQ(window.GetActiveFileNo(), U32(mainNo));
    editor->GetVScrollBar()->setValue(0);
    window.UpdateSidebarIcons();
    const auto iconAtRow = [&](int row) {
        return window.GetSideBar()->GetIconState(row - editor->GetVScrollBar()->value());
    };
    ASSERT_EQ(iconAtRow(breakpointLine - 1), SIDEBAR_BP_ON);

    // Three times Enter at the start of line 11, a declaration (a blank line would not tell a
    // moved line from a kept one).
    editor->SetCursorPos(QPoint(0, 10), false);
    for (int i = 0; i < 3; ++i)
        editor->SendKey(Qt::Key_Return, Qt::NoModifier);
    editor->GetVScrollBar()->setValue(0);
    window.UpdateSidebarIcons();

    ASSERT_EQ(g_Breakpoints.Moves.size(), 3);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(g_Breakpoints.Moves.at(i).Edit.FileNo, mainNo);
        EXPECT_EQ(g_Breakpoints.Moves.at(i).Edit.Line, 11 + i) << "the line that went down";
        EXPECT_EQ(g_Breakpoints.Moves.at(i).Delta, 1);
    }
    EXPECT_EQ(iconAtRow(breakpointLine - 1 + 3), SIDEBAR_BP_ON) << "the mark three rows down";
    EXPECT_NE(iconAtRow(breakpointLine - 1), SIDEBAR_BP_ON) << "and gone from its old row";

    // Removing them again (Backspace at the start of the moved line 14) brings it back.
    editor->SetCursorPos(QPoint(0, 13), false);
    for (int i = 0; i < 3; ++i)
        editor->SendKey(Qt::Key_Backspace, Qt::NoModifier);
    editor->GetVScrollBar()->setValue(0);
    window.UpdateSidebarIcons();
    ASSERT_EQ(g_Breakpoints.Moves.size(), 6);
    EXPECT_EQ(g_Breakpoints.Moves.last().Delta, -1);
    EXPECT_EQ(iconAtRow(breakpointLine - 1), SIDEBAR_BP_ON);
}

} // namespace

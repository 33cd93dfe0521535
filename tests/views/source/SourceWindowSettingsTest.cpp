// The source window's fonts, colours and preferences: every open document follows a change,
// the side bar's rows stay as high as the editor's and the PC's marks stay on the PC's row.
// Qt's own font metrics and objdump's listing are the oracles.

#include "foundation/SysVars.h"
#include "gui/Colors.h"
#include "gui/Fonts.h"
#include "gui/SideBar.h"

#include "SourceWindowProgramFixture.h"
#include "common/DeviceTestSupport.h"
#include "common/FakeHaltedDevice.h"
#include "common/ObjdumpListing.h"
#include "common/SysVarOverride.h"

#include <QFontMetricsF>
#include <QScrollBar>

#include <cmath>

namespace {

using SourceWindowSettingsTest = CSourceWindowProgramTest;

// The screen row of the PC in the side bar.
int PcSideBarRow(CSourceWindow &window)
{
    return window.GetPcTextPos().y() - window.GetTextEditor()->GetVScrollBar()->value();
}

TEST_F(SourceWindowSettingsTest, CodeFontChangeRelaysRowsAndKeepsThePcMarks)
{
    CSourceWindowHost host(600, 600);
    CSourceWindow &window = *host.Window;
    window.Open(PathOf(m_MainNo), DOC_OPEN_APPEND);
    const U64 pc = AddrOf("util.c", 12);
    ASSERT_NE(pc, ~U64(0));
    CFakeHaltedDevice device;
    device.HaltAt(pc, &window);
    ASSERT_EQ(window.GetActiveFileNo(), U32(m_UtilNo));

    struct FONT_CASE
    {
        int PointSize;
        QFont::StyleStrategy Strategy;
    };
    // Tiny code fonts are drawn antialiased; from 6 points on the platform decides.
    const QList<FONT_CASE> cases = {
        {5, QFont::PreferAntialias}, {6, QFont::PreferDefault}, {20, QFont::PreferDefault}};
    for (const FONT_CASE &c : cases) {
        SCOPED_TRACE(c.PointSize);
        CSourceEditor *editor = host.Editor();
        const int top = editor->GetVScrollBar()->value();
        QFont font = GUI_GetFont(FONT_SRC_CODE);
        font.setPointSize(c.PointSize);
        window.SetFont(FONT_SRC_CODE, font);
        EXPECT_EQ(editor->GetVScrollBar()->value(), top);
        EXPECT_EQ(editor->font().styleStrategy(), c.Strategy);
        const int expected = int(std::ceil(QFontMetricsF(editor->font()).height()));
        EXPECT_EQ(editor->LineHeight, expected);
        EXPECT_EQ(window.GetSideBar()->GetRowHeight(), expected) << "side-bar rows follow the editor's";
        EXPECT_EQ(editor->GetRowRect(11).top(), 11 * expected);
        // The top row stays, so the PC row is still on the screen, and the arrow beside it.
        const int row = PcSideBarRow(window);
        EXPECT_GE(row, 0);
        EXPECT_LT(row, editor->GetVisibleRowCount());
        EXPECT_EQ(window.GetSideBar()->GetMarkerState(row), SIDEBAR_PC_ARROW) << row;
        // The other document is shown in the same font.
        window.Open(PathOf(m_MainNo), DOC_OPEN_FRONT);
        EXPECT_EQ(editor->LineHeight, expected);
        window.Open(PathOf(m_UtilNo), DOC_OPEN_FRONT);
    }
    GUI_ResetFont(FONT_SRC_CODE, false);
}

TEST_F(SourceWindowSettingsTest, ColourChangesReachTheMarksAndTheText)
{
    CSourceWindowHost host(600, 400);
    CSourceWindow &window = *host.Window;
    CSourceEditor *editor = host.Editor();
    window.Open(PathOf(m_UtilNo), DOC_OPEN_FRONT);
    const U64 pc = AddrOf("util.c", 12);
    CFakeHaltedDevice device;
    device.HaltAt(pc, &window);
    // Row 6 is "int util_scale(int value)": a keyword first.
    ASSERT_TRUE(editor->GetRow(6).RowText().startsWith(QLatin1String("int ")));
    const QColor changed(0x12, 0x34, 0x56);

    struct COLOUR_CASE
    {
        int Id;
        std::function<QRgb()> Shown; // the colour the window shows for that role now
    };
    const QList<COLOUR_CASE> cases = {
        {COLOR_PC_ACTIVE, [&] { return editor->GetLineHighlights().value(12); }},
        {COLOR_SYNTAX_KEYWORD,
         [&] {
             if (editor->GetRow(6).Tokens.isEmpty())
                 editor->BuildRowTokens(6);
             return editor->GetRow(6).Tokens.value(0).Colour;
         }},
        {COLOR_SELECTION_SRC_VIEWER,
         [&] {
             editor->SetCursorPos(QPoint(0, 2), true); // a row that is not the PC's
             return editor->GetRowBackground(2);
         }},
    };
    for (const COLOUR_CASE &c : cases) {
        SCOPED_TRACE(c.Id);
        ASSERT_NE(c.Shown(), changed.rgb()) << "the default must differ from the test colour";
        QColor colour = changed;
        GUI_SetColor(c.Id, colour, false);
        window.SetColor(c.Id, colour);
        EXPECT_EQ(c.Shown(), changed.rgb());
        GUI_ResetColor(c.Id);
        QColor original = GUI_GetColor(c.Id);
        window.SetColor(c.Id, original);
        EXPECT_EQ(c.Shown(), original.rgb());
    }
}

// Preferences on a document outside the program: a tab occupies exactly the tab width.
TEST(SourceWindowPreferenceTest, TabWidthLineNumbersAndSideBarColumns)
{
    CSourceWindowHost host;
    CSourceWindow &window = *host.Window;
    CSourceEditor *editor = host.Editor();
    CSysVarOverride tabs(PREF_TAB_SPACING, 4);
    CSysVarOverride numbers(PREF_LINE_NUMBER_FREQ, LINE_NUMBERS_ALL);
    CSysVarOverride icons(PREF_SHOW_BP_BAR_SRC, 1);
    CSysVarOverride counters(PREF_SHOW_EXEC_COUNTERS_SRC, 0);
    const QString first = host.Write(QStringLiteral("first.txt"), "\tx\n");
    const QString second = host.Write(QStringLiteral("second.txt"), "\t\ty\n");
    window.Open(first, DOC_OPEN_FRONT);
    window.Open(second, DOC_OPEN_APPEND);

    struct TAB_CASE
    {
        I64 Width;
        int FirstRow;  // "\tx"
        int SecondRow; // "\t\ty"
    };
    for (const TAB_CASE &c : QList<TAB_CASE>{{8, 9, 17}, {2, 3, 5}, {4, 5, 9}}) {
        SCOPED_TRACE(c.Width);
        window.SetPreference(PREF_TAB_SPACING, c.Width);
        EXPECT_EQ(SysVar_GetValue(SysVar_GetRow(PREF_TAB_SPACING)), U64(c.Width));
        window.Open(first, DOC_OPEN_FRONT);
        EXPECT_EQ(editor->GetRowWidth(0), c.FirstRow);
        window.Open(second, DOC_OPEN_FRONT);
        EXPECT_EQ(editor->GetRowWidth(0), c.SecondRow) << "every document follows";
    }

    // Line numbers off and on again; the text starts further left without them.
    window.SetPreference(PREF_LINE_NUMBER_FREQ, LINE_NUMBERS_ALL);
    EXPECT_GT(editor->GetLineNumberWidth(), 0);
    const int leftWithNumbers = editor->GetTextLeft();
    window.SetPreference(PREF_LINE_NUMBER_FREQ, LINE_NUMBERS_OFF);
    EXPECT_EQ(editor->GetLineNumberWidth(), 0);
    EXPECT_LT(editor->GetTextLeft(), leftWithNumbers);
    window.SetPreference(PREF_LINE_NUMBER_FREQ, LINE_NUMBERS_EVERY_5);
    EXPECT_GT(editor->GetLineNumberWidth(), 0);
    EXPECT_EQ(editor->GetTextLeft(), leftWithNumbers);

    // The side bar: icons off and counters on shows counters only.
    CSideBar *bar = window.GetSideBar();
    const int widthWithIcons = bar->sizeHint().width();
    window.SetPreference(PREF_SHOW_BP_BAR_SRC, 0);
    window.SetPreference(PREF_SHOW_EXEC_COUNTERS_SRC, 1);
    EXPECT_FALSE(bar->GetShowIcons());
    EXPECT_TRUE(bar->GetShowCounters());
    EXPECT_EQ(SysVar_GetValue(SysVar_GetRow(PREF_SHOW_BP_BAR_SRC)), 0u);
    window.SetPreference(PREF_SHOW_EXEC_COUNTERS_SRC, 0);
    EXPECT_LT(bar->sizeHint().width(), widthWithIcons) << "no column left";
    window.SetPreference(PREF_SHOW_BP_BAR_SRC, 1);
    EXPECT_EQ(bar->sizeHint().width(), widthWithIcons);
}

// Instruction encodings on and off rebuild the rows of the expanded lines in the new format,
// with objdump's bytes of each instruction.
TEST_F(SourceWindowSettingsTest, EncodingsPreferenceRebuildsExpandedLines)
{
    CSourceWindowHost host;
    CSourceWindow &window = *host.Window;
    CSourceEditor *editor = host.Editor();
    CSysVarOverride encodings(PREF_SHOW_ENCODINGS_SRC, 0);
    window.Open(PathOf(m_UtilNo), DOC_OPEN_FRONT);
    const CSrcLoc line(m_UtilNo, 9);
    editor->ExpandLine(line);
    ASSERT_TRUE(editor->IsLineExpanded(line));
    const int sourceRow = editor->FindRowOfSrcLoc(line).y();
    const int instRows = editor->GetRow(sourceRow).InstRowCount;
    ASSERT_GE(instRows, 1);

    const std::vector<OBJDUMP_LISTING_LINE> listing =
        ParseObjdumpListing(RunTool(m_Objdump, {QStringLiteral("-d"), kSourceWindowElf}));
    ASSERT_FALSE(listing.empty()) << "objdump gave no listing";
    auto bytesAt = [&](U64 address) {
        for (const OBJDUMP_LISTING_LINE &entry : listing) {
            if (entry.Address == address)
                return entry.Bytes;
        }
        return QString();
    };
    auto rowTexts = [&] {
        QStringList texts;
        for (int i = 1; i <= editor->GetRow(sourceRow).InstRowCount; ++i)
            texts.append(editor->GetRowDisplayText(sourceRow + i).remove(QLatin1Char(' ')).toLower());
        return texts;
    };
    const QStringList before = rowTexts();
    SysVar_SetValue(SysVar_GetRow(PREF_SHOW_ENCODINGS_SRC), 1, false);
    window.SetPreference(PREF_SHOW_ENCODINGS_SRC, 1);
    ASSERT_TRUE(editor->IsLineExpanded(line)) << "the line stays expanded";
    const QStringList after = rowTexts();
    ASSERT_EQ(after.size(), instRows);
    for (int i = 0; i < instRows; ++i) {
        const U64 address = editor->GetRow(sourceRow + 1 + i).Addr;
        const QString bytes = bytesAt(address);
        ASSERT_FALSE(bytes.isEmpty()) << "objdump has no instruction at " << address;
        EXPECT_NE(before.at(i), after.at(i));
        EXPECT_TRUE(after.at(i).contains(bytes))
            << after.at(i).toStdString() << " lacks " << bytes.toStdString();
    }
}

} // namespace

// The source editor's geometry and what it paints, read back from the grabbed canvas: row bands
// of exactly one line height in the role colours (execution point, call site, cursor line, the
// two instruction-block shades, selections), line numbers by preference, token colours and the
// cursor bar in both blink phases.
#include "foundation/LineTokenizer.h"
#include "views/source/SourceEditor.h"

#include "common/ProgramWithCore.h"
#include "common/SourceEditorHarness.h"
#include "common/WindowWaits.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFontMetricsF>
#include <QImage>
#include <QScrollBar>
#include <QTest>

#include <set>

namespace {

QString Lines(int count, const QString &text)
{
    QStringList lines;
    for (int i = 0; i < count; i++)
        lines.append(text);
    return lines.join(QLatin1Char('\n'));
}

QImage Grab(CSourceEditor &editor)
{
    return editor.GetCanvas()->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// Pixels of an area whose colour is exactly `colour`.
int CountColour(const QImage &image, const QRect &area, const QColor &colour)
{
    int count = 0;
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); y++) {
        for (int x = inside.left(); x <= inside.right(); x++)
            count += QColor(image.pixel(x, y)) == colour;
    }
    return count;
}

// Every pixel of column x in row r's band has the row's expected colour.
void ExpectBands(const QImage &image, int x, int lineHeight, const std::vector<QColor> &rows)
{
    for (size_t r = 0; r < rows.size(); r++) {
        const int top = int(r) * lineHeight;
        const int hits = CountColour(image, QRect(x, top, 1, lineHeight), rows[r]);
        EXPECT_EQ(hits, lineHeight) << "row " << r << " expected " << rows[r].name().toStdString()
                                    << " found " << QColor(image.pixel(x, top)).name().toStdString();
    }
}

// The margin and indicator numbers with an injected line height and character width.
TEST(SourceEditorGeometryTest, MarginAndIndicatorBox)
{
    struct CASE
    {
        int Lines;
        bool Numbers;
        bool Indicators;
        int LineHeight;
        int CharWidth;
        int NumW;
        int TextLeft;
        int Side;
        int Offset;
    };
    const CASE cases[] = {
        {1234, true, true, 16, 8, 36, 54, 10, 3},  {1234, false, false, 16, 8, 0, 4, 0, 8},
        {9, true, true, 16, 8, 12, 30, 10, 3},     {0, true, false, 16, 8, 12, 16, 0, 8},
        {99999, true, true, 15, 7, 39, 56, 10, 2}, {12, false, true, 20, 9, 0, 22, 12, 4},
    };
    CSourceEditorHarness harness;
    CSourceEditor &editor = *harness.Editor;
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.Lines);
        CSysVarOverride indicators(PREF_SHOW_EXP_INDICATORS, c.Indicators ? 1 : 0);
        editor.SetDocument(c.Lines ? Lines(c.Lines, QStringLiteral("x")) : QString(),
                           QStringLiteral("/tmp/g.txt"));
        editor.LineHeight = c.LineHeight;
        editor.CharWidth = c.CharWidth;
        editor.ShowLineNumbers = c.Numbers;
        EXPECT_EQ(editor.GetLineNumberWidth(), c.NumW);
        EXPECT_EQ(editor.GetTextLeft(), c.TextLeft);
        EXPECT_EQ(editor.GetIndicatorSide(), c.Side);
        if (c.Side > 0) {
            EXPECT_EQ(editor.GetIndicatorRect(2),
                      QRect(c.NumW + c.Offset, 2 * c.LineHeight + c.Offset, c.Side, c.Side));
        }
    }
}

// Scroll-bar ranges and visibility by rows and widths, in a view of 25 rows of 16 pixels.
TEST(SourceEditorGeometryTest, ScrollBars)
{
    struct CASE
    {
        int Rows;
        int Columns;
        int VMax;
        bool VVisible;
        int HMax;
        bool HVisible;
    };
    // TextLeft is 2 + D x 8 + 2 + 16 + 2 with D digits of the row count.
    const CASE cases[] = {
        {10, 10, 0, false, 0, false},
        {25, 10, 1, false, 0, false},
        {26, 10, 2, true, 0, false},
        {100, 100, 76, true, 46 + 800 + 2 - 600, true},
    };
    CSysVarOverride indicators(PREF_SHOW_EXP_INDICATORS, 1);
    CSysVarOverride numbers(PREF_LINE_NUMBER_FREQ, LINE_NUMBERS_ALL);
    QWidget holder;
    auto *vBar = new QScrollBar(Qt::Vertical, &holder);
    auto *hBar = new QScrollBar(Qt::Horizontal, &holder);
    CSourceEditor editor;
    editor.SetScrollBars(vBar, hBar);
    editor.resize(600, 400);
    editor.show();
    ASSERT_TRUE(WaitForWindowExposed(&editor));
    ASSERT_EQ(editor.GetCanvas()->size(), QSize(600, 400));
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.Rows);
        editor.SetDocument(Lines(c.Rows, QString(c.Columns, QLatin1Char('x'))), QStringLiteral("/tmp/s.txt"));
        editor.LineHeight = 16;
        editor.CharWidth = 8;
        editor.UpdateScrollBars();
        EXPECT_EQ(editor.GetVisibleRowCount(), 25);
        EXPECT_EQ(vBar->maximum(), c.VMax);
        EXPECT_EQ(vBar->isVisibleTo(&holder), c.VVisible);
        EXPECT_EQ(hBar->maximum(), c.HMax);
        EXPECT_EQ(hBar->isVisibleTo(&holder), c.HVisible);
        if (c.VVisible) {
            EXPECT_EQ(vBar->pageStep(), 24);
        }
    }
}

// Over the generated line table: the PC line, a call site, the cursor line and line 30's two
// instruction blocks, each a band of one line height in the margin column.
TEST(SourceEditorPaintTest, RowBandsInRoleColours)
{
    CProgramWithCore program;
    ASSERT_EQ(program.Open(kLinesElf, CProgramWithCore::ARM_CORTEX_M3), CProgramWithCore::OPENED);
    QFile file(kLinesSource);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    CSourceEditorHarness harness;
    CSourceEditor &editor = *harness.Editor;
    editor.SetDocument(QString::fromUtf8(file.readAll()), kLinesSource);
    const I32 fileNo = editor.GetFileNo();
    harness.Expand({CSrcLoc(fileNo, 30)});
    const int source = editor.FindRowOfSrcLoc(CSrcLoc(fileNo, 30)).y();
    ASSERT_EQ(editor.GetRow(source).InstRowCount, 2);
    editor.PcLoc = CSrcLoc(fileNo, 10);
    editor.SetLineHighlight(CSrcLoc(fileNo, 10), EditorTestColours::PcActive);
    editor.SetLineHighlight(CSrcLoc(fileNo, 20), EditorTestColours::CallSiteActive);
    const int cursorRow = editor.FindRowOfSrcLoc(CSrcLoc(fileNo, 35)).y();
    editor.Cursor = QPoint(0, cursorRow);
    harness.Show(700, editor.GetRowCount() + 2);
    ASSERT_TRUE(WaitForWindowExposed(harness.Host.get()));

    std::vector<QColor> rows(size_t(editor.GetRowCount()), GUI_GetBaseColor());
    rows[9] = EditorTestColours::PcActive;
    rows[19] = EditorTestColours::CallSiteActive;
    rows[size_t(source) + 1] = GUI_GetBaseShade(0);
    rows[size_t(source) + 2] = GUI_GetBaseShade(1);
    rows[size_t(cursorRow)] = EditorTestColours::CursorLine;
    const QImage image = Grab(editor);
    ExpectBands(image, 1, editor.LineHeight, rows);

    // The cursor on the PC line keeps the PC colour.
    editor.Cursor = QPoint(0, 9);
    rows[size_t(cursorRow)] = GUI_GetBaseColor();
    ExpectBands(Grab(editor), 1, editor.LineHeight, rows);
}

// Stream selections: at most two rows show the cursor-line colour in an unfocused editor,
// three rows the inactive selection colour.
TEST(SourceEditorPaintTest, SelectionColoursByRowsAndFocus)
{
    CSourceEditorHarness harness;
    CSourceEditor &editor = *harness.Editor;
    editor.SetDocument(Lines(6, QStringLiteral("  alpha beta")), QStringLiteral("/tmp/sel.txt"));
    harness.Show(600, 8);
    ASSERT_TRUE(WaitForWindowExposed(harness.Host.get()));
    editor.GetCanvas()->clearFocus();
    ASSERT_FALSE(editor.HasFocus());
    struct CASE
    {
        QPoint End;
        QColor Colour;
    };
    const CASE cases[] = {
        {QPoint(6, 1), EditorTestColours::CursorLine},
        {QPoint(6, 0), EditorTestColours::CursorLine},
        {QPoint(6, 2), GUI_GetSelectionColor(false)},
    };
    const int x = editor.GetTextLeft() + 1; // a blank: no glyph
    for (const CASE &c : cases) {
        editor.Selection.Anchor = QPoint(0, 0);
        editor.Selection.End = c.End;
        const QImage image = Grab(editor);
        for (int row = 0; row <= c.End.y(); row++) {
            EXPECT_EQ(QColor(image.pixel(x, row * editor.LineHeight + 1)), c.Colour)
                << "end row " << c.End.y() << " row " << row;
        }
        EXPECT_NE(QColor(image.pixel(x, (c.End.y() + 1) * editor.LineHeight + 1)), c.Colour);
    }
}

// Focused: the selection colour of the table, and the cursor bar in the row's cursor colour
// that the other blink phase erases.
TEST(SourceEditorPaintTest, FocusedSelectionAndCursorBlink)
{
    CSourceEditorHarness harness;
    CSourceEditor &editor = *harness.Editor;
    editor.SetDocument(Lines(6, QStringLiteral("  alpha beta")), QStringLiteral("/tmp/sel.txt"));
    harness.Show(600, 8);
    harness.Host->activateWindow();
    ASSERT_TRUE(WaitForWindowActive(harness.Host.get()));
    editor.GetCanvas()->setFocus();
    ASSERT_TRUE(editor.HasFocus());
    const int lh = editor.LineHeight;
    editor.Selection.Anchor = QPoint(0, 0);
    editor.Selection.End = QPoint(6, 1);
    EXPECT_EQ(QColor(Grab(editor).pixel(editor.GetTextLeft() + 1, 1)), EditorTestColours::Selection);

    editor.Selection.Clear();
    editor.Cursor = QPoint(2, 3); // between the two blanks and "alpha"
    editor.CursorVisible = true;
    const int x = editor.GetTextLeft() + 2 * editor.CharWidth;
    QImage image = Grab(editor);
    for (int column : {x - 1, x})
        EXPECT_EQ(CountColour(image, QRect(column, 3 * lh, 1, lh), GUI_GetTextColor(true)), lh) << column;
    editor.OnCursorBlinkTimerTimeout();
    ASSERT_FALSE(editor.CursorVisible);
    image = Grab(editor);
    for (int column : {x - 1, x})
        EXPECT_EQ(CountColour(image, QRect(column, 3 * lh, 1, lh), EditorTestColours::CursorLine), lh)
            << column;
}

// Line numbers only on the rows the numbering preference selects.
TEST(SourceEditorPaintTest, LineNumbersByPreference)
{
    struct CASE
    {
        int Freq;
        std::set<int> Lines;
    };
    const int cursorLine = 7;
    const CASE cases[] = {
        {LINE_NUMBERS_EVERY_5, {5, 7, 10, 15, 20}},
        {LINE_NUMBERS_EVERY_10, {7, 10, 20}},
        {LINE_NUMBERS_CURRENT, {7}},
        {LINE_NUMBERS_ALL, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}},
    };
    CSourceEditorHarness harness;
    CSourceEditor &editor = *harness.Editor;
    editor.SetDocument(Lines(20, QStringLiteral("  x")), QStringLiteral("/tmp/n.txt"));
    editor.Cursor = QPoint(0, cursorLine - 1);
    harness.Show(400, 22);
    ASSERT_TRUE(WaitForWindowExposed(harness.Host.get()));
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.Freq);
        CSysVarOverride freq(PREF_LINE_NUMBER_FREQ, U64(c.Freq));
        const QImage image = Grab(editor);
        const int lh = editor.LineHeight;
        for (int line = 1; line <= 20; line++) {
            const QRect cell(CSourceEditor::LEFT_MARGIN, (line - 1) * lh, editor.GetLineNumberWidth() - 2,
                             lh);
            const QColor background(image.pixel(1, (line - 1) * lh));
            const int ink = cell.width() * cell.height() - CountColour(image, cell, background);
            EXPECT_EQ(ink > 0, c.Lines.count(line) == 1) << "line " << line;
        }
    }
}

// Token colours are those of the tokenizer's classes; without syntax colouring none show.
TEST(SourceEditorPaintTest, TokenColoursFollowTheTokenizer)
{
    CSourceEditorHarness harness;
    CSourceEditor &editor = *harness.Editor;
    const QString text = QStringLiteral("int x; /* note */\nx = \"s\";\nplain words\n");
    editor.SetDocument(text, QStringLiteral("/tmp/t.c"));
    harness.Show(600, 5);
    ASSERT_TRUE(WaitForWindowExposed(harness.Host.get()));
    // The classes each row should show, from the tokenizer itself.
    auto classesOf = [&](int row) {
        QList<Util::TEXT_RANGE> ranges;
        QList<int> classes;
        int state = 0;
        Util::TokenizeSourceLine(Util::TOKENIZER_MODE_C, 0, editor.GetRow(row).RowText().toString(), &ranges,
                                 &classes, &state);
        return std::set<int>(classes.begin(), classes.end());
    };
    const std::pair<int, QColor> roles[] = {{Util::TOKEN_KEYWORD, EditorTestColours::Keyword},
                                            {Util::TOKEN_COMMENT, EditorTestColours::Comment},
                                            {Util::TOKEN_STRING, EditorTestColours::String}};
    const int lh = editor.LineHeight;
    QImage image = Grab(editor);
    for (int row = 0; row < 3; row++) {
        const QRect band(editor.GetTextLeft(), row * lh, 600 - editor.GetTextLeft(), lh);
        const std::set<int> classes = classesOf(row);
        for (const auto &[type, colour] : roles)
            EXPECT_EQ(CountColour(image, band, colour) > 0, classes.count(type) == 1)
                << "row " << row << " class " << type;
    }
    EXPECT_EQ(CSyntaxHighlighter::GetTokenColor(Util::TOKEN_PLAIN), GUI_GetTextColor(true));
    EXPECT_EQ(CSyntaxHighlighter::GetTokenColor(Util::TOKEN_IDENTIFIER), GUI_GetTextColor(true));
    editor.SyntaxColouring = false;
    image = Grab(editor);
    for (const auto &[type, colour] : roles)
        EXPECT_EQ(CountColour(image, QRect(editor.GetTextLeft(), 0, 500, 3 * lh), colour), 0) << type;
}

} // namespace

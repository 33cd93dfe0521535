// Keys and mouse on the source editor's canvas through QTest: cursor keys at row ends, block
// selection beyond a short row, the preferred column, word moves over non-ASCII words, Home
// and End, Shift-click after keys, double click, clicks in the margin and inside characters,
// select-all and copy.
#include "views/source/SourceEditor.h"

#include "common/SourceEditorHarness.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QFontMetricsF>
#include <QSignalSpy>
#include <QTest>

namespace {

// Sends synthesized key and mouse events to the source editor's canvas and checks the cursor,
// selection, signals and clipboard text they leave behind. Positions are QPoint(column, row), both
// counted from 0. Each test gets a fresh fixture and so its own focused editor, while the cases of
// a table share one editor and load their document anew. Mouse tests turn a text position into a
// canvas pixel through PointAt; key tests may set the editor's public state directly before the
// first key.
struct KEY
{
    Qt::Key Key;
    Qt::KeyboardModifiers Modifiers;
};

class SourceEditorInputTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no events are sent when
        // the editor could not be shown with focus.
        ASSERT_TRUE(m_Harness.ShowFocused(600, 12));
    }
    CSourceEditor &Editor() { return *m_Harness.Editor; }
    QWidget *Canvas() { return Editor().GetCanvas(); }
    // The canvas point whose hit-test x (content x + LEFT_MARGIN - TextLeft) is `x` in row `row`.
    QPoint PointAt(double x, int row)
    {
        // The fraction of x is cut off and y is the middle of the row: with a line height of 16,
        // row 2 gives y = 40. No scroll offset enters, so rows count from the top of the canvas.
        return QPoint(int(x) + Editor().GetTextLeft() - CSourceEditor::LEFT_MARGIN,
                      row * Editor().LineHeight + Editor().LineHeight / 2);
    }
    // Column `column` of an ASCII row, before the rounding half character.
    QPoint PointAtColumn(int column, int row) { return PointAt(column * Editor().CharWidth + 1, row); }

    CSourceEditorHarness m_Harness;
};

// Cursor keys from a start position, by table.
TEST_F(SourceEditorInputTest, CursorKeys)
{
    const QString longRow = QStringLiteral("0123456789012345678901234567890"); // 31 columns
    // Start becomes both the cursor and the preferred column. Cursor is the expected position
    // after the last key and, if Selected is set, also the expected selection end. Block is
    // compared only when Selected is set.
    struct CASE
    {
        const char *Name;
        QString Text;
        QPoint Start;
        std::vector<KEY> Keys;
        QPoint Cursor;
        bool Selected;
        bool Block;
    };
    // Two pairs share their text and start and differ only in the keys. One Down from column 20 is
    // clamped to 4 on "abcd", while a second Down returns to 20, so clamping must not overwrite
    // the preferred column. On "größe x" the first Ctrl+Right stops at the word's end, 5, and the
    // second at the next word's start, 6.
    const CASE cases[] = {
        {"Right at a row end goes to the next row",
         QStringLiteral("ab\ncd"),
         {2, 0},
         {{Qt::Key_Right, {}}},
         {0, 1},
         false,
         false},
        {"Right at the end of the last row stays",
         QStringLiteral("ab\ncd"),
         {2, 1},
         {{Qt::Key_Right, {}}},
         {2, 1},
         false,
         false},
        {"Left at column 0 goes to the previous row's end",
         QStringLiteral("abc\nd"),
         {0, 1},
         {{Qt::Key_Left, {}}},
         {3, 0},
         false,
         false},
        {"Up and Down keep the preferred column",
         longRow + QStringLiteral("\nabcd\n") + longRow,
         {20, 0},
         {{Qt::Key_Down, {}}, {Qt::Key_Down, {}}},
         {20, 2},
         false,
         false},
        {"over a short row the column is clamped",
         longRow + QStringLiteral("\nabcd\n") + longRow,
         {20, 0},
         {{Qt::Key_Down, {}}},
         {4, 1},
         false,
         false},
        {"Shift+Alt+Down keeps the column beyond a short row",
         longRow + QStringLiteral("\nabcd\n"),
         {31, 0},
         {{Qt::Key_Down, Qt::ShiftModifier | Qt::AltModifier}},
         {31, 1},
         true,
         true},
        {"Shift+Down without Alt clamps",
         longRow + QStringLiteral("\nabcd\n"),
         {31, 0},
         {{Qt::Key_Down, Qt::ShiftModifier}},
         {4, 1},
         true,
         false},
        {"Ctrl+Right over größe",
         QStringLiteral("größe x\n"),
         {0, 0},
         {{Qt::Key_Right, Qt::ControlModifier}},
         {5, 0},
         false,
         false},
        {"Ctrl+Right twice reaches the next word",
         QStringLiteral("größe x\n"),
         {0, 0},
         {{Qt::Key_Right, Qt::ControlModifier}, {Qt::Key_Right, Qt::ControlModifier}},
         {6, 0},
         false,
         false},
        {"Ctrl+Right at a line end goes to the next line",
         QStringLiteral("ab\ncd"),
         {2, 0},
         {{Qt::Key_Right, Qt::ControlModifier}},
         {0, 1},
         false,
         false},
        {"Ctrl+Right stops at the line end before a later boundary",
         QStringLiteral("ab   \ncd"),
         {3, 0},
         {{Qt::Key_Right, Qt::ControlModifier}},
         {5, 0},
         false,
         false},
        {"Ctrl+Right over a tab counts display columns",
         QStringLiteral("\tab cd"),
         {0, 0},
         {{Qt::Key_Right, Qt::ControlModifier}},
         {4, 0},
         false,
         false},
        {"Ctrl+Left goes to the word start",
         QStringLiteral("ab cd"),
         {5, 0},
         {{Qt::Key_Left, Qt::ControlModifier}},
         {3, 0},
         false,
         false},
        {"Ctrl+Left at column 0 goes to the previous row's end",
         QStringLiteral("ab\ncd"),
         {0, 1},
         {{Qt::Key_Left, Qt::ControlModifier}},
         {2, 0},
         false,
         false},
        {"End", QStringLiteral("abc\nde"), {1, 0}, {{Qt::Key_End, {}}}, {3, 0}, false, false},
        {"Ctrl+End",
         QStringLiteral("abc\nde"),
         {1, 0},
         {{Qt::Key_End, Qt::ControlModifier}},
         {2, 1},
         false,
         false},
        {"Shift+Home selects to the row start",
         QStringLiteral("abc\nde"),
         {2, 1},
         {{Qt::Key_Home, Qt::ShiftModifier}},
         {0, 1},
         true,
         false},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.Name);
        Editor().SetDocument(c.Text, QStringLiteral("/tmp/keys.txt"));
        // A case that selects leaves its selection in the shared editor, which would make the next
        // case's Selected check fail.
        Editor().Selection.Clear();
        Editor().Cursor = c.Start;
        // Assigning Cursor directly sets nothing else, so the preferred column is set with it;
        // otherwise a vertical move could use the column left by the previous case.
        Editor().PreferredColumn = c.Start.x();
        // Created after the setup, so it counts only the signals that the keys cause.
        QSignalSpy moved(&Editor(), &CSourceEditor::CursorPositionChanged);
        for (const KEY &key : c.Keys)
            QTest::keyClick(Canvas(), key.Key, key.Modifiers);
        EXPECT_EQ(Editor().Cursor, c.Cursor);
        // One signal is expected per key even if the cursor stays put, as with Right at the end of
        // the last row.
        EXPECT_EQ(moved.size(), int(c.Keys.size()));
        EXPECT_EQ(!Editor().Selection.IsEmpty(), c.Selected);
        if (c.Selected) {
            // The selection was empty before the keys, so a shifted key has to anchor it at the
            // position the cursor held before the move.
            EXPECT_EQ(Editor().Selection.Anchor, c.Start);
            EXPECT_EQ(Editor().Selection.End, c.Cursor);
            EXPECT_EQ(Editor().Selection.Block, c.Block);
        }
    }
}

// After key moves (which leave no anchor) a Shift-click selects from the document start.
TEST_F(SourceEditorInputTest, ShiftClickAfterKeysSelectsFromTheStart)
{
    Editor().SetDocument(QStringLiteral("alpha\nbeta\ngamma\ndelta\n"), QStringLiteral("/tmp/m.txt"));
    QTest::keyClick(Canvas(), Qt::Key_Down);
    QTest::keyClick(Canvas(), Qt::Key_Right);
    EXPECT_EQ(Editor().Cursor, QPoint(1, 1));
    QSignalSpy selection(&Editor(), &CSourceEditor::TextSelectionChanged);
    // Column 3 of row 2 lies between "gam" and "ma"; the click must extend from (0, 0), not from
    // the key cursor at (1, 1).
    QTest::mouseClick(Canvas(), Qt::LeftButton, Qt::ShiftModifier, PointAtColumn(3, 2));
    EXPECT_EQ(Editor().Cursor, QPoint(3, 2));
    EXPECT_EQ(Editor().Selection.Anchor, QPoint(0, 0));
    EXPECT_EQ(Editor().Selection.End, QPoint(3, 2));
    EXPECT_EQ(selection.size(), 1);
    // The end column is exclusive: rows 0 and 1 are taken whole, then columns 0 to 2 of row 2.
    EXPECT_EQ(Editor().GetSelectedText(), QStringLiteral("alpha\nbeta\ngam"));
}

TEST_F(SourceEditorInputTest, DoubleClickSelectsTheWord)
{
    Editor().SetDocument(QStringLiteral("int counter = 1;\n"), QStringLiteral("/tmp/w.c"));
    // "counter" fills columns 4 to 10, so column 6 is inside it and the exclusive end is 11.
    QTest::mouseDClick(Canvas(), Qt::LeftButton, {}, PointAtColumn(6, 0));
    EXPECT_EQ(Editor().Selection.Anchor, QPoint(4, 0));
    EXPECT_EQ(Editor().Selection.End, QPoint(11, 0));
    EXPECT_EQ(Editor().Cursor, QPoint(11, 0));
    EXPECT_EQ(Editor().GetSelectedText(), QStringLiteral("counter"));
}

// A click in the line-number margin clears the selection and still moves the cursor.
TEST_F(SourceEditorInputTest, ClickInTheLineNumberMargin)
{
    Editor().SetDocument(QStringLiteral("alpha\nbeta\ngamma\n"), QStringLiteral("/tmp/m.txt"));
    QTest::keyClick(Canvas(), Qt::Key_A, Qt::ControlModifier);
    // Without a selection to begin with, the check after the click would pass without proving
    // anything.
    ASSERT_FALSE(Editor().Selection.IsEmpty());
    // The y value lies two pixels into row 1, and an x this far left must give column 0.
    QTest::mouseClick(Canvas(), Qt::LeftButton, {}, QPoint(3, Editor().LineHeight + 2));
    EXPECT_TRUE(Editor().Selection.IsEmpty());
    EXPECT_EQ(Editor().Cursor, QPoint(0, 1));
}

// Ctrl+A and copy: every row, tabs expanded, joined by line feeds and ended by one.
TEST_F(SourceEditorInputTest, SelectAllAndCopy)
{
    struct CASE
    {
        QString Text;
        int TabWidth;
        QString Copied;
    };
    // A tab becomes TabWidth blanks wherever it stands: after "a", width 4 gives four blanks, not
    // the three that would reach a tab stop. Rows split at the line feed only, so a carriage
    // return stays in its row. Text ending in a line feed has an empty last row, hence the doubled
    // line feed at the end.
    const CASE cases[] = {
        {QStringLiteral("a\tb\nc"), 4, QStringLiteral("a    b\nc\n")},
        {QStringLiteral("a\tb\nc"), 2, QStringLiteral("a  b\nc\n")},
        {QStringLiteral("x\r\ny\r\n"), 4, QStringLiteral("x\r\ny\r\n\n")},
        {QStringLiteral("größe\n"), 4, QStringLiteral("größe\n\n")},
    };
    for (const CASE &c : cases) {
        Editor().SetTabWidth(c.TabWidth);
        Editor().SetDocument(c.Text, QStringLiteral("/tmp/c.txt"));
        // Cleared so that text from the previous case cannot pass for a copy that did nothing.
        QApplication::clipboard()->clear();
        QTest::keyClick(Canvas(), Qt::Key_A, Qt::ControlModifier);
        Editor().OnActionCopyTriggered();
        EXPECT_EQ(QApplication::clipboard()->text(), c.Copied) << c.Text.toStdString();
    }
}

// A click inside a character lands on the nearer boundary, never inside a character (the two
// halves of a surrogate pair included).
TEST_F(SourceEditorInputTest, ClickInsideACharacterTakesTheNearerBoundary)
{
    const QFontMetricsF metrics(Editor().GetCanvas()->font());
    // Before and Length are used with QString::left and so count UTF-16 units. Fraction is the
    // click's place across the character's width; the expected Column is Before for the left half
    // and Before + Length for the right.
    struct CASE
    {
        QString Text;
        int Before; // characters before the clicked one
        int Length; // its length in UTF-16 units
        double Fraction;
        int Column;
    };
    // The literal is split because a hex escape takes in every hex digit that follows, and "b" is
    // one. The emoji needs two UTF-16 units, so column 2 would fall between its surrogates; the
    // valid boundaries are 1 and 3.
    const QString emoji = QString::fromUtf8("a\xF0\x9F\x98\x80"
                                            "b");
    const CASE cases[] = {
        {QStringLiteral("größe"), 2, 1, 0.3, 2},
        {QStringLiteral("größe"), 2, 1, 0.7, 3},
        {emoji, 1, 2, 0.45, 1},
        {emoji, 1, 2, 0.55, 3},
    };
    for (const CASE &c : cases) {
        Editor().SetDocument(c.Text, QStringLiteral("/tmp/u.txt"));
        const double left = metrics.horizontalAdvance(c.Text.left(c.Before));
        const double right = metrics.horizontalAdvance(c.Text.left(c.Before + c.Length));
        // PointAt cuts to whole pixels, so a very narrow or zero-width glyph would leave no
        // distinct halves to click.
        ASSERT_GT(right - left, 3.0);
        // If "ö" spans 16 to 24, a fraction of 0.7 gives 21.6, cut to 21; that is past the middle
        // at 20, so column 3 is expected.
        QTest::mouseClick(Canvas(), Qt::LeftButton, {}, PointAt(left + (right - left) * c.Fraction, 0));
        EXPECT_EQ(Editor().Cursor, QPoint(c.Column, 0)) << c.Fraction;
    }
}

} // namespace

// The source editor under a real X server over a text with CR+LF line ends, tabs and a block
// comment, with the colour table's test values: the PC line, an expanded line with its two
// instruction blocks and a two-row selection (which hides the cursor line). The picture is saved, and the
// row bands' colours and positions are read back from the screen.
#include "views/source/SourceEditor.h"

#include "common/ProgramWithCore.h"
#include "common/ScreenShot.h"
#include "common/SourceEditorHarness.h"
#include "common/WindowWaits.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QGuiApplication>

namespace {

TEST(SourceEditorXvfbTest, RowBandsOfAnExpandedLinePcLineAndSelection)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    const QString source = QStringLiteral(TELVO_TARGETS_DIR "/codeview-lines.c");
    CProgramWithCore program;
    ASSERT_EQ(program.Open(QStringLiteral(TELVO_TARGETS_DIR "/codeview-lines.elf"),
                           CProgramWithCore::ARM_CORTEX_M3),
              CProgramWithCore::OPENED);
    QFile file(source);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The generated file, with CR+LF line ends, a tab-indented line and a block comment over
    // two lines, as a hand-written source would have them.
    QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    lines[1] = QStringLiteral("\tint counter = 0; /* spans");
    lines[2] = QStringLiteral("   two lines */ char c = 'x';");
    const QString text = lines.join(QStringLiteral("\r\n"));

    CSourceEditorHarness harness;
    CSourceEditor &editor = *harness.Editor;
    editor.SetDocument(text, source);
    const I32 fileNo = editor.GetFileNo();
    harness.Expand({CSrcLoc(fileNo, 30)});
    const int expanded = editor.FindRowOfSrcLoc(CSrcLoc(fileNo, 30)).y();
    ASSERT_EQ(editor.GetRow(expanded).InstRowCount, 2);
    editor.PcLoc = CSrcLoc(fileNo, 12);
    editor.SetLineHighlight(CSrcLoc(fileNo, 12), EditorTestColours::PcActive);
    editor.Cursor = QPoint(0, 5);
    editor.Selection.Anchor = QPoint(2, 7);
    editor.Selection.End = QPoint(8, 8);

    harness.Host->setGeometry(100, 80, 720, (editor.GetRowCount() + 2) * editor.LineHeight);
    harness.Host->show();
    ASSERT_TRUE(WaitForWindowExposed(harness.Host.get()));
    editor.GetCanvas()->clearFocus();
    const SCREEN_SHOT shot = TakeScreenShot(harness.Host.get(), QStringLiteral("source-editor"));
    const QPoint canvas = editor.GetCanvas()->mapTo(harness.Host.get(), QPoint(0, 0)) +
                          (harness.Host->geometry().topLeft() - shot.Frame.topLeft());

    const int lh = editor.LineHeight;
    std::vector<QColor> rows(size_t(editor.GetRowCount()), GUI_GetBaseColor());
    rows[11] = EditorTestColours::PcActive;
    // rows[5], the cursor row, keeps the base colour: the cursor line shows only without a selection.
    rows[size_t(expanded) + 1] = GUI_GetBaseShade(0);
    rows[size_t(expanded) + 2] = GUI_GetBaseShade(1);
    for (size_t r = 0; r < rows.size(); r++) {
        // The margin column: a band of exactly one line height per row.
        for (int y = 0; y < lh; y++) {
            const QColor found(shot.Picture.pixel(canvas.x() + 1, canvas.y() + int(r) * lh + y));
            ASSERT_EQ(found, rows[r]) << "row " << r << " y " << y << " " << found.name().toStdString();
        }
    }
    // The selection of two rows in an unfocused editor shows the cursor-line colour, from its
    // start column on the first row to its end column on the second.
    const int textLeft = editor.GetTextLeft();
    const int cw = editor.CharWidth;
    EXPECT_LT(ShareNotOfColour(shot.Picture,
                               QRect(canvas.x() + textLeft + 2 * cw, canvas.y() + 7 * lh, cw, 1),
                               EditorTestColours::CursorLine),
              0.01);
    EXPECT_GT(ShareNotOfColour(shot.Picture, QRect(canvas.x() + textLeft, canvas.y() + 7 * lh, 2 * cw - 1, 1),
                               EditorTestColours::CursorLine),
              0.9);
    EXPECT_LT(ShareNotOfColour(shot.Picture, QRect(canvas.x() + textLeft, canvas.y() + 8 * lh, cw, 1),
                               EditorTestColours::CursorLine),
              0.01);
    // The comment colour on both lines of the block comment.
    for (int row : {1, 2}) {
        EXPECT_LT(ShareNotOfColour(shot.Picture, QRect(canvas.x() + textLeft, canvas.y() + row * lh, 600, lh),
                                   EditorTestColours::Comment),
                  0.999)
            << "row " << row;
    }
}

} // namespace

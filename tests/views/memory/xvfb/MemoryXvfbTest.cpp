// A memory window's hex editor over the fake host under a real X server: changed, unreadable and
// absent bytes on screen, the address, hexadecimal and text columns on one cell grid, and the
// change marks in their colour. The picture is saved.

#include "../FakeHexHost.h"

#include "views/memory/HexEditOverlay.h"

#include "common/ScreenShot.h"
#include "common/WindowWaits.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QToolBar>

namespace {

// Whether any pixel of the area differs clearly from the background.
bool HasInk(const QImage &picture, const QRect &area, const QColor &background)
{
    return ShareNotOfColour(picture, area, background) > 0.0;
}

TEST(MemoryXvfbTest, ColumnsShareOneCellGridAndMarksUseTheirColour)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    CFakeHexHost host;
    for (U64 a = 0x20001000; a < 0x20001100; ++a)
        host.SetByte(a, U8(0x30 + (a & 0x3F)));
    for (U64 a = 0x20001014; a < 0x20001018; ++a)
        host.SetFailed(a);
    for (U64 a = 0x20001028; a < 0x20001030; ++a)
        host.SetAbsent(a);
    CHexEditor editor(nullptr, host.Api(false), QStringLiteral("Memory 1"));
    editor.resize(760, 300);
    editor.show();
    ASSERT_TRUE(WaitForWindowExposed(&editor));
    editor.Relayout();
    editor.SetBaseAddress(0x20001000);
    // A second read finds two bytes changed.
    host.SetByte(0x20001003, 0xA5);
    host.SetByte(0x20001021, 0x5A);
    editor.Refresh();
    ASSERT_EQ(editor.ChangeAgeOf(0x20001003), 1);
    editor.SetCaret(0x20001040, 0);
    editor.ClearSelection();

    const SCREEN_SHOT shot = TakeScreenShot(&editor, QStringLiteral("memory_window_marks"));
    // The view, its scroll bar and the address box are all on screen.
    for (QWidget *part :
         {static_cast<QWidget *>(editor.ScrollBar()), static_cast<QWidget *>(editor.AddressBox())}) {
        EXPECT_TRUE(part->isVisible()) << part->objectName().toStdString();
        EXPECT_GT(part->width(), 4) << part->objectName().toStdString();
        EXPECT_TRUE(editor.rect().contains(QRect(part->mapTo(&editor, QPoint(0, 0)), part->size())))
            << part->objectName().toStdString();
    }
    QWidget *viewport = editor.TextView()->viewport();
    const QPoint origin = viewport->mapToGlobal(QPoint(0, 0)) - shot.Frame.topLeft();
    const QColor background = viewport->palette().color(QPalette::Base);
    const HEX_LAYOUT &layout = editor.GetLayout();
    const auto cell = [&](int row, int column) { return editor.CellRect(row, column).translated(origin); };

    // Row 0: every character of the line has ink in its own cell and every blank none, so the
    // address, the digits and the text sit on the same grid of cells.
    const QString line = editor.LineTextOfRow(0).trimmed();
    ASSERT_FALSE(line.isEmpty());
    int inked = 0;
    for (int column = 0; column < line.size(); ++column) {
        // The caret and the marks are in other rows or coloured: only plain text cells count.
        const U64 address = HexLayout_AddressAt(layout, 0, column);
        if (editor.ChangeAgeOf(address) != 0)
            continue;
        const QRect area = cell(0, column).adjusted(1, 1, -1, -1);
        if (line.at(column) == QLatin1Char(' ')) {
            EXPECT_FALSE(HasInk(shot.Picture, area, background)) << "blank column " << column;
        } else {
            EXPECT_TRUE(HasInk(shot.Picture, area, background)) << "character column " << column;
            ++inked;
        }
    }
    EXPECT_GT(inked, 2 * int(editor.BytesPerLine()));

    // The changed byte's digits and its text cell are drawn in the first change colour.
    const QColor red = QColor::fromRgba(CHexEditor::CHANGE_COLOURS[0]);
    const int row = HexLayout_RowOf(layout, 0x20001003);
    for (int column :
         {HexLayout_HexColumnOf(layout, 0x20001003, 0), HexLayout_HexColumnOf(layout, 0x20001003, 1)}) {
        const QRect area = cell(row, column);
        EXPECT_LT(ShareNotOfColour(shot.Picture, area, red), 1.0) << "no red ink in column " << column;
    }
    // An unchanged byte has none.
    const QRect plain = cell(row, HexLayout_HexColumnOf(layout, 0x20001005, 0));
    EXPECT_DOUBLE_EQ(ShareNotOfColour(shot.Picture, plain, red), 1.0);
    // The unreadable and absent items show their placeholders.
    const QString failedLine = editor.LineTextOfRow(HexLayout_RowOf(layout, 0x20001014));
    EXPECT_EQ(failedLine.mid(HexLayout_HexColumnOf(layout, 0x20001014, 0), 2), QStringLiteral("--"));
    const QString absentLine = editor.LineTextOfRow(HexLayout_RowOf(layout, 0x20001028));
    EXPECT_EQ(absentLine.mid(HexLayout_HexColumnOf(layout, 0x20001028, 0), 2), QStringLiteral(".."));
}

// The editor with its tool bar, the address box's list and an open edit overlay: the overlay
// lies over exactly its item's hex cells, not over the neighbours, and draws its dark-gray
// border. The picture is saved.
TEST(MemoryXvfbTest, EditOverlayCoversItsItemAndDrawsItsBorder)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    CFakeHexHost host;
    CHexEditor editor(nullptr, host.Api(false), QStringLiteral("Memory 1"));
    editor.resize(760, 300);
    editor.ShowRefreshControls(true);
    editor.show();
    ASSERT_TRUE(WaitForWindowExposed(&editor));
    editor.SetItemSize(2);
    editor.Relayout();
    editor.SetBaseAddress(0x20001000);
    for (const char *text : {"20001000", "0x20000000", "main"})
        editor.AddToAddressBox(QLatin1String(text));
    EXPECT_TRUE(editor.ToolBar()->isVisible());
    editor.TextView()->setFocus();
    editor.SetCaret(0x20001083, 0);
    editor.OpenEditOverlay(0x20001083, 0, QStringLiteral("7"));
    QWidget *overlay = editor.EditOverlay();
    ASSERT_TRUE(overlay->isVisible());
    editor.AddressBox()->showPopup();
    QTest::qWait(200);

    const SCREEN_SHOT shot = TakeScreenShot(&editor, QStringLiteral("memory_window_edit_overlay"));
    editor.AddressBox()->hidePopup();
    QWidget *viewport = editor.TextView()->viewport();
    const HEX_LAYOUT &layout = editor.GetLayout();
    const int row = HexLayout_RowOf(layout, 0x20001082);
    // The item 0x20001082..23 shows its digits in four cells starting at its first digit's column.
    const int first = HexLayout_HexColumnOf(layout, 0x20001083, 0);
    const QRect overlayRect = overlay->geometry().translated(-viewport->pos());
    for (int column = first; column < first + 4; ++column)
        EXPECT_TRUE(overlayRect.contains(editor.CellRect(row, column))) << "digit column " << column;
    // Not the blank cells around it, where the neighbouring items' digits begin.
    EXPECT_FALSE(overlayRect.intersects(editor.CellRect(row, first - 2)));
    EXPECT_FALSE(overlayRect.intersects(editor.CellRect(row, first + 5)));
    // Its border: the left edge's pixels are dark gray.
    const QPoint origin = viewport->mapToGlobal(QPoint(0, 0)) - shot.Frame.topLeft();
    const QRect leftEdge(overlayRect.left() + origin.x(), overlayRect.top() + origin.y() + 2, 1,
                         overlayRect.height() - 4);
    EXPECT_LT(ShareNotOfColour(shot.Picture, leftEdge, QColor(0xA9, 0xA9, 0xA9)), 0.2);
}

} // namespace

// The memory-usage window over the demo program and a memory-map file under a real X server:
// the user-region, section and symbol columns side by side in that order, the gap between flash
// and RAM squeezed into a band of background, and the title's address range. The picture is
// saved.

#include "../MemoryUsageSupport.h"

#include "../../../program/ElfTestSupport.h"
#include "common/ScreenShot.h"
#include "common/WindowWaits.h"
#include "views/memory/MemoryUsageWindow.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>

namespace {

// The fill colours of the user-region and symbol bars.
const QColor USER_FILL = QColor::fromRgba(0xFFF2F2F7);
const QColor SYMBOL_FILL = QColor::fromRgba(0xFFFFFDF7);

TEST(MemoryUsageXvfbTest, ThreeColumnsAGapBandAndTheTitleRange)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    CMemoryMapScope map;
    ElfTest::OpenProgram program(ElfTest::TargetPath("cm3_demo.elf"));
    ASSERT_TRUE(program.Opened);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("board.xml"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(
            "<MemoryMap>\n"
            "  <MemorySegment name=\"FLASH\" start=\"0x00000000\" size=\"0x4000\" access=\"ReadOnly\"/>\n"
            "  <MemorySegment name=\"SRAM\" start=\"0x20000000\" size=\"0x1000\" access=\"Read/Write\"/>\n"
            "</MemoryMap>\n");
    }
    ASSERT_EQ(MemMap_LoadFile(QFile::encodeName(path).constData()), 2);

    CMemoryUsageWindow window;
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(12);
    window.SetFont(0, font);
    window.resize(900, 520);
    window.setWindowTitle(QStringLiteral("Memory Usage"));
    window.show();
    ASSERT_TRUE(WaitForWindowExposed(&window));
    window.Init();
    window.Repaint();

    CMemoryUsageLayout &layout = window.GetLayout();
    ASSERT_EQ(layout.GetColumnCount(), 3);
    for (int column = 0; column < 3; ++column) {
        EXPECT_EQ(layout.GetColumnKind(column), column);
        if (column > 0)
            EXPECT_GT(layout.GetColumnX(column),
                      layout.GetColumnX(column - 1) + layout.GetColumnWidth(column - 1));
    }
    EXPECT_EQ(window.GetWindowTitle(), QStringLiteral("Memory Usage  00000000-20000FFF"));

    const SCREEN_SHOT shot = TakeScreenShot(&window, QStringLiteral("memory_usage_window"));
    QWidget *canvas = window.GetCanvas();
    const QPoint origin = canvas->mapToGlobal(QPoint(0, 0)) - shot.Frame.topLeft();
    const auto onPicture = [&](const QRectF &screen) { return screen.toRect().translated(origin); };
    const auto inner = [](const QRect &rect) { return rect.adjusted(3, 3, -3, -3); };

    // The user column: flash and RAM bars in the user fill colour, a band of background between.
    const MEMMAP_REGION flash = CMemoryMapScope::Region(MEMMAP_LIST_USER, 0);
    const MEMMAP_REGION ram = CMemoryMapScope::Region(MEMMAP_LIST_USER, 1);
    const QRect flashBar = onPicture(layout.GetClippedScreenRect(layout.GetRegionRect(flash)));
    const QRect ramBar = onPicture(layout.GetClippedScreenRect(layout.GetRegionRect(ram)));
    ASSERT_GT(flashBar.height(), 20);
    ASSERT_GT(ramBar.height(), 6);
    // Away from the labels: the bars' right quarter.
    const auto rightQuarter = [](const QRect &bar) {
        return QRect(bar.right() - bar.width() / 4, bar.top(), bar.width() / 4 - 2, bar.height());
    };
    EXPECT_LT(ShareNotOfColour(shot.Picture, inner(rightQuarter(flashBar)), USER_FILL), 0.2);
    EXPECT_LT(ShareNotOfColour(shot.Picture, inner(rightQuarter(ramBar)), USER_FILL), 0.2);
    // RAM above flash, 25 pixels of band apart.
    EXPECT_NEAR(flashBar.top() - ramBar.bottom(), 25, 2);
    const QRect band(flashBar.left() + 2, ramBar.bottom() + 3, flashBar.width() - 4,
                     flashBar.top() - ramBar.bottom() - 5);
    EXPECT_LT(ShareNotOfColour(shot.Picture, band, canvas->palette().color(QPalette::Base)), 0.05);

    // The symbol column, right of the sections, holds symbol bars.
    const QRectF symbolColumn(layout.GetColumnX(2) - layout.GetView().x(), 0, layout.GetColumnWidth(2), 1);
    const QRect symbolArea(int(symbolColumn.x()) + origin.x(), flashBar.top(), int(symbolColumn.width()),
                           flashBar.height());
    EXPECT_LT(ShareNotOfColour(shot.Picture, symbolArea, SYMBOL_FILL), 0.95);
    EXPECT_GT(symbolArea.left(), flashBar.right());
}

} // namespace

// The disassembly window and its side bar under a real X server after a fake halt in cm3_demo's
// main: the PC row's band has the active PC colour, the arrow sits in that row's side-bar cell and
// the row's text holds objdump's mnemonic. The picture is saved.
#include "device/Device.h"
#include "foundation/SysVars.h"
#include "gui/Colors.h"
#include "gui/SideBar.h"
#include "views/source/DisassemblyWindow.h"

#include "common/DeviceTestSupport.h"
#include "common/FakeHaltedDevice.h"
#include "common/ObjdumpListing.h"
#include "common/ProgramWithCore.h"
#include "common/ScreenShot.h"
#include "common/WindowWaits.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QRegularExpression>
#include <QStandardPaths>

#include <map>

namespace {

TEST(DisassemblyXvfbTest, PcRowBandArrowAndMnemonicAfterAHalt)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    const QString elf = QStringLiteral(TELVO_TARGETS_DIR "/cm3_demo.elf");
    const QColor pcColor(0x2a, 0xc0, 0x5e);
    const QColor savedPc = GUI_GetColor(COLOR_PC_ACTIVE);
    GUI_SetColor(COLOR_PC_ACTIVE, pcColor, false);

    // Labels, source lines and the side bar's icon column shown.
    std::map<int, U64> savedPrefs;
    for (int id : {PREF_SHOW_ASM_LABELS, PREF_SHOW_ASM_SOURCE, PREF_SHOW_BP_BAR_ASM}) {
        savedPrefs[id] = SysVar_GetValue(SysVar_GetRow(id));
        SysVar_SetValue(SysVar_GetRow(id), 1, false);
    }

    CProgramWithCore program;
    ASSERT_EQ(program.Open(elf, CProgramWithCore::ARM_CORTEX_M3), CProgramWithCore::OPENED);
    const std::vector<OBJDUMP_LISTING_LINE> listing =
        ParseObjdumpListing(RunTool(QStandardPaths::findExecutable(QStringLiteral("arm-none-eabi-objdump")),
                                    {QStringLiteral("-d"), elf}));
    U64 mainStart = 0;
    for (const READELF_FUNCTION &function :
         ReadElfFunctions(RunTool(QStringLiteral("readelf"), {QStringLiteral("-sW"), elf}))) {
        if (function.Name == "main")
            mainStart = function.Start;
    }
    ASSERT_NE(mainStart, 0u);
    // The fourth instruction of main.
    U64 pc = 0;
    QString mnemonic;
    int seen = 0;
    for (const OBJDUMP_LISTING_LINE &line : listing) {
        if (line.Address >= mainStart && !line.IsData && seen++ == 3) {
            pc = line.Address;
            mnemonic = line.Text.section(QLatin1Char('\t'), 0, 0)
                           .trimmed()
                           .remove(QRegularExpression(QStringLiteral("\\.[nw]$")));
            break;
        }
    }
    ASSERT_NE(pc, 0u) << "objdump is missing or failed";

    CFakeHaltedDevice device;
    {
        CDisassemblyWindow window(nullptr);
        window.setGeometry(100, 80, 760, 26 * window.GetLineHeight());
        window.show();
        ASSERT_TRUE(WaitForWindowExposed(&window));
        window.SetActive(true);
        window.ShowAddr(mainStart, true, false);
        device.HaltAt(pc, &window);
        ASSERT_TRUE(WaitUntil([&] { return !window.IsWorkPending(); }, 10000)) << "the view did not fill";
        ASSERT_GT(window.GetSideBar()->width(), 0);
        const int lineHeight = window.GetLineHeight();
        // What the picture holds where: positions inside the window's frame.
        struct PC_ROW_PIXELS
        {
            QColor Band;
            double ArrowCell;
            double OtherCell;
        };
        // The PC's row counted from the top row shown, as the window shows it now.
        const auto visibleRow = [&] { return window.GetRowOfAddr(pc) - window.GetTopRow(); };
        const auto pcRowPixels = [&](const SCREEN_SHOT &shot) {
            // The side bar takes its width once its icon column is laid out.
            const int visible = visibleRow();
            const int barWidth = window.GetSideBar()->width();
            const QPoint canvas = window.GetCanvas()->mapTo(&window, QPoint(0, 0)) +
                                  (window.geometry().topLeft() - shot.Frame.topLeft());
            const QPoint bar = window.GetSideBar()->mapTo(&window, QPoint(0, 0)) +
                               (window.geometry().topLeft() - shot.Frame.topLeft());
            const int y = visible * lineHeight + lineHeight / 2;
            const QRect cell(bar.x(), canvas.y() + visible * lineHeight, barWidth, lineHeight);
            const QRect otherCell(bar.x(), canvas.y() + (visible + 2) * lineHeight, barWidth, lineHeight);
            return PC_ROW_PIXELS{
                QColor(shot.Picture.pixel(canvas.x() + window.GetCanvas()->width() - 4, canvas.y() + y)),
                ShareNotOfColour(shot.Picture, cell, GUI_GetBaseWindowMixColor()),
                ShareNotOfColour(shot.Picture, otherCell, GUI_GetBaseWindowMixColor())};
        };
        // The window repaints after the halt in its own time: the picture is taken again until
        // it shows the stop.
        const SCREEN_SHOT shot = TakeScreenShotShowing(
            &window, QStringLiteral("disassembly-window"), [&](const SCREEN_SHOT &taken) {
                if (window.GetRowOfAddr(pc) < 0 || visibleRow() < 0)
                    return false;
                const PC_ROW_PIXELS pixels = pcRowPixels(taken);
                return pixels.Band == pcColor && pixels.ArrowCell > 0.1 && pixels.OtherCell < 0.01;
            });
        const int row = window.GetRowOfAddr(pc);
        ASSERT_GE(row, 0);
        const int visible = row - window.GetTopRow();
        ASSERT_GE(visible, 0);
        const PC_ROW_PIXELS pixels = pcRowPixels(shot);
        EXPECT_EQ(pixels.Band, pcColor);
        EXPECT_EQ(window.GetSideBar()->GetMarkerState(visible), SIDEBAR_PC_ARROW);
        EXPECT_GT(pixels.ArrowCell, 0.1) << "no arrow in the PC row's cell";
        EXPECT_LT(pixels.OtherCell, 0.01);
        EXPECT_TRUE(window.GetRowText(row).contains(mnemonic)) << window.GetRowText(row).toStdString();
    }
    GUI_SetColor(COLOR_PC_ACTIVE, savedPc, false);
    for (const auto &[id, value] : savedPrefs)
        SysVar_SetValue(SysVar_GetRow(id), value, false);
}

} // namespace

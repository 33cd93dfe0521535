// The source and disassembly windows side by side under a real X server, on QEMU mps2-an385 with
// the demo stopped at main and stepped over three times through the source window: the PC band
// and the side-bar arrow stand on gdb's line (gdb-multiarch's `next` on a second QEMU, the line
// by addr2line) in the source window and on the PC's row in the disassembly window. The picture
// is saved. Fails when QEMU, gdb-multiarch, addr2line, the program or the core plug-in are missing.

#include "device/Device.h"
#include "foundation/SysVars.h"
#include "gui/Colors.h"
#include "gui/SideBar.h"
#include "program/model/queries/FuncAtQueries.h"
#include "views/source/DisassemblyWindow.h"
#include "views/source/SourceEditor.h"
#include "views/source/SourceWindow.h"

#include "common/EngineOnQemu.h"
#include "common/GdbOracle.h"
#include "common/QemuEngineSession.h"
#include "common/ScreenShot.h"
#include "common/WindowWaits.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QScrollBar>
#include <QStandardPaths>

namespace {

constexpr int kStepLimitMs = 30000;

TEST(SourceWindowQemuXvfbTest, PcBandAndArrowOnGdbsLineAfterThreeStepsOver)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    const QString elf = QStringLiteral(TELVO_TARGETS_DIR "/cm3_demo.elf");
    const QString addr2line = QStandardPaths::findExecutable(QStringLiteral("arm-none-eabi-addr2line"));
    ASSERT_FALSE(addr2line.isEmpty()) << "arm-none-eabi-addr2line is missing";
    GDB_VIEW gdb;
    const std::vector<U64> pcs =
        GdbPCsAfterSteps(elf, QStringLiteral("*main"), {}, {"next", "next", "next"}, &gdb);
    ASSERT_EQ(pcs.size(), 3u) << gdb.Text.toStdString();
    const QString where = QString::fromStdString(
        RunTool(addr2line, {QStringLiteral("-e"), elf, QStringLiteral("0x") + QString::number(pcs[2], 16)}));
    const int gdbLine = where.trimmed().section(QLatin1Char(':'), -1).section(QLatin1Char(' '), 0, 0).toInt();
    ASSERT_GT(gdbLine, 0) << where.toStdString();

    const QColor pcColor(0x2a, 0xc0, 0x5e);
    const QColor savedPc = GUI_GetColor(COLOR_PC_ACTIVE);
    GUI_SetColor(COLOR_PC_ACTIVE, pcColor, false);
    // The disassembly window's side bar shown, so that its arrow is in the picture.
    const I64 savedBar = SysVar_GetValue(SysVar_GetRow(PREF_SHOW_BP_BAR_ASM));
    SysVar_SetValue(SysVar_GetRow(PREF_SHOW_BP_BAR_ASM), 1, false);
    {
        CQemuEngineSession<CQemuEngineListener> session(QStringLiteral("qemu-system-arm"), elf, 0x030000FF);
        ASSERT_EQ(session.Error, "");
        CHaltedQemu qemu(QStringLiteral("qemu-system-arm"), {"-M", "mps2-an385", "-cpu", "cortex-m3"}, elf);
        ASSERT_TRUE(qemu.WaitListening());

        QWidget frame;
        auto *layout = new QHBoxLayout(&frame);
        layout->setContentsMargins(0, 0, 0, 0);
        CSourceWindow *source = CSourceWindow::GetInstance(&frame);
        auto *disassembly = new CDisassemblyWindow(&frame);
        layout->addWidget(source, 1);
        layout->addWidget(disassembly, 1);
        frame.setGeometry(40, 40, 1200, 560);
        frame.show();
        ASSERT_TRUE(WaitForWindowExposed(&frame));

        CDevice &device = *session.Device;
        ASSERT_EQ(QemuEngine_AttachOverIp(device, session.Listener, qemu.Port(), "MPS2-AN385", 1), "");
        ASSERT_EQ(QemuEngine_RunToBreakpoint(device, session.Listener,
                                             ELF_GetAddrOfText(QStringLiteral("main")) & ~U64(1)),
                  "");
        disassembly->SetActive(false);
        source->SetActive(true);
        for (int i = 0; i < 3; ++i) {
            const int before = session.Listener.CountOf("Stepped") + session.Listener.CountOf("HaltDone");
            ASSERT_EQ(source->StepOverAsync(), 0);
            ASSERT_TRUE(WaitWithEvents(
                [&] {
                    return session.Listener.CountOf("Stepped") + session.Listener.CountOf("HaltDone") >
                               before &&
                           device.IsStopped() && !device.IsSourceStepInProgress();
                },
                kStepLimitMs))
                << session.Listener.Text();
        }
        ASSERT_EQ(device.GetCurrentPC(), pcs[2]) << gdb.Text.toStdString();
        ASSERT_TRUE(WaitWithEvents([&] { return !disassembly->IsWorkPending(); }, 60000));
        const SCREEN_SHOT shot = TakeScreenShot(&frame, QStringLiteral("source-and-disassembly-after-steps"));
        const QPoint origin = frame.geometry().topLeft() - shot.Frame.topLeft();

        // The source window: the PC line is gdb's, its band has the PC colour, the arrow is beside it.
        ASSERT_EQ(source->GetPcLoc().Line, gdbLine);
        CSourceEditor *editor = source->GetTextEditor();
        const int sourceRow = source->GetPcTextPos().y() - editor->GetVScrollBar()->value();
        ASSERT_GE(sourceRow, 0);
        EXPECT_EQ(source->GetSideBar()->GetMarkerState(sourceRow), SIDEBAR_PC_ARROW);
        const QPoint sourceCanvas = editor->GetCanvas()->mapTo(&frame, QPoint(0, 0)) + origin;
        const int sourceY = sourceCanvas.y() + sourceRow * editor->LineHeight + editor->LineHeight / 2;
        EXPECT_EQ(QColor(shot.Picture.pixel(sourceCanvas.x() + editor->GetCanvas()->width() - 4, sourceY)),
                  pcColor);
        const QPoint sourceBar = source->GetSideBar()->mapTo(&frame, QPoint(0, 0)) + origin;
        const QRect arrowCell(sourceBar.x(), sourceCanvas.y() + sourceRow * editor->LineHeight,
                              source->GetSideBar()->width(), editor->LineHeight);
        // The cell's corner shows the side bar's own colour; the arrow covers much of the cell.
        const QColor barColour(shot.Picture.pixel(arrowCell.topLeft()));
        EXPECT_GT(ShareNotOfColour(shot.Picture, arrowCell, barColour), 0.1) << "no arrow beside the PC line";

        // The disassembly window: the PC's row has the band and the arrow.
        const int dasmRow = disassembly->GetRowOfAddr(pcs[2]) - disassembly->GetTopRow();
        ASSERT_GE(dasmRow, 0);
        EXPECT_EQ(disassembly->GetSideBar()->GetMarkerState(dasmRow), SIDEBAR_PC_ARROW);
        EXPECT_GT(disassembly->GetSideBar()->width(), 0);
        const QPoint dasmCanvas = disassembly->GetCanvas()->mapTo(&frame, QPoint(0, 0)) + origin;
        const int dasmY =
            dasmCanvas.y() + dasmRow * disassembly->GetLineHeight() + disassembly->GetLineHeight() / 2;
        const QColor dasmBand(
            shot.Picture.pixel(dasmCanvas.x() + disassembly->GetCanvas()->width() - 4, dasmY));
        // The disassembly window is not the active one: its band has the inactive PC colour.
        EXPECT_TRUE(dasmBand == pcColor || dasmBand == GUI_GetColor(COLOR_PC_INACTIVE))
            << dasmBand.name().toStdString();

        QemuEngine_Detach(device, session.Listener);
        CSourceWindow::DestroyInstance();
    }
    GUI_SetColor(COLOR_PC_ACTIVE, savedPc, false);
    SysVar_SetValue(SysVar_GetRow(PREF_SHOW_BP_BAR_ASM), savedBar, false);
}

} // namespace

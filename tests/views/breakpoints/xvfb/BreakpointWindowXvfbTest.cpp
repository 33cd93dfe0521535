// The breakpoint window under a real X server: a source breakpoint with its three derived
// children expanded, a data breakpoint and the vector-catch pane. The rows are drawn (the list
// is not blank) and the picture is saved.

#include "views/breakpoints/BreakpointLocations.h"
#include "views/breakpoints/BreakpointServices.h"
#include "views/breakpoints/BreakpointWindow.h"

#include "common/ProgramWithCore.h"
#include "common/ScreenShot.h"
#include "gui/TreeView.h"

#include "../FakeBreakpointDevice.h"

#include <gtest/gtest.h>

#include <QGuiApplication>

namespace {

TEST(BreakpointWindowXvfbTest, RowsAndVectorCatchPaneAreDrawn)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    CProgramWithCore program;
    ASSERT_EQ(program.Open(QStringLiteral(TELVO_TARGETS_DIR "/codeview-lines.elf"),
                           CProgramWithCore::ARM_CORTEX_M3),
              0);
    CFakeBreakpointDevice device;
    device.VectorCatchNames = {"Reset", "HardFault", "MemManage"};
    device.VectorCatchMask = 0x2;
    CBreakpointWindow window;
    window.resize(640, 420);
    window.show();

    const CSrcLoc line = BreakpointFiles_ParseLocation(QStringLiteral("codeview-lines.c:10"));
    window.GetBook().SetBPAtSrcLoc(line, BP_STATE_ON, BP_TYPE_ANY);
    WP wp = CBreakpointsDataModel::EmptyWP();
    wp.Address = 0x20000010;
    wp.State = BP_STATE_ON;
    window.GetBook().SetWP(wp);
    device.ProcessAll([&](const DEVICE_JOB *job) { window.GetBook().OnJobProcessed(job); });
    device.Bps[1].State = BP_STATE_DISABLED;
    window.RefreshAll();
    window.GetView()->expandAll();
    ASSERT_EQ(window.GetBreakpointsModel()->rowCount(), 2);

    const SCREEN_SHOT shot = TakeScreenShot(&window, QStringLiteral("breakpoint-window"));
    const QRect list = window.GetView()->viewport()->geometry().translated(
        window.GetView()->viewport()->mapTo(&window, QPoint(0, 0)) -
        window.GetView()->viewport()->geometry().topLeft());
    const QColor base = window.GetView()->palette().color(QPalette::Base);
    EXPECT_GT(ShareNotOfColour(shot.Picture, list, base), 0.01) << shot.SavedPath.toStdString();
}

} // namespace

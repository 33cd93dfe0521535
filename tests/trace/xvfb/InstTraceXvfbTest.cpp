// The instruction trace window under a real X server: cm3_trace.elf's recorded trace taken as two
// halts (two bands), one function run collapsed, timestamps as instruction counts, the PC row in
// its halted colour. The picture is saved for a person to look at.

#include "trace/window/InstTraceWindow.h"

#include "device/common/TargetState.h"
#include "foundation/LineTokenizer.h"
#include "foundation/SysVars.h"
#include "gui/Colors.h"
#include "gui/SyntaxHighlighter.h"
#include "trace/store/InstTrace.h"
#include "views/source/DisasmMarkServices.h"
#include "views/source/DisassemblyWindow.h"

#include "common/DiskSourceDocs.h"
#include "common/ProgramWithCore.h"
#include "common/RecordedTrace.h"
#include "common/ScreenShot.h"
#include "common/SysVarOverride.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScrollBar>

#include <algorithm>

namespace {

constexpr U64 RECORDED = 3000;
constexpr U64 FIRST_HALT = RECORDED - 12; // instructions before the first halt: a short newest block
constexpr U32 READ_REQUEST = 200000;

U64 g_PC = 0;
U64 g_BreakpointAddr = 0;

// Pixels of the picture near a colour, as antialiased text leaves them.
int PixelsNear(const QImage &picture, const QRect &area, const QColor &color)
{
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor p = picture.pixelColor(x, y);
            if (std::abs(p.red() - color.red()) + std::abs(p.green() - color.green()) +
                    std::abs(p.blue() - color.blue()) <
                24)
                ++count;
        }
    return count;
}

TEST(InstTraceXvfb, BandsRunsAndThePCRow)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    ASSERT_RECORDED_TRACE_TOOLS();
    const RECORDED_TRACE &trace = RecordedTrace(RECORDED);
    ASSERT_TRUE(trace.Failure.empty()) << trace.Failure;
    CProgramWithCore program;
    ASSERT_EQ(program.Open(QString::fromLatin1(TRACE_ELF), CProgramWithCore::ARM_CORTEX_M3),
              CProgramWithCore::OPENED);
    CDiskSourceDocs docs; // the annotations' source lines
    CSysVarOverride format(PREF_TIMESTAMP_FORMAT, 1);

    InstTrace_Init(1000000, 25000000);
    CInstTraceWindow::ConnectStore();
    CInstTraceWindow::GetLayout().SetSources(
        {nullptr, nullptr, nullptr, [] { return g_PC; }, [] { return InstTrace_GetNumInsts(); },
         [](U64 index) { return InstTrace_GetInstAddr(TRACE_INDEX(I64(index))); }});
    // The disassembly window draws the instruction rows; one breakpoint marks a row.
    CDisassemblyWindow disassembly(nullptr);
    DASM_MARK_SERVICES marks;
    marks.GetBreakpointState = [](U64 address, bool *derived) {
        *derived = false;
        return address == g_BreakpointAddr ? int(BP_STATE_ON) : int(BP_STATE_OFF);
    };
    DasmMarks_SetServices(marks);
    g_BreakpointAddr = trace.Pcs[RECORDED - 3];
    {
        CInstTraceWindow window;
        window.resize(900, 640);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // Two halts: each read holds the instructions since the previous halt, newest first.
        const auto halt = [&](U64 from, U64 to, I32 reason) {
            std::vector<U64> pcs(trace.Pcs.begin() + from, trace.Pcs.begin() + to);
            std::reverse(pcs.begin(), pcs.end());
            g_PC = trace.Pcs[to];
            window.TakeRead(READ_REQUEST, int(pcs.size()), reason, true, pcs.data(), nullptr, 0);
        };
        halt(0, FIRST_HALT, TRACE_HALT_BREAKPOINT);
        halt(FIRST_HALT, RECORDED - 1, TRACE_HALT_STEP_OVER);
        ASSERT_EQ(window.GetLayout().GetNumInsts(), I64(RECORDED));
        ASSERT_GE(window.GetLayout().GetNumLines(), 3);
        // Runs collapsed but the PC's and one older one, so that both bands show.
        window.CollapseAll();
        window.ExpandLine(0, false);
        window.ExpandLine(2, false);
        window.ScrollBy(0, -window.GetVerticalScrollBar()->value());
        window.GetCanvas()->repaint();
        const SCREEN_SHOT shot = TakeScreenShot(&window, QStringLiteral("inst_trace_window"));
        // The PC row has the halted colour at its right end, where no text is.
        const QPoint canvas = window.GetCanvas()->mapToGlobal(QPoint(0, 0)) - shot.Frame.topLeft();
        const QRect pcRow = window.GetItemRect({0, 0, 0});
        const QPoint probe = canvas + QPoint(window.GetCanvas()->width() - 12, pcRow.center().y());
        EXPECT_EQ(QColor(shot.Picture.pixel(probe)), GUI_GetColor(COLOR_PC_INACTIVE))
            << shot.SavedPath.toStdString();
        // A band is drawn in its fill colour somewhere in the first picture.
        bool band = false;
        for (int y = 0; y < shot.Picture.height() && !band; ++y)
            for (int x = 0; x < shot.Picture.width() && !band; ++x)
                band = QColor(shot.Picture.pixel(x, y)) == QColor(0xFF, 0xF2, 0xB2);
        EXPECT_TRUE(band) << shot.SavedPath.toStdString();
        // Mnemonics in the disassembly's syntax colour, which plain text never has.
        const QRect canvasArea(canvas, window.GetCanvas()->size());
        const QColor mnemonic = CSyntaxHighlighter::GetTokenColor(Util::TOKEN_DISASM_MNEMONIC);
        ASSERT_NE(mnemonic, GUI_GetTextColor(true));
        EXPECT_GT(PixelsNear(shot.Picture, canvasArea, mnemonic), 20) << shot.SavedPath.toStdString();
        // The marked row's text leaves room for its icon.
        const TRIPLE marked = window.GetLayout().GetItemAtInstIndex(TRACE_POS{2});
        EXPECT_TRUE(window.GetLineText(marked).startsWith(QStringLiteral("  ")))
            << window.GetLineText(marked).toStdString();
    }
    DasmMarks_SetServices({});
    CInstTraceWindow::GetLayout().ClearLayout();
    CInstTraceWindow::GetLayout().SetSources({});
    InstTrace_Exit();
}

} // namespace

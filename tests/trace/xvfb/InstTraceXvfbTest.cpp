// The instruction trace window under a real X server. First cm3_trace.elf's recorded trace taken as
// two halts (two bands), one function run collapsed, timestamps as instruction counts, the PC row
// in its halted colour. Then a live run on QEMU mps2-an385 through the probe library's
// execution-log trace: from reset to a breakpoint at mid, one instruction step, on to a breakpoint
// at padded. The window holds one block per halt, each band naming its own block's halt and
// resume, and its instructions equal the execution log of a second QEMU under the same -icount
// that gdb-multiarch takes through the same stops (SysTick's interrupts aside: a halt lets virtual
// time jump to the next timer deadline, so they land where each debugger's halts put them).
// Trace.Reset then empties window and store, and the next step brings its instruction alone.
// Both pictures are saved for a person to look at.

#include "trace/window/InstTraceWindow.h"

#include "device/common/DataStatus.h"
#include "device/common/TargetState.h"
#include "device/streams/TraceSources.h"
#include "foundation/LineTokenizer.h"
#include "foundation/SysVars.h"
#include "gui/Colors.h"
#include "gui/SyntaxHighlighter.h"
#include "trace/store/InstTrace.h"
#include "trace/window/InstTraceTexts.h"
#include "views/source/DisasmMarkServices.h"
#include "views/source/DisassemblyWindow.h"

#include "common/ChildProcess.h"
#include "common/DiskSourceDocs.h"
#include "common/ObjdumpListing.h"
#include "common/ProgramWithCore.h"
#include "common/QemuEngineSession.h"
#include "common/ReadelfSymbols.h"
#include "common/RecordedTrace.h"
#include "common/ScreenShot.h"
#include "common/SysVarOverride.h"
#include "common/TraceStoreForWindow.h"
#include "common/WindowWaits.h"
#include "common/XTestInput.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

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

    ConnectTraceStoreForWindow([] { return g_PC; });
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
        ASSERT_TRUE(WaitForWindowExposed(&window));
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

// objdump's mnemonic as the window writes it: without the width qualifiers ".n" and ".w", and the
// carry conditions by their unsigned-comparison names (bcc is blo, bcs is bhs).
QString UalMnemonic(QString mnemonic)
{
    if (mnemonic.endsWith(QLatin1String(".n")) || mnemonic.endsWith(QLatin1String(".w")))
        mnemonic.chop(2);
    if (mnemonic == QLatin1String("bcc"))
        return QStringLiteral("blo");
    if (mnemonic == QLatin1String("bcs"))
        return QStringLiteral("bhs");
    return mnemonic;
}

// A user's Ctrl+A then Ctrl+C, typed through the X server into the window holding the recorded
// trace: the clipboard holds every instruction oldest first, each row naming the address QEMU's
// log ran and the mnemonic objdump shows there, and the PC row last.
TEST(InstTraceXvfb, CtrlAThenCtrlCCopiesTheTraceAsTheLogRanIt)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    ASSERT_RECORDED_TRACE_TOOLS();
    ASSERT_TOOL_INSTALLED("arm-none-eabi-objdump");
    const RECORDED_TRACE &trace = RecordedTrace(RECORDED);
    ASSERT_TRUE(trace.Failure.empty()) << trace.Failure;
    const telvo_test::ChildResult objdump =
        telvo_test::runChild({"arm-none-eabi-objdump", "-d", TRACE_ELF}, 60000);
    ASSERT_EQ(objdump.exitCode, 0) << objdump.err;
    std::map<U64, QString> mnemonics;
    for (const OBJDUMP_LISTING_LINE &line : ParseObjdumpListing(objdump.out))
        mnemonics[line.Address] = UalMnemonic(line.Text.section(QLatin1Char('\t'), 0, 0).trimmed());
    CXTestInput input;
    ASSERT_TRUE(input.IsReady()) << input.Error().toStdString();
    CProgramWithCore program;
    ASSERT_EQ(program.Open(QString::fromLatin1(TRACE_ELF), CProgramWithCore::ARM_CORTEX_M3),
              CProgramWithCore::OPENED);
    CSysVarOverride format(PREF_TIMESTAMP_FORMAT, 1);
    ConnectTraceStoreForWindow([] { return g_PC; });
    CDisassemblyWindow disassembly(nullptr);
    {
        CInstTraceWindow window;
        window.resize(900, 640);
        window.show();
        ASSERT_TRUE(WaitForWindowExposed(&window));
        std::vector<U64> pcs(trace.Pcs.begin(), trace.Pcs.end() - 1);
        std::reverse(pcs.begin(), pcs.end());
        g_PC = trace.Pcs.back();
        window.TakeRead(READ_REQUEST, int(pcs.size()), TRACE_HALT_BREAKPOINT, true, pcs.data(), nullptr, 0);
        ASSERT_EQ(window.GetLayout().GetNumInsts(), I64(RECORDED)); // and the PC row
        window.ExpandAll();
        window.activateWindow();
        // The user clicks into the trace, then types the two chords.
        input.Click(window.GetCanvas()->mapToGlobal(window.GetItemRect({0, 0, 0}).center()));
        ASSERT_TRUE(QTest::qWaitFor([&] { return window.GetCanvas()->hasFocus(); }, 10000));
        QApplication::clipboard()->clear();
        input.KeyChord({XTEST_KEY_CONTROL_L, 'a'});
        input.KeyChord({XTEST_KEY_CONTROL_L, 'c'});
        ASSERT_TRUE(QTest::qWaitFor([] { return !QApplication::clipboard()->text().isEmpty(); }, 10000));
        window.GetCanvas()->repaint();
        const SCREEN_SHOT shot = TakeScreenShot(&window, QStringLiteral("inst_trace_window_select_all"));
        EXPECT_FALSE(shot.SavedPath.isEmpty());

        // An instruction row is its timestamp (digits in groups of three), the address as eight hex digits
        // and the mnemonic; a header row names its function and carries no address.
        static const QRegularExpression hex8(QStringLiteral("^[0-9A-Fa-f]{8}$"));
        static const QRegularExpression digits(QStringLiteral("^[0-9]{1,3}$"));
        const QStringList rows = QApplication::clipboard()->text().split(QLatin1Char('\n'));
        ASSERT_TRUE(rows.last().startsWith(QStringLiteral("PC"))) << rows.last().toStdString();
        std::vector<U64> copied;
        std::string wrongMnemonics;
        for (const QString &row : rows.mid(0, rows.size() - 1)) {
            const QStringList words = row.simplified().split(QLatin1Char(' '));
            qsizetype at = 0;
            while (at < words.size() && digits.match(words[at]).hasMatch())
                ++at;
            if (at == 0 || at + 1 >= words.size() || !hex8.match(words[at]).hasMatch())
                continue;
            const U64 address = words[at].toULongLong(nullptr, 16);
            copied.push_back(address);
            const auto known = mnemonics.find(address);
            if (known == mnemonics.end() || UalMnemonic(words[at + 1]) != known->second)
                wrongMnemonics += row.toStdString() + "\n";
        }
        EXPECT_EQ(wrongMnemonics, "");
        EXPECT_EQ(copied, std::vector<U64>(trace.Pcs.begin(), trace.Pcs.end() - 1));
        EXPECT_TRUE(rows.last().contains(QStringLiteral("%1").arg(g_PC, 8, 16, QLatin1Char('0')),
                                         Qt::CaseInsensitive))
            << rows.last().toStdString();
    }
    CInstTraceWindow::GetLayout().ClearLayout();
    CInstTraceWindow::GetLayout().SetSources({});
    InstTrace_Exit();
}

} // namespace

namespace {

constexpr int LIVE_READS_LIMIT_MS = 30000;

// The program's loadable bytes as objcopy writes them, for the target's memory from address 0.
QByteArray ProgramImage(const QString &elf)
{
    QTemporaryDir folder;
    const QString bin = folder.filePath(QStringLiteral("image.bin"));
    const telvo_test::ChildResult run = telvo_test::runChild(
        {"arm-none-eabi-objcopy", "-O", "binary", elf.toStdString(), bin.toStdString()}, 30000);
    QFile file(bin);
    if (run.exitCode != 0 || !file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

// Under -icount a halt lets virtual time jump to the next timer deadline, so where SysTick
// interrupts come depends on how each debugger halts; the comparison leaves the handler's
// instructions out on both sides.
inline bool InSysTickHandler(U64 pc, const telvo_test::ReadelfSymbol &handler)
{
    return pc >= handler.Value && pc < handler.Value + handler.Size;
}

// The second QEMU: the same program under the probe's -icount, logging every instruction, driven
// by gdb-multiarch through the same stops (break at mid, one stepi, break at padded); the PCs it
// ran, oldest first, from its log. The emulator runs on after gdb leaves; it is stopped later.
std::vector<U64> LoggedRunThroughTheSameStops(const QString &elf, GDB_VIEW *view)
{
    QTemporaryDir folder;
    const QString log = folder.filePath(QStringLiteral("exec.log"));
    {
        CHaltedQemu qemu(
            QStringLiteral("qemu-system-arm"), {"-M", "mps2-an385", "-cpu", "cortex-m3"}, elf,
            {"-icount", "shift=0,align=off,sleep=off", "-singlestep", "-d", "exec,nochain", "-D", log});
        if (!qemu.WaitListening() ||
            !RunGdb(elf, qemu.Port(), QStringLiteral("*mid"), {"stepi", "break *padded", "continue"}, view))
            return {};
        QTest::qWait(500);
    }
    const telvo_test::ChildResult converted =
        telvo_test::runChild({"python3", EXEC_LOG_PCS_SCRIPT, "convert", log.toStdString()}, 120000);
    std::vector<U64> pcs;
    std::istringstream lines(converted.out);
    U64 pc = 0;
    while (lines >> std::hex >> pc)
        pcs.push_back(pc);
    return pcs;
}

// A breakpoint of the device's own list, as the breakpoint window sets it, and a run to it.
std::string RunToDeviceBreakpoint(CDevice &device, CQemuEngineListener &listener, U64 address)
{
    if (device.SetBreakpointAsync(address, BP_STATE_ON, BP_TYPE_ANY) != 0)
        return "the breakpoint was refused";
    if (!WaitWithEvents([&] { return device.GetBreakpointLists().BpListFind(address) >= 0; }))
        return "the breakpoint was not set";
    const int halts = listener.CountOf("HaltDone");
    if (device.ContinueAsync(GO_USER) != 0)
        return "the run was refused";
    if (!WaitWithEvents([&] { return listener.CountOf("HaltDone") == halts + 1 && device.IsStopped(); }))
        return "no stop at the breakpoint: " + listener.Text();
    if (device.GetCurrentPC() != address)
        return "stopped at " + std::to_string(device.GetCurrentPC()) + " instead";
    if (device.ClearBreakpointAsync(address) != 0)
        return "the breakpoint could not be cleared";
    return {};
}

// Both live cases begin so: the engine connects to QEMU started with its execution log, the
// program image goes into the target, the core is reset and the trace starts.
void ConnectTracingFromReset(CQemuEngineSession<CQemuEngineListener> &session, const QByteArray &image)
{
    CDevice &device = *session.Device;
    char answer[256] = {};
    {
        std::lock_guard pass(device.GetGlobalLock());
        ASSERT_EQ(device.ExecVortaCmd("QemuInstructionTrace = 1", sizeof answer, answer, true), 0) << answer;
    }
    ASSERT_EQ(device.SetConfigParamStrAsync(DEV_CONFIG_DEVICE_NAME, "MPS2-AN385"), 0);
    ASSERT_EQ(device.SetConfigParamAsync(DEV_CONFIG_TARGET_IF, 1), 0);
    ASSERT_EQ(device.ConnectAsync(CM_ATTACH), 0);
    ASSERT_TRUE(
        WaitWithEvents([&] { return session.Listener.CountOf("Connect") == 1; }, kQemuEngineStartLimitMs))
        << session.Listener.Text();
    ASSERT_EQ(session.Listener.CountOf("ConnectDone"), 1) << session.Listener.Text();
    ASSERT_TRUE(WaitWithEvents([&] { return device.IsStopped(); }));
    {
        std::lock_guard pass(device.GetGlobalLock());
        ASSERT_EQ(VORTA_WriteMemEx_64(0, U32(image.size()), image.constData(), 0), image.size());
    }
    ASSERT_EQ(device.ResetAsync(RM_RESET_HALT), 0);
    ASSERT_TRUE(WaitWithEvents([&] { return session.Listener.CountOf("ResetDone") == 1; }))
        << session.Listener.Text();
    ASSERT_EQ(device.StartSimpleInstTraceAsync(), 0);
}

TEST(InstTraceXvfb, LiveBreakStepBreakGivesOneBlockPerHaltAsTheExecutionLog)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    ASSERT_RECORDED_TRACE_TOOLS();
    ASSERT_TOOL_INSTALLED("arm-none-eabi-objcopy");
    const QString elf = QString::fromLatin1(TRACE_ELF);
    const QByteArray image = ProgramImage(elf);
    ASSERT_GE(image.size(), 8) << "objcopy gave no image of " << TRACE_ELF;

    CQemuEngineSession<CQemuEngineListener> session(QStringLiteral("qemu-system-arm"), elf,
                                                    CProgramWithCore::ARM_CORTEX_M3);
    ASSERT_EQ(session.Error, "");
    ASSERT_TOOL_INSTALLED("arm-none-eabi-readelf");
    const telvo_test::ChildResult readelf =
        telvo_test::runChild({"arm-none-eabi-readelf", "-sW", elf.toStdString()}, 30000);
    telvo_test::ReadelfSymbol sysTick;
    for (const telvo_test::ReadelfSymbol &symbol : telvo_test::ReadelfFunctionSymbols(readelf.out))
        if (symbol.Name == "SysTick_Handler")
            sysTick = symbol;
    ASSERT_GT(sysTick.Size, 0u) << readelf.err;
    const U64 mid = session.Symbol("mid") & ~U64(1);
    const U64 padded = session.Symbol("padded") & ~U64(1);

    // The second QEMU's log, oldest first: the step is the first instruction of mid, and the run
    // ends where padded first runs after it.
    GDB_VIEW gdb;
    const std::vector<U64> log = LoggedRunThroughTheSameStops(elf, &gdb);
    const auto midAt = std::find(log.begin(), log.end(), mid);
    ASSERT_NE(midAt, log.end()) << gdb.Text.toStdString();
    const auto paddedAt = std::find(midAt + 1, log.end(), padded);
    ASSERT_NE(paddedAt, log.end()) << gdb.Text.toStdString();
    const std::vector<U64> expected(log.begin(), paddedAt);
    const I64 step = midAt - log.begin();

    CSysVarOverride source(VAR_TRACE_SOURCE, TRACE_SOURCE_BUFFER);
    CSysVarOverride format(PREF_TIMESTAMP_FORMAT, 1);
    CDiskSourceDocs docs;
    InstTrace_Init(1000000, 25000000);
    CInstTraceWindow::ConnectStore();
    CDisassemblyWindow disassembly(nullptr);
    {
        CInstTraceWindow window;
        window.resize(900, 1000);
        window.show();
        ASSERT_TRUE(WaitForWindowExposed(&window));
        window.Clear();

        // The probe library starts QEMU with its execution log; the program goes in, the core is reset.
        CDevice &device = *session.Device;
        ConnectTracingFromReset(session, image);
        ASSERT_FALSE(HasFatalFailure());

        // After each halt the main window asks every window to update; the trace window reads
        // until the probe has nothing more.
        const auto readAfterHalt = [&] {
            window.Update(device.GetCurrentPC(), DATA_VALID);
            return WaitWithEvents([&] { return !window.IsUpdating(); }, LIVE_READS_LIMIT_MS);
        };
        // One instruction step, then the reads after it; false when either did not end.
        const auto stepAndRead = [&] {
            const int stepped = session.Listener.CountOf("StepInstDone");
            return device.StepInstAsync() == 0 && WaitWithEvents([&] {
                       return session.Listener.CountOf("StepInstDone") > stepped && device.IsStopped();
                   }) &&
                   readAfterHalt();
        };
        ASSERT_EQ(RunToDeviceBreakpoint(device, session.Listener, mid), "");
        ASSERT_TRUE(readAfterHalt());
        ASSERT_TRUE(stepAndRead()) << session.Listener.Text();
        ASSERT_EQ(RunToDeviceBreakpoint(device, session.Listener, padded), "");
        ASSERT_TRUE(readAfterHalt());

        // The instructions, oldest first, are the log's up to padded, SysTick's aside; the PC row is
        // padded and the step's instruction the first of mid.
        CInstTraceLayout &layout = CInstTraceWindow::GetLayout();
        EXPECT_EQ(layout.GetInstAddr(TRACE_POS_PC), padded);
        std::vector<U64> shown;
        for (I64 position = layout.GetNumInsts() - 1; position >= 1; --position)
            shown.push_back(layout.GetInstAddr(TRACE_POS{position}));
        ASSERT_GT(shown.size(), size_t(step));
        EXPECT_EQ(shown[size_t(step)], mid);
        EXPECT_EQ(std::vector<U64>(shown.begin(), shown.begin() + step),
                  std::vector<U64>(expected.begin(), expected.begin() + step));
        const auto program = [&](std::vector<U64> pcs) {
            pcs.erase(
                std::remove_if(pcs.begin(), pcs.end(), [&](U64 pc) { return InSysTickHandler(pc, sysTick); }),
                pcs.end());
            return pcs;
        };
        EXPECT_EQ(program(shown), program(expected));

        // One block per halt, newest first: the run to padded, the step, the run to mid.
        ASSERT_EQ(layout.GetNumBlocks(), 3);
        const I64 counts[] = {I64(shown.size()) - step, 1, step};
        const char *const bands[] = {"CPU halt at breakpoint, Resuming",
                                     "Single step complete, Single stepping",
                                     "CPU halt at breakpoint, Resuming"};
        for (I32 b = 0; b < 3; ++b) {
            SCOPED_TRACE(b);
            EXPECT_EQ(layout.GetBlock(b)->InstCount, counts[b]);
            EXPECT_EQ(InstTraceText_BlockHeader(layout, b), QLatin1String(bands[b]));
        }
        EXPECT_EQ(InstTrace_GetNumInsts(), shown.size());

        // The picture: runs collapsed but the newest, whose PC row shows the halted colour, and
        // the step's, so that all three bands and both kinds of run are in view.
        window.CollapseAll();
        window.ExpandLine(0, false);
        const I32 stepLine = layout.GetItemAtInstIndex(TRACE_POS{I64(shown.size()) - step}).Line;
        window.ExpandLine(stepLine, false);
        window.ScrollBy(0, -window.GetVerticalScrollBar()->value());
        window.GetCanvas()->repaint();
        const SCREEN_SHOT shot = TakeScreenShot(&window, QStringLiteral("inst_trace_window_live"));
        const QPoint canvas = window.GetCanvas()->mapToGlobal(QPoint(0, 0)) - shot.Frame.topLeft();
        const QRect pcRow = window.GetItemRect({0, 0, 0});
        EXPECT_EQ(
            QColor(shot.Picture.pixel(canvas + QPoint(window.GetCanvas()->width() - 12, pcRow.center().y()))),
            GUI_GetColor(COLOR_PC_INACTIVE))
            << shot.SavedPath.toStdString();
        EXPECT_TRUE(layout.IsLineExpanded(0));
        EXPECT_TRUE(layout.IsLineExpanded(stepLine));
        EXPECT_FALSE(layout.IsLineExpanded(stepLine + 1));
        // Each block's band lies above its oldest line's header row, in the band colour.
        const QRect area(canvas, window.GetCanvas()->size());
        const int band = int(layout.GetBandHeight());
        for (I32 b = 0; b < 3; ++b) {
            const ITRACE_BLOCK *block = layout.GetBlock(b);
            const I32 oldest = I32(block->FirstLine) + I32(block->Lines.size()) - 1;
            const QPoint inBand = canvas + QPoint(16, window.GetItemRect({oldest, -1, 0}).top() - band / 2);
            ASSERT_TRUE(area.contains(inBand)) << "band " << b << " out of view";
            EXPECT_EQ(QColor(shot.Picture.pixel(inBand)), QColor(0xFF, 0xF2, 0xB2))
                << "band " << b << " " << shot.SavedPath.toStdString();
        }

        EXPECT_EQ(layout.GetLineFuncName(0), QStringLiteral("padded"));

        // Trace.Reset empties window and store, and what the probe held goes with them: the next
        // step brings its own instruction only.
        CInstTraceWindow::ResetTrace();
        EXPECT_EQ(layout.GetNumInsts(), 0);
        EXPECT_EQ(InstTrace_GetNumInsts(), 0u);
        ASSERT_TRUE(stepAndRead()) << session.Listener.Text();
        EXPECT_EQ(InstTrace_GetNumInsts(), 1u);
        EXPECT_EQ(layout.GetInstAddr(TRACE_POS{1}), padded);
        EXPECT_EQ(layout.GetNumBlocks(), 1);

        ASSERT_EQ(QemuEngine_Detach(device, session.Listener), "");
    }
    CInstTraceWindow::GetLayout().ClearLayout();
    CInstTraceWindow::GetLayout().SetSources({});
    InstTrace_Exit();
}

} // namespace

namespace {

struct DEMO_BUILD
{
    const char *Name;
    const char *Elf;
};

class InstTraceFromResetXvfb : public ::testing::TestWithParam<DEMO_BUILD>
{
};

// The demo from reset to a breakpoint at chain_leaf through the probe library's execution-log
// trace: the store holds exactly the instructions gdb-multiarch's stepi passes through on a second
// QEMU, oldest last, so the trace's length and every function's fetch count are gdb's. Under
// -icount the demo's UART accesses make QEMU rerun their blocks; a trace that counted the
// abandoned runs would be longer.
TEST_P(InstTraceFromResetXvfb, TraceLengthAndFetchesPerFunctionAreGdbsStepi)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    ASSERT_TOOL_INSTALLED("qemu-system-arm");
    ASSERT_TOOL_INSTALLED("gdb-multiarch");
    ASSERT_TOOL_INSTALLED("arm-none-eabi-objcopy");
    ASSERT_TOOL_INSTALLED("arm-none-eabi-readelf");
    const QString elf = QString::fromLatin1(GetParam().Elf);
    const QByteArray image = ProgramImage(elf);
    ASSERT_GE(image.size(), 8) << "objcopy gave no image of " << GetParam().Elf;
    const telvo_test::ChildResult readelf =
        telvo_test::runChild({"arm-none-eabi-readelf", "-sW", elf.toStdString()}, 30000);
    const std::vector<telvo_test::ReadelfSymbol> functions = telvo_test::ReadelfFunctionSymbols(readelf.out);
    const U64 leaf = telvo_test::ReadelfFunctionStart(readelf.out, "chain_leaf");
    ASSERT_NE(leaf, 0u) << readelf.err;

    GDB_VIEW gdb;
    const std::vector<U64> stepped = GdbStepiPCsFromResetTo(elf, leaf, 20000, &gdb);
    ASSERT_FALSE(stepped.empty()) << gdb.Text.toStdString();

    CQemuEngineSession<CQemuEngineListener> session(QStringLiteral("qemu-system-arm"), elf,
                                                    CProgramWithCore::ARM_CORTEX_M3);
    ASSERT_EQ(session.Error, "");
    CSysVarOverride source(VAR_TRACE_SOURCE, TRACE_SOURCE_BUFFER);
    CDiskSourceDocs docs;
    InstTrace_Init(1000000, 25000000);
    CInstTraceWindow::ConnectStore();
    CDisassemblyWindow disassembly(nullptr);
    std::vector<U64> traced; // oldest first
    {
        CInstTraceWindow window;
        window.resize(900, 700);
        window.show();
        ASSERT_TRUE(WaitForWindowExposed(&window));
        window.Clear();
        CDevice &device = *session.Device;
        ConnectTracingFromReset(session, image);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_EQ(RunToDeviceBreakpoint(device, session.Listener, leaf), "");
        window.Update(device.GetCurrentPC(), DATA_VALID);
        ASSERT_TRUE(WaitWithEvents([&] { return !window.IsUpdating(); }, LIVE_READS_LIMIT_MS));
        for (U64 index = InstTrace_GetNumInsts(); index-- > 0;)
            traced.push_back(InstTrace_GetInstAddr(TRACE_INDEX(I64(index))));
        ASSERT_EQ(QemuEngine_Detach(device, session.Listener), "");
    }
    CInstTraceWindow::GetLayout().ClearLayout();
    CInstTraceWindow::GetLayout().SetSources({});
    InstTrace_Exit();

    EXPECT_EQ(traced.size(), stepped.size());
    EXPECT_EQ(traced, stepped);
    for (const telvo_test::ReadelfSymbol &symbol : functions) {
        const auto in = [&](U64 pc) { return pc >= symbol.Value && pc < symbol.Value + symbol.Size; };
        EXPECT_EQ(std::count_if(traced.begin(), traced.end(), in),
                  std::count_if(stepped.begin(), stepped.end(), in))
            << symbol.Name;
    }
}

INSTANTIATE_TEST_SUITE_P(Demo, InstTraceFromResetXvfb,
                         ::testing::Values(DEMO_BUILD{"O0", TELVO_TARGETS_DIR "/cm3_demo.elf"},
                                           DEMO_BUILD{"O2", TELVO_TARGETS_DIR "/cm3_demo-O2.elf"}),
                         [](const ::testing::TestParamInfo<DEMO_BUILD> &info) {
                             return std::string(info.param.Name);
                         });

} // namespace

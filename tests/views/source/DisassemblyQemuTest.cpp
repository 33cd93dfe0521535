// The disassembly window on real targets: QEMU mps2-an385 with the code-view firmware halted at a
// breakpoint set through the target engine shows a row for the PC whose text is gdb-multiarch's
// `x/i $pc` on a second QEMU at the same breakpoint, and rebuilds nothing while the target runs;
// on sifive_e the rows around the PC are riscv64-unknown-elf-objdump's instruction starts. Fails
// when QEMU, gdb-multiarch, objdump, the programs or the core plug-ins are missing.
#include "device/Device.h"
#include "device/plugins/CoreModelLink.h"
#include "device/plugins/InstCache.h"
#include "foundation/LineTokenizer.h"
#include "gui/Colors.h"
#include "gui/SideBar.h"
#include "program/links/FrameContext.h"
#include "program/model/ProgramModel.h"
#include "views/data/RegisterNames.h"
#include "views/data/RegisterWindow.h"
#include "views/source/DisasmActionServices.h"
#include "views/source/DisassemblyWindow.h"

#include "common/EngineOnQemu.h"
#include "common/GdbOracle.h"
#include "common/ObjdumpListing.h"
#include "common/WindowWaits.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

#include <set>

namespace {

const QColor kQemuPcActive(0x21, 0xb4, 0x43);

struct QEMU_BOARD
{
    const char *Qemu;
    QStringList Machine;
    const char *Program;
    const char *DeviceName;
    int TargetIF;
    U32 CoreId;
    const char *Function; // where the breakpoint goes
    const char *Objdump;
};

QEMU_BOARD Mps2Board()
{
    return {"qemu-system-arm",
            {"-M", "mps2-an385", "-cpu", "cortex-m3"},
            "codeview.elf",
            "MPS2-AN385",
            1,
            0x030000FF,
            "factorial",
            "arm-none-eabi-objdump"};
}

// The demo program, stopped at main.
QEMU_BOARD DemoBoard()
{
    return {"qemu-system-arm",
            {"-M", "mps2-an385", "-cpu", "cortex-m3"},
            "cm3_demo.elf",
            "MPS2-AN385",
            1,
            0x030000FF,
            "main",
            "arm-none-eabi-objdump"};
}

QEMU_BOARD SifiveBoard()
{
    return {"qemu-system-riscv32",
            {"-M", "sifive_e", "-bios", "none"},
            "rv32_demo.elf",
            "FE310",
            0,
            0x13FFFFFF,
            "main",
            "riscv64-unknown-elf-objdump"};
}

QString ProgramPath(const QEMU_BOARD &board)
{
    return QStringLiteral(TELVO_TARGETS_DIR "/") + QLatin1String(board.Program);
}

// An instruction text in a form both sides share: no comment, no width suffix, no blanks, lower case.
QString Comparable(QString text)
{
    text = text.section(QStringLiteral(" @"), 0, 0).section(QStringLiteral("\t@"), 0, 0);
    text = text.section(QLatin1Char(';'), 0, 0);
    text.remove(QRegularExpression(QStringLiteral("\\s*<[^>]*>")));
    text.replace(QRegularExpression(QStringLiteral("^(\\S+)\\.[nw]\\b")), QStringLiteral("\\1"));
    text.remove(QRegularExpression(QStringLiteral("\\s+")));
    return text.toLower();
}

// The engine attached to a QEMU started halted, the program open and analysed, the window shown.
class DisassemblyOnQemu : public ::testing::Test
{
protected:
    void TearDown() override
    {
        m_Window.reset();
        if (m_Device && m_Device->IsConnected())
            QemuEngine_Detach(*m_Device, m_Listener);
        m_Device.reset();
        DrainEvents();
        ELF_Close();
        CorePlugin_Deinit();
        CoreModelLink_Unregister();
        CorePlugin_SetPluginDir(QString());
        InstCache_Clear();
        FrameContext_SetRegisterNameQuery(nullptr);
        DasmActions_SetServices({});
        Util::SetRegisterNameQuery(nullptr);
        m_Qemu.reset();
        GUI_SetColor(COLOR_PC_ACTIVE, m_SavedPcColor, false);
    }

    // Starts everything and runs to the board's function; its address, 0 on failure (reported).
    U64 StartAndHalt(const QEMU_BOARD &board)
    {
        QByteArray bytes;
        const std::string missing =
            QemuEngine_CheckTools(QLatin1String(board.Qemu), ProgramPath(board), &bytes);
        EXPECT_EQ(missing, "");
        if (!missing.empty())
            return 0;
        const std::vector<READELF_FUNCTION> functions =
            ReadElfFunctions(RunTool(QStringLiteral("readelf"), {QStringLiteral("-sW"), ProgramPath(board)}));
        U64 address = 0;
        for (const READELF_FUNCTION &function : functions) {
            if (function.Name == board.Function)
                address = function.Start;
        }
        EXPECT_NE(address, 0u) << board.Function << " not found by readelf";
        m_SavedPcColor = GUI_GetColor(COLOR_PC_ACTIVE);
        GUI_SetColor(COLOR_PC_ACTIVE, kQemuPcActive, false);

        m_Qemu = std::make_unique<CHaltedQemu>(QLatin1String(board.Qemu), board.Machine, ProgramPath(board));
        EXPECT_TRUE(m_Qemu->WaitListening()) << board.Qemu << " did not start";
        DrainEvents();
        m_Device = std::make_unique<CDevice>();
        CoreModelLink_Register();
        // The register window's names of the core load with the core, as in a session.
        RegisterNames_Register();
        std::string error = QemuEngine_LoadCore(*m_Device, board.CoreId);
        EXPECT_EQ(error, "");
        if (!error.empty() || address == 0)
            return 0;
        EXPECT_EQ(ELF_Open(ProgramPath(board)), 0);
        EXPECT_GT(InstCache_Update(), 0);
        error =
            QemuEngine_AttachOverIp(*m_Device, m_Listener, m_Qemu->Port(), board.DeviceName, board.TargetIF);
        EXPECT_EQ(error, "");
        if (!error.empty())
            return 0;

        m_Window = std::make_unique<CDisassemblyWindow>(nullptr);
        m_Window->resize(900, 25 * m_Window->GetLineHeight());
        m_Window->show();
        EXPECT_TRUE(WaitForWindowExposed(m_Window.get()));
        m_Window->SetActive(true);
        // The window hears the halt through the event worker, like every window.
        error = QemuEngine_RunToBreakpoint(*m_Device, m_Listener, address);
        EXPECT_EQ(error, "");
        QCoreApplication::processEvents();
        return error.empty() ? address : 0;
    }

    // Runs one step from the window and waits until the device reports the stop; the new PC, all
    // ones when nothing came.
    U64 StepAndWait(bool over)
    {
        const int before = m_Listener.CountOf("Stepped") + m_Listener.CountOf("HaltDone");
        const bool posted = over ? CDisassemblyWindow::StepOverInst() : CDisassemblyWindow::StepIntoInst();
        EXPECT_TRUE(posted);
        if (!posted || !WaitWithEvents([&] {
                return m_Listener.CountOf("Stepped") + m_Listener.CountOf("HaltDone") > before &&
                       m_Device->IsStopped();
            }))
            return ~U64(0);
        QCoreApplication::processEvents();
        return m_Device->GetCurrentPC();
    }

    std::unique_ptr<CHaltedQemu> m_Qemu;
    CQemuEngineListener m_Listener;
    std::unique_ptr<CDevice> m_Device;
    std::unique_ptr<CDisassemblyWindow> m_Window;
    QColor m_SavedPcColor;
};

TEST_F(DisassemblyOnQemu, PcRowMatchesGdbAndNothingIsRebuiltWhileRunning)
{
    const QEMU_BOARD board = Mps2Board();
    const U64 pc = StartAndHalt(board);
    ASSERT_NE(pc, 0u);
    ASSERT_EQ(m_Device->GetCurrentPC(), pc);
    const int row = m_Window->GetRowOfAddr(pc);
    ASSERT_GE(row, 0) << "no row for the PC";
    EXPECT_EQ(m_Window->GetRowBackground(row), kQemuPcActive);
    EXPECT_EQ(m_Window->GetSideBar()->GetMarkerState(row - m_Window->GetTopRow()), SIDEBAR_PC_ARROW);

    // gdb on a second QEMU at the same breakpoint.
    CHaltedQemu second(QLatin1String(board.Qemu), board.Machine, ProgramPath(board));
    ASSERT_TRUE(second.WaitListening());
    GDB_VIEW view;
    ASSERT_TRUE(RunGdb(ProgramPath(board), second.Port(), QStringLiteral("*%1").arg(board.Function),
                       {QStringLiteral("x/i $pc")}, &view));
    static const QRegularExpression inst(QStringLiteral("=>\\s*0x([0-9a-f]+)[^:]*:\\t(.*)"));
    const QRegularExpressionMatch match = inst.match(view.Text);
    ASSERT_TRUE(match.hasMatch()) << view.Text.toStdString();
    EXPECT_EQ(match.captured(1).toULongLong(nullptr, 16), pc);
    const QString rowText = m_Window->GetRowText(row);
    EXPECT_EQ(Comparable(InstCache_GetInstText(pc)), Comparable(match.captured(2)))
        << rowText.toStdString() << " / " << match.captured(2).toStdString();
    EXPECT_TRUE(rowText.contains(InstCache_GetInstText(pc).trimmed())) << rowText.toStdString();

    // While the target runs, halts of other PCs are stale and nothing is rebuilt.
    const int rebuilds = m_Window->GetRebuildCount();
    const int resumes = m_Listener.CountOf("ResumeDone(0)");
    ASSERT_EQ(m_Device->ContinueAsync(GO_USER), 0);
    ASSERT_TRUE(WaitWithEvents([&] { return m_Listener.CountOf("ResumeDone(0)") == resumes + 1; }));
    m_Window->Update(pc, 0);
    m_Window->Repaint();
    // The work the repaint queued is done, and the timers due meanwhile have fired.
    ASSERT_TRUE(WaitWithEvents([&] { return !m_Window->IsWorkPending(); }));
    const CLaterTimer later(CDisassemblyWindow::WORK_TIMER_MS * 5 / 2);
    ASSERT_TRUE(WaitWithEvents([&] { return later.HasFired(); }));
    EXPECT_EQ(m_Window->GetRebuildCount(), rebuilds);
}

TEST_F(DisassemblyOnQemu, SifiveRowsAreObjdumpInstructionStarts)
{
    const QEMU_BOARD board = SifiveBoard();
    const U64 pc = StartAndHalt(board);
    ASSERT_NE(pc, 0u);
    ASSERT_GE(m_Window->GetRowOfAddr(pc), 0);
    // Let the view fill its rows below the PC.
    ASSERT_TRUE(WaitWithEvents([&] { return !m_Window->IsWorkPending(); }));
    const std::vector<OBJDUMP_LISTING_LINE> listing =
        ParseObjdumpListing(RunTool(QStandardPaths::findExecutable(QLatin1String(board.Objdump)),
                                    {QStringLiteral("-d"), ProgramPath(board)}));
    ASSERT_FALSE(listing.empty());
    std::set<U64> starts;
    for (const OBJDUMP_LISTING_LINE &line : listing)
        starts.insert(line.Address);
    int rows = 0;
    const DASM_BLOCK &block = m_Window->GetBlock();
    for (int row = 0; row < m_Window->GetRowCount(); row++) {
        if (m_Window->IsHeaderRow(row))
            continue;
        EXPECT_TRUE(starts.count(block.Lines[size_t(row)].Addr)) << std::hex << block.Lines[size_t(row)].Addr;
        rows++;
    }
    EXPECT_GT(rows, 5) << "visible " << m_Window->GetVisibleRowCount() << " top " << m_Window->GetTopRow()
                       << " size " << m_Window->GetBlock().Size;
}

TEST_F(DisassemblyOnQemu, InstructionStepsFromTheWindowMatchGdbAndMoveThePcRow)
{
    const QEMU_BOARD board = DemoBoard();
    const U64 mainAddr = StartAndHalt(board);
    ASSERT_NE(mainAddr, 0u);
    // objdump's first call in main: steps into it run up to it, then a step over runs past it.
    const std::vector<OBJDUMP_LISTING_LINE> listing =
        ParseObjdumpListing(RunTool(QStandardPaths::findExecutable(QLatin1String(board.Objdump)),
                                    {QStringLiteral("-d"), ProgramPath(board)}));
    U64 call = 0;
    for (const OBJDUMP_LISTING_LINE &line : listing) {
        if (line.Address >= mainAddr && call == 0 && line.Text.startsWith(QStringLiteral("bl\t")))
            call = line.Address;
    }
    ASSERT_NE(call, 0u) << "objdump lists no bl after main";

    std::vector<U64> pcs;
    QStringList gdbSteps;
    while (m_Device->GetCurrentPC() != call && pcs.size() < 40) {
        pcs.push_back(StepAndWait(false));
        gdbSteps << QStringLiteral("stepi");
        // The PC row moved with the PC: its band and the arrow are on the new row.
        const int row = m_Window->GetRowOfAddr(pcs.back());
        ASSERT_GE(row, 0) << std::hex << pcs.back();
        EXPECT_EQ(m_Window->GetRowBackground(row), kQemuPcActive) << std::hex << pcs.back();
        EXPECT_EQ(m_Window->GetSideBar()->GetMarkerState(row - m_Window->GetTopRow()), SIDEBAR_PC_ARROW);
    }
    ASSERT_EQ(m_Device->GetCurrentPC(), call) << "the steps never reached the bl";
    pcs.push_back(StepAndWait(true));
    gdbSteps << QStringLiteral("nexti");
    const int row = m_Window->GetRowOfAddr(pcs.back());
    ASSERT_GE(row, 0);
    EXPECT_EQ(m_Window->GetSideBar()->GetMarkerState(row - m_Window->GetTopRow()), SIDEBAR_PC_ARROW);

    GDB_VIEW view;
    const std::vector<U64> gdbPcs =
        GdbPCsAfterSteps(ProgramPath(board), QStringLiteral("*main"), {}, gdbSteps, &view);
    ASSERT_EQ(gdbPcs.size(), pcs.size()) << view.Text.toStdString();
    for (size_t i = 0; i < pcs.size(); i++)
        EXPECT_EQ(pcs[i], gdbPcs[i]) << "step " << i << " (" << gdbSteps[int(i)].toStdString() << ")";
}

// A step over factorial's call of itself, from factorial(3) (the fourth arrival at factorial:
// the loop calls it with 1, 2 and 3, each calling itself down to 1): the first arrival at the
// address after the call is factorial(2)'s, a frame deeper; the step runs on to factorial(3)'s,
// where gdb's nexti stops, with the stack where it was before the call.
TEST_F(DisassemblyOnQemu, StepOverARecursiveCallStopsInTheCallersFrame)
{
    const QEMU_BOARD board = Mps2Board();
    const U64 factorial = StartAndHalt(board);
    ASSERT_NE(factorial, 0u);
    for (int arrival = 2; arrival <= 4; arrival++)
        ASSERT_EQ(QemuEngine_RunToBreakpoint(*m_Device, m_Listener, factorial), "") << "arrival " << arrival;
    QCoreApplication::processEvents();
    // objdump's call of factorial inside factorial.
    const std::vector<OBJDUMP_LISTING_LINE> listing =
        ParseObjdumpListing(RunTool(QStandardPaths::findExecutable(QLatin1String(board.Objdump)),
                                    {QStringLiteral("-d"), ProgramPath(board)}));
    U64 call = 0;
    for (const OBJDUMP_LISTING_LINE &line : listing) {
        if (line.Address > factorial && call == 0 && line.Text.startsWith(QStringLiteral("bl\t")) &&
            line.Text.contains(QStringLiteral("<factorial>")))
            call = line.Address;
    }
    ASSERT_NE(call, 0u) << "objdump lists no call of factorial inside it";

    std::vector<U64> pcs;
    QStringList gdbSteps = {QStringLiteral("continue"), QStringLiteral("continue"),
                            QStringLiteral("continue"), QStringLiteral("delete")};
    while (m_Device->GetCurrentPC() != call && pcs.size() < 60) {
        pcs.push_back(StepAndWait(false));
        gdbSteps << QStringLiteral("stepi");
    }
    ASSERT_EQ(m_Device->GetCurrentPC(), call) << "the steps never reached the recursive call";
    const U64 spAtCall = m_Device->GetExecState().SP;
    pcs.push_back(StepAndWait(true));
    gdbSteps << QStringLiteral("nexti");
    EXPECT_EQ(m_Device->GetExecState().SP, spAtCall) << "stopped in another frame";

    GDB_VIEW view;
    const std::vector<U64> gdbPcs =
        GdbPCsAfterSteps(ProgramPath(board), QStringLiteral("*factorial"), {}, gdbSteps, &view);
    // gdb's PCs: three stops at factorial, the one after the delete, then the steps.
    ASSERT_EQ(gdbPcs.size(), pcs.size() + 4) << view.Text.toStdString();
    EXPECT_EQ(gdbPcs[2], factorial);
    for (size_t i = 0; i < pcs.size(); i++)
        EXPECT_EQ(pcs[i], gdbPcs[i + 4]) << "step " << i << " (" << gdbSteps[int(i + 4)].toStdString() << ")";
    EXPECT_EQ(pcs.back(), call + 4);
}

TEST_F(DisassemblyOnQemu, GoToARegisterShowsItsValue)
{
    const QEMU_BOARD board = Mps2Board();
    const U64 function = StartAndHalt(board);
    ASSERT_NE(function, 0u);
    // gdb's LR at the same breakpoint on a second QEMU: the return address into the caller.
    CHaltedQemu second(QLatin1String(board.Qemu), board.Machine, ProgramPath(board));
    ASSERT_TRUE(second.WaitListening());
    GDB_VIEW view;
    ASSERT_TRUE(RunGdb(ProgramPath(board), second.Port(), QStringLiteral("*%1").arg(board.Function),
                       {QStringLiteral("info registers lr")}, &view));
    ASSERT_TRUE(view.Regs.count("lr")) << view.Text.toStdString();
    // Register aliases come from the register window's description of the core, as app/main.cpp
    // registers them.
    DASM_ACTION_SERVICES services;
    services.GetRegisterNames = [](U32 coreReg) { return CRegisterWindow::GetRegisterNames(coreReg); };
    DasmActions_SetServices(services);
    const U64 returnAddr = view.Regs["lr"] & ~U64(1);
    ASSERT_TRUE(m_Window->GotoLocation(QStringLiteral("LR")));
    EXPECT_EQ(m_Window->GetCursorRowAddr(), returnAddr);
    // And back to where the view stood.
    m_Window->GetFormAction(CDisassemblyWindow::FORM_ACTION_GO_BACK)->trigger();
    EXPECT_EQ(m_Window->GetCursorAddr(), function);
}

} // namespace

// The source window's steps on QEMU mps2-an385 against gdb-multiarch on a second QEMU of the
// same program stopped at the same place: from main of the demo three steps over, a step into a
// call, the step out of it and a run to a later line; in the code-view program a step over the
// recursive call of factorial, at -O0 and -O2. Every PC equals gdb's after next, step, finish
// and advance, the window's PC line is addr2line's line of that PC (or, in
// inlined code, of a call it is inlined into), and the PC row follows.
// Fails when QEMU, gdb-multiarch, addr2line, the programs or the core plug-in are missing.

#include "device/Device.h"
#include "program/model/queries/FuncAtQueries.h"
#include "program/model/queries/SourceFileQueries.h"

#include "SourceWindowFixture.h"
#include "common/CommandRecorder.h"
#include "common/EngineOnQemu.h"
#include "common/GdbOracle.h"
#include "common/QemuEngineSession.h"

#include <QAction>
#include <QStandardPaths>

namespace {

constexpr int kStepLimitMs = 30000;
constexpr U32 kCortexM3 = 0x030000FF;

// The engine attached to a QEMU of the program, the source window shown and active.
class SourceWindowOnQemu : public ::testing::Test
{
protected:
    void TearDown() override
    {
        m_Host.reset();
        if (m_Session && m_Session->Device && m_Session->Device->IsConnected())
            QemuEngine_Detach(*m_Session->Device, m_Session->Listener);
        m_Session.reset();
        m_Qemu.reset();
    }

    // Everything started and the target run `hits` times to the address `location` names (a
    // symbol, or "0x" and hexadecimal digits); false (reported) when something failed.
    bool StartAt(const QString &elf, const QString &location, int hits = 1)
    {
        m_Elf = elf;
        m_Addr2line = QStandardPaths::findExecutable(QStringLiteral("arm-none-eabi-addr2line"));
        EXPECT_FALSE(m_Addr2line.isEmpty()) << "arm-none-eabi-addr2line is missing";
        m_Session = std::make_unique<CQemuEngineSession<CQemuEngineListener>>(
            QStringLiteral("qemu-system-arm"), elf, kCortexM3);
        EXPECT_EQ(m_Session->Error, "");
        if (!m_Session->Error.empty() || m_Addr2line.isEmpty())
            return false;
        m_Qemu = std::make_unique<CHaltedQemu>(QStringLiteral("qemu-system-arm"),
                                               QStringList{"-M", "mps2-an385", "-cpu", "cortex-m3"}, elf);
        EXPECT_TRUE(m_Qemu->WaitListening()) << "qemu-system-arm did not start";
        const U64 address = ELF_GetAddrOfText(location) & ~U64(1);
        EXPECT_NE(address, ~U64(1)) << location.toStdString();
        m_Host = std::make_unique<CSourceWindowHost>(700, 500);
        const std::string attach =
            QemuEngine_AttachOverIp(Device(), m_Session->Listener, m_Qemu->Port(), "MPS2-AN385", 1);
        EXPECT_EQ(attach, "");
        if (!attach.empty())
            return false;
        for (int hit = 0; hit < hits; ++hit) {
            const std::string run = QemuEngine_RunToBreakpoint(Device(), m_Session->Listener, address);
            EXPECT_EQ(run, "") << "hit " << hit;
            if (!run.empty())
                return false;
        }
        Window().SetActive(true);
        return true;
    }

    CDevice &Device() { return *m_Session->Device; }
    CSourceWindow &Window() { return *m_Host->Window; }

    // Posts a step through the window and waits until its stop has been reported; the PC.
    U64 Step(int (CSourceWindow::*poster)(DEVICE_JOB_TICKET *), const char *what)
    {
        CQemuEngineListener &listener = m_Session->Listener;
        const int before = listener.CountOf("Stepped") + listener.CountOf("HaltDone");
        EXPECT_TRUE(Window().IsActiveAt(Device().GetCurrentPC()))
            << what << ": the window does not show the PC";
        EXPECT_EQ((Window().*poster)(nullptr), 0) << what;
        EXPECT_TRUE(WaitWithEvents(
            [&] {
                return listener.CountOf("Stepped") + listener.CountOf("HaltDone") > before &&
                       Device().IsStopped() && !Device().IsSourceStepInProgress();
            },
            kStepLimitMs))
            << what << ": " << listener.Text();
        return Device().GetCurrentPC();
    }

    // "file:line" of an address as addr2line gives it, the folders dropped: the line of the
    // address and, in inlined code, the lines of the calls it is inlined into.
    QStringList Addr2Lines(U64 address) const
    {
        const QString out = QString::fromStdString(
            RunTool(m_Addr2line, {QStringLiteral("-i"), QStringLiteral("-e"), m_Elf,
                                  QStringLiteral("0x") + QString::number(address, 16)}));
        QStringList lines;
        for (const QString &line : out.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            lines.append(line.trimmed().section(QLatin1Char('/'), -1).section(QLatin1Char(' '), 0, 0));
        return lines;
    }
    // "file:line" of the window's PC location.
    QString WindowPcLine()
    {
        const CSrcLoc loc = Window().GetPcLoc();
        return CSourceWindow::GetLocationText(CSrcLoc(loc.FileNo, loc.Line)).section(QLatin1Char('/'), -1);
    }
    // The window marks the PC's line: the PC row of the editor is the cursor row and the side bar's
    // arrow stands on it.
    void ExpectPcShown(const char *what)
    {
        const QStringList lines = Addr2Lines(Device().GetCurrentPC());
        EXPECT_TRUE(lines.contains(WindowPcLine()))
            << what << ": the window shows " << WindowPcLine().toStdString() << ", addr2line gives "
            << lines.join(QStringLiteral(", ")).toStdString();
        CSourceEditor *editor = m_Host->Editor();
        const int row = Window().GetPcTextPos().y();
        EXPECT_EQ(editor->GetRow(row).Line, Window().GetPcLoc().Line) << what;
    }

    QString m_Elf;
    QString m_Addr2line;
    std::unique_ptr<CQemuEngineSession<CQemuEngineListener>> m_Session;
    std::unique_ptr<CHaltedQemu> m_Qemu;
    std::unique_ptr<CSourceWindowHost> m_Host;
};

TEST_F(SourceWindowOnQemu, DemoStepsFromMainEndWhereGdbEnds)
{
    const QString elf = QStringLiteral(TELVO_TARGETS_DIR "/cm3_demo.elf");
    GDB_VIEW gdb;
    const std::vector<U64> pcs =
        GdbPCsAfterSteps(elf, QStringLiteral("*main"), {},
                         {"next", "next", "next", "step", "finish", "advance demo.c:83"}, &gdb);
    ASSERT_EQ(pcs.size(), 6u) << gdb.Text.toStdString();

    ASSERT_TRUE(StartAt(elf, QStringLiteral("main")));
    ExpectPcShown("the stop at main");
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(Step(&CSourceWindow::StepOverAsync, "step over"), pcs[size_t(i)]) << "step over " << i;
        ExpectPcShown("after a step over");
    }
    EXPECT_EQ(Step(&CSourceWindow::StepIntoAsync, "step into"), pcs[3]);
    ExpectPcShown("after the step into");
    EXPECT_EQ(Step(&CSourceWindow::StepOutAsync, "step out"), pcs[4]);
    ExpectPcShown("after the step out");

    // Run to cursor on line 83: the run command gets the line, as the main window would run it.
    CCommandRecorder commands({"Debug.RunTo"});
    Window().SelectSrcLoc(CSrcLoc(ELF_GetSrcFileNumber(QStringLiteral("demo.c")), 83), 0, true, false);
    Window().UpdateActions();
    Window().findChild<QAction *>(QStringLiteral("actionSrcRunToCursor"))->trigger();
    ASSERT_EQ(commands.Calls, QStringList{"Debug.RunTo(demo.c:83)"});
    const int halts = m_Session->Listener.CountOf("HaltDone");
    ASSERT_EQ(Device().RunToAsync(ELF_GetAddrOfText(QStringLiteral("demo.c:83"))), 0);
    ASSERT_TRUE(WaitWithEvents(
        [&] { return m_Session->Listener.CountOf("HaltDone") > halts && Device().IsStopped(); },
        kStepLimitMs))
        << m_Session->Listener.Text();
    EXPECT_EQ(Device().GetCurrentPC(), pcs[5]);
    ExpectPcShown("after the run to line 83");
}

// Steps over calls of factorial, which calls itself: on its own recursive call with n = 3 (the
// line's second hit at -O0), where the inner calls return to the same address first, deeper in
// the stack; and on main's call of it (at -O2 the recursion is a loop inlined into main). The
// step ends where gdb's next ends, in the frame it began in or its caller.
struct RECURSION_CASE
{
    const char *Label;
    const char *Program;
    const char *Line; // gdb's location of the stop
    int Hits;         // the stop comes at this arrival there
    // Whether the window's line is compared: at -O2 the PC stands where the line table puts
    // several lines (main's and inlined ones) at one address, and which of them the PC location
    // shows is the location lookup's choice, not the step's.
    bool CompareLine;
};

void PrintTo(const RECURSION_CASE &c, std::ostream *out)
{
    *out << c.Label;
}

class SourceWindowRecursionOnQemu : public SourceWindowOnQemu,
                                    public ::testing::WithParamInterface<RECURSION_CASE>
{
};

TEST_P(SourceWindowRecursionOnQemu, StepOverEndsWhereGdbsNextEnds)
{
    const RECURSION_CASE &c = GetParam();
    const QString elf = QStringLiteral(TELVO_TARGETS_DIR "/") + QLatin1String(c.Program);
    QStringList setup(c.Hits - 1, QStringLiteral("continue"));
    setup << QStringLiteral("delete");
    GDB_VIEW gdb;
    const std::vector<U64> pcs = GdbPCsAfterSteps(elf, QLatin1String(c.Line), setup,
                                                  {"info line *$pc", "next", "info registers sp"}, &gdb);
    ASSERT_EQ(pcs.size(), 3u) << gdb.Text.toStdString();
    ASSERT_EQ(gdb.Regs.count("sp"), 1u) << gdb.Text.toStdString();

    ASSERT_TRUE(StartAt(elf, QStringLiteral("0x") + QString::number(pcs[0], 16), c.Hits));
    if (c.CompareLine)
        ExpectPcShown("the stop before the step");
    EXPECT_EQ(Step(&CSourceWindow::StepOverAsync, "step over factorial"), pcs[1]) << gdb.Text.toStdString();
    // The same frame as gdb's: the stack pointer tells a deeper call from the one the step began in.
    EXPECT_EQ(Device().GetExecState().SP, gdb.Regs["sp"]) << gdb.Text.toStdString();
    if (c.CompareLine)
        ExpectPcShown("after the step over");
}

INSTANTIATE_TEST_SUITE_P(
    Programs, SourceWindowRecursionOnQemu,
    ::testing::Values(RECURSION_CASE{"O0_RecursiveCall", "codeview.elf", "main.c:65", 2, true},
                      RECURSION_CASE{"O0_CallFromMain", "codeview.elf", "main.c:76", 1, true},
                      RECURSION_CASE{"O2_CallFromMain", "codeview-O2.elf", "main.c:76", 1, false}),
    [](const ::testing::TestParamInfo<RECURSION_CASE> &info) { return std::string(info.param.Label); });

} // namespace

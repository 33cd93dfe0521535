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

#include "SourceWindowQemuFixture.h"
#include "common/CommandRecorder.h"
#include "common/EngineOnQemu.h"
#include "common/GdbOracle.h"
#include "common/QemuEngineSession.h"

#include <QAction>
#include <QRegularExpression>
#include <QStandardPaths>

namespace {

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

// A halt at the first address of a function whose opening line and first statement share it
// (the Worker's marker of the round-robin kernel at -O2; at -O0 the opening line has code of its
// own): the window marks the line of gdb's frame, and the PC row lies on it.
class SourceWindowFunctionStartOnQemu : public SourceWindowOnQemu,
                                        public ::testing::WithParamInterface<const char *>
{
};

TEST_P(SourceWindowFunctionStartOnQemu, MarksTheLineOfGdbsFrame)
{
    const QString elf = QStringLiteral(TELVO_TARGETS_DIR "/") + QLatin1String(GetParam());
    GDB_VIEW gdb;
    const std::vector<U64> pcs = GdbPCsAfterSteps(elf, QStringLiteral("*task_b_marker"), {}, {"frame"}, &gdb);
    ASSERT_EQ(pcs.size(), 1u) << gdb.Text.toStdString();
    // "#0  task_b_marker (n=1) at /path/tinyrr.c:169"
    static const QRegularExpression frameLine(QStringLiteral("^#0 .* at \\S*?([^/\\s]+:\\d+)\\s*$"),
                                              QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = frameLine.match(gdb.Text);
    ASSERT_TRUE(match.hasMatch()) << gdb.Text.toStdString();

    ASSERT_TRUE(StartAt(elf, QStringLiteral("task_b_marker")));
    ASSERT_EQ(Device().GetCurrentPC(), pcs[0]);
    EXPECT_EQ(WindowPcLine().toStdString(), match.captured(1).toStdString()) << gdb.Text.toStdString();
    EXPECT_EQ(m_Host->Editor()->GetRow(Window().GetPcTextPos().y()).Line, Window().GetPcLoc().Line);
}

INSTANTIATE_TEST_SUITE_P(Programs, SourceWindowFunctionStartOnQemu,
                         ::testing::Values("cm3_tinyrr-O0.elf", "cm3_tinyrr-O2.elf"),
                         [](const ::testing::TestParamInfo<const char *> &info) {
                             return std::string(info.index == 0 ? "O0" : "O2");
                         });

} // namespace

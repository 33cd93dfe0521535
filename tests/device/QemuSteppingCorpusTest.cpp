// Source steps through the stepping corpus (targets/stepping) against gdb-multiarch: frameless
// leaves, functions without a prologue, tail calls, inlined helpers, loops and a long callee, at
// -O0, -O2 and -Os on QEMU mps2-an385 and sifive_e. gdb runs one QEMU from each marked line
// through a chain of next, step and finish, and prints where each stopped; the engine runs the
// same chain on a second QEMU with step over, step into and step out, and must stop at the same
// PC, on gdb's line. Each stop is the starting point of the next command. Fails when QEMU, gdb
// or a program is missing.

#include "common/DeviceTestSupport.h"
#include "common/EngineOnQemu.h"
#include "common/GdbOracle.h"
#include "common/QemuEngineSession.h"
#include "common/SteppingCorpus.h"

#include "device/Device.h"
#include "device/breakpoints/BreakpointLists.h"
#include "program/model/queries/AddrLineQueries.h"
#include "program/model/queries/FuncAtQueries.h"
#include "program/model/queries/SymAttributes.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace SteppingCorpus;

class QemuSteppingCorpus : public ::testing::TestWithParam<CORPUS_BUILD>
{
protected:
    QString m_Elf = QStringLiteral(TELVO_TARGETS_DIR "/") + QString::fromUtf8(GetParam().Program);
    CQemuEngineSession<CQemuEngineListener> m_Session{QString::fromUtf8(GetParam().QemuBinary), m_Elf,
                                                      GetParam().CoreId};
    CQemuEngineListener &m_Listener = m_Session.Listener;

    void SetUp() override { ASSERT_EQ(m_Session.Error, ""); }

    // Posts a step and waits for its report (a step that runs is reported when it stops).
    U64 Step(int (CDevice::*poster)(DEVICE_JOB_TICKET *))
    {
        CDevice &device = *m_Session.Device;
        const int before = m_Listener.CountOf("Stepped");
        EXPECT_EQ((device.*poster)(nullptr), 0);
        EXPECT_TRUE(
            WaitWithEvents([&] { return m_Listener.CountOf("Stepped") == before + 1 && device.IsStopped(); },
                           kCorpusStepLimitMs))
            << m_Listener.Text();
        return device.GetCurrentPC();
    }
};

} // namespace

TEST_P(QemuSteppingCorpus, StepsStopWhereGdbStops)
{
    const CORPUS_BUILD &build = GetParam();
    const std::vector<MARKER> markers = Markers();
    ASSERT_GE(markers.size(), 15u);
    GDB_VIEW gdb;
    {
        CHaltedQemu oracle(QString::fromUtf8(build.QemuBinary), build.QemuMachine, m_Elf);
        ASSERT_TRUE(oracle.WaitListening());
        ASSERT_TRUE(RunGdb(m_Elf, oracle.Port(), QString(), GdbCommands(markers), &gdb))
            << gdb.Text.toStdString();
    }
    const std::vector<GDB_STOP> stops = ParseStops(gdb.Text);
    int startingPoints = 0;
    for (const GDB_STOP &stop : stops)
        startingPoints += stop.Command != "skip" ? 1 : 0;
    ASSERT_GE(startingPoints, 30) << gdb.Text.toStdString();

    CHaltedQemu target(QString::fromUtf8(build.QemuBinary), build.QemuMachine, m_Elf);
    ASSERT_TRUE(target.WaitListening());
    CDevice &device = *m_Session.Device;
    ASSERT_EQ(QemuEngine_AttachOverIp(device, m_Listener, target.Port(), build.DeviceName, build.TargetIF),
              "");
    U64 previous = 0;
    int inlinedFinishes = 0;
    for (const GDB_STOP &stop : stops) {
        U64 pc = 0;
        if (stop.Command == "skip")
            continue;
        if (stop.Command == "bp") {
            ASSERT_EQ(QemuEngine_RunToBreakpoint(device, m_Listener, stop.PC), "") << "line " << stop.Line;
            previous = stop.PC;
            continue;
        }
        if (stop.Command == "next")
            pc = Step(&CDevice::StepOverAsync);
        else if (stop.Command == "step")
            pc = Step(&CDevice::StepIntoAsync);
        else
            pc = Step(&CDevice::StepOutAsync);
        inlinedFinishes += stop.Command == "finish_inline" ? 1 : 0;
        // The lines of the PC, and where an inlined call begins there, its call site's.
        std::vector<int> lines;
        QList<CSrcLoc> locs = ELF_GetSrcLocsAtAddr(pc);
        if (const ELF_SYM_HANDLE inlined = ELF_GetFuncAtAddr(pc, false))
            locs += ELF_GetSrcLocsAtAddr(ELF_GetSymAddrRange(inlined).start);
        for (const CSrcLoc &loc : locs)
            lines.push_back(loc.Line);
        EXPECT_EQ(pc, stop.PC) << stop.Command << " from 0x" << std::hex << previous << std::dec
                               << " (gdb stopped on line " << stop.Line << ")";
        EXPECT_NE(std::find(lines.begin(), lines.end(), stop.Line), lines.end())
            << stop.Command << " from 0x" << std::hex << previous << " to 0x" << pc << std::dec
            << ": gdb's line " << stop.Line;
        if (pc != stop.PC) {
            // The chain goes on from where gdb stood.
            ASSERT_EQ(QemuEngine_RunToBreakpoint(device, m_Listener, stop.PC), "");
        }
        previous = stop.PC;
    }
    // Every build has a chain that finishes out of an inlined frame: the critical-section helper
    // is inlined also at -O0, and its body is a marked line.
    EXPECT_GE(inlinedFinishes, 1) << "no finish out of an inlined frame";
    RecordProperty("inlined_finishes", inlinedFinishes);
}

namespace {

// One row of `readelf --debug-dump=decodedline` for the corpus source.
struct STMT_ROW
{
    U64 Address;
    int Line;
    bool IsStmt;
};

std::vector<STMT_ROW> CorpusRows(const QString &elf)
{
    static const QRegularExpression row(QStringLiteral("^stepping\\.c\\s+(\\d+)\\s+(0x[0-9a-f]+)(.*)$"));
    std::vector<STMT_ROW> rows;
    const std::string out =
        RunTool(QStringLiteral("readelf"), {QStringLiteral("--debug-dump=decodedline"), elf});
    for (const QString &text : QString::fromStdString(out).split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch match = row.match(text.trimmed());
        if (match.hasMatch())
            rows.push_back({match.captured(2).toULongLong(nullptr, 16), match.captured(1).toInt(),
                            match.captured(3).trimmed().endsWith(QLatin1Char('x'))});
    }
    return rows;
}

} // namespace

// The optimised builds hold the line-table shape the step from the first interleaved line meets:
// after that line's statement row, rows of the second line that start no statement come before
// the second line's own statement row, with no statement of any other line between. The step
// chains above end there where gdb's next does; this keeps the fixture from drifting away from
// the shape unseen.
TEST_P(QemuSteppingCorpus, OptimisedBuildsInterleaveLinesBeforeTheirStatement)
{
    if (QString::fromUtf8(GetParam().Program).contains(QStringLiteral("-O0")))
        GTEST_SKIP() << "-O0 keeps lines apart";
    const int first = MarkerLine("interleaved first");
    const int second = MarkerLine("interleaved second");
    ASSERT_GT(first, 0);
    ASSERT_EQ(second, first + 1);
    const std::vector<STMT_ROW> rows = CorpusRows(m_Elf);
    ASSERT_FALSE(rows.empty()) << "readelf gave no rows of stepping.c";
    std::vector<STMT_ROW> sorted = rows;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const STMT_ROW &a, const STMT_ROW &b) { return a.Address < b.Address; });
    bool found = false;
    for (size_t i = 0; i < sorted.size() && !found; ++i) {
        if (sorted[i].Line != first || !sorted[i].IsStmt)
            continue;
        bool secondWithoutStmt = false;
        for (size_t j = i + 1; j < sorted.size(); ++j) {
            const STMT_ROW &row = sorted[j];
            if (row.Address == sorted[i].Address)
                continue;
            if (row.IsStmt && row.Line != first) {
                found = row.Line == second && secondWithoutStmt;
                break;
            }
            secondWithoutStmt = secondWithoutStmt || (row.Line == second && !row.IsStmt);
        }
    }
    EXPECT_TRUE(found) << "no statement row of line " << first << " followed by rows of line " << second
                       << " without a statement before line " << second << "'s statement row";
}

INSTANTIATE_TEST_SUITE_P(Builds, QemuSteppingCorpus, ::testing::ValuesIn(AllBuilds()),
                         [](const ::testing::TestParamInfo<CORPUS_BUILD> &info) {
                             QString name = QString::fromLatin1(info.param.Program);
                             name.chop(4);
                             return name.replace(QLatin1Char('-'), QLatin1Char('_')).toStdString();
                         });

// Where a step ends other than by its own rules, on one build.
class QemuStepStops : public QemuSteppingCorpus
{
};

// A step out of a frame without a caller to run to (main, the outermost frame) single-steps at
// most 1,000 instructions; main does not return within them, so the step reports that it did
// not finish instead of a finished step.
TEST_P(QemuStepStops, AStepOutThatDoesNotReturnReportsItsLimit)
{
    const CORPUS_BUILD &build = GetParam();
    CHaltedQemu target(QString::fromUtf8(build.QemuBinary), build.QemuMachine, m_Elf);
    ASSERT_TRUE(target.WaitListening());
    CDevice &device = *m_Session.Device;
    ASSERT_EQ(QemuEngine_AttachOverIp(device, m_Listener, target.Port(), build.DeviceName, build.TargetIF),
              "");
    ASSERT_EQ(QemuEngine_RunToBreakpoint(device, m_Listener, m_Session.Symbol("main") & ~U64(1)), "");
    ASSERT_EQ(device.StepOutAsync(), 0);
    EXPECT_TRUE(WaitWithEvents(
        [&] {
            return m_Session.Logged("Step out stopped after 1000 instructions") &&
                   !device.IsSourceStepInProgress();
        },
        kCorpusStepLimitMs))
        << m_Listener.Text();
    EXPECT_EQ(m_Listener.CountOf("StepOutDone"), 0) << m_Listener.Text();
}

// A step over a call whose callee holds a user breakpoint stops at that breakpoint, as a
// breakpoint stop, where gdb's next stops.
TEST_P(QemuStepStops, AStepOverStopsAtABreakpointInTheCallee)
{
    const CORPUS_BUILD &build = GetParam();
    int callLine = 0;
    for (const MARKER &marker : Markers())
        callLine = marker.InMain && callLine == 0 ? marker.Line : callLine;
    ASSERT_NE(callLine, 0);
    GDB_VIEW gdb;
    {
        CHaltedQemu oracle(QString::fromUtf8(build.QemuBinary), build.QemuMachine, m_Elf);
        ASSERT_TRUE(oracle.WaitListening());
        ASSERT_TRUE(
            RunGdb(m_Elf, oracle.Port(), QString(),
                   {QString::fromLatin1(kGdbHelpers), QStringLiteral("python telvo_go(%1)").arg(callLine),
                    "break leaf_add", "python telvo_run('next')", "kill"},
                   &gdb))
            << gdb.Text.toStdString();
    }
    const std::vector<GDB_STOP> stops = ParseStops(gdb.Text);
    ASSERT_EQ(stops.size(), 2u) << gdb.Text.toStdString();

    CHaltedQemu target(QString::fromUtf8(build.QemuBinary), build.QemuMachine, m_Elf);
    ASSERT_TRUE(target.WaitListening());
    CDevice &device = *m_Session.Device;
    ASSERT_EQ(QemuEngine_AttachOverIp(device, m_Listener, target.Port(), build.DeviceName, build.TargetIF),
              "");
    ASSERT_EQ(QemuEngine_RunToBreakpoint(device, m_Listener, stops[0].PC), "");
    ASSERT_EQ(device.SetBreakpointAsync(stops[1].PC, BP_STATE_ON, BP_TYPE_ANY), 0);
    ASSERT_TRUE(WaitWithEvents([&] { return m_Listener.CountOf("SetBreakpointDone") == 1; }));
    const int halts = m_Listener.CountOf("HaltDone");
    ASSERT_EQ(device.StepOverAsync(), 0);
    ASSERT_TRUE(
        WaitWithEvents([&] { return m_Listener.CountOf("HaltDone") == halts + 1 && device.IsStopped(); },
                       kCorpusStepLimitMs))
        << m_Listener.Text();
    EXPECT_EQ(device.GetCurrentPC(), stops[1].PC) << gdb.Text.toStdString();
    EXPECT_EQ(device.GetLastHaltReason(), HALT_REASON_USER_BP);
    EXPECT_FALSE(device.IsSourceStepInProgress());
}

INSTANTIATE_TEST_SUITE_P(Builds, QemuStepStops, ::testing::Values(Arm("stepping-cm3-O2.elf")),
                         [](const ::testing::TestParamInfo<CORPUS_BUILD> &) {
                             return std::string("cm3_O2");
                         });

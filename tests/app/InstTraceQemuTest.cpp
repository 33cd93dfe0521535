// The instruction trace through the whole chain of the real telvo: a trusted project selects the
// trace buffer as trace source, opts the QEMU probe into its execution-log trace before it
// connects (by the probe command, or by the preference the trace settings dialog sets and the
// connect applies), shows the Instruction Trace window and, from the stop at main, runs to a breakpoint at
// `padded`. There it exports the window's trace, resets it and exports it again. Oracles: the
// execution log of a second QEMU running the same program with one instruction per translation
// block under -icount shift=0 (the trace fixture's recorder and converter), cut where `padded` first
// runs, and nm for the address of `padded`. Fails when QEMU, nm or the programs are missing.

#include "ProjectSessionSupport.h"

#include "common/ChildProcess.h"
#include "common/RecordedTrace.h"
#include "common/RequiredTools.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

namespace {

// Instructions the second QEMU runs from reset; `padded` first runs long before.
constexpr int kOracleInsts = 20000;

// How the project turns the QEMU probe's execution-log trace on.
enum TRACE_OPT_IN
{
    OPT_IN_BY_PROBE_COMMAND, // Exec.Command in BeforeTargetConnect
    OPT_IN_BY_PREFERENCE,    // the trace settings' preference, which the connect applies
};

QString Prologue(TRACE_OPT_IN optIn)
{
    if (optIn == OPT_IN_BY_PROBE_COMMAND)
        return QemuTraceProjectPrologue(QStringLiteral("cm3_trace.elf"));
    return QemuProjectPrologue(QStringLiteral("cm3_trace.elf"),
                               QStringLiteral("  Project.SetTraceSource (\"Trace Buffer\");\n"
                                              "  Edit.Preference (PREF_TRACE_QEMU_EXEC_LOG, 1);\n"));
}

QByteArray ProjectText(TRACE_OPT_IN optIn, uint64_t breakAt, const QString &before, const QString &after)
{
    return (Prologue(optIn) + HaltCountingHandler(QStringLiteral("  if (g_halts == 1) {\n"
                                                                 "    Window.Show (\"Instruction Trace\");\n"
                                                                 "    Break.Set (0x%3);\n"
                                                                 "    Debug.Continue ();\n"
                                                                 "  }\n"
                                                                 "  if (g_halts == 2) {\n"
                                                                 "    Util.Sleep (2000);\n"
                                                                 "    Export.Trace (\"%1\", 100000000);\n"
                                                                 "    Trace.Reset ();\n"
                                                                 "    Util.Sleep (1500);\n"
                                                                 "    Export.Trace (\"%2\", 100000000);\n"
                                                                 "    File.Exit ();\n"
                                                                 "  }\n")
                                                      .arg(before, after)
                                                      .arg(qulonglong(breakAt), 0, 16)))
        .toUtf8();
}

// The rows of an exported trace after its header: the PC row, then the instructions newest first.
struct EXPORTED
{
    bool Read = false;
    QStringList Rows;
};

EXPORTED ReadExport(const QString &path)
{
    EXPORTED result;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return result;
    result.Read = true;
    QStringList lines = QString::fromLatin1(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (!lines.isEmpty())
        lines.removeFirst();
    result.Rows = lines;
    return result;
}

// The address cell of an exported row; ~0 when it is not a hexadecimal number.
uint64_t RowAddress(const QString &row)
{
    bool ok = false;
    const uint64_t address = row.section(QLatin1Char(','), 1, 1).trimmed().toULongLong(&ok, 16);
    return ok ? address : ~uint64_t(0);
}

class InstTraceQemu : public ::testing::TestWithParam<TRACE_OPT_IN>
{
};

TEST_P(InstTraceQemu, WindowHoldsTheSecondQemusLogUpToTheBreakpointAndResetEmptiesIt)
{
    ASSERT_RECORDED_TRACE_TOOLS();
    ASSERT_TOOL_INSTALLED("arm-none-eabi-nm");
    CProjectSession session;
    // nm: where `padded` starts (the Thumb bit is not part of the address).
    uint64_t padded = 0;
    ASSERT_EQ(session.AddTraceProgram(&padded), "");

    // The second QEMU's log, oldest first, up to the first run of `padded`.
    const RECORDED_TRACE &recorded = RecordedTrace(kOracleInsts);
    ASSERT_EQ(recorded.Failure, "");
    std::vector<uint64_t> oracle(recorded.Pcs.begin(), recorded.Pcs.end());
    const auto firstPadded = std::find(oracle.begin(), oracle.end(), padded);
    ASSERT_NE(firstPadded, oracle.end())
        << "padded did not run in the first " << kOracleInsts << " instructions";
    oracle.erase(firstPadded, oracle.end());

    const QString before = session.FolderPath(QStringLiteral("before.csv"));
    const QString after = session.FolderPath(QStringLiteral("after.csv"));
    ASSERT_TRUE(
        session.WriteFile(QStringLiteral("trace.vorproj"), ProjectText(GetParam(), padded, before, after)));
    const CProjectSession::RESULT run =
        session.Run(QStringLiteral("trace.vorproj"), std::chrono::seconds(180));
    const std::string logText = run.Log.toStdString();
    ASSERT_TRUE(run.Run.Finished) << "telvo did not end within " << run.Run.LimitSeconds << " s\n" << logText;

    // Before the reset: the PC row at `padded`, whose line the function names, then the
    // instructions that led there, newest first.
    const EXPORTED traced = ReadExport(before);
    ASSERT_TRUE(traced.Read) << run.Run.Output.toStdString() << "\n" << logText;
    ASSERT_GE(traced.Rows.size(), 2) << traced.Rows.join(QLatin1Char('\n')).toStdString() << "\n" << logText;
    const QString pcRow = traced.Rows.first();
    EXPECT_TRUE(pcRow.startsWith(QLatin1String("PC,"))) << pcRow.toStdString();
    EXPECT_EQ(RowAddress(pcRow), padded) << pcRow.toStdString();
    // The function is the last cell but the empty one the row ends with (operands may hold quoted commas).
    EXPECT_TRUE(pcRow.section(QLatin1Char(','), -2, -2).contains(QLatin1String("padded")))
        << pcRow.toStdString();

    std::vector<uint64_t> window;
    for (const QString &row : traced.Rows.mid(1))
        window.push_back(RowAddress(row));
    std::reverse(window.begin(), window.end());
    ASSERT_LE(window.size(), oracle.size());
    // From reset on: all but the oldest, which the export's count gives to the PC row, at most.
    EXPECT_GE(window.size() + 1, oracle.size()) << "window " << window.size() << ", oracle " << oracle.size();
    const std::vector<uint64_t> tail(oracle.end() - std::ptrdiff_t(window.size()), oracle.end());
    EXPECT_EQ(window, tail);

    // After the reset: nothing but the header.
    const EXPORTED emptied = ReadExport(after);
    ASSERT_TRUE(emptied.Read) << logText;
    EXPECT_TRUE(emptied.Rows.isEmpty()) << emptied.Rows.join(QLatin1Char('\n')).toStdString();
}

INSTANTIATE_TEST_SUITE_P(OptIn, InstTraceQemu,
                         ::testing::Values(OPT_IN_BY_PROBE_COMMAND, OPT_IN_BY_PREFERENCE),
                         [](const ::testing::TestParamInfo<TRACE_OPT_IN> &info) {
                             return info.param == OPT_IN_BY_PROBE_COMMAND ? "ProbeCommand" : "Preference";
                         });

} // namespace

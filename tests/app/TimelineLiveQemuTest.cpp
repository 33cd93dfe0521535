// The timeline's Data pane fed live in the real telvo, with the instruction trace on: a trusted
// project traces cm3_demo.elf on QEMU mps2-an385; at the stop at main its script shows the Timeline
// and the Instruction Trace, adds g_counter and g_sensor.gain to the Data Sampling window (1 kHz,
// the default rate), lets the program run for half a second and stops it at a breakpoint on `bump`.
// Adding the expressions shows the Data Sampling window, a tab in front of the Timeline; the
// Timeline feeds its Code pane only while it can be seen, so after the halt the script brings it
// forward again, as a user does to look at the calls. Then the script exports the samples (the
// test's sign that the target stands still) and waits while the test reads g_counter through
// QEMU's own monitor (QMP `xp` on the spare socket of the QEMU that telvo started). At quit the
// layout report lists the Data legend's rows, the Setup page's cells, whose statistics come from
// the timeline's Data curves, the trace store's size and the Code pane's calls. Oracles: QEMU's
// monitor, readelf for the addresses of g_counter and `bump`, the program's initialiser of
// g_sensor.gain (1.5), and call_nesting_oracle.py for the calls: the trace began at reset, so a
// second QEMU that runs as many instructions runs `bump` next. Fails when QEMU, readelf, objdump,
// python3 or the program is missing.

#include "CallNestingSupport.h"
#include "ProjectSessionSupport.h"

#include "common/QemuChildren.h"
#include "common/QmpClient.h"
#include "common/ReadelfSymbols.h"
#include "common/RecordedTrace.h"
#include "common/RequiredTools.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace {

const char *const kLiveTimelineMarker = "halted.csv";
// The newest traced instructions compared with the second QEMU's nesting.
constexpr int64_t kComparedInsts = 20000;

QByteArray LiveTimelineProjectText(uint64_t stopAt)
{
    return (QemuTraceProjectPrologue(QStringLiteral("cm3_demo.elf")) +
            QStringLiteral("int g_halts;\n"
                           "void AfterTargetHalt (void) {\n"
                           "  g_halts = g_halts + 1;\n"
                           "  if (g_halts == 1) {\n"
                           "    Window.Show (\"Instruction Trace\");\n"
                           "    Window.Show (\"Timeline\");\n"
                           "    Window.Add (\"Data Sampling\", \"g_counter\");\n"
                           "    Window.Add (\"Data Sampling\", \"g_sensor.gain\");\n"
                           "    Debug.Continue ();\n"
                           "    Util.Sleep (500);\n"
                           "    Break.Set (0x%2);\n"
                           "    Util.Sleep (5000);\n"
                           "    Window.Show (\"Timeline\");\n"
                           "    Export.DataGraphs (\"$(ProjectDir)/%1\");\n"
                           "    Util.Sleep (3000);\n"
                           "    File.Exit ();\n"
                           "  }\n"
                           "}\n")
                .arg(QLatin1String(kLiveTimelineMarker))
                .arg(qulonglong(stopAt), 0, 16))
        .toUtf8();
}

// A cell's number as the Setup page shows it: digit grouping and spaces dropped.
double SetupCellNumber(QString text, bool *ok)
{
    static const QRegularExpression grouping(QStringLiteral("[,\\s\\x{2008}\\x{202F}]"));
    return text.remove(grouping).toDouble(ok);
}

} // namespace

TEST(TimelineLiveQemu, DataGraphsLegendsAndSetupStatisticsAfterTheHalt)
{
    ASSERT_TOOL_INSTALLED("qemu-system-arm");
    ASSERT_TOOL_INSTALLED("readelf");
    ASSERT_RECORDED_TRACE_TOOLS();
    ASSERT_TOOL_INSTALLED("arm-none-eabi-objdump");
    ASSERT_TOOL_INSTALLED("arm-none-eabi-readelf");
    const QString elf = QStringLiteral(TELVO_TARGETS_DIR "/cm3_demo.elf");
    CProjectSession session;
    ASSERT_TRUE(session.IsValid());
    ASSERT_TRUE(session.AddProgram(elf)) << "cm3_demo.elf not built";
    uint64_t counterAddress = 0, bumpAddress = 0;
    const telvo_test::ChildResult readelf =
        telvo_test::runChild({"readelf", "-sW", elf.toStdString()}, 30000);
    for (const telvo_test::ReadelfSymbol &symbol : telvo_test::ParseReadelfSymbols(readelf.out)) {
        if (symbol.Name == "g_counter")
            counterAddress = symbol.Value;
        if (symbol.Name == "bump")
            bumpAddress = symbol.Value & ~uint64_t(1); // the Thumb bit
    }
    ASSERT_NE(counterAddress, 0u) << readelf.err;
    ASSERT_NE(bumpAddress, 0u) << readelf.err;

    // After the halt (the export is there) QEMU's monitor reads the counter while telvo waits.
    const QString marker = session.FolderPath(QLatin1String(kLiveTimelineMarker));
    std::string monitorError = "the export after the halt never appeared";
    bool monitorRead = false;
    uint64_t monitorCounter = 0;
    const auto readMonitor = [&](pid_t telvo) {
        if (monitorRead || !QFile::exists(marker))
            return;
        monitorRead = true;
        const std::string socket = SpareMonitorSocketOf(std::to_string(telvo));
        if (socket.empty()) {
            monitorError = "no spare QMP socket on the command line of telvo's QEMU";
            return;
        }
        CQmpClient monitor(QString::fromStdString(socket));
        monitorError = !monitor.IsReady()                                          ? "QMP did not answer"
                       : !monitor.ReadPhysical(counterAddress, 4, &monitorCounter) ? "QMP xp gave no value"
                                                                                   : "";
    };

    const QString report = session.FolderPath(QStringLiteral("layout.txt"));
    ASSERT_TRUE(session.WriteFile(QStringLiteral("timeline.vorproj"), LiveTimelineProjectText(bumpAddress)));
    // A guard against a hang, not a measure: a loaded machine running the sanitizer's build takes
    // several times the half minute this needs.
    constexpr std::chrono::seconds sessionLimit(240);
    const CProjectSession::RESULT run =
        session.Run(QStringLiteral("timeline.vorproj"), sessionLimit,
                    {{QStringLiteral("TELVO_TEST_LAYOUT_REPORT"), report}}, readMonitor);
    const std::string logText = run.Log.toStdString();
    ASSERT_TRUE(run.Run.Finished) << "telvo did not end within " << run.Run.LimitSeconds << " s\n" << logText;
    ASSERT_EQ(monitorError, "") << logText;

    QFile file(report);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << logText;
    const QString reportText = QString::fromUtf8(file.readAll());
    std::map<int, QString> legend;
    std::map<QString, std::map<QString, QString>> setup; // expression -> title -> cell
    const QRegularExpression legendRow(QStringLiteral("^legend layoutDataGraphNames (\\d+) (.+)$"));
    const QRegularExpression setupRow(QStringLiteral("^datasetup \\d+ (.*)$"));
    for (const QString &line : reportText.split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("codepane ")))
            continue; // most of the report, read below
        if (const QRegularExpressionMatch match = legendRow.match(line); match.hasMatch())
            legend[match.captured(1).toInt()] = match.captured(2);
        if (const QRegularExpressionMatch match = setupRow.match(line); match.hasMatch()) {
            std::map<QString, QString> cells;
            for (const QString &cell : match.captured(1).split(QLatin1Char('|')))
                cells[cell.section(QLatin1Char('='), 0, 0)] = cell.section(QLatin1Char('='), 1);
            if (!cells[QStringLiteral("Expression")].isEmpty())
                setup[cells[QStringLiteral("Expression")]] = cells;
        }
    }

    // Two Data graphs, named by their expressions.
    EXPECT_EQ(legend, (std::map<int, QString>{{0, QStringLiteral("g_counter")},
                                              {1, QStringLiteral("g_sensor.gain")}}))
        << logText;

    // The Setup page's statistics are those of the Data curves over every sample: the gain's value
    // is its initialiser, the counter's maximum what the target's memory holds after the halt.
    ASSERT_EQ(setup.count(QStringLiteral("g_counter")), 1u) << logText;
    ASSERT_EQ(setup.count(QStringLiteral("g_sensor.gain")), 1u) << logText;
    bool ok = false;
    const double gain = SetupCellNumber(setup[QStringLiteral("g_sensor.gain")][QStringLiteral("Value")], &ok);
    ASSERT_TRUE(ok) << setup[QStringLiteral("g_sensor.gain")][QStringLiteral("Value")].toStdString();
    EXPECT_EQ(gain, 1.5);
    const double counterMax = SetupCellNumber(setup[QStringLiteral("g_counter")][QStringLiteral("Max")], &ok);
    ASSERT_TRUE(ok) << setup[QStringLiteral("g_counter")][QStringLiteral("Max")].toStdString();
    EXPECT_GT(counterMax, 0.0) << "the counter's curve took no samples";
    EXPECT_EQ(uint64_t(counterMax), monitorCounter);
    const double counterMin = SetupCellNumber(setup[QStringLiteral("g_counter")][QStringLiteral("Min")], &ok);
    ASSERT_TRUE(ok);
    EXPECT_LT(counterMin, counterMax) << "the counter rose while the program ran";

    // Code bars after the halt: the pane's newest calls are those the second QEMU runs before it
    // reaches `bump` for the same time.
    const CCodePane pane(reportText);
    ASSERT_GT(pane.PositionCount(), kComparedInsts) << "the Code pane shows no calls after the halt\n"
                                                    << logText;
    ASSERT_TRUE(pane.At(0));
    EXPECT_EQ(pane.At(0)->Function, "bump");
    const int64_t traced = StoredTraceInstructions(reportText);
    ASSERT_GE(traced, kComparedInsts) << logText;
    std::string oracleError;
    std::vector<ORACLE_STEP> oracle =
        CallNestingOracle(elf, kComparedInsts + 1, traced - kComparedInsts, &oracleError);
    ASSERT_EQ(oracleError, "");
    ASSERT_EQ(oracle.back().Pc, bumpAddress) << "the second QEMU does not reach bump after " << traced
                                             << " instructions: the trace did not cover the run from reset";
    oracle.pop_back();
    ExpectCodePaneMatchesOracle(pane, oracle);
}

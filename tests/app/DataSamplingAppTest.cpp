// Data sampling through the whole chain of the real telvo: a trusted project loads cm3_demo.elf on
// QEMU mps2-an385; at the stop at main its script adds g_counter and g_sensor.gain to the Data
// Sampling window with Window.Add (where every DataGraph.Add ends; DataGraph.Add itself is no
// project-script command), lets the program run for a second, halts, and exports the window's
// samples with Export.DataGraphs into the project folder (RestrictedProjectTest has the refusal of
// an untrusted project's export outside its folder). Oracles: Python's csv module in strict mode,
// and the program's initialiser of g_sensor.gain (1.5). Fails when QEMU, Python or the program are
// missing.

#include "ProjectSessionSupport.h"

#include "common/CsvStrict.h"
#include "common/RequiredTools.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

QByteArray SamplingProjectText()
{
    return (QemuProjectPrologue(QStringLiteral("cm3_demo.elf")) +
            HaltCountingHandler(QStringLiteral("  if (g_halts == 1) {\n"
                                               "    Window.Add (\"Data Sampling\", \"g_counter\");\n"
                                               "    Window.Add (\"Data Sampling\", \"g_sensor.gain\");\n"
                                               "    Debug.Continue ();\n"
                                               "    Util.Sleep (1000);\n"
                                               "    Debug.Halt ();\n"
                                               "    Util.Sleep (500);\n"
                                               "    Export.DataGraphs (\"$(ProjectDir)/samples.csv\");\n"
                                               "    File.Exit ();\n"
                                               "  }\n")))
        .toUtf8();
}

TEST(DataSamplingApp, AddedExpressionsSampleTheRunningProgramAndExportDataGraphsWritesTheTable)
{
    ASSERT_TOOL_INSTALLED("qemu-system-arm");
    ASSERT_TOOL_INSTALLED("python3");
    CProjectSession session;
    ASSERT_TRUE(session.AddProgram(QStringLiteral(TELVO_TARGETS_DIR "/cm3_demo.elf")))
        << "cm3_demo.elf not built";
    ASSERT_TRUE(session.WriteFile(QStringLiteral("sampling.vorproj"), SamplingProjectText()));
    const CProjectSession::RESULT run =
        session.Run(QStringLiteral("sampling.vorproj"), std::chrono::seconds(240));
    const std::string logText = run.Log.toStdString();
    ASSERT_TRUE(run.Run.Finished) << "telvo did not end within " << run.Run.LimitSeconds << " s\n" << logText;

    const CSV_STRICT_TABLE table = ReadCsvStrict(session.FolderPath(QStringLiteral("samples.csv")));
    ASSERT_EQ(table.Failure, "") << logText;
    // How many samples a second of running gives depends on the machine (scripts/bench measures the
    // rate); a header and two samples at least show the program sampled while it ran.
    ASSERT_GE(table.Rows.size(), 3u) << logText;
    EXPECT_EQ(table.Rows[0], (QStringList{QStringLiteral("Index"), QStringLiteral("Time"),
                                          QStringLiteral("g_counter"), QStringLiteral("g_sensor.gain")}));
    double firstCounter = -1;
    double previousCounter = -1;
    for (size_t row = 1; row < table.Rows.size(); ++row) {
        const QStringList &cells = table.Rows[row];
        ASSERT_EQ(cells.size(), 4) << row;
        bool ok = false;
        const double counter = QString(cells[2]).remove(QLatin1Char(',')).toDouble(&ok);
        ASSERT_TRUE(ok) << cells[2].toStdString();
        EXPECT_GE(counter, previousCounter) << row;
        if (row == 1)
            firstCounter = counter;
        previousCounter = counter;
        EXPECT_DOUBLE_EQ(cells[3].toDouble(), 1.5) << cells[3].toStdString();
        // Seconds with six decimals.
        EXPECT_EQ(cells[1].section(QLatin1Char('.'), 1).size(), 6) << cells[1].toStdString();
    }
    EXPECT_GT(previousCounter, firstCounter) << "the counter rose while the program was sampled";
}

} // namespace

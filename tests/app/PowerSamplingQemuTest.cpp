// Power sampling through the whole chain of the real telvo: a project script shows the Power
// Sampling window, chooses 1 kHz and lets the program run on QEMU's MPS2-AN385 board, which has no
// power channel. The probe library refuses the start, the log says why, the window stays empty,
// and Export.PowerGraphs writes a table with its header and no rows (read by Python's csv module in
// strict mode). Fails when QEMU, nm, python3 or the program is missing.

#include "ProjectSessionSupport.h"

#include "common/CsvStrict.h"
#include "common/RequiredTools.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

QByteArray PowerProjectText(quint64 breakAt, const QString &exportPath)
{
    return (QemuProjectPrologue(QStringLiteral("cm3_demo.elf")) +
            HaltCountingHandler(QStringLiteral("  if (g_halts == 1) {\n"
                                               "    Window.Show (\"Power Sampling\");\n"
                                               "    Edit.SysVar (VAR_POWER_SAMPLING_SPEED, 1000);\n"
                                               "    Break.Set (0x%2);\n"
                                               "    Debug.Continue ();\n"
                                               "  } else {\n"
                                               "    Util.Sleep (500);\n"
                                               "    Export.PowerGraphs (\"%1\");\n"
                                               "    File.Exit ();\n"
                                               "  }\n")
                                    .arg(exportPath)
                                    .arg(breakAt, 0, 16)))
        .toUtf8();
}

TEST(PowerSamplingQemu, OneKilohertzOnABoardWithoutPowerChannelsLogsTheAbsenceAndExportsNoRows)
{
    ASSERT_TOOL_INSTALLED("qemu-system-arm");
    ASSERT_TOOL_INSTALLED("arm-none-eabi-nm");
    ASSERT_TOOL_INSTALLED("python3");
    const QString elf = QStringLiteral(TELVO_TARGETS_DIR "/cm3_demo.elf");
    CProjectSession session;
    ASSERT_TRUE(session.AddProgram(elf)) << "cm3_demo.elf not built";
    uint64_t bump = 0;
    std::string nmError;
    ASSERT_TRUE(NmFunctionAddress(elf, QStringLiteral("bump"), &bump, &nmError)) << nmError;

    const QString exported = session.FolderPath(QStringLiteral("power.csv"));
    ASSERT_TRUE(session.WriteFile(QStringLiteral("power.vorproj"), PowerProjectText(bump, exported)));
    const CProjectSession::RESULT run =
        session.Run(QStringLiteral("power.vorproj"), std::chrono::seconds(120));
    ASSERT_TRUE(run.Run.Finished) << "telvo did not end within " << run.Run.LimitSeconds << " s\n"
                                  << run.Log.toStdString();
    EXPECT_TRUE(
        run.Log.contains(QStringLiteral("StartPowerTrace: not all of the selected channels are supported")))
        << run.Log.toStdString();

    const CSV_STRICT_TABLE table = ReadCsvStrict(exported);
    ASSERT_TRUE(table.Failure.empty()) << table.Failure << "\n" << run.Log.toStdString();
    EXPECT_FALSE(table.HasCr);
    ASSERT_EQ(table.Rows.size(), 1u) << run.Log.toStdString();
    // A probe without power channels gets no channel column.
    EXPECT_EQ(table.Rows[0], QStringList({"Index", "Time"}));
}

} // namespace

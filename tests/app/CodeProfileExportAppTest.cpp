// The code-profile export through the whole chain of the real telvo: a trusted project loads
// cm3_cpfix.elf, connects to QEMU, and at the stop at main its script exports the function table
// of two named functions (one of them a template instance whose name holds a comma and a blank,
// quoted with apostrophes, as project-script strings hold no double quote),
// the source-line table and the text report into a folder of the project that does not exist yet.
// Oracles: Python's csv module in strict mode, and nm for the program's function names. Fails
// when QEMU, nm, Python or the program are missing.

#include "ProjectSessionSupport.h"

#include "common/ChildProcess.h"
#include "common/CsvStrict.h"
#include "common/RequiredTools.h"

#include <gtest/gtest.h>

#include <QFile>

#include <chrono>

namespace {

QByteArray ProjectText()
{
    return (QemuProjectPrologue(QStringLiteral("cm3_cpfix.elf")) +
            HaltCountingHandler(QStringLiteral(
                "  if (g_halts == 1) {\n"
                "    Export.CodeProfile (\"$(ProjectDir)/out/functions.csv\", 0x26, \"'pair_sum<int, "
                "short int>', leaf\");\n"
                "    Profile.ExportCSV (\"$(ProjectDir)/out/lines.csv\", CSV_LINES, 0, \"\");\n"
                "    Export.CodeProfile (\"$(ProjectDir)/out/report.txt\", 0, \"\");\n"
                "    File.Exit ();\n"
                "  }\n")))
        .toUtf8();
}

TEST(CodeProfileExportApp, ProjectScriptExportsNamedFunctionsLinesAndReport)
{
    ASSERT_TOOL_INSTALLED("qemu-system-arm");
    ASSERT_TOOL_INSTALLED("arm-none-eabi-nm");
    ASSERT_TOOL_INSTALLED("python3");
    const QString elf = QStringLiteral(TELVO_TARGETS_DIR "/cm3_cpfix.elf");
    CProjectSession session;
    ASSERT_TRUE(session.AddProgram(elf)) << "cm3_cpfix.elf not built";
    ASSERT_TRUE(session.WriteFile(QStringLiteral("cpfix.vorproj"), ProjectText()));
    const QString project = session.FolderPath(QStringLiteral("cpfix.vorproj"));
    const QString folder = session.Folder();
    const CProjectSession::RESULT run =
        session.Run(QStringLiteral("cpfix.vorproj"), std::chrono::seconds(120));
    const std::string logText = run.Log.toStdString();
    ASSERT_TRUE(run.Run.Finished) << "telvo did not end within " << run.Run.LimitSeconds << " s\n" << logText;

    // nm -C: the template instance's name as the program spells it.
    const telvo_test::ChildResult nm =
        telvo_test::runChild({"arm-none-eabi-nm", "-C", elf.toStdString()}, 20000);
    ASSERT_EQ(nm.exitCode, 0);
    ASSERT_NE(nm.out.find("pair_sum<int, short>(int, short)"), std::string::npos) << nm.out;

    const CSV_STRICT_TABLE functionsTable = ReadCsvStrict(folder + QStringLiteral("/out/functions.csv"));
    const std::vector<QStringList> &functions = functionsTable.Rows;
    ASSERT_EQ(functions.size(), 3u) << functionsTable.Failure << "\n" << logText;
    QStringList names;
    for (const QStringList &row : functions) {
        EXPECT_EQ(row.size(), 9) << row.join(QLatin1Char('|')).toStdString();
        names.append(row.value(2));
    }
    // The display names carry parameter lists as the application's preferences set them.
    ASSERT_EQ(names.size(), 3);
    EXPECT_EQ(names[0], QStringLiteral("Function"));
    EXPECT_TRUE(names[1] == QStringLiteral("leaf") || names[1].startsWith(QStringLiteral("leaf(")))
        << names[1].toStdString();
    EXPECT_TRUE(names[2].startsWith(QStringLiteral("pair_sum<int, short int>"))) << names[2].toStdString();

    const CSV_STRICT_TABLE linesTable = ReadCsvStrict(folder + QStringLiteral("/out/lines.csv"));
    const std::vector<QStringList> &lines = linesTable.Rows;
    ASSERT_GT(lines.size(), 10u) << linesTable.Failure;
    EXPECT_EQ(lines.front().value(3), QStringLiteral("Content"));
    for (const QStringList &row : lines)
        EXPECT_EQ(row.size(), 9) << row.join(QLatin1Char('|')).toStdString();

    QFile report(folder + QStringLiteral("/out/report.txt"));
    ASSERT_TRUE(report.open(QIODevice::ReadOnly));
    const QByteArray text = report.readAll();
    EXPECT_TRUE(text.startsWith("Telvo Code Profile Report\n\nProject:       " + project.toUtf8() + "\n"))
        << text.left(300).toStdString();
    EXPECT_TRUE(text.contains("Code Coverage Summary\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("  pair_sum<int, short int>")) << text.toStdString();
}

} // namespace

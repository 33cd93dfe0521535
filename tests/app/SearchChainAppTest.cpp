// The search through the whole chain of the real telvo: a project script runs Find All, and
// Window.Export writes the Find Results window's lines. Find.TextInFiles over the search fixture's
// project (cm3_search.elf, no target) is checked with python3's overlapping matches over the
// fixture's files and the files' own lines. Find.TextInTrace over the live execution-log trace of
// cm3_trace.elf on QEMU mps2-an385, stopped at `padded`, looks in the address field only (the stored
// look-in set) for leaf's `lslgt`: its runs are checked against the execution log of a second QEMU
// running the same program from reset, cut where `padded` first runs, with objdump for the
// instruction's address and nm for `padded`. Fails when QEMU, the toolchain, python3 or the
// programs are missing.

#include "ProjectSessionSupport.h"

#include "common/ChildProcess.h"
#include "common/ObjdumpListing.h"
#include "common/PythonTextMatches.h"
#include "common/RecordedTrace.h"
#include "common/RequiredTools.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>

#include <algorithm>
#include <chrono>
#include <vector>

namespace {

constexpr int kSearchTabWidth = 4;
// Instructions the second QEMU runs from reset; `padded` first runs long before.
constexpr int kTraceSearchOracleInsts = 20000;

const QString kSearchFixture = QStringLiteral(TELVO_SOURCE_DIR "/targets/search/");

// The lines of an exported results window; empty when the file is missing.
QStringList ReadExportedLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

TEST(FindInFilesApp, ScriptFindAllOverTheProjectIsExported)
{
    ASSERT_TOOL_INSTALLED("python3");
    CProjectSession session;
    ASSERT_TRUE(session.AddProgram(QStringLiteral(TELVO_TARGETS_DIR "/cm3_search.elf")))
        << "cm3_search.elf not built";
    const QString exported = session.FolderPath(QStringLiteral("aa.txt"));
    ASSERT_TRUE(session.WriteFile(QStringLiteral("search.vorproj"),
                                  QStringLiteral("void OnProjectLoad (void) {\n"
                                                 "  Project.SetDevice (\"MPS2-AN385\");\n"
                                                 "  Edit.Preference (PREF_TAB_SPACING, %1);\n"
                                                 "  File.Open (\"$(ProjectDir)/cm3_search.elf\");\n"
                                                 "}\n"
                                                 "int FindAa (void) {\n"
                                                 "  Find.TextInFiles (\"aa\");\n"
                                                 "  Window.Export (\"Find Results\", \"%2\");\n"
                                                 "  File.Exit ();\n"
                                                 "  return 0;\n"
                                                 "}\n")
                                      .arg(kSearchTabWidth)
                                      .arg(exported)
                                      .toUtf8()));
    const CProjectSession::RESULT run =
        session.Run(QStringLiteral("search.vorproj"), std::chrono::seconds(60),
                    {{QStringLiteral("TELVO_TEST_COMMANDS"), QStringLiteral("Script.Exec \"FindAa\"")}});
    const std::string logText = run.Log.toStdString();
    ASSERT_TRUE(run.Run.Finished) << "telvo did not end within " << run.Run.LimitSeconds << " s\n" << logText;

    // python3: every overlapping match in the program's sources with text, by line.
    QStringList expected;
    for (const QString &match : PythonMatchList(
             kSearchFixture,
             {QStringLiteral("app/main.c"), QStringLiteral("lib/main.c"), QStringLiteral("shapes.cpp")},
             QStringLiteral("aa"), kSearchTabWidth))
        expected.append(match.section(u' ', 0, 1));
    ASSERT_FALSE(expected.isEmpty());

    const QStringList lines = ReadExportedLines(exported);
    ASSERT_EQ(lines.size(), expected.size() + 2) << lines.join(u'\n').toStdString() << "\n" << logText;
    EXPECT_EQ(lines.first(), QStringLiteral("Find all 'aa', Show Filepaths, Current Project"));
    EXPECT_EQ(lines.last(), QStringLiteral("Matching Lines: %1").arg(expected.size()));
    // "  <full path>(<line>): <text line>": one per match, the line as the file holds it.
    const QRegularExpression matchLine(QStringLiteral("^  (.+)\\((\\d+)\\): (.*)$"));
    const QString fixture = QFileInfo(kSearchFixture).canonicalFilePath() + u'/';
    QStringList actual;
    for (const QString &line : lines.mid(1, lines.size() - 2)) {
        const QRegularExpressionMatch parts = matchLine.match(line);
        ASSERT_TRUE(parts.hasMatch()) << line.toStdString();
        const QString path = QFileInfo(parts.captured(1)).canonicalFilePath();
        ASSERT_TRUE(path.startsWith(fixture)) << line.toStdString();
        const int lineNo = parts.captured(2).toInt();
        actual.append(path.mid(fixture.size()) + u' ' + QString::number(lineNo));
        EXPECT_EQ(parts.captured(3), ShownSourceLines(path, kSearchTabWidth).value(lineNo - 1))
            << line.toStdString();
    }
    actual.sort();
    expected.sort();
    EXPECT_EQ(actual, expected);
}

TEST(FindInTraceAppQemu, ScriptFindAllOverTheLiveTraceIsExported)
{
    ASSERT_RECORDED_TRACE_TOOLS();
    ASSERT_TOOL_INSTALLED("arm-none-eabi-nm");
    ASSERT_TOOL_INSTALLED("arm-none-eabi-objdump");
    const QString elf = QString::fromLatin1(TRACE_ELF);
    CProjectSession session;
    uint64_t padded = 0;
    ASSERT_EQ(session.AddTraceProgram(&padded), "");
    // objdump: the address of leaf's conditional shift.
    const U64 lslgt = ObjdumpFirstAddressOf(elf, QStringLiteral("lslgt"));
    ASSERT_NE(lslgt, 0u) << "objdump lists no lslgt";
    // The second QEMU's log from reset up to the first run of `padded`: where lslgt ran.
    const RECORDED_TRACE &recorded = RecordedTrace(kTraceSearchOracleInsts);
    ASSERT_EQ(recorded.Failure, "");
    const auto firstPadded = std::find(recorded.Pcs.begin(), recorded.Pcs.end(), padded);
    ASSERT_NE(firstPadded, recorded.Pcs.end());
    std::vector<long> runs;
    for (auto it = recorded.Pcs.begin(); it != firstPadded; ++it)
        if (*it == lslgt)
            runs.push_back(long(it - recorded.Pcs.begin()));
    ASSERT_GT(runs.size(), 1u);

    // The address field only: the same digits may stand in a branch's operand or an annotation.
    {
        QSettings settings(session.Home().SettingsPath(), QSettings::IniFormat);
        settings.setValue(QStringLiteral("AppData/FindInTraceDialog/LookInText"), 1);
        settings.sync();
        ASSERT_EQ(settings.status(), QSettings::NoError);
    }
    const QString address = QStringLiteral("%1").arg(lslgt, 8, 16, QLatin1Char('0')).toUpper();
    const QString exported = session.FolderPath(QStringLiteral("lslgt.txt"));
    const QString project = QemuTraceProjectPrologue(QStringLiteral("cm3_trace.elf")) +
                            QStringLiteral("int g_halts;\n"
                                           "void AfterTargetHalt (void) {\n"
                                           "  g_halts = g_halts + 1;\n"
                                           "  if (g_halts == 1) {\n"
                                           "    Window.Show (\"Instruction Trace\");\n"
                                           "    Break.Set (0x%1);\n"
                                           "    Debug.Continue ();\n"
                                           "  }\n"
                                           "  if (g_halts == 2) {\n"
                                           "    Util.Sleep (2000);\n"
                                           "    Window.WaitForUpdateComplete (20000);\n"
                                           "    Find.TextInTrace (\"%2\");\n"
                                           "    Window.Export (\"Find Results\", \"%3\");\n"
                                           "    File.Exit ();\n"
                                           "  }\n"
                                           "}\n")
                                .arg(qulonglong(padded), 0, 16)
                                .arg(address, exported);
    ASSERT_TRUE(session.WriteFile(QStringLiteral("trace.vorproj"), project.toUtf8()));
    const CProjectSession::RESULT run =
        session.Run(QStringLiteral("trace.vorproj"), std::chrono::seconds(180));
    const std::string logText = run.Log.toStdString();
    ASSERT_TRUE(run.Run.Finished) << "telvo did not end within " << run.Run.LimitSeconds << " s\n" << logText;

    const QStringList lines = ReadExportedLines(exported);
    ASSERT_EQ(lines.size(), qsizetype(runs.size()) + 2) << lines.join(u'\n').toStdString() << "\n" << logText;
    EXPECT_EQ(lines.first(), QStringLiteral("Find all '%1', Look in: Address").arg(address));
    EXPECT_EQ(lines.last(), QStringLiteral("Matching Lines: %1").arg(runs.size()));
    // "  <instruction number>:  <row text>", the oldest run first; the numbers count the trace's
    // instructions, so the gaps between runs are those of the second QEMU's log.
    const QRegularExpression matchLine(QStringLiteral("^  +([0-9][^:]*):  (.*)$"));
    std::vector<long> numbers;
    for (const QString &line : lines.mid(1, lines.size() - 2)) {
        const QRegularExpressionMatch parts = matchLine.match(line);
        ASSERT_TRUE(parts.hasMatch()) << line.toStdString();
        EXPECT_TRUE(parts.captured(2).startsWith(address)) << line.toStdString();
        numbers.push_back(parts.captured(1).remove(QRegularExpression(QStringLiteral("[^0-9]"))).toLong());
    }
    for (size_t i = 1; i < numbers.size(); ++i)
        EXPECT_EQ(numbers[i] - numbers[i - 1], runs[i] - runs[i - 1])
            << "between runs " << i - 1 << " and " << i;
}

} // namespace

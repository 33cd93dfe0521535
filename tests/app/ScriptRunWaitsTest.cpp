// A project script run by the real telvo on QEMU mps2-an385: Debug.RunTo, Debug.StepOut and
// Debug.StepOver over a call each return to the script only once the target has stopped again, so
// Debug.IsHalted right after each reads 1. Fails when QEMU is missing.

#include "common/ProgramRun.h"
#include "common/RequiredTools.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>

#include <chrono>
#include <csignal>
#include <set>

namespace {

bool WriteFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Once, at the first halt of the session: each run-type command, then what Debug.IsHalted reads.
// The last line of the demo's main loop calls a function, so the step over from the step out's
// stop runs over a call.
const char *const kHandler = "int g_ran;\n"
                             "void AfterTargetHalt (void) {\n"
                             "  int h;\n"
                             "  if (g_ran == 0) {\n"
                             "    g_ran = 1;\n"
                             "    Debug.RunTo (\"accumulate\");\n"
                             "    h = Debug.IsHalted ();\n"
                             "    Util.LogHex (\"script-wait RunTo \", h);\n"
                             "    Debug.StepOut ();\n"
                             "    h = Debug.IsHalted ();\n"
                             "    Util.LogHex (\"script-wait StepOut \", h);\n"
                             "    Debug.StepOver ();\n"
                             "    h = Debug.IsHalted ();\n"
                             "    Util.LogHex (\"script-wait StepOver \", h);\n"
                             "    Debug.StepOver ();\n"
                             "    h = Debug.IsHalted ();\n"
                             "    Util.LogHex (\"script-wait StepOverCall \", h);\n"
                             "    Target.SaveMemory (\"done.bin\", 0x20000000, 4);\n"
                             "  }\n"
                             "}\n";

} // namespace

TEST(ScriptRunWaits, RunAndStepCommandsReturnWithTheTargetHalted)
{
    ASSERT_TOOL_INSTALLED("qemu-system-arm");
    CProgramHome home;
    ASSERT_TRUE(home.IsValid());
    const QString projectDir = QFileInfo(home.Path()).canonicalFilePath() + QStringLiteral("/proj");
    ASSERT_TRUE(QDir().mkpath(projectDir));
    {
        QSettings settings(home.SettingsPath(), QSettings::IniFormat);
        settings.setValue(QStringLiteral("AppData/Preferences/Preferences/PREF_SHOW_PROJECT_WARNINGS_DIALOG"),
                          1);
        settings.setValue(QStringLiteral("AppData/Preferences/Preferences/PREF_START_WITH_MOST_RECENT_PROJ"),
                          0);
        settings.sync();
    }
    const QString example = QStringLiteral(TELVO_BINARY_DIR "/examples/demo");
    ASSERT_TRUE(
        QFile::copy(example + QStringLiteral("/cm3_demo.elf"), projectDir + QStringLiteral("/cm3_demo.elf")));
    QFile demo(example + QStringLiteral("/demo.vorproj"));
    ASSERT_TRUE(demo.open(QIODevice::ReadOnly));
    const QString project = projectDir + QStringLiteral("/waits.vorproj");
    ASSERT_TRUE(WriteFile(project, demo.readAll() + "\n" + kHandler));

    const QString done = projectDir + QStringLiteral("/done.bin");
    // The script's log lines go to the log file.
    const QString logPath = home.FilePath(QStringLiteral("telvo.log"));
    std::set<pid_t> stopped;
    const CProgramHome::RESULT run = home.Run(
        QStringLiteral(TELVO_EXECUTABLE),
        {QStringLiteral("-debug"), QStringLiteral("-logfile"), logPath, QStringLiteral("-loginterval"),
         QStringLiteral("0"), QStringLiteral("-project"), project},
        {{QStringLiteral("TELVO_TEST_COMMANDS"), QStringLiteral("Debug.Start")},
         {QStringLiteral("TELVO_TEST_DECLINE_TRUST"), QStringLiteral("1")},
         {QStringLiteral("TELVO_TEST_QUIT_AFTER_MS"), QString()}},
        [&](pid_t telvo) {
            if (QFileInfo(done).size() == 4 && stopped.insert(telvo).second)
                ::kill(telvo, SIGTERM);
        },
        std::chrono::seconds(120));
    ASSERT_TRUE(run.Finished) << "the script did not finish within " << run.LimitSeconds << " s";
    ASSERT_EQ(QFileInfo(done).size(), 4) << run.Output.toStdString();
    QFile logFile(logPath);
    ASSERT_TRUE(logFile.open(QIODevice::ReadOnly)) << run.Output.toStdString();
    const QString log = QString::fromUtf8(logFile.readAll());
    for (const char *command : {"RunTo", "StepOut", "StepOver", "StepOverCall"}) {
        const QRegularExpression line(QStringLiteral("script-wait %1 (\\S+)").arg(QLatin1String(command)));
        const QRegularExpressionMatch match = line.match(log);
        ASSERT_TRUE(match.hasMatch()) << command << "\n" << log.toStdString();
        EXPECT_EQ(match.captured(1).toULongLong(nullptr, 0), 1u) << command << "\n" << log.toStdString();
    }
}

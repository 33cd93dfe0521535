// Exit of the real telvo while its Instruction Trace window holds ten million instructions: the
// demo project opens cm3_demo.elf (no target connection), the console shows the Instruction Trace
// window and loads a snapshot holding nothing but a trace of 10,000,000 instructions, then types
// File.Exit. The process must end by itself with exit status 0; the run's time-out only ends a
// hang (how long the exit takes is measured by bench/scripts/trace_exit.sh). Oracles: the
// independent Python walker of snapshot files counts the instructions of the crafted file, and nm
// gives the functions the trace runs through. What the window holds is read from its rebuild's
// line in telvo's log, which carries the window's status line. Fails when Python, nm or the demo
// are missing.

#include "ProjectSessionSupport.h"

#include "common/ChildProcess.h"
#include "common/ProgramRun.h"
#include "common/RequiredTools.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <chrono>
#include <string>
#include <vector>

namespace {

constexpr qint64 TRACED_INSTS = 10000000;
// The window shows the PC as the first row of the newest block and counts it with the
// instructions in its status line.
constexpr qint64 PC_ROWS = 1;

const QString REBUILT = QStringLiteral("Leaving CInstTraceWindow::ProcessTraceBuffer: Instruction trace: ");

// The instruction count of the last rebuild of the trace window before File.Exit was typed; -1
// when the log shows none.
qint64 WindowInstsAtExit(const QString &log)
{
    const qsizetype exit = log.indexOf(QStringLiteral("Test command: File.Exit"));
    if (exit < 0)
        return -1;
    const qsizetype rebuilt = log.lastIndexOf(REBUILT, exit);
    if (rebuilt < 0)
        return -1;
    const QString line = log.mid(rebuilt + REBUILT.size()).section(QLatin1Char('\n'), 0, 0);
    const QRegularExpressionMatch count =
        QRegularExpression(QStringLiteral("^([0-9][^A-Za-z]*) instructions")).match(line);
    if (!count.hasMatch())
        return -1;
    // Digit groups are set apart by a narrow space.
    QString digits = count.captured(1);
    digits.remove(QRegularExpression(QStringLiteral("[^0-9]")));
    return digits.toLongLong();
}

TEST(InstTraceExitApp, FileExitEndsTheProcessWhileTheTraceWindowHoldsTenMillionInstructions)
{
    ASSERT_TOOL_INSTALLED("python3");
    ASSERT_TOOL_INSTALLED("arm-none-eabi-nm");
    CProgramHome home;
    ASSERT_TRUE(home.IsValid());
    const QString project = home.CopyTrustedDemo(QStringLiteral(TELVO_BINARY_DIR "/examples"));
    ASSERT_FALSE(project.isEmpty()) << "telvo_demo did not copy the demo example";
    const QString elf = QFileInfo(project).absolutePath() + QStringLiteral("/cm3_demo.elf");

    // The trace runs through four functions of the demo, a thousand instructions in each in turn.
    std::vector<std::string> craft = {"python3", TELVO_SOURCE_DIR "/tests/io/snapshot/snapshot_walker.py",
                                      "craft-trace", std::to_string(TRACED_INSTS)};
    const QString snapshot = home.FilePath(QStringLiteral("trace.vorsnap"));
    craft.push_back(snapshot.toStdString());
    for (const char *function : {"accumulate", "add", "chain_inner", "chain_leaf"}) {
        uint64_t address = 0;
        std::string error;
        ASSERT_TRUE(NmFunctionAddress(elf, QLatin1String(function), &address, &error)) << error;
        craft.push_back(std::to_string(address));
    }
    const telvo_test::ChildResult crafted = telvo_test::runChild(craft, 120000);
    ASSERT_EQ(crafted.exitCode, 0) << crafted.out << crafted.err;
    const telvo_test::ChildResult walked = telvo_test::runChild(
        {"python3", TELVO_SOURCE_DIR "/tests/io/snapshot/snapshot_walker.py", "walk", snapshot.toStdString()},
        120000);
    ASSERT_EQ(walked.exitCode, 0) << walked.out << walked.err;
    const QJsonArray traces = QJsonDocument::fromJson(QByteArray::fromStdString(walked.out))
                                  .object()
                                  .value(QStringLiteral("traces"))
                                  .toArray();
    ASSERT_EQ(traces.size(), 1) << walked.out;
    ASSERT_EQ(traces.first().toObject().value(QStringLiteral("instructions")).toInteger(), TRACED_INSTS)
        << walked.out;

    // No safety quit: only File.Exit may end the event loop.
    const QString logPath = home.FilePath(QStringLiteral("telvo.log"));
    const CProgramHome::RESULT run =
        home.Run(QStringLiteral(TELVO_EXECUTABLE),
                 {QStringLiteral("-project"), project, QStringLiteral("-debug"), QStringLiteral("-logfile"),
                  logPath, QStringLiteral("-loginterval"), QStringLiteral("0")},
                 {{QStringLiteral("TELVO_TEST_COMMANDS"), QStringLiteral("Window.Show \"Instruction Trace\"\n"
                                                                         "Debug.LoadSnapshot \"%1\"\n"
                                                                         "File.Exit")
                                                              .arg(snapshot)},
                  {QStringLiteral("TELVO_TEST_QUIT_AFTER_MS"), QString()}},
                 {}, std::chrono::seconds(240));
    QFile logFile(logPath);
    const QString log = logFile.open(QIODevice::ReadOnly) ? QString::fromUtf8(logFile.readAll()) : QString();
    const std::string logText = log.toStdString();
    ASSERT_TRUE(run.Finished) << "telvo did not end within " << run.LimitSeconds << " s\n" << logText;
    EXPECT_EQ(run.ExitCode, 0) << run.Errors.toStdString() << "\n" << logText;
    EXPECT_EQ(WindowInstsAtExit(log), TRACED_INSTS + PC_ROWS) << logText;
    EXPECT_FALSE(log.contains(QStringLiteral("failed to load debug snapshot"))) << logText;
}

} // namespace

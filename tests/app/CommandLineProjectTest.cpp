// What the command line names, through the real telvo: a project path that does not exist is
// said so in the log (the console shows the same line), and the README's example
// `-device MPS2-AN385 -programfile cm3_demo.elf`, run in the example's folder, opens that
// program in a new project.
#include "common/ProgramRun.h"

#include <gtest/gtest.h>

#include <QFile>

namespace {

QString ReadLog(const QString &path)
{
    QFile log(path);
    return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
}

TEST(CommandLineProjectTest, AMissingProjectIsReportedWithItsPath)
{
    CProgramHome home;
    ASSERT_TRUE(home.IsValid());
    const QString missing = home.FilePath(QStringLiteral("nowhere/board.vorproj"));
    const QString logPath = home.FilePath(QStringLiteral("telvo.log"));
    // Alone, and among other options: both starts say it.
    const QStringList extraArguments[] = {{}, {QStringLiteral("-speed"), QStringLiteral("4000")}};
    for (const QStringList &extra : extraArguments) {
        SCOPED_TRACE(extra.join(u' ').toStdString());
        QFile::remove(logPath);
        const CProgramHome::RESULT run =
            home.Run(QStringLiteral(TELVO_EXECUTABLE),
                     QStringList{QStringLiteral("-project"), missing} + extra +
                         QStringList{QStringLiteral("-debug"), QStringLiteral("-logfile"), logPath},
                     {{QStringLiteral("TELVO_TEST_QUIT_AFTER_MS"), QStringLiteral("2000")},
                      {QStringLiteral("TELVO_TEST_WELCOME_ANSWER"), QStringLiteral("escape")}});
        ASSERT_TRUE(run.Finished);
        EXPECT_EQ(run.ExitCode, 0) << run.Errors.toStdString();
        const QString text = ReadLog(logPath);
        EXPECT_TRUE(text.contains(QStringLiteral("File not found. ") + missing)) << text.toStdString();
    }
}

TEST(CommandLineProjectTest, TheReadmeExampleOpensTheDemoProgram)
{
    CProgramHome home;
    ASSERT_TRUE(home.IsValid());
    const QString project = home.CopyTrustedDemo(QStringLiteral(TELVO_BINARY_DIR "/examples"));
    ASSERT_FALSE(project.isEmpty());
    const QString program = QFileInfo(project).absolutePath() + QStringLiteral("/cm3_demo.elf");
    const QString saved = home.FilePath(QStringLiteral("made.vorproj"));
    const QString logPath = home.FilePath(QStringLiteral("telvo.log"));
    // The run starts in the home: the relative program path is the example folder's. The new
    // project is saved by a typed command, so that quitting asks nothing.
    const CProgramHome::RESULT run = home.Run(
        QStringLiteral(TELVO_EXECUTABLE),
        {QStringLiteral("-device"), QStringLiteral("MPS2-AN385"), QStringLiteral("-programfile"),
         QStringLiteral("example/cm3_demo.elf"), QStringLiteral("-debug"), QStringLiteral("-logfile"),
         logPath},
        {{QStringLiteral("TELVO_TEST_QUIT_AFTER_MS"), QStringLiteral("3000")},
         {QStringLiteral("TELVO_TEST_COMMANDS"), QStringLiteral("File.SaveProjectAs \"") + saved + u'"'}});
    ASSERT_TRUE(run.Finished);
    EXPECT_EQ(run.ExitCode, 0) << run.Errors.toStdString();
    const QString text = ReadLog(logPath);
    EXPECT_TRUE(text.contains(QStringLiteral("Program file opened: ") + program)) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("failed to create project"))) << text.toStdString();
}

} // namespace

// The example projects as telvo_demo leaves them in the build: opened by a user who trusted
// nothing, each runs unrestricted (the build's examples folder is trusted like its plug-in
// folders) and opens the program beside it.
#include "common/ProgramRun.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>

namespace {

TEST(ExampleProjectsTest, OpenTrustedWithTheProgramBesideThem)
{
    struct EXAMPLE
    {
        const char *Project;
        const char *Program;
    };
    const EXAMPLE examples[] = {{"demo/demo.vorproj", "demo/cm3_demo.elf"},
                                {"demo-rv32/demo-rv32.vorproj", "demo-rv32/rv32_demo.elf"}};
    for (const EXAMPLE &example : examples) {
        SCOPED_TRACE(example.Project);
        const QString project =
            QStringLiteral(TELVO_BINARY_DIR "/examples/") + QLatin1String(example.Project);
        const QString program =
            QStringLiteral(TELVO_BINARY_DIR "/examples/") + QLatin1String(example.Program);
        ASSERT_TRUE(QFileInfo::exists(program)) << "telvo_demo did not copy " << example.Program;
        CProgramHome home;
        ASSERT_TRUE(home.IsValid());
        const QString logPath = home.FilePath(QStringLiteral("telvo.log"));
        const CProgramHome::RESULT run =
            home.Run(QStringLiteral(TELVO_EXECUTABLE),
                     {QStringLiteral("-project"), project, QStringLiteral("-debug"),
                      QStringLiteral("-logfile"), logPath},
                     {{QStringLiteral("TELVO_TEST_QUIT_AFTER_MS"), QStringLiteral("3000")}});
        ASSERT_TRUE(run.Finished);
        EXPECT_EQ(run.ExitCode, 0) << run.Errors.toStdString();
        QFile log(logPath);
        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(log.readAll());
        EXPECT_TRUE(text.contains(QStringLiteral("Program file opened: ") + program)) << text.toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("restricted mode"))) << text.toStdString();
        // Every action a window offers either runs a user action or is marked as the window's own:
        // a start-up that names one it could not link has lost a command.
        EXPECT_FALSE(text.contains(QStringLiteral("could not be linked"))) << text.toStdString();
    }
}

} // namespace

// The timeline window through the whole chain of the real telvo on the offscreen platform: the
// demo project is opened, Window.Show brings up the Timeline dock, the time scale is set from the
// console, and File.Exit writes the window's line into the project's user file, from which the
// next start restores it.

#include "common/ProgramRun.h"

#include <gtest/gtest.h>

#include <QFile>

namespace {

constexpr char kQuitSafetyMs[] = "30000";

class TimelineWindowAppTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_Home.IsValid());
        m_Project = m_Home.CopyTrustedDemo(QStringLiteral(TELVO_BINARY_DIR "/examples"));
        ASSERT_FALSE(m_Project.isEmpty()) << "telvo_demo did not copy the demo example";
    }

    // One start: the commands, then File.Exit; the timeline's line of the user file afterwards.
    QString Start(const QString &commands)
    {
        const CProgramHome::RESULT run =
            m_Home.Run(QStringLiteral(TELVO_EXECUTABLE), {QStringLiteral("-project"), m_Project},
                       {{QStringLiteral("TELVO_TEST_COMMANDS"), commands + QStringLiteral("\nFile.Exit")},
                        {QStringLiteral("TELVO_TEST_QUIT_AFTER_MS"), QLatin1String(kQuitSafetyMs)}});
        EXPECT_TRUE(run.Finished);
        EXPECT_EQ(run.ExitCode, 0) << run.Errors.toStdString();
        QFile file(m_Project + QStringLiteral(".user"));
        if (!file.open(QIODevice::ReadOnly))
            return QString();
        for (const QString &line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
            if (line.contains(QLatin1String("TimePerDiv=")))
                return line;
        }
        return QString();
    }

    CProgramHome m_Home;
    QString m_Project;
};

TEST_F(TimelineWindowAppTest, WindowShowOpensTheTimelineAndItsLineComesBack)
{
    const QString first = Start(QStringLiteral("Window.Show \"Timeline\""));
    ASSERT_FALSE(first.isEmpty()) << "no timeline line in the user file";
    EXPECT_TRUE(first.contains(QLatin1String("DataPaneShown=1, PowerPaneShown=1, CodePaneShown=1")))
        << first.toStdString();
    EXPECT_TRUE(first.contains(QLatin1String("TimePerDiv=\"1 ns / Div\""))) << first.toStdString();
    EXPECT_TRUE(first.contains(QLatin1String("CodeGraphLegendShown=1, CodeGraphLegendPosition=\"")))
        << first.toStdString();

    // The user file's line, edited as another session would have left it, is applied at the
    // next start and written back unchanged.
    QFile file(m_Project + QStringLiteral(".user"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray text = file.readAll();
    file.close();
    text.replace("TimePerDiv=\"1 ns / Div\"", "TimePerDiv=\"100 us / Div\"");
    text.replace("PowerPaneShown=1", "PowerPaneShown=0");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
    file.close();
    const QString second = Start(QStringLiteral("Window.Show \"Timeline\""));
    EXPECT_TRUE(second.contains(QLatin1String("TimePerDiv=\"100 us / Div\""))) << second.toStdString();
    EXPECT_TRUE(second.contains(QLatin1String("PowerPaneShown=0"))) << second.toStdString();
}

} // namespace

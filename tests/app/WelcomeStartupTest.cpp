// The real telvo started without a project, with three recent projects: the welcome screen comes
// and the way it is answered decides what opens. The run's debug log tells what happened.

#include "common/ProgramRun.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

namespace {

class WelcomeStartupTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_Home.IsValid());
        const QString dir = QFileInfo(m_Home.Path()).canonicalFilePath() + QStringLiteral("/projects");
        ASSERT_TRUE(QDir().mkpath(dir));
        for (const char *name : {"newest", "middle", "oldest"}) {
            const QString path = dir + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".vorproj");
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("void OnProjectLoad (void) {\n  Util.Log (\"loaded\");\n}\n");
            m_Projects.append(path);
        }
        QSettings settings(m_Home.SettingsPath(), QSettings::IniFormat);
        settings.setValue(QStringLiteral("Trust/Folders"), QStringList{dir});
        settings.setValue(QStringLiteral("AppData/MainWindow/RecentProjects"), m_Projects);
        // The projects name no device; their diagnostics are logged, not asked about.
        settings.setValue(QStringLiteral("AppData/Preferences/Preferences/PREF_SHOW_PROJECT_WARNINGS_DIALOG"),
                          0);
        settings.setValue(QStringLiteral("AppData/Preferences/Preferences/PREF_START_WITH_MOST_RECENT_PROJ"),
                          0);
    }

    // Starts telvo without arguments, the welcome screen answered so; the debug log's lines.
    QStringList Run(const QString &answer)
    {
        const QString logPath = m_Home.FilePath(QStringLiteral("telvo.log"));
        QFile::remove(logPath);
        const CProgramHome::RESULT run = m_Home.Run(
            QStringLiteral(TELVO_EXECUTABLE), {QStringLiteral("-debug"), QStringLiteral("-logfile"), logPath},
            {{QStringLiteral("TELVO_TEST_QUIT_AFTER_MS"), QStringLiteral("3000")},
             {QStringLiteral("TELVO_TEST_WELCOME_ANSWER"), answer}});
        EXPECT_TRUE(run.Finished);
        EXPECT_EQ(run.ExitCode, 0) << run.Errors.toStdString();
        QFile log(logPath);
        if (!log.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'));
    }

    CProgramHome m_Home;
    QStringList m_Projects; // most recent first
};

TEST_F(WelcomeStartupTest, TheSecondRecentProjectOpensFromTheMenu)
{
    const QStringList log = Run(QStringLiteral("recent 2"));
    ASSERT_EQ(log.filter(QStringLiteral("Test welcome answer: recent 2")).size(), 1)
        << log.join(u'\n').toStdString();
    const QStringList opened = log.filter(QStringLiteral("Project opened: "));
    ASSERT_EQ(opened.size(), 1) << log.join(u'\n').toStdString();
    EXPECT_TRUE(
        opened.first().contains(QStringLiteral("Project opened: ") + m_Projects.at(1) + QLatin1Char(';')));
    // The window's title ends with the project's path.
    EXPECT_TRUE(opened.first().trimmed().endsWith(m_Projects.at(1))) << opened.first().toStdString();
}

TEST_F(WelcomeStartupTest, ClosedWithoutAChoiceTelvoStartsWithoutAProject)
{
    for (const char *answer : {"escape", "close"}) {
        SCOPED_TRACE(answer);
        const QStringList log = Run(QLatin1String(answer));
        ASSERT_EQ(log.filter(QStringLiteral("Test welcome answer: ") + QLatin1String(answer)).size(), 1)
            << log.join(u'\n').toStdString();
        EXPECT_TRUE(log.filter(QStringLiteral("Project opened: ")).isEmpty())
            << log.join(u'\n').toStdString();
    }
}

} // namespace

// The window layout kept from one start to the next, each start a real telvo process on the
// offscreen platform: docks moved, tabbed and floated, tool bars hidden and shown, a table
// header resized and sorted come back the same, from the project's user file and from the
// settings store alone; a user file written by a build with another layout version is ignored
// with a log line.

#include "common/ProgramRun.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>

namespace {

// Each start ends itself with File.Exit, which saves like a user's close; the timer is only
// the safety net that quits without saving.
constexpr char kQuitSafetyMs[] = "30000";

const char *const kLayoutChanges = "dock Console|left\n"
                                   "float Functions|120,90,320,210\n"
                                   "tab Call Stack|Registers 1\n"
                                   "header Functions|0|200\n"
                                   "sort Functions|1|desc\n";

class LayoutPersistenceTest : public ::testing::Test
{
protected:
    // The demo example in a folder of the home that the settings trust.
    void CopyDemo(const CProgramHome &home, QString &project)
    {
        ASSERT_TRUE(home.IsValid());
        project = home.CopyTrustedDemo(QStringLiteral(TELVO_BINARY_DIR "/examples"));
        ASSERT_FALSE(project.isEmpty()) << "telvo_demo did not copy the demo example";
    }

    // One start on the project: the layout changes made, then the commands typed, then File.Exit.
    // Answers the layout report written when the window closed; `log` receives the log file.
    QStringList Start(const CProgramHome &home, const QString &project, const QString &changes,
                      const QString &commands, QString *log = nullptr)
    {
        const QString report = home.FilePath(QStringLiteral("layout-report"));
        const QString logPath = home.FilePath(QStringLiteral("log"));
        QFile::remove(report);
        QFile::remove(logPath);
        const CProgramHome::RESULT run =
            home.Run(QStringLiteral(TELVO_EXECUTABLE),
                     {QStringLiteral("-project"), project, QStringLiteral("-logfile"), logPath},
                     {{QStringLiteral("TELVO_TEST_LAYOUT"), changes},
                      {QStringLiteral("TELVO_TEST_LAYOUT_REPORT"), report},
                      {QStringLiteral("TELVO_TEST_COMMANDS"), commands + QStringLiteral("\nFile.Exit")},
                      {QStringLiteral("TELVO_TEST_QUIT_AFTER_MS"), QLatin1String(kQuitSafetyMs)}});
        EXPECT_TRUE(run.Finished);
        EXPECT_EQ(run.ExitCode, 0) << run.Errors.toStdString();
        QFile logFile(logPath);
        if (log)
            *log = logFile.open(QIODevice::ReadOnly) ? QString::fromUtf8(logFile.readAll()) : QString();
        QFile file(report);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << "no layout report: File.Exit did not close the window";
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    static QString Line(const QStringList &report, const QString &prefix)
    {
        for (const QString &line : report) {
            if (line.startsWith(prefix + QLatin1Char(' ')))
                return line;
        }
        return QString();
    }
    static QStringList Docks(const QStringList &report)
    {
        return report.filter(QRegularExpression(QStringLiteral("^dock ")));
    }
};

TEST_F(LayoutPersistenceTest, DocksToolBarsAndHeadersComeBackAfterARestart)
{
    CProgramHome home;
    QString project;
    CopyDemo(home, project);
    const QStringList changed = Start(home, project, QLatin1String(kLayoutChanges),
                                      QStringLiteral("Toolbar.Close \"Debug\"\nToolbar.Show \"File\""));
    ASSERT_FALSE(changed.isEmpty());
    // The changes took: the report shows each of them.
    EXPECT_TRUE(
        Line(changed, QStringLiteral("dock Console")).contains(QLatin1String("visible=1 area=1 floating=0")))
        << changed.join(u'\n').toStdString();
    EXPECT_TRUE(Line(changed, QStringLiteral("dock Functions")).contains(QLatin1String("floating=1")));
    EXPECT_TRUE(Line(changed, QStringLiteral("dock Call Stack")).contains(QLatin1String("Registers 1")));
    EXPECT_EQ(Line(changed, QStringLiteral("toolbar Debug")), QStringLiteral("toolbar Debug visible=0"));
    EXPECT_EQ(Line(changed, QStringLiteral("toolbar File")), QStringLiteral("toolbar File visible=1"));
    const QString header = Line(changed, QStringLiteral("header Functions"));
    EXPECT_TRUE(header.contains(QLatin1String("sizes=200,"))) << header.toStdString();
    EXPECT_TRUE(header.endsWith(QLatin1String("sort=1,1"))) << header.toStdString();

    // Started again: the project's user file and the settings bring everything back.
    const QStringList again = Start(home, project, QString(), QString());
    EXPECT_EQ(again.join(u'\n').toStdString(), changed.join(u'\n').toStdString());

    // Without the user file the settings store alone brings it back.
    ASSERT_TRUE(QFile::remove(project + QStringLiteral(".user")));
    const QStringList fromSettings = Start(home, project, QString(), QString());
    EXPECT_EQ(fromSettings.join(u'\n').toStdString(), changed.join(u'\n').toStdString());
}

TEST_F(LayoutPersistenceTest, AUserFileFromAnotherLayoutVersionIsIgnoredWithALogLine)
{
    // A user file with a changed layout, written by this build.
    CProgramHome writer;
    QString writerProject;
    CopyDemo(writer, writerProject);
    const QStringList changed = Start(writer, writerProject, QLatin1String(kLayoutChanges), QString());
    QFile written(writerProject + QStringLiteral(".user"));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly)) << written.fileName().toStdString();
    QString text = QString::fromUtf8(written.readAll());
    ASSERT_TRUE(text.contains(QLatin1String("WindowLayout=3,"))) << text.toStdString();

    // A second home starts once as it is (its own layout), then with that file marked as
    // written by an older build.
    CProgramHome home;
    QString project;
    CopyDemo(home, project);
    const QStringList own = Start(home, project, QString(), QString());
    ASSERT_NE(Docks(own), Docks(changed));
    text.replace(QLatin1String("WindowLayout=3,"), QLatin1String("WindowLayout=1,"));
    text.replace(QLatin1String("Version=3,"), QLatin1String("Version=1,"));
    QFile old(project + QStringLiteral(".user"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(old.write(text.toUtf8()), text.toUtf8().size());
    old.close();
    QString log;
    const QStringList after = Start(home, project, QString(), QString(), &log);
    EXPECT_EQ(Docks(after).join(u'\n').toStdString(), Docks(own).join(u'\n').toStdString());
    EXPECT_EQ(Line(after, QStringLiteral("header Functions")), Line(own, QStringLiteral("header Functions")));
    EXPECT_TRUE(log.contains(
        QLatin1String("The window layout in the user file was saved by another version (1, now 3)")))
        << log.toStdString();
}

} // namespace

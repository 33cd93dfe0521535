/*
 * Runs the telvo executable as a child program in a private home folder and judges it from
 * outside, by its exit code, its output and the files it leaves behind. Each test builds its
 * arguments, starts the program through the fixture and checks that it finished before reading
 * anything else. The home folder is the state that runs share: two runs inside one test see the
 * same settings file, while separate tests start afresh.
 */
#include "common/ProgramRun.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>

namespace {

using RunResult = CProgramHome::RESULT;

// Runs telvo on the offscreen platform with a fresh home folder, quitting its event
// loop shortly after it started.
class StartupTest : public ::testing::Test
{
protected:
    // A fatal failure here makes GoogleTest skip the test body, so no run starts without a valid
    // home folder.
    void SetUp() override { ASSERT_TRUE(m_Home.IsValid()); }

    RunResult Run(const QStringList &arguments)
    {
        return m_Home.Run(QStringLiteral(TELVO_EXECUTABLE), arguments);
    }
    QString SettingsPath() const { return m_Home.SettingsPath(); }

    // GoogleTest builds a new fixture object for every test, so settings and logs don't carry over
    // from one test to the next.
    CProgramHome m_Home;
};

const char *const preferenceKey = "AppData/Preferences/Preferences/PREF_CALLSTACK_DEPTH_LIMIT";

// Each text must follow the one before it in `output`.
void ExpectInOrder(const QString &output, const QStringList &texts)
{
    // Search position: "Main window created" (19 characters) found at 40 moves it to 59, so a text
    // listed twice must also occur twice. Other lines may stand between the expected ones.
    qsizetype from = 0;
    for (const QString &text : texts) {
        qsizetype at = output.indexOf(text, from);
        // The assertion leaves only this helper; the calling test goes on with its next check.
        ASSERT_GE(at, 0) << "missing or out of order: " << text.toStdString() << "\n" << output.toStdString();
        from = at + text.size();
    }
}

TEST_F(StartupTest, StartsInOrderLogsAndWritesTheSettingsBack)
{
    const QString logPath = m_Home.FilePath(QStringLiteral("telvo.log"));
    // The log file of the command line records this run only: a previous run's lines go.
    {
        // The inner scope closes the file, which flushes the old line to disk before telvo starts.
        QFile previous(logPath);
        ASSERT_TRUE(previous.open(QIODevice::WriteOnly));
        previous.write("line of the previous run\n");
    }
    RunResult run = Run({QStringLiteral("-debug"), QStringLiteral("-LOGFILE"), logPath});
    ASSERT_TRUE(run.Finished);
    EXPECT_EQ(run.ExitCode, 0) << run.Output.toStdString();
    const QStringList startup{
        QStringLiteral("Telvo V3.22e starting"),       QStringLiteral("Crash handler installed"),
        QStringLiteral("Log file opened: ") + logPath, QStringLiteral("Device data manager created"),
        QStringLiteral("Main window created"),         QStringLiteral("Text console opened"),
        QStringLiteral("Main window shown"),           QStringLiteral("Event loop started"),
    };
    const QStringList shutdown{
        QStringLiteral("Event loop ended with exit code 0"),
        QStringLiteral("Main window deleted"),
        QStringLiteral("Settings written"),
        QStringLiteral("Crash handler removed"),
    };
    ExpectInOrder(run.Output, startup + shutdown);
    EXPECT_TRUE(run.Output.startsWith(QStringLiteral("[i]  GUI  0000:"))) << run.Output.toStdString();

    // The log file got the lines up to the quit, when it was closed.
    QFile log(logPath);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString logged = QString::fromUtf8(log.readAll());
    // Only the startup lines are expected here, whereas the captured output must hold the shutdown
    // lines too.
    ExpectInOrder(logged, startup);
    EXPECT_FALSE(logged.contains(QStringLiteral("previous run"))) << logged.toStdString();

    EXPECT_TRUE(QFileInfo(m_Home.FilePath(QStringLiteral(".local/share/Morvex/Telvo"))).isDir());
    QSettings settings(SettingsPath(), QSettings::IniFormat);
    EXPECT_EQ(settings.value(QString::fromLatin1(preferenceKey)).toString(), QStringLiteral("50"));
}

TEST_F(StartupTest, APreferenceChangedBetweenRunsIsReadAndKept)
{
    // The first run creates the settings file with the default of 50, which the block below checks
    // before changing it.
    ASSERT_TRUE(Run({}).Finished);
    {
        // The scope matters: destroying the QSettings object writes 77 to the file before the
        // second run reads it.
        QSettings settings(SettingsPath(), QSettings::IniFormat);
        ASSERT_EQ(settings.value(QString::fromLatin1(preferenceKey)).toString(), QStringLiteral("50"));
        settings.setValue(QString::fromLatin1(preferenceKey), 77);
    }
    // Had the second run not read 77, it would have written its default 50 back.
    RunResult run = Run({});
    ASSERT_TRUE(run.Finished);
    EXPECT_EQ(run.ExitCode, 0);
    QSettings settings(SettingsPath(), QSettings::IniFormat);
    EXPECT_EQ(settings.value(QString::fromLatin1(preferenceKey)).toString(), QStringLiteral("77"));
}

TEST_F(StartupTest, WithoutArgumentsNothingIsLoggedToStandardOutputOrAFile)
{
    RunResult run = Run({});
    ASSERT_TRUE(run.Finished);
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_EQ(run.Output, QString());
    // Looks at the top level of the home folder only, not at its subfolders.
    EXPECT_TRUE(QDir(m_Home.Path()).entryList({QStringLiteral("*.log")}, QDir::Files).isEmpty());
}

TEST_F(StartupTest, ALogFilePathWithShellCharactersIsJustAFileName)
{
    // A shell would split this name at the semicolon and run both touch commands; passed on
    // unchanged, it names one file.
    const QString logPath = m_Home.FilePath(QStringLiteral("a b;$(touch pwned)`touch pwned2`.log"));
    RunResult run =
        Run({QStringLiteral("-logfile"), logPath, QStringLiteral("-loginterval"), QStringLiteral("0")});
    ASSERT_TRUE(run.Finished);
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_TRUE(QFileInfo(logPath).isFile());
    EXPECT_FALSE(QFileInfo::exists(m_Home.FilePath(QStringLiteral("pwned"))));
    EXPECT_FALSE(QFileInfo::exists(m_Home.FilePath(QStringLiteral("pwned2"))));
}

} // namespace

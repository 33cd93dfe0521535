#pragma once

#include "common/ChildProcess.h"
#include "common/TestTimeScale.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <functional>
#include <map>
#include <string>
#include <sys/wait.h>
#include <utility>
#include <vector>

extern char **environ;

// A fresh home folder (HOME and the XDG folders) for runs of the telvo executable on the
// offscreen platform; each run quits its event loop shortly after it started. The folder
// is removed with the object.
class CProgramHome
{
public:
    struct RESULT
    {
        bool Finished = false;
        long long LimitSeconds = 0; // how long the run could take (the time-out, stretched)
        int ExitCode = -1;
        QString Output;
        QString Errors; // what it wrote to its standard error (sanitizer reports among it)
    };

    bool IsValid() const { return m_Home.isValid(); }
    QString Path() const { return m_Home.path(); }
    QString FilePath(const QString &name) const { return m_Home.filePath(name); }
    // The settings store of the runs.
    QString SettingsPath() const { return m_Home.filePath(QStringLiteral(".config/Morvex/Telvo.conf")); }

    // A copy of the demo example (project and program, from `examplesDir`) in the folder
    // "example" of the home, which the settings trust. The project file's path, empty when a
    // step failed.
    QString CopyTrustedDemo(const QString &examplesDir) const
    {
        const QString folder = m_Home.filePath(QStringLiteral("example"));
        if (!QDir().mkpath(folder))
            return QString();
        const QString canonical = QFileInfo(folder).canonicalFilePath();
        for (const char *name : {"demo.vorproj", "cm3_demo.elf"}) {
            if (!QFile::copy(examplesDir + QStringLiteral("/demo/") + QLatin1String(name),
                             canonical + QLatin1Char('/') + QLatin1String(name)))
                return QString();
        }
        QSettings settings(SettingsPath(), QSettings::IniFormat);
        settings.setValue(QStringLiteral("Trust/Folders"), QStringList{canonical});
        return canonical + QStringLiteral("/demo.vorproj");
    }

    // Runs `program` with the arguments and extra environment variables; waits at most `timeout`,
    // stretched by TELVO_TEST_TIME_SCALE (then kills it: Finished stays false). `whileRunning` (when set) is
    // called with the child's process id at every wake-up while its output is read (at least every 100 ms),
    // to look at the running program from outside.
    RESULT Run(const QString &program, const QStringList &arguments,
               const std::vector<std::pair<QString, QString>> &environment = {},
               const std::function<void(pid_t)> &whileRunning = {},
               std::chrono::milliseconds timeout = std::chrono::minutes(1)) const
    {
        // The test process's environment, then the run's own entries in order: a later one wins.
        std::map<std::string, std::string> variables;
        for (char **entry = environ; entry && *entry; ++entry) {
            const std::string text(*entry);
            const size_t equals = text.find('=');
            if (equals != std::string::npos)
                variables[text.substr(0, equals)] = text.substr(equals + 1);
        }
        const std::pair<QString, QString> own[] = {
            {QStringLiteral("HOME"), m_Home.path()},
            {QStringLiteral("XDG_CONFIG_HOME"), m_Home.filePath(QStringLiteral(".config"))},
            {QStringLiteral("XDG_DATA_HOME"), m_Home.filePath(QStringLiteral(".local/share"))},
            {QStringLiteral("XDG_RUNTIME_DIR"), m_Home.path()},
            {QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen")},
            {QStringLiteral("TELVO_TEST_QUIT_AFTER_MS"), QStringLiteral("200")}};
        for (const auto &[name, value] : own)
            variables[name.toStdString()] = value.toStdString();
        for (const auto &[name, value] : environment)
            variables[name.toStdString()] = value.toStdString();
        std::vector<std::string> env;
        for (const auto &[name, value] : variables)
            env.push_back(name + "=" + value);

        std::vector<std::string> argv = {program.toStdString()};
        for (const QString &argument : arguments)
            argv.push_back(argument.toStdString());
        std::string path = argv[0];
        if (path.find('/') == std::string::npos)
            path = telvo_test::findProgram(path);
        RESULT result;
        result.LimitSeconds = telvo_test::ScaledSeconds(timeout);
        telvo_test::ChildPipes child;
        if (path.empty() || telvo_test::startChild(path, argv, &env, &child, m_Home.path().toStdString()) !=
                                telvo_test::ChildStart::Running)
            return result;
        std::string out;
        std::string err;
        const auto deadline = telvo_test::ScaledDeadline(timeout);
        std::function<long(long)> pollTimeout;
        std::function<bool()> afterRead;
        if (whileRunning) {
            pollTimeout = [](long msLeft) { return std::min(msLeft, 100L); };
            afterRead = [&whileRunning, &child] {
                whileRunning(child.pid);
                return false;
            };
        }
        const telvo_test::ChildReadEnd end =
            telvo_test::readChildOutput(child, deadline, &out, &err, pollTimeout, afterRead);
        if (end != telvo_test::ChildReadEnd::Closed)
            ::kill(child.pid, SIGKILL);
        telvo_test::closeChildPipes(&child);
        int status = 0;
        const bool reaped = ::waitpid(child.pid, &status, 0) == child.pid;
        result.Finished = end == telvo_test::ChildReadEnd::Closed && reaped;
        if (!result.Finished)
            return result;
        result.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.Output = QString::fromStdString(out);
        result.Errors = QString::fromStdString(err);
        return result;
    }

private:
    QTemporaryDir m_Home;
};

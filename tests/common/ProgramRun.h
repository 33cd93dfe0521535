#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <utility>
#include <vector>

// A fresh home folder (HOME and the XDG folders) for runs of the telvo executable on the
// offscreen platform; each run quits its event loop shortly after it started. The folder
// is removed with the object.
class CProgramHome
{
public:
    struct RESULT
    {
        bool Finished = false;
        int ExitCode = -1;
        QString Output;
    };

    bool IsValid() const { return m_Home.isValid(); }
    QString Path() const { return m_Home.path(); }
    QString FilePath(const QString &name) const { return m_Home.filePath(name); }
    // The settings store of the runs.
    QString SettingsPath() const { return m_Home.filePath(QStringLiteral(".config/Morvex/Telvo.conf")); }

    // Runs `program` with the arguments and extra environment variables; waits at most a minute.
    RESULT Run(const QString &program, const QStringList &arguments,
               const std::vector<std::pair<QString, QString>> &environment = {}) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), m_Home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_Home.filePath(QStringLiteral(".config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_Home.filePath(QStringLiteral(".local/share")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_Home.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("TELVO_TEST_QUIT_AFTER_MS"), QStringLiteral("200"));
        for (const auto &[name, value] : environment)
            env.insert(name, value);
        QProcess process;
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(m_Home.path());
        process.setProcessChannelMode(QProcess::SeparateChannels);
        process.start(program, arguments);
        RESULT result;
        result.Finished = process.waitForStarted(30000) && process.waitForFinished(60000);
        if (!result.Finished) {
            process.kill();
            process.waitForFinished(5000);
            return result;
        }
        result.ExitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        result.Output = QString::fromUtf8(process.readAllStandardOutput());
        return result;
    }

private:
    QTemporaryDir m_Home;
};

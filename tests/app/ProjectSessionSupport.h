#pragma once

// A project session of the real telvo for the whole-chain tests: a project folder inside a fresh
// home that the settings trust, the project file written there, and one run that starts the debug
// session and ends when the project's script quits, with the log it wrote.

#include "common/ChildProcess.h"
#include "common/ProgramRun.h"
#include "common/RecordedTrace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

// Where a global function of a program starts, as arm-none-eabi-nm lists it (the Thumb bit is not
// part of the address); false with `error` set when nm fails or does not list it.
inline bool NmFunctionAddress(const QString &elf, const QString &name, uint64_t *address, std::string *error)
{
    const telvo_test::ChildResult nm = telvo_test::runChild({"arm-none-eabi-nm", elf.toStdString()}, 20000);
    if (nm.exitCode != 0) {
        *error = "nm failed: " + nm.out + nm.err;
        return false;
    }
    const QRegularExpressionMatch line =
        QRegularExpression(QStringLiteral("^([0-9a-fA-F]+) T %1$").arg(QRegularExpression::escape(name)),
                           QRegularExpression::MultilineOption)
            .match(QString::fromStdString(nm.out));
    if (!line.hasMatch()) {
        *error = "nm does not list " + name.toStdString() + ":\n" + nm.out;
        return false;
    }
    *address = line.captured(1).toULongLong(nullptr, 16) & ~uint64_t(1);
    return true;
}

// OnProjectLoad of a project that opens `programName` of the project folder on the QEMU board
// MPS2-AN385; `beforeOpen` (script lines) runs between the choice of the board and the opening.
inline QString QemuProjectPrologue(const QString &programName, const QString &beforeOpen = QString())
{
    return QStringLiteral("void OnProjectLoad (void) {\n"
                          "  Project.SetDevice (\"MPS2-AN385\");\n") +
           beforeOpen +
           QStringLiteral("  File.Open (\"$(ProjectDir)/%1\");\n"
                          "}\n")
               .arg(programName);
}

// The start of a project that runs a program of the project folder on the QEMU board MPS2-AN385
// with the trace buffer as trace source and the probe's execution-log trace opted in before it
// connects; the caller adds its AfterTargetHalt.
inline QString QemuTraceProjectPrologue(const QString &programName)
{
    return QemuProjectPrologue(programName,
                               QStringLiteral("  Project.SetTraceSource (\"Trace Buffer\");\n")) +
           QStringLiteral("void BeforeTargetConnect (void) {\n"
                          "  Exec.Command (\"QemuInstructionTrace = 1\");\n"
                          "}\n");
}

// An AfterTargetHalt that counts the halts in g_halts (1 at the first) and then runs `body`
// (script lines, which decide by g_halts what to do at which halt).
inline QString HaltCountingHandler(const QString &body)
{
    return QStringLiteral("int g_halts;\n"
                          "void AfterTargetHalt (void) {\n"
                          "  g_halts = g_halts + 1;\n") +
           body + QStringLiteral("}\n");
}

class CProjectSession
{
public:
    struct RESULT
    {
        CProgramHome::RESULT Run;
        QString Log;
    };

    // The project folder below the home, trusted, without the most recent project at start-up.
    CProjectSession()
    {
        if (!m_Home.IsValid())
            return;
        m_Folder = QFileInfo(m_Home.Path()).canonicalFilePath() + QStringLiteral("/proj");
        if (!QDir().mkpath(m_Folder))
            return;
        QSettings settings(m_Home.SettingsPath(), QSettings::IniFormat);
        settings.setValue(QStringLiteral("Trust/Folders"), QStringList{m_Folder});
        settings.setValue(QStringLiteral("AppData/Preferences/Preferences/PREF_START_WITH_MOST_RECENT_PROJ"),
                          0);
        settings.sync();
        m_Valid = settings.status() == QSettings::NoError;
    }

    bool IsValid() const { return m_Valid; }
    CProgramHome &Home() { return m_Home; }
    QString Folder() const { return m_Folder; }
    QString FolderPath(const QString &name) const { return m_Folder + QLatin1Char('/') + name; }

    // Copies a file (a program, a plug-in) into the project folder under its own name, or under
    // `name` when given: false when it is missing or could not be copied.
    bool AddProgram(const QString &path, const QString &name = QString()) const
    {
        const QString target = FolderPath(name.isEmpty() ? QFileInfo(path).fileName() : name);
        return m_Valid && QFile::exists(path) && QFile::copy(path, target);
    }

    // Copies cm3_trace.elf into the project folder and sets `padded` to where nm says the function
    // `padded` starts; what failed otherwise (empty on success).
    std::string AddTraceProgram(uint64_t *padded) const
    {
        const QString elf = QString::fromLatin1(TRACE_ELF);
        if (!AddProgram(elf))
            return "cm3_trace.elf not built";
        std::string error;
        return NmFunctionAddress(elf, QStringLiteral("padded"), padded, &error) ? std::string() : error;
    }

    // Writes a file of the project folder: true when all of it was written.
    bool WriteFile(const QString &name, const QByteArray &text) const
    {
        QFile file(FolderPath(name));
        return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
    }

    // Runs telvo with the project, logging into the home, starting the debug session, until the
    // project's script ends it or `timeout` runs out. Extra environment entries go after the
    // session's own; `whileRunning` (when set) looks at the running program as CProgramHome::Run
    // describes.
    RESULT Run(const QString &projectName, std::chrono::seconds timeout,
               const std::vector<std::pair<QString, QString>> &extraEnvironment = {},
               const std::function<void(pid_t)> &whileRunning = {})
    {
        std::vector<std::pair<QString, QString>> environment = {
            {QStringLiteral("TELVO_TEST_COMMANDS"), QStringLiteral("Debug.Start")},
            {QStringLiteral("TELVO_TEST_QUIT_AFTER_MS"), QString()}};
        environment.insert(environment.end(), extraEnvironment.begin(), extraEnvironment.end());
        RESULT result;
        const QString logPath = m_Home.FilePath(QStringLiteral("telvo.log"));
        result.Run = m_Home.Run(QStringLiteral(TELVO_EXECUTABLE),
                                {QStringLiteral("-debug"), QStringLiteral("-logfile"), logPath,
                                 QStringLiteral("-loginterval"), QStringLiteral("0"),
                                 QStringLiteral("-project"), FolderPath(projectName)},
                                environment, whileRunning, timeout);
        QFile log(logPath);
        if (log.open(QIODevice::ReadOnly))
            result.Log = QString::fromUtf8(log.readAll());
        return result;
    }

private:
    CProgramHome m_Home;
    QString m_Folder;
    bool m_Valid = false;
};

#pragma once

// The session's debug log for a test: a log file as the command line's -logfile gives one,
// written line by line, and the project-script handlers that ran as its "Executing script
// function: <name>" lines name them. The console's lines are kept as well. RAII: the command
// line and the log's state are put back afterwards.

#include "foundation/CommandLine.h"
#include "foundation/Log.h"
#include "foundation/VFile.h"

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

inline QStringList g_SessionConsole;
inline void CaptureSessionConsole(const QString &text, MSG_FLAGS)
{
    g_SessionConsole.append(text);
}

class CSessionLog
{
public:
    CSessionLog() : m_Options(App::GetCmdLineOptions())
    {
        g_SessionConsole.clear();
        LOG_ResetState();
        CMDLINE_OPTIONS options = m_Options;
        options.LogFile = m_Dir.filePath(QStringLiteral("session.log"));
        options.LogInterval = QStringLiteral("0");
        App::SetCmdLineOptions(options);
        VFile::OpenLogFile(VFile::LOG_FILE_APPLICATION, App::GetLogFilePath(), VFile::LOG_FILE_EMPTY);
        LOG_SetConsoleSink(CaptureSessionConsole);
    }
    ~CSessionLog()
    {
        LOG_SetConsoleSink(nullptr);
        VFile::CloseLogFile(VFile::LOG_FILE_APPLICATION);
        App::SetCmdLineOptions(m_Options);
        LOG_ResetState();
    }
    CSessionLog(const CSessionLog &) = delete;
    CSessionLog &operator=(const CSessionLog &) = delete;

    // Every line of the log file so far.
    QStringList Lines() const
    {
        if (QFile *file = VFile::GetLogFile(VFile::LOG_FILE_APPLICATION))
            file->flush();
        QFile file(m_Dir.filePath(QStringLiteral("session.log")));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }
    // The handlers that ran, in order.
    QStringList HandlersRun() const
    {
        static const QString marker = QStringLiteral("Executing script function: ");
        QStringList names;
        for (const QString &line : Lines()) {
            const int at = line.indexOf(marker);
            if (at >= 0)
                names.append(line.mid(at + marker.size()).trimmed());
        }
        return names;
    }
    // Lines of the log file and the console that hold `text`.
    int Count(const QString &text) const { return Lines().filter(text).size(); }
    int ConsoleCount(const QString &text) const { return g_SessionConsole.filter(text).size(); }
    QString Text() const { return Lines().join(u'\n'); }

private:
    CMDLINE_OPTIONS m_Options;
    QTemporaryDir m_Dir;
};

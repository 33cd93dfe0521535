#include "foundation/Log.h"

#include <QCoreApplication>
#include <QThread>
#include <QTime>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace {

struct LogState
{
    // One lock for every output keeps lines of different threads whole and in order.
    // Recursive, so that a sink that logs does not deadlock.
    std::recursive_mutex Mutex;
    std::atomic<LOG_CONSOLE_SINK> ConsoleSink{nullptr};
    std::atomic<LOG_ERROR_HANDLER> ErrorHandler{nullptr};
    std::atomic<bool> StdoutEnabled{false};
};

LogState &State()
{
    static LogState state;
    return state;
}

bool IsGuiThread()
{
    QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void WriteStdout(const QString &text)
{
    QByteArray line = QTime::currentTime().toString(QStringLiteral("HH:mm:ss.zzz ")).toUtf8();
    line += text.toUtf8();
    line += '\n';
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stdout);
    std::fflush(stdout);
}

} // namespace

void LOG_SetConsoleSink(LOG_CONSOLE_SINK sink)
{
    std::lock_guard<std::recursive_mutex> lock(State().Mutex);
    State().ConsoleSink = sink;
}

void LOG_SetErrorHandler(LOG_ERROR_HANDLER handler)
{
    State().ErrorHandler = handler;
}

void LOG_SetStdoutEnabled(bool enabled)
{
    State().StdoutEnabled = enabled;
}

bool LOG_IsStdoutEnabled()
{
    return State().StdoutEnabled;
}

bool LOG_HasLogFile()
{
    // The log-file output does not exist yet, so texts for the log file alone are dropped.
    return false;
}

QString LOG_NormaliseText(const QString &text)
{
    QString result = text.left(LOG_MAX_TEXT_LENGTH);
    // Never keep half of a surrogate pair that the cut split.
    if (result.size() == LOG_MAX_TEXT_LENGTH && result.back().isHighSurrogate())
        result.chop(1);
    qsizetype end = result.size();
    while (end > 0) {
        QChar c = result.at(end - 1);
        if (c != QLatin1Char('\n') && c != QLatin1Char('\r') && c != QLatin1Char(' '))
            break;
        --end;
    }
    result.truncate(end);
    if (!result.isEmpty())
        result[0] = result.at(0).toUpper();
    return result;
}

I32 LOG_Output(const QString &text, MSG_FLAGS flags)
{
    if (text.isEmpty())
        return -1;
    QString line = LOG_NormaliseText(text);
    LogState &state = State();
    {
        std::lock_guard<std::recursive_mutex> lock(state.Mutex);
        LOG_CONSOLE_SINK console = state.ConsoleSink;
        if ((flags & (MSG_TO_CONSOLE | MSG_TO_ALL)) && console)
            console(line, flags);
        if ((flags & (MSG_TO_STDOUT | MSG_TO_ALL)) && state.StdoutEnabled)
            WriteStdout(line);
    }
    LOG_ERROR_HANDLER handler = state.ErrorHandler;
    if ((flags & MSG_KIND_ERROR) && handler && IsGuiThread())
        handler(line);
    return 0;
}

I32 LOG_Output(const char *text, MSG_FLAGS flags)
{
    if (!text || !text[0])
        return -1;
    // Enough UTF-8 bytes for LOG_MAX_TEXT_LENGTH characters, without measuring a huge text.
    size_t length = strnlen(text, 3 * LOG_MAX_TEXT_LENGTH + 4);
    return LOG_Output(QString::fromUtf8(text, static_cast<qsizetype>(length)), flags);
}

void LOG_Debug(const char *text)
{
    if (LOG_HasLogFile())
        LOG_Output(text, LOG_FLAGS_DEBUG);
}

void LOG_Info(const char *text)
{
    LOG_Output(text, LOG_FLAGS_INFO);
}

void LOG_Warning(const char *text)
{
    LOG_Output(text, LOG_FLAGS_WARNING);
}

void LOG_Error(const char *text)
{
    LOG_Output(text, LOG_FLAGS_ERROR);
}

void LOG_Debug(const QString &text)
{
    if (LOG_HasLogFile())
        LOG_Output(text, LOG_FLAGS_DEBUG);
}

void LOG_Info(const QString &text)
{
    LOG_Output(text, LOG_FLAGS_INFO);
}

void LOG_Warning(const QString &text)
{
    LOG_Output(text, LOG_FLAGS_WARNING);
}

void LOG_Error(const QString &text)
{
    LOG_Output(text, LOG_FLAGS_ERROR);
}

I32 LOG_OutputToSinks(const char *text, MSG_FLAGS flags)
{
    bool toLogFile = (flags & (MSG_TO_LOG_FILE | MSG_TO_ALL)) && LOG_HasLogFile();
    bool toStdout = (flags & (MSG_TO_STDOUT | MSG_TO_ALL)) && LOG_IsStdoutEnabled();
    bool toConsole = (flags & (MSG_TO_CONSOLE | MSG_TO_ALL)) != 0;
    if (!toLogFile && !toStdout && !toConsole)
        return -1;
    return LOG_Output(text, flags);
}

#include "foundation/Log.h"

#include "foundation/AppEnv.h"
#include "foundation/CommandLine.h"
#include "foundation/StrPrintf.h"
#include "foundation/TextUtil.h"
#include "foundation/VFile.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QSet>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <utility>

namespace {

struct LogState
{
    // One lock for every output keeps lines of different threads whole and in order.
    // Not recursive: a text logged while it is held (a Qt warning raised by a sink) is
    // deferred until the lock is released, see LOG_Output.
    std::mutex Mutex;
    std::atomic<LOG_CONSOLE_SINK> ConsoleSink{nullptr};
    std::atomic<LOG_ERROR_HANDLER> ErrorHandler{nullptr};
    std::atomic<bool> StdoutEnabled{false};

    // Guarded by Mutex.
    QByteArray PendingFileText;
    bool IntervalKnown = false;
    int Interval = LOG_DEFAULT_INTERVAL;
    bool StampOriginTaken = false;
    std::chrono::steady_clock::time_point StampOrigin;

    // Duplicate filter of the program-file messages; the set is used on the GUI thread only.
    std::atomic<const void *> DuplicatesOwner{nullptr};
    QSet<U32> DuplicateHashes;
};

LogState &State()
{
    static LogState state;
    return state;
}

// Texts logged on this thread while it holds the lock, logged once it is released.
thread_local bool holdingLock = false;
thread_local bool drainingDeferred = false;
thread_local QList<std::pair<QString, MSG_FLAGS>> deferredTexts;
constexpr qsizetype maxDeferredTexts = 16;

bool HasOutput(MSG_FLAGS flags, MSG_FLAGS output)
{
    return (flags & (output | MSG_TO_ALL)) != 0;
}

int ParseInterval(const QString &text)
{
    bool ok = false;
    int value = text.toInt(&ok, 10);
    return ok ? value : LOG_DEFAULT_INTERVAL;
}

// Puts the prefix in front of a non-empty line that leaves room for it.
void AddPrefix(LogState &state, QByteArray &line, MSG_FLAGS flags)
{
    if (line.isEmpty())
        return;
    auto now = std::chrono::steady_clock::now();
    if (!state.StampOriginTaken) {
        state.StampOrigin = now;
        state.StampOriginTaken = true;
    }
    // A 64-bit millisecond count: the stamp does not wrap in a long session.
    I64 elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - state.StampOrigin).count();
    char prefix[LOG_PREFIX_SIZE];
    int length = LOG_FormatPrefix(prefix, sizeof prefix, flags, elapsed);
    if (line.size() + length < LOG_MAX_TEXT_LENGTH + 1)
        line.prepend(prefix, length);
}

// Writes the pending text to the application log file, cutting an oversized file first.
void WritePendingText(LogState &state)
{
    QFile *file = VFile::GetLogFile(VFile::LOG_FILE_APPLICATION);
    // A file that did not open is skipped quietly (writing it would raise a Qt warning,
    // which comes back here).
    if (file && file->isOpen()) {
        LOG_TrimFile(file);
        file->write(state.PendingFileText);
        file->flush();
    }
    state.PendingFileText.clear();
}

void WriteStdout(const QByteArray &line)
{
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace

bool LOG_TrimFile(QFile *file)
{
    if (!file || !file->isOpen() || file->size() <= LOG_FILE_CUT_SIZE)
        return false;
    // The newest lines are the ones that tell what happened last; keep those. One byte more
    // than is kept shows whether the kept part begins with a whole line.
    const qint64 size = file->size();
    QByteArray tail;
    if (file->seek(size - LOG_FILE_KEPT_SIZE - 1))
        tail = file->read(LOG_FILE_KEPT_SIZE + 1);
    const qsizetype lineEnd = tail.indexOf('\n');
    if (lineEnd >= 0 && lineEnd < tail.size() - 1)
        tail.remove(0, lineEnd + 1);
    else if (!tail.isEmpty())
        tail.remove(0, 1); // one line longer than what is kept: keep its end
    file->resize(0);
    file->seek(0);
    file->write(tail);
    // Writing continues behind the kept lines, not at the old position (no hole).
    file->seek(file->size());
    return true;
}

void LOG_SetConsoleSink(LOG_CONSOLE_SINK sink)
{
    LogState &state = State();
    std::lock_guard<std::mutex> lock(state.Mutex);
    state.ConsoleSink = sink;
}

void LOG_SetErrorHandler(LOG_ERROR_HANDLER handler)
{
    State().ErrorHandler = handler;
}

int LOG_ConsoleKind(MSG_FLAGS flags)
{
    if (flags & MSG_CONSOLE_KIND_B)
        return LOG_CONSOLE_SCRIPT;
    if (flags & MSG_KIND_ERROR)
        return LOG_CONSOLE_ERROR;
    if (flags & MSG_KIND_WARNING)
        return LOG_CONSOLE_WARNING;
    if (flags & MSG_CONSOLE_KIND_A)
        return LOG_CONSOLE_PROBE;
    return LOG_CONSOLE_PLAIN;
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
    return !App::GetCmdLineOptions().LogFile.isEmpty();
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

int LOG_FormatPrefix(char *prefix, int size, MSG_FLAGS flags, I64 elapsedMs)
{
    const char *level = "[i]";
    if (flags & MSG_KIND_WARNING)
        level = "[W]";
    else if (flags & MSG_KIND_ERROR)
        level = "[E]";
    const char *source = "UNK";
    if (flags & MSG_FROM_PROGRAM_READER)
        source = "ELF";
    else if (flags & MSG_FROM_APP_LOG)
        source = "GUI";
    else if (flags & MSG_FROM_DEVICE)
        source = "BCK";
    else if (flags & MSG_CONSOLE_KIND_A)
        source = "VRT";
    else if (flags & MSG_CONSOLE_KIND_B)
        source = "SCR";
    if (elapsedMs < 0)
        elapsedMs = 0;
    unsigned long long seconds = static_cast<unsigned long long>(elapsedMs / 1000);
    unsigned long long millis = static_cast<unsigned long long>(elapsedMs % 1000);
    Str_snprintf(prefix, size, "%s  %s  %.04llu:%.03llu  ", level, source, seconds, millis);
    return size > 0 ? static_cast<int>(std::strlen(prefix)) : 0;
}

I32 LOG_Output(const QString &text, MSG_FLAGS flags)
{
    if (text.isEmpty())
        return -1;
    if (holdingLock) {
        // Logged from inside a sink on this thread: taking the lock again would deadlock.
        if (!drainingDeferred && deferredTexts.size() < maxDeferredTexts)
            deferredTexts.append({text, flags});
        return 0;
    }
    const QString normalised = LOG_NormaliseText(text);
    QByteArray line = normalised.toUtf8();
    LogState &state = State();
    {
        std::lock_guard<std::mutex> lock(state.Mutex);
        holdingLock = true;
        LOG_CONSOLE_SINK console = state.ConsoleSink;
        if (HasOutput(flags, MSG_TO_CONSOLE) && console)
            console(normalised, flags);
        bool prefixed = false;
        if (HasOutput(flags, MSG_TO_STDOUT) && state.StdoutEnabled) {
            AddPrefix(state, line, flags);
            prefixed = true;
            WriteStdout(line);
        }
        if (HasOutput(flags, MSG_TO_LOG_FILE) && LOG_HasLogFile()) {
            if (!line.isEmpty())
                line.append('\n');
            if (!prefixed)
                AddPrefix(state, line, flags);
            state.PendingFileText.append(line);
            if (!state.IntervalKnown) {
                state.Interval = ParseInterval(App::GetCmdLineOptions().LogInterval);
                state.IntervalKnown = true;
            }
            if (state.PendingFileText.size() >= state.Interval)
                WritePendingText(state);
        }
        holdingLock = false;
    }
    LOG_ERROR_HANDLER handler = state.ErrorHandler;
    if ((flags & MSG_KIND_ERROR) && handler && App::IsGuiThread())
        handler(QString::fromUtf8(line));
    if (!drainingDeferred && !deferredTexts.isEmpty()) {
        // Texts that the sinks raised; what these raise in turn is dropped, so this ends.
        drainingDeferred = true;
        const auto texts = std::exchange(deferredTexts, {});
        for (const auto &[deferredText, deferredFlags] : texts)
            LOG_Output(deferredText, deferredFlags);
        drainingDeferred = false;
    }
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

I32 LOG_Debug(const char *text)
{
    // Costs nothing in a normal run.
    if (!LOG_HasLogFile())
        return -1;
    return LOG_Output(text, LOG_FLAGS_DEBUG);
}

I32 LOG_Info(const char *text)
{
    return LOG_Output(text, LOG_FLAGS_INFO);
}

I32 LOG_Warning(const char *text)
{
    return LOG_Output(text, LOG_FLAGS_WARNING);
}

I32 LOG_Error(const char *text)
{
    return LOG_Output(text, LOG_FLAGS_ERROR);
}

I32 LOG_Debug(const QString &text)
{
    if (!LOG_HasLogFile())
        return -1;
    return LOG_Output(text, LOG_FLAGS_DEBUG);
}

I32 LOG_Info(const QString &text)
{
    return LOG_Output(text, LOG_FLAGS_INFO);
}

I32 LOG_Warning(const QString &text)
{
    return LOG_Output(text, LOG_FLAGS_WARNING);
}

I32 LOG_Error(const QString &text)
{
    return LOG_Output(text, LOG_FLAGS_ERROR);
}

bool LOG_HasSinkFor(MSG_FLAGS flags)
{
    return (HasOutput(flags, MSG_TO_LOG_FILE) && LOG_HasLogFile()) ||
           (HasOutput(flags, MSG_TO_STDOUT) && LOG_IsStdoutEnabled()) || HasOutput(flags, MSG_TO_CONSOLE);
}

I32 LOG_OutputToSinks(const char *text, MSG_FLAGS flags)
{
    if (!LOG_HasSinkFor(flags))
        return -1;
    return LOG_Output(text, flags);
}

I32 LOG_Callback(const char *text, MSG_FLAGS flags)
{
    return LOG_OutputToSinks(text, flags);
}

void LOG_QtMessageHandler(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    MSG_FLAGS flags = LOG_FLAGS_QT_DEBUG;
    if (type == QtWarningMsg)
        flags = LOG_FLAGS_QT_WARNING;
    else if (type == QtCriticalMsg || type == QtFatalMsg)
        flags = LOG_FLAGS_QT_CRITICAL;
    if (LOG_HasSinkFor(flags))
        LOG_Output(text, flags | MSG_FROM_QT);
}

void LOG_InstallQtMessageHandler()
{
    qInstallMessageHandler(LOG_QtMessageHandler);
}

I32 LOG_OnProgramFileMessage(const MSG_LIBRARY_EVENT *record, const void *programFile)
{
    if (!record)
        return -1;
    MSG_ENTRY entry;
    const char *text = record->Text ? record->Text : "";
    MSG_FLAGS flags = record->Flags;
    if (Msg_FromLibraryEvent(record, &entry) == 0) {
        text = entry.Text;
        flags = entry.Flags;
    }
    LogState &state = State();
    const bool onGuiThread = App::IsGuiThread();
    if (state.DuplicatesOwner.exchange(programFile) != programFile && onGuiThread)
        state.DuplicateHashes.clear();
    if (!LOG_HasSinkFor(flags))
        return -1;
    if (onGuiThread) {
        const U32 hash = Util::HashString(QString::fromLatin1(text));
        if (state.DuplicateHashes.contains(hash))
            return -1;
        state.DuplicateHashes.insert(hash);
    }
    return LOG_Output(text, flags | MSG_FROM_PROGRAM_READER);
}

void LOG_Close()
{
    LogState &state = State();
    // Under the lock all the same: a thread that still logs must not write through the
    // file while it is deleted.
    std::lock_guard<std::mutex> lock(state.Mutex);
    holdingLock = true;
    if (LOG_HasLogFile())
        WritePendingText(state);
    VFile::CloseLogFile(VFile::LOG_FILE_APPLICATION);
    holdingLock = false;
}

void LOG_ResetState()
{
    LogState &state = State();
    {
        std::lock_guard<std::mutex> lock(state.Mutex);
        state.PendingFileText.clear();
        state.IntervalKnown = false;
        state.Interval = LOG_DEFAULT_INTERVAL;
        state.StampOriginTaken = false;
    }
    state.DuplicatesOwner = nullptr;
    state.DuplicateHashes.clear();
}

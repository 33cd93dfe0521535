#pragma once

// What the foundation tests catch from the log: its console sink and error handler write into
// these lists, which each fixture empties in SetUp and unhooks in TearDown.

#include "foundation/Log.h"

#include <QString>
#include <QStringList>

#include <string>
#include <vector>

struct CAPTURED_LINE
{
    std::string Text;
    MSG_FLAGS Flags;
};

// Console lines with their flags, and the error handler's lines.
inline std::vector<CAPTURED_LINE> g_ConsoleLines;
inline std::vector<std::string> g_ErrorHandlerLines;

inline void CaptureConsole(const QString &text, MSG_FLAGS flags)
{
    g_ConsoleLines.push_back({text.toStdString(), flags});
}

inline void CaptureErrorHandler(const QString &text)
{
    g_ErrorHandlerLines.push_back(text.toStdString());
}

// Console text only, as std::string.
inline std::vector<std::string> g_CapturedLog;

inline void CaptureLog(const QString &text, MSG_FLAGS)
{
    g_CapturedLog.push_back(text.toStdString());
}

// Console text only, as QString.
inline QStringList g_LoggedTexts;

inline void CaptureLogText(const QString &text, MSG_FLAGS)
{
    g_LoggedTexts.append(text);
}

// "Text" as std::string, for messages in test failures and comparisons.
inline std::string S(const QString &text)
{
    return text.toStdString();
}

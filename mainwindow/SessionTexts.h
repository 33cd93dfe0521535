#pragma once

// The catalogue messages and fixed texts of a debug session that the main window shows in its
// status bar, logs or asks with.

#include "foundation/MessageIds.h"
#include "foundation/Messages.h"

#include <QString>

// The message's text, with an optional text argument.
inline QString SessionMsg(int id, const char *argument = nullptr)
{
    char buffer[MSG_TEXT_SIZE];
    return QString::fromUtf8(argument ? Msg_GetMessage(id, buffer, int(sizeof(buffer)), argument)
                                      : Msg_GetMessage(id, buffer, int(sizeof(buffer))));
}

// The message without its final "." and the offending text after ": ", whatever the call's
// argument count.
inline QString SessionMsgWithDetail(int id, const QString &detail)
{
    QString text = SessionMsg(id);
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    return text + QLatin1String(": ") + detail;
}

inline constexpr const char *kDownloadCompleteText = "Download Complete.";
inline constexpr const char *kDownloadFailedText = "Download Failed.";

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

inline constexpr const char *kDownloadCompleteText = "Download Complete.";
inline constexpr const char *kDownloadFailedText = "Download Failed.";

#pragma once

// The catalogue messages and fixed texts of a debug session that the main window shows in its
// status bar, logs or asks with.

#include "foundation/Messages.h"

#include <QString>

enum SESSION_MESSAGES : int
{
    MSG_SESSION_CONNECTION_FAILED = 22,
    MSG_SESSION_CONNECTION_LOST = 23,
    MSG_SESSION_ALREADY_CONNECTED = 27,
    MSG_SESSION_ERROR_CONNECTING = 48,
    MSG_SESSION_CANNOT_BREAK_AT_SYMBOL = 136,
    MSG_SESSION_INVALID_COMPLETION_POINT = 137,
    MSG_SESSION_WRITING_MEMORY = 174,
    MSG_SESSION_RESETTING = 176,
    MSG_SESSION_CONNECTING = 178,
    MSG_SESSION_CPU_RUNNING = 179,
    MSG_SESSION_CPU_HALTED = 181,
    MSG_SESSION_DEVICE_WAS_RESET = 182,
    MSG_SESSION_READY = 183,
    MSG_SESSION_CONNECTED = 184,
    MSG_SESSION_DISCONNECTED = 185,
    MSG_SESSION_CONNECTION_ABORTED = 186,
    MSG_SESSION_CONNECTED_TO_TARGET = 187,
    MSG_SESSION_DISCONNECTED_FROM_TARGET = 188,
};

// The message's text, with an optional text argument.
inline QString SessionMsg(int id, const char *argument = nullptr)
{
    char buffer[MSG_TEXT_SIZE];
    return QString::fromUtf8(argument ? Msg_GetMessage(id, buffer, int(sizeof(buffer)), argument)
                                      : Msg_GetMessage(id, buffer, int(sizeof(buffer))));
}

inline constexpr const char *kDownloadCompleteText = "Download Complete.";
inline constexpr const char *kDownloadFailedText = "Download Failed.";

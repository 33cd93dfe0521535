#pragma once

// How the main window's command handlers word a failed call: the catalogue text of a message
// (its full stop dropped when a detail follows), then ": " and the offending argument. GUI thread.

#include "commands/actions/ActionRegistry.h"
#include "foundation/Messages.h"

#include <QString>

inline QString CommandError_Text(int msgId, const QString &detail = QString())
{
    char buffer[MSG_TEXT_SIZE];
    QString text = QString::fromUtf8(Msg_GetText(msgId, buffer, int(sizeof(buffer))));
    if (detail.isEmpty())
        return text;
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    return text + QLatin1String(": ") + detail;
}

// Records the failure of the call of action `id` (its result becomes -1), whatever its
// argument count.
inline void CommandError_Set(int id, int msgId, const QString &detail = QString())
{
    ACTION_SetError(id, CommandError_Text(msgId, detail));
}

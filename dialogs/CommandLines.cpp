/*
 * Formats user actions as command lines by passing the arguments through the action's own shared
 * state, and reports a value that cannot be written.
 */
#include "dialogs/CommandLines.h"

#include "commands/actions/ActionRegistry.h"

QString DialogCmd_FormatLine(int actionId, const QStringList &args)
{
    ACTION_SetArgList(actionId, args);
    const QString line = ACTION_FormatCall(actionId);
    // The reset follows the formatting, so these arguments do not stay behind in the action's
    // state.
    ACTION_ResetCall(actionId);
    return line;
}

bool DialogCmd_AppendLine(int actionId, const QStringList &args, QStringList *lines, QString *error,
                          const QString &settingsName)
{
    const QString line = DialogCmd_FormatLine(actionId, args);
    if (line.isEmpty()) {
        if (error)
            *error = settingsName + QStringLiteral(": a value cannot be written as a command: ") +
                     args.join(QStringLiteral(", "));
        return false;
    }
    lines->append(line);
    return true;
}

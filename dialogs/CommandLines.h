#pragma once

#include <QString>
#include <QStringList>

// The line of one user action with its arguments, as the console and the project file write it
// ("Project.SetTIFSpeed (\"4 MHz\");"); empty when an argument cannot be written. GUI thread only
// (the arguments pass through the action's row).
QString DialogCmd_FormatLine(int actionId, const QStringList &args);

// Appends that line to `lines`; when it cannot be written, false with the reason in `error`
// (if given), which starts with `settingsName`.
bool DialogCmd_AppendLine(int actionId, const QStringList &args, QStringList *lines, QString *error,
                          const QString &settingsName);

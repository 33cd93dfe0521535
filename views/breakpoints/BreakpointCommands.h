#pragma once

// How the breakpoint models run the user command of a check-box click (Break.EnableOnSrc,
// Break.SetVectorCatch, Trace.DisablePoint...): through the user-action table, by name, so that
// the click, the console and a script end in the same handler. Tests put a recorder in place.
// GUI thread only.

#include <QString>
#include <QStringList>

typedef bool (*BREAKPOINT_COMMAND_RUNNER)(const QString &command, const QStringList &arguments);

// Runs the command with its arguments; false when it does not exist or could not run.
bool BreakpointCommand_Run(const QString &command, const QStringList &arguments);
// Null restores the user-action table.
void BreakpointCommand_SetRunner(BREAKPOINT_COMMAND_RUNNER runner);

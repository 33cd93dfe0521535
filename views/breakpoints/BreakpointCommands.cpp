/*
 * Each command goes through one replaceable function pointer, which is never null, so a run needs
 * no check.
 */
#include "views/breakpoints/BreakpointCommands.h"

#include "commands/actions/ActionRegistry.h"
#include "commands/actions/UserActions.h"

namespace {

bool RunByActions(const QString &command, const QStringList &arguments)
{
    const int id = ACTION_FindIdByName(command);
    // An unknown name gives a negative id and fails here before anything is executed.
    return id >= 0 && ACTION_ExecWithArgList(id, arguments) >= 0;
}

BREAKPOINT_COMMAND_RUNNER g_Runner = RunByActions;

} // namespace

bool BreakpointCommand_Run(const QString &command, const QStringList &arguments)
{
    return g_Runner(command, arguments);
}

void BreakpointCommand_SetRunner(BREAKPOINT_COMMAND_RUNNER runner)
{
    g_Runner = runner ? runner : RunByActions;
}

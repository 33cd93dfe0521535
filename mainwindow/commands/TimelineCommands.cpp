/*
 * Carries out the timeline reset through one registered function pointer: the slot checks the
 * arguments and asks the user, and a yes then takes the same route as a caller that resets without
 * a question.
 */
#include "mainwindow/commands/TimelineCommands.h"

#include "commands/actions/ActionRegistry.h"
#include "gui/MessageBoxes.h"
#include "mainwindow/MainWindow.h"

namespace {

TIMELINE_RESET_FN g_DataResetter = nullptr; // GUI thread only

} // namespace

void TimelineCommands_SetDataResetter(TIMELINE_RESET_FN resetter)
{
    g_DataResetter = resetter;
}

void TimelineCommands_ResetData()
{
    if (g_DataResetter)
        g_DataResetter();
}

void CMainWindow::OnActionTimelineResetTriggered()
{
    const int id = ACTION_ID_TIMELINE_RESET;
    if (!ACTION_CheckArgCount(id, ACTION_ALL_ARGS))
        return;
    if (MsgBox_ConfirmResetData() != MSGBOX_YES) {
        ACTION_MarkCanceled(id);
        return;
    }
    TimelineCommands_ResetData();
}

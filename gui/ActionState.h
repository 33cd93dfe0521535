#pragma once

class QAction;

// Whether a user action may run as a command. The flag lives in the QAction beside its
// call state, so windows set it without knowing the command layer; the action registry
// reads it (ACTION_IsEnabled) and trusts it over the QAction's own enabled state.
//
// Every place that enables or disables a user action (the windows' UpdateActions) calls
// GUI_SetActionEnabled, which sets the QAction's enabled state and the flag together.
// GUI thread only.
void GUI_SetActionEnabled(QAction *action, bool enabled);
// Sets the command flag alone (the registry, when it links a QAction).
void GUI_SetActionCommandFlag(QAction *action, bool enabled);
// The command flag; false for a null action or one that never had it set.
bool GUI_IsActionCommandEnabled(const QAction *action);

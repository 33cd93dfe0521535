#pragma once

// Connects the semihosting handler of the target engine to the windows, dialogs and settings
// above it: start-up calls SemihostServices_Register once.

#include <QString>
#include <QStringList>

void SemihostServices_Register();
void SemihostServices_Unregister();

// The terminal window stands in as a recorder of what the target wrote until it exists: each
// text with the error colour marked by a leading "!".
QStringList SemihostTerminal_Recorded();
void SemihostTerminal_Clear();

// What a semihosting exit does: the user action Debug.Halt (`halt`) or Debug.Stop. The
// command layer registers it; without one the exit is only logged.
typedef void (*SEMIHOST_EXIT_ACTION)(bool halt);
void SemihostServices_SetExitAction(SEMIHOST_EXIT_ACTION action);

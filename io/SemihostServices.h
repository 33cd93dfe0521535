#pragma once

// Connects the semihosting handler of the target engine to the windows, dialogs and settings
// above it: start-up calls SemihostServices_Register once.

#include <QString>
#include <QStringList>

void SemihostServices_Register();
void SemihostServices_Unregister();

// What a semihosting exit does: the user action Debug.Halt (`halt`) or Debug.Stop. The
// command layer registers it; without one the exit is only logged.
typedef void (*SEMIHOST_EXIT_ACTION)(bool halt);
void SemihostServices_SetExitAction(SEMIHOST_EXIT_ACTION action);

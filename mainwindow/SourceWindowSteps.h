#pragma once

// The step commands' road into the source window: while the source window is active and shows
// the PC's line, F10, F11 and Shift+F11 step by source line through it (RunControlCommands.h).
// GUI thread only.

struct SOURCE_STEP_SERVICE;

// The service over the process's source window (none yet: nothing is active, nothing steps).
const SOURCE_STEP_SERVICE *SourceWindowSteps_GetService();
// Hands the service to the step commands; start-up calls it once.
void SourceWindowSteps_Register();

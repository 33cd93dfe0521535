#pragma once

// The source window's part in the step commands (RunControlCommands.h): the instruction steps a
// user chooses there by expanding a line and putting the PC on one of its instruction rows.
// Registering it also turns the commands' source-line steps on. GUI thread only.

struct SOURCE_STEP_SERVICE;

// The service over the process's source window (none yet: nothing is active, nothing steps).
const SOURCE_STEP_SERVICE *SourceWindowSteps_GetService();
// Hands the service to the step commands; start-up calls it once.
void SourceWindowSteps_Register();

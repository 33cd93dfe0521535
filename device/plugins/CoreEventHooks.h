#pragma once

// The core plug-in's event hooks and exception text for the GUI thread. These slots may talk to
// the probe, so they run on the device thread (a posted call) and the GUI waits for them with a
// time limit instead of waiting for the device's lock for a whole step or download.

#include "platform/core/common/core_plugin_api.h"

#include <string>

// Calls `slot` (OnAfterTargetHalt, OnBeforeTargetResume, ...) with the project's "has a
// handler" flag. A DEVICE_CALL_ value; a time-out is logged.
int Core_CallEventHook(int (*CORE_PLUGIN_API::*slot)(int), bool projectHasHandler);

// What the plug-in says about the exception the target stopped in.
struct CORE_EXCEPTION_REPORT
{
    bool Valid = false;      // false: nothing to tell (or no answer in time, logged)
    std::string Title;       // empty: the dialog's own title
    std::string Description; // plain text
    std::string Registers;   // register names or dotted paths, separated by ","
};
CORE_EXCEPTION_REPORT Core_GetExceptionReport();

#pragma once

// The core plug-in's event hooks and exception text for the GUI thread. These slots may talk to
// the probe, so they run on the device thread (a posted call) and the GUI waits for them with a
// time limit instead of waiting for the device's lock for a whole step or download.

#include "platform/core/common/core_plugin_api.h"

// Calls `slot` (OnAfterTargetHalt, OnBeforeTargetResume, ...) with the project's "has a
// handler" flag. A DEVICE_CALL_ value; a time-out is logged.
int Core_CallEventHook(int (*CORE_PLUGIN_API::*slot)(int), bool projectHasHandler);

// Fills `info` (zeroed here first) with what the plug-in says about the exception the target
// stopped in. False, with `info` zeroed, when there is nothing to tell (or no answer in time,
// logged).
bool Core_GetExceptionInfo(CORE_EXCEPTION_INFO *info);

#pragma once

// The core plug-in's event hooks and exception text for the GUI thread. These slots may talk to
// the probe, so they run on the device thread (a posted call) and the GUI waits for them with a
// time limit instead of waiting for the device's lock for a whole step or download.

#include "platform/core/common/core_plugin_api.h"

#include <functional>

// Calls `slot` (OnAfterTargetHalt, OnBeforeTargetResume, ...) with the project's "has a
// handler" flag. A DEVICE_CALL_ value; a time-out is logged.
int Core_CallEventHook(int (*CORE_PLUGIN_API::*slot)(int), bool projectHasHandler);

// The same hook for a stop report handled on the GUI thread, which must not wait for the device
// thread there: it may be inside the next step already (a step key held down). The call is
// queued for the device thread and nobody waits for it. A DEVICE_CALL_ value.
int Core_PostEventHook(int (*CORE_PLUGIN_API::*slot)(int), bool projectHasHandler);
// Asks the plug-in, without waiting, about the exception the target stopped in: `answer` gets the
// plug-in's record (zeroed when there is nothing to tell) on the device thread, or on the calling
// thread when no device thread runs; it hands the record on to where it is used. A DEVICE_CALL_
// value.
int Core_PostExceptionInfoQuery(std::function<void(const CORE_EXCEPTION_INFO &)> answer);

#pragma once

// The device log: every message of the target engine passes one filter (the calling thread's
// quiet scopes and the device's message-suppression setting) and goes to the GUI thread's log as
// a log event. Any part of the engine logs through here, so that none of them needs the device
// object for it.
//
// Owns: the calling thread's quiet depth (thread-local) and the sink the events go to (set once
// by the event ring at start-up, read by any thread). No lock: the sink is an atomic pointer.

#include "device/common/DeviceTypes.h"
#include "foundation/Types.h"

// Hands a message that passed the filter to the GUI thread's log.
typedef void (*DEVICE_LOG_SINK)(const char *text, MSG_FLAGS flags);

// Installs the sink (null: messages are dropped after the filter).
void DeviceLog_SetSink(DEVICE_LOG_SINK sink);

// Whether a message with these flags is dropped: for the console when the calling thread is quiet
// or the suppression setting is on, otherwise when none of the other sinks it names is open.
bool DeviceLog_IsSuppressed(MSG_FLAGS flags);
// Logs the text with the flags unless the filter drops it; a null text is ignored.
void DeviceLog_Msg(const char *text, MSG_FLAGS flags);
void DeviceLog_Debug(const char *text);
void DeviceLog_Info(const char *text);
void DeviceLog_Warn(const char *text);
void DeviceLog_Error(const char *text);

// While one lives, the calling thread's device messages to the console are suppressed as if
// the device's message-suppression setting were on; other threads and the setting itself are
// left alone.
class CDeviceQuietLog
{
public:
    CDeviceQuietLog();
    ~CDeviceQuietLog();
    CDeviceQuietLog(const CDeviceQuietLog &) = delete;
    CDeviceQuietLog &operator=(const CDeviceQuietLog &) = delete;
};

/*
 * The level helpers funnel into DeviceLog_Msg, which drops null or filtered text and calls the
 * sink on the logging thread.
 */
#include "device/log/DeviceLog.h"

#include "device/probe/DeviceConfig.h"
#include "foundation/Log.h"

#include <atomic>

namespace {

// Depth of the quiet scopes of the calling thread (CDeviceQuietLog).
thread_local int t_QuietLogDepth = 0;

std::atomic<DEVICE_LOG_SINK> g_LogSink{nullptr};

} // namespace

void DeviceLog_SetSink(DEVICE_LOG_SINK sink)
{
    g_LogSink.store(sink);
}

CDeviceQuietLog::CDeviceQuietLog()
{
    // A count lets scopes nest: leaving the inner one takes 2 to 1, still quiet.
    ++t_QuietLogDepth;
}

CDeviceQuietLog::~CDeviceQuietLog()
{
    --t_QuietLogDepth;
}

bool DeviceLog_IsSuppressed(MSG_FLAGS flags)
{
    // Console flags decide alone: a message also meant for an open log file is still dropped in a
    // quiet scope.
    if (flags & (MSG_TO_CONSOLE | MSG_TO_ALL))
        return t_QuietLogDepth > 0 ||
               std::atomic_ref<int>(DevConfig_Get()->SuppressMessages).load(std::memory_order_relaxed) != 0;
    if ((flags & MSG_TO_LOG_FILE) && LOG_HasLogFile())
        return false;
    if ((flags & MSG_TO_STDOUT) && LOG_IsStdoutEnabled())
        return false;
    return true;
}

void DeviceLog_Msg(const char *text, MSG_FLAGS flags)
{
    if (!text || DeviceLog_IsSuppressed(flags))
        return;
    // One load, so the pointer tested is the one called even if the sink changes meanwhile.
    if (const DEVICE_LOG_SINK sink = g_LogSink.load())
        sink(text, flags);
}

void DeviceLog_Debug(const char *text)
{
    DeviceLog_Msg(text, DEVICE_MSG_DEBUG);
}

void DeviceLog_Info(const char *text)
{
    DeviceLog_Msg(text, DEVICE_MSG_INFO);
}

void DeviceLog_Warn(const char *text)
{
    DeviceLog_Msg(text, DEVICE_MSG_WARNING);
}

void DeviceLog_Error(const char *text)
{
    DeviceLog_Msg(text, DEVICE_MSG_ERROR);
}

/*
 * Runs hooks of the core plug-in on the device thread, either waiting for them with a time limit
 * or just posting them. Both event paths share one helper, which does nothing without a plug-in or
 * a filled slot. The exception query is posted too and passes its record to a callback.
 */
#include "device/plugins/CoreEventHooks.h"

#include "device/plugins/CoreHostDevice.h"
#include "device/plugins/CorePluginHost.h"
#include "foundation/Log.h"

#include <cstring>

namespace {

void LogTimeOut(const char *what, int result)
{
    if (result == DEVICE_CALL_TIMED_OUT)
        LOG_Warning(QStringLiteral("The core plug-in's %1 did not answer within %2 ms; its answer is unknown")
                        .arg(QLatin1String(what))
                        .arg(DEVICE_CALL_WAIT_MS));
}

// Device thread: calls the plug-in's `slot` with the project's "has a handler" flag.
void CallHook(int (*CORE_PLUGIN_API::*slot)(int), bool projectHasHandler)
{
    CCoreCallLock lock;
    const CORE_PLUGIN_API *api = Core::GetAPI();
    if (api && api->*slot)
        (api->*slot)(projectHasHandler ? 1 : 0);
}

} // namespace

// The result tells how the device-thread call ended; the hook's own return value is dropped.
int Core_CallEventHook(int (*CORE_PLUGIN_API::*slot)(int), bool projectHasHandler)
{
    const int result =
        CoreHost_RunOnDeviceThread([slot, projectHasHandler] { CallHook(slot, projectHasHandler); });
    LogTimeOut("event hook", result);
    return result;
}

int Core_PostEventHook(int (*CORE_PLUGIN_API::*slot)(int), bool projectHasHandler)
{
    return CoreHost_PostToDeviceThread([slot, projectHasHandler] { CallHook(slot, projectHasHandler); });
}

int Core_PostExceptionInfoQuery(std::function<void(const CORE_EXCEPTION_INFO &)> answer)
{
    return CoreHost_PostToDeviceThread([answer = std::move(answer)] {
        CORE_EXCEPTION_INFO record;
        // Without a plug-in or its export, the callback still gets an all-zero record.
        memset(&record, 0, sizeof record);
        {
            CCoreCallLock lock;
            const CORE_PLUGIN_API *api = Core::GetAPI();
            if (api && api->GetExceptionText &&
                api->GetExceptionText(reinterpret_cast<char *>(&record), sizeof record) < 0)
                memset(&record, 0, sizeof record);
        }
        // Runs on the device thread, after the lock's scope has ended.
        answer(record);
    });
}

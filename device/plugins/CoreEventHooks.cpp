#include "device/plugins/CoreEventHooks.h"

#include "device/DeviceThreadCalls.h"
#include "device/plugins/CorePluginHost.h"
#include "foundation/Log.h"

#include <memory>

namespace {

constexpr unsigned kExceptionTextBytes = 3173;

void LogTimeOut(const char *what, int result)
{
    if (result == DEVICE_CALL_TIMED_OUT)
        LOG_Warning(QStringLiteral("The core plug-in's %1 did not answer within %2 ms; its answer is unknown")
                        .arg(QLatin1String(what))
                        .arg(DEVICE_CALL_WAIT_MS));
}

} // namespace

int Core_CallEventHook(int (*CORE_PLUGIN_API::*slot)(int), bool projectHasHandler)
{
    const int result = DeviceCalls_Run([slot, projectHasHandler] {
        CCoreCallLock lock;
        const CORE_PLUGIN_API *api = Core::GetAPI();
        if (api && api->*slot)
            (api->*slot)(projectHasHandler ? 1 : 0);
    });
    LogTimeOut("event hook", result);
    return result;
}

std::string Core_GetExceptionText()
{
    auto text = std::make_shared<std::string>();
    const int result = DeviceCalls_Run([text] {
        CCoreCallLock lock;
        const CORE_PLUGIN_API *api = Core::GetAPI();
        if (!api || !api->GetExceptionText)
            return;
        char buffer[kExceptionTextBytes] = {};
        api->GetExceptionText(buffer, sizeof(buffer) - 1);
        *text = buffer;
    });
    LogTimeOut("exception text", result);
    return result == DEVICE_CALL_DONE ? *text : std::string();
}

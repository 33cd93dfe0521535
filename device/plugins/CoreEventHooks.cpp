#include "device/plugins/CoreEventHooks.h"

#include "device/plugins/CoreHostDevice.h"
#include "device/plugins/CorePluginHost.h"
#include "foundation/Log.h"

#include <cstring>
#include <memory>

namespace {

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
    const int result = CoreHost_RunOnDeviceThread([slot, projectHasHandler] {
        CCoreCallLock lock;
        const CORE_PLUGIN_API *api = Core::GetAPI();
        if (api && api->*slot)
            (api->*slot)(projectHasHandler ? 1 : 0);
    });
    LogTimeOut("event hook", result);
    return result;
}

CORE_EXCEPTION_REPORT Core_GetExceptionReport()
{
    auto report = std::make_shared<CORE_EXCEPTION_REPORT>();
    const int result = CoreHost_RunOnDeviceThread([report] {
        CCoreCallLock lock;
        const CORE_PLUGIN_API *api = Core::GetAPI();
        if (!api || !api->GetExceptionText)
            return;
        CORE_EXCEPTION_INFO info = {};
        if (api->GetExceptionText(reinterpret_cast<char *>(&info), sizeof(info)) < 0 || !info.Valid)
            return;
        // Each text is taken up to its field's end, whether or not the plug-in terminated it.
        const auto text = [](const char *field, size_t size) {
            return std::string(field, strnlen(field, size));
        };
        report->Title = text(info.Title, sizeof(info.Title));
        report->Description = text(info.Description, sizeof(info.Description));
        report->Registers = text(info.Registers, sizeof(info.Registers));
        report->Valid = true;
    });
    LogTimeOut("exception text", result);
    return result == DEVICE_CALL_DONE ? *report : CORE_EXCEPTION_REPORT();
}

/*
 * Carries the breakpoint store's requests to the device and the core plug-in through a replaceable
 * pointer that is never null. Posting takes the device from GetInstance, while list reads and the
 * condition mark use GetExisting and settle for an empty result or no action when that returns
 * null.
 */
#include "views/breakpoints/BreakpointDevice.h"

#include "device/plugins/CorePluginHost.h"
#include "device/Device.h"

namespace {

class CEngineBreakpointDevice final : public IBreakpointDevice
{
public:
    bool PostJob(DEVICE_JOB *job, U64 *serialNo) override
    {
        CDevice *device = CDevice::GetInstance();
        DEVICE_JOB_TICKET ticket;
        // A missing device and a refused post end alike: the dynamic parameters are released here,
        // so the caller must not free them after either outcome.
        if (!device || device->PostJob(job, JOB_QUEUE_AUTO, &ticket) != 0) {
            Job_FreeDynParams(job);
            return false;
        }
        // The serial number is optional, and stays unwritten when the job was refused.
        if (serialNo)
            *serialNo = ticket.SerialNo;
        return true;
    }
    std::vector<BP> GetBPs() override
    {
        CDevice *device = CDevice::GetExisting();
        return device ? device->GetBreakpointLists().BpListGetAll() : std::vector<BP>{};
    }
    std::vector<WP> GetWPs() override
    {
        CDevice *device = CDevice::GetExisting();
        return device ? device->GetBreakpointLists().WpListGetAll() : std::vector<WP>{};
    }
    std::vector<TP> GetTPs() override
    {
        CDevice *device = CDevice::GetExisting();
        return device ? device->GetBreakpointLists().TpListGetAll() : std::vector<TP>{};
    }
    BP GetBP(U64 address) override
    {
        CDevice *device = CDevice::GetExisting();
        return device ? device->GetBreakpointLists().BpListGetEntry(address) : BP{};
    }
    void SetHasCondition(U64 address, bool hasCondition) override
    {
        if (CDevice *device = CDevice::GetExisting())
            device->GetBreakpointLists().BpListSetHasCondition(address, hasCondition);
    }
    int GetVectorCatchInfo(int index, VECTOR_CATCH_INFO *info) override
    {
        // The rows a core offers are static descriptions: no target, so no device lock.
        CCoreCallLock lock(CORE_CALL_HOST_ONLY);
        const CORE_PLUGIN_API *api = Core::GetAPI();
        // Both the table and this entry can be absent; a caller asking for the count reads the
        // negative result as none.
        if (!api || !api->GetVectorCatchInfo)
            return -1;
        return api->GetVectorCatchInfo(index, info);
    }
};

CEngineBreakpointDevice g_Engine;
IBreakpointDevice *g_Device = &g_Engine;

} // namespace

void BreakpointDevice_Set(IBreakpointDevice *device)
{
    g_Device = device ? device : &g_Engine;
}

IBreakpointDevice &BreakpointDevice_Get()
{
    return *g_Device;
}

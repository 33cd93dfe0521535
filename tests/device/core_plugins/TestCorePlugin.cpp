// A core plug-in for the host's tests, configurable from the test. Built twice: complete, and
// without CORE_PLUGIN_GetName (TESTCORE_OMIT_GET_NAME).
#include "TestCorePlugin.h"

#include <cstring>

#define TESTCORE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

TESTCORE_CONFIG s_Config = TestCore_DefaultConfig();
TESTCORE_COUNTERS s_Counters = {};

int Init(const CORE_PLUGIN_INIT_INFO *info)
{
    // Records the info before answering, so a test sees what the host passed even when InitResult
    // is a failure.
    s_Counters.InitCalls++;
    s_Counters.LastInit = *info;
    return s_Config.InitResult;
}

int Reinit(const CORE_PLUGIN_INIT_INFO *info)
{
    s_Counters.ReinitCalls++;
    s_Counters.LastInit = *info;
    return s_Config.ReinitResult;
}

int GetStaticInfo(CORE_STATIC_INFO *info, uint32_t size)
{
    if (size != sizeof(CORE_STATIC_INFO))
        return -1;
    *info = s_Config.StaticInfo;
    // The info is filled whatever this result is, so a configured failure still hands over data.
    return s_Config.StaticInfoResult;
}

int GetProbeRegIndex(uint32_t coreReg)
{
    // With 16 registers, core register 15 gives 115 and 16 gives -1.
    return coreReg < s_Config.StaticInfo.RegCount ? static_cast<int>(coreReg) + 100 : -1;
}

} // namespace

TESTCORE_EXPORT void TESTCORE_Configure(const TESTCORE_CONFIG *config)
{
    s_Config = *config;
    // Starts the counts afresh and drops the host table and last init info kept from an earlier
    // run.
    s_Counters = TESTCORE_COUNTERS{};
}

TESTCORE_EXPORT const TESTCORE_COUNTERS *TESTCORE_GetCounters(void)
{
    return &s_Counters;
}

TESTCORE_EXPORT int CORE_PLUGIN_GetAPI(CORE_PLUGIN_API *api, uint32_t size, int)
{
    if (size != sizeof(CORE_PLUGIN_API))
        return -1;
    // A slot not offered is left untouched, so it is empty only if the caller cleared the table
    // beforehand.
    if (s_Config.OfferInit)
        api->Init = Init;
    api->Reinit = Reinit;
    if (s_Config.OfferStaticInfo)
        api->GetStaticInfo = GetStaticInfo;
    api->GetProbeRegIndex = GetProbeRegIndex;
    return s_Config.GetApiResult;
}

TESTCORE_EXPORT int CORE_PLUGIN_SetAPI(const CORE_DEBUGGER_API *api, uint32_t size)
{
    if (size != CORE_DEBUGGER_API_SIZE)
        return -1;
    // Keeps the host's pointer, not a copy of its table.
    s_Counters.HostTable = api;
    return s_Config.SetApiResult;
}

TESTCORE_EXPORT uint32_t CORE_PLUGIN_GetVersion(void)
{
    return CORE_PLUGIN_API_VERSION;
}

#ifndef TESTCORE_OMIT_GET_NAME
TESTCORE_EXPORT const char *CORE_PLUGIN_GetName(void)
{
    return "TestCore";
}
#endif

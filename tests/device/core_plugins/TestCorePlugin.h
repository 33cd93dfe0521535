#pragma once

// Control of the test core plug-in: the test opens the library itself, configures it through
// this export and then lets the host load the same instance.

#include "platform/core/common/core_plugin_api.h"

extern "C" {

struct TESTCORE_CONFIG
{
    CORE_STATIC_INFO StaticInfo;
    int GetApiResult;    // returned by CORE_PLUGIN_GetAPI
    int SetApiResult;    // returned by CORE_PLUGIN_SetAPI
    int InitResult;      // returned by Init
    int ReinitResult;    // returned by Reinit
    int OfferInit;       // 0: slot 0 left empty
    int OfferStaticInfo; // 0: slot 9 left empty
    int StaticInfoResult;
};

struct TESTCORE_COUNTERS
{
    int InitCalls;
    int ReinitCalls;
    const CORE_DEBUGGER_API *HostTable;
    CORE_PLUGIN_INIT_INFO LastInit;
};

typedef void (*TESTCORE_Configure_Fn)(const TESTCORE_CONFIG *config);
typedef const TESTCORE_COUNTERS *(*TESTCORE_GetCounters_Fn)(void);
}

// A sane core: 16 registers, SP 13, PC 15, probe index = register number + 100.
inline TESTCORE_CONFIG TestCore_DefaultConfig()
{
    TESTCORE_CONFIG config = {};
    CORE_STATIC_INFO &info = config.StaticInfo;
    info.DefaultWordSize = 4;
    info.AddrSize = 4;
    info.RegCount = 16;
    info.RegSize = 4;
    info.PCRegSize = 4;
    info.SPRegSize = 4;
    info.InstAlign = 2;
    info.MinInstLen = 2;
    info.MaxInstLen = 4;
    info.MaxMnemonicLen = 8;
    info.ProbeRegIndexCount = 128;
    info.MaxUnwindRegIndex = 15;
    info.SPRegIndex = 13;
    info.PCRegIndex = 15;
    config.OfferInit = 1;
    config.OfferStaticInfo = 1;
    config.ReinitResult = 1;
    return config;
}

/* Libraries that break the plug-in contract one way each, chosen by a macro at build time:
 *   BROKEN_NO_VERSION      lacks the PLUGIN_GetVersion export
 *   BROKEN_NAME_FAILS      PLUGIN_GetName answers 1
 *   BROKEN_API_FAILS       PLUGIN_GetAPI answers -2
 *   BROKEN_VERSION_FAILS   PLUGIN_GetVersion answers 1
 *   BROKEN_LONG_NAME       fills the whole name buffer with 'N' and no terminating NUL
 *   BROKEN_MANY_SWITCHES   claims 1,000 context-switch addresses
 *   BROKEN_SWITCH_COUNT=n  claims n context-switch addresses
 * Every one also records what the host asked of it, so that tests see which calls arrived. */
#include "script/plugins/OSPluginApi.h"

#include <string.h>

#define PLUGIN_EXPORT __attribute__((visibility("default")))

static const DEBUGGER_API *g_Api;

/* Calls of OnUpdate that reached the library; read by the tests through dlsym. */
PLUGIN_EXPORT int g_BrokenUpdateCalls;

static int OnUpdate(OSP_U32 reserved)
{
    (void)reserved;
    return ++g_BrokenUpdateCalls;
}

static int GetContextSwitchInfo(CONTEXT_SWITCH_INFO *info)
{
#if defined(BROKEN_MANY_SWITCHES)
    info->NumAddrs = 1000;
#elif defined(BROKEN_SWITCH_COUNT)
    info->NumAddrs = BROKEN_SWITCH_COUNT;
#else
    info->NumAddrs = 1;
#endif
    for (OSP_U32 i = 0; i < OSP_CONTEXT_SWITCH_ADDRS; i++)
        info->aAddr[i] = 0x100u + 4u * i;
    return 0;
}

PLUGIN_EXPORT void PLUGIN_SetAPI(const DEBUGGER_API *api)
{
    g_Api = api;
}

PLUGIN_EXPORT int PLUGIN_GetAPI(PLUGIN_API *api, OSP_U32 numFuncs)
{
    (void)numFuncs;
    api->pfOnUpdate = OnUpdate;
    api->pfGetContextSwitchInfo = GetContextSwitchInfo;
#ifdef BROKEN_API_FAILS
    return -2;
#else
    return 0;
#endif
}

#ifndef BROKEN_NO_VERSION
PLUGIN_EXPORT int PLUGIN_GetVersion(int *version)
{
    *version = 7;
#ifdef BROKEN_VERSION_FAILS
    return 1;
#else
    return 0;
#endif
}
#endif

PLUGIN_EXPORT int PLUGIN_GetName(char *name, int bufferSize)
{
#if defined(BROKEN_NAME_FAILS)
    (void)name;
    (void)bufferSize;
    return 1;
#elif defined(BROKEN_LONG_NAME)
    memset(name, 'N', (size_t)bufferSize);
    return 0;
#else
    strncpy(name, "broken", (size_t)bufferSize);
    return 0;
#endif
}

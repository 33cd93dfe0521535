/* OS awareness for the tinyrr scheduler (targets/rtos/tinyrr.c): lists its tasks in the RTOS
 * window and names PendSV as the place where tasks switch. It reads the target only through the
 * host table, as any third-party library would. */
#include "script/plugins/OSPluginApi.h"

#include <stdio.h>
#include <string.h>

#define PLUGIN_EXPORT __attribute__((visibility("default")))

enum
{
    TCB_SP = 0,
    TCB_NAME = 4,
    TCB_STATE = 8,
    TCB_PRIO = 12,
    TCB_ID = 16,
    TCB_DELAY = 20,
    TCB_NEXT = 24,
    TCB_SIZE = 28,
    SAVED_CONTEXT_BYTES = 64, /* r4-r11 and the hardware frame */
    MAX_TASKS = 32,
    MAX_NAME = 32,
};

static const DEBUGGER_API *g_Api;

static OSP_U32 LoadU32(const OSP_U8 *p)
{
    return (OSP_U32)p[0] | (OSP_U32)p[1] << 8 | (OSP_U32)p[2] << 16 | (OSP_U32)p[3] << 24;
}

static int ReadU32(OSP_U32 addr, OSP_U32 *value)
{
    OSP_U8 bytes[4];
    if (g_Api->pfReadMem(addr, 4, bytes) != 4)
        return -1;
    *value = LoadU32(bytes);
    return 0;
}

/* Reads a name a word at a time: a wide read across the end of memory would fail as a whole. */
static void ReadName(OSP_U32 addr, char *name)
{
    int n = 0;
    while (n < MAX_NAME - 1) {
        OSP_U8 bytes[4];
        if (g_Api->pfReadMem(addr + (OSP_U32)n, 4, bytes) != 4)
            break;
        int i = 0;
        for (; i < 4 && n < MAX_NAME - 1 && bytes[i]; i++)
            name[n++] = (char)bytes[i];
        if (i < 4)
            break;
    }
    name[n] = 0;
}

static const char *StateText(OSP_U32 state)
{
    switch (state) {
    case 0:
        return "Ready";
    case 1:
        return "Running";
    case 2:
        return "Waiting";
    default:
        return "Unknown";
    }
}

static int OnUpdate(OSP_U32 reserved)
{
    (void)reserved;
    const OSP_U32 h = g_Api->pfGetListViewHandle(0);
    static const char *const columns[] = {"ID", "Name", "Priority", "State", "Delay", "SP"};
    if (g_Api->pfGetColumnCount(h) == 0) {
        for (size_t i = 0; i < sizeof(columns) / sizeof(columns[0]); i++)
            g_Api->pfAddColumn(h, columns[i]);
    }
    g_Api->pfClear(h);
    OSP_U32 listAddr = 0, size = 0, tcb = 0;
    if (g_Api->pfGetSymInfo("os_tcb_list", NULL, &listAddr, &size) != 0 || ReadU32(listAddr, &tcb) != 0)
        return -1;
    for (int count = 0; tcb && count < MAX_TASKS; count++) {
        OSP_U8 raw[TCB_SIZE];
        if (g_Api->pfReadMem(tcb, TCB_SIZE, raw) != TCB_SIZE)
            return -1;
        char name[MAX_NAME];
        ReadName(LoadU32(raw + TCB_NAME), name);
        char text[32];
        g_Api->pfAddRow(h);
        const OSP_U32 row = (OSP_U32)g_Api->pfGetRowCount(h) - 1u;
        snprintf(text, sizeof(text), "0x%X", (unsigned)LoadU32(raw + TCB_ID));
        g_Api->pfSetValue(h, row, 0, text);
        g_Api->pfSetValue(h, row, 1, name);
        snprintf(text, sizeof(text), "%u", (unsigned)LoadU32(raw + TCB_PRIO));
        g_Api->pfSetValue(h, row, 2, text);
        g_Api->pfSetValue(h, row, 3, StateText(LoadU32(raw + TCB_STATE)));
        snprintf(text, sizeof(text), "%u", (unsigned)LoadU32(raw + TCB_DELAY));
        g_Api->pfSetValue(h, row, 4, text);
        snprintf(text, sizeof(text), "0x%08X", (unsigned)(LoadU32(raw + TCB_SP) + SAVED_CONTEXT_BYTES));
        g_Api->pfSetValue(h, row, 5, text);
        tcb = LoadU32(raw + TCB_NEXT);
    }
    return 0;
}

static int OnInit(void)
{
    return 0;
}

static int OnDebugStart(void)
{
    return 0;
}

static int OnDebugEnd(void)
{
    return 0;
}

static int GetContextSwitchInfo(CONTEXT_SWITCH_INFO *info)
{
    OSP_U32 addr = 0, size = 0;
    if (g_Api->pfGetSymInfo("PendSV_Handler", NULL, &addr, &size) != 0)
        return -1;
    info->NumAddrs = 1;
    info->aAddr[0] = addr;
    return 0;
}

PLUGIN_EXPORT void PLUGIN_SetAPI(const DEBUGGER_API *api)
{
    g_Api = api;
}

PLUGIN_EXPORT int PLUGIN_GetAPI(PLUGIN_API *api, OSP_U32 numFuncs)
{
    if (numFuncs < OSP_PLUGIN_API_FUNCS)
        return -1;
    api->pfOnInit = OnInit;
    api->pfOnDebugStart = OnDebugStart;
    api->pfOnDebugEnd = OnDebugEnd;
    api->pfOnUpdate = OnUpdate;
    api->pfGetContextSwitchInfo = GetContextSwitchInfo;
    return 0;
}

PLUGIN_EXPORT int PLUGIN_GetVersion(int *version)
{
    *version = 100;
    return 0;
}

PLUGIN_EXPORT int PLUGIN_GetName(char *name, int bufferSize)
{
    snprintf(name, (size_t)bufferSize, "%s", "tinyrr");
    return 0;
}

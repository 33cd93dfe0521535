/* OS awareness for the tinyrr scheduler (targets/rtos/tinyrr.c): lists its tasks in the RTOS
 * window, gives a waiting task's saved registers and names PendSV as the place where tasks
 * switch. It reads the target only through the
 * host table, as any third-party library would. */
#include "script/plugins/OSPluginApi.h"

#include <ctype.h>
#include <stdio.h>
#include <string.h>

/* Keeps a pointer to the host's function table, and every target read, symbol lookup and list view
   call goes through it, so PLUGIN_SetAPI has to run before the callbacks that PLUGIN_GetAPI hands
   out. Both the task list and the register query start at the pointer stored in os_tcb_list and
   follow the next field of raw 28-byte control blocks copied from the target. Nothing read from
   the target is kept between calls, so each answer reflects memory at the moment of the call. The
   register query also reads os_current, because a saved frame is used only for a task that is not
   current. */
#define PLUGIN_EXPORT __attribute__((visibility("default")))

/* Byte offsets into a task control block as it lies in target memory, seven 32-bit words in all.
   They must match the scheduler's own structure, since the blocks are decoded from raw bytes. */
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
    /* Sixteen words of 4 bytes: eight for r4-r11 and eight for the hardware frame. */
    SAVED_CONTEXT_BYTES = 64, /* r4-r11 and the hardware frame */
    /* Bounds the list walks, so a corrupt or circular list in the target cannot loop forever. */
    MAX_TASKS = 32,
    MAX_NAME = 32,
};

static const DEBUGGER_API *g_Api;

static OSP_U32 LoadU32(const OSP_U8 *p)
{
    /* Assembles the word little-endian whatever the host's byte order: 78 56 34 12 gives
       0x12345678. The casts come before the shifts so that a high top byte is not shifted into the
       sign bit of an int. */
    return (OSP_U32)p[0] | (OSP_U32)p[1] << 8 | (OSP_U32)p[2] << 16 | (OSP_U32)p[3] << 24;
}

static int ReadU32(OSP_U32 addr, OSP_U32 *value)
{
    OSP_U8 bytes[4];
    /* A short read counts as a failure and leaves *value untouched. */
    if (g_Api->pfReadMem(addr, 4, bytes) != 4)
        return -1;
    *value = LoadU32(bytes);
    return 0;
}

/* Reads a name a word at a time: a wide read across the end of memory would fail as a whole. */
static void ReadName(OSP_U32 addr, char *name)
{
    int n = 0;
    /* One byte stays reserved for the terminator, so at most 31 characters are kept. A failed read
       ends the name but keeps what was already copied. */
    while (n < MAX_NAME - 1) {
        OSP_U8 bytes[4];
        if (g_Api->pfReadMem(addr + (OSP_U32)n, 4, bytes) != 4)
            break;
        int i = 0;
        for (; i < 4 && n < MAX_NAME - 1 && bytes[i]; i++)
            name[n++] = (char)bytes[i];
        /* Fewer than four bytes taken means the terminator or the length limit was reached:
           "Ticker" takes four bytes from the first word and two from the second. */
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
    /* Columns are added only while the view has none, so repeated updates don't duplicate them. */
    if (g_Api->pfGetColumnCount(h) == 0) {
        for (size_t i = 0; i < sizeof(columns) / sizeof(columns[0]); i++)
            g_Api->pfAddColumn(h, columns[i]);
    }
    g_Api->pfClear(h);
    OSP_U32 listAddr = 0, size = 0, tcb = 0;
    /* The symbol gives the address of the list variable; the word stored there is the first
       control block. */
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
        /* The row just added is the last one, hence the count minus one. */
        const OSP_U32 row = (OSP_U32)g_Api->pfGetRowCount(h) - 1u;
        snprintf(text, sizeof(text), "0x%X", (unsigned)LoadU32(raw + TCB_ID));
        g_Api->pfSetValue(h, row, 0, text);
        g_Api->pfSetValue(h, row, 1, name);
        snprintf(text, sizeof(text), "%u", (unsigned)LoadU32(raw + TCB_PRIO));
        g_Api->pfSetValue(h, row, 2, text);
        g_Api->pfSetValue(h, row, 3, StateText(LoadU32(raw + TCB_STATE)));
        snprintf(text, sizeof(text), "%u", (unsigned)LoadU32(raw + TCB_DELAY));
        g_Api->pfSetValue(h, row, 4, text);
        /* Shows the stack pointer from before the context was saved: a saved sp of 0x20001000
           appears as 0x20001040. */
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

/* Where PendSV left a task's registers, in words from its saved sp: r4-r11, then the hardware
 * frame r0-r3, r12, lr, pc, xpsr. The task's sp before the switch is 64 bytes above. */
static int SavedWordOf(const char *name, size_t length, int *word)
{
    static const struct
    {
        const char *Name;
        int Word;
    } kSlots[] = {{"R0", 8},   {"R1", 9},  {"R2", 10},  {"R3", 11}, {"R4", 0},  {"R5", 1},
                  {"R6", 2},   {"R7", 3},  {"R8", 4},   {"R9", 5},  {"R10", 6}, {"R11", 7},
                  {"R12", 12}, {"LR", 13}, {"R14", 13}, {"PC", 14}, {"R15", 14}};
    for (size_t i = 0; i < sizeof(kSlots) / sizeof(kSlots[0]); i++) {
        size_t n = strlen(kSlots[i].Name);
        size_t k = 0;
        while (k < n && k < length && toupper((unsigned char)name[k]) == kSlots[i].Name[k])
            k++;
        /* Both lengths must agree, otherwise "R10" would match the slot for "R1" on its first two
           characters. */
        if (k == n && n == length) {
            *word = kSlots[i].Word;
            return 1;
        }
    }
    return 0;
}

static int IsStackPointerName(const char *name, size_t length)
{
    return (length == 2 && toupper((unsigned char)name[0]) == 'S' &&
            toupper((unsigned char)name[1]) == 'P') ||
           (length == 3 && strncmp(name, "R13", 3) == 0);
}

/* The registers of a task that is not running, by the names the host lists; -1 for the running
 * task (its registers are the CPU's) or an unknown id. */
static int GetTaskRegs(OSP_U32 taskId, const char *coreName, void *values, OSP_U8 *status, const char *names,
                       int count)
{
    (void)coreName;
    OSP_U32 listAddr = 0, size = 0, tcb = 0, current = 0, currentAddr = 0;
    if (!values || !status || !names || count <= 0)
        return -1;
    if (g_Api->pfGetSymInfo("os_tcb_list", NULL, &listAddr, &size) != 0 || ReadU32(listAddr, &tcb) != 0)
        return -1;
    if (g_Api->pfGetSymInfo("os_current", NULL, &currentAddr, &size) != 0 ||
        ReadU32(currentAddr, &current) != 0)
        return -1;
    for (int n = 0; tcb && n < MAX_TASKS; n++) {
        OSP_U8 raw[TCB_SIZE];
        if (g_Api->pfReadMem(tcb, TCB_SIZE, raw) != TCB_SIZE)
            return -1;
        if (LoadU32(raw + TCB_ID) == taskId)
            break;
        tcb = LoadU32(raw + TCB_NEXT);
    }
    /* The current task's saved sp dates from its last switch out, so the frame there does not hold
       its present registers. */
    if (!tcb || tcb == current)
        return -1;
    OSP_U32 sp = 0;
    OSP_U8 frame[SAVED_CONTEXT_BYTES];
    if (ReadU32(tcb + TCB_SP, &sp) != 0 ||
        g_Api->pfReadMem(sp, SAVED_CONTEXT_BYTES, frame) != SAVED_CONTEXT_BYTES)
        return -1;
    const char *name = names;
    /* `names` is a comma-separated list, and the i-th name owns status[i] and the 8 bytes at
       offset 8 * i in `values`. PC, for example, is word 14, read from byte 56 of the frame and
       widened to 64 bits. */
    for (int i = 0; i < count && *name; i++) {
        const char *end = strchr(name, ',');
        const size_t length = end ? (size_t)(end - name) : strlen(name);
        int word = 0;
        unsigned long long value = 0;
        int known = 1;
        if (IsStackPointerName(name, length))
            value = sp + SAVED_CONTEXT_BYTES;
        else if (SavedWordOf(name, length, &word))
            value = LoadU32(frame + 4 * word);
        else
            known = 0;
        /* An unknown name leaves its value and status as the caller set them, and the later names
           keep their positions. */
        if (known) {
            memcpy((OSP_U8 *)values + 8 * (size_t)i, &value, 8);
            status[i] = 0;
        }
        if (!end)
            break;
        name = end + 1;
    }
    return 0;
}

static int GetContextSwitchInfo(CONTEXT_SWITCH_INFO *info)
{
    OSP_U32 addr = 0, size = 0;
    /* Without the symbol the call fails before `info` is written. */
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
    /* Checked before any pointer is stored, so a host announcing too few entries gets its table
       back unchanged. */
    if (numFuncs < OSP_PLUGIN_API_FUNCS)
        return -1;
    api->pfOnInit = OnInit;
    api->pfOnDebugStart = OnDebugStart;
    api->pfOnDebugEnd = OnDebugEnd;
    api->pfOnUpdate = OnUpdate;
    api->pfGetContextSwitchInfo = GetContextSwitchInfo;
    api->pfGetTaskRegsV2 = GetTaskRegs;
    return 0;
}

PLUGIN_EXPORT int PLUGIN_GetVersion(int *version)
{
    *version = 100;
    return 0;
}

PLUGIN_EXPORT int PLUGIN_GetName(char *name, int bufferSize)
{
    /* Cuts the name to fit a small buffer and still terminates it, provided bufferSize is
       positive. */
    snprintf(name, (size_t)bufferSize, "%s", "tinyrr");
    return 0;
}

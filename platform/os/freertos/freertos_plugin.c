/* FreeRTOS awareness for the Cortex-M and 32-bit RISC-V ports: lists the kernel's tasks in the RTOS window
 * and gives the registers a waiting task left in its saved frame. Everything is read through the host table:
 * the kernel's lists by their symbols, the task control block's members by their names in the program's debug
 * information (the layout changes with the kernel's options), never by a layout compiled in here.
 * FREERTOS_PORT_FRAME selects how the port's PendSV handler saves what the core does not stack itself. */
#include "script/plugins/OSPluginApi.h"

#include <ctype.h>
#include <stdio.h>
#include <string.h>

#define PLUGIN_EXPORT __attribute__((visibility("default")))

/* The saved frames of the Cortex-M ports. */
#define FREERTOS_FRAME_R4_R11 0        /* ARM_CM3 */
#define FREERTOS_FRAME_LR_R4_R11 1     /* ARM_CM0 */
#define FREERTOS_FRAME_R4_R11_LR_FPU 2 /* ARM_CM4F, ARM_CM7: s16-s31 too when the task used the FPU */
#define FREERTOS_FRAME_RV32 3          /* RISC-V, 32 bits, no FPU context: mepc, mstatus, x1, x5-x31 */
#ifndef FREERTOS_PORT_FRAME
#error "FREERTOS_PORT_FRAME names the frame of the port this library is built for"
#endif

enum
{
    WORD_BYTES = 4,
    MAX_TASKS = 256, /* ends a walk through a corrupted list */
    MAX_NAME = 64,
    MAX_READY_LISTS = 64,
    STACK_FILL_BYTE = 0xA5, /* the kernel's tskSTACK_FILL_BYTE */
    STACK_SCAN_CHUNK = 64,
    MAX_STACK_SCAN = 1 << 20,
/* Software-saved words before the hardware frame: r4-r11, and on the CM0 and FPU ports
 * EXC_RETURN (first on CM0, last on the FPU ports). */
#if FREERTOS_PORT_FRAME == FREERTOS_FRAME_R4_R11
    SOFT_FRAME_WORDS = 8,
    SOFT_R4_WORD = 0,
#elif FREERTOS_PORT_FRAME == FREERTOS_FRAME_LR_R4_R11
    SOFT_FRAME_WORDS = 9,
    SOFT_R4_WORD = 1,
#elif FREERTOS_PORT_FRAME == FREERTOS_FRAME_R4_R11_LR_FPU
    SOFT_FRAME_WORDS = 9,
    SOFT_R4_WORD = 0,
    SOFT_EXC_RETURN_WORD = 8,
#elif FREERTOS_PORT_FRAME == FREERTOS_FRAME_RV32
    /* The port's whole context (portCONTEXT_SIZE): mepc, mstatus, x1, x5-x31, critical nesting. */
    SOFT_FRAME_WORDS = 31,
    SOFT_R4_WORD = 0,
    RV_FIRST_SAVED_X = 5, /* x5 is word 3 */
    RV_X5_WORD = 3,
#else
#error "unknown FREERTOS_PORT_FRAME"
#endif
    HW_FRAME_WORDS = 8,       /* r0-r3, r12, lr, pc, xpsr */
    FP_SOFT_FRAME_WORDS = 16, /* s16-s31 */
    FP_HW_FRAME_WORDS = 18,   /* s0-s15, fpscr, reserved */
    EXC_RETURN_STANDARD_FRAME = 0x10,
    XPSR_STACK_ALIGNED = 1 << 9, /* the core padded the frame by one word */
    TASK_ID_NONE = 0,
};

static const DEBUGGER_API *g_Api;

/* The kernel's layout as this program's debug information gives it. Read on every update: a
 * program reloaded with other options changes it. */
typedef struct
{
    OSP_U32 TcbTopOfStack, TcbStateItem, TcbEventItem, TcbPriority, TcbStack, TcbName, TcbNameSize;
    OSP_U32 TcbRunTime, TcbRunTimeSize;
    int HasRunTime;
    OSP_U32 ListCount, ListIndex, ListEnd, ListSize;
    OSP_U32 ItemNext, ItemOwner, ItemContainer;
} KERNEL_LAYOUT;

static OSP_U32 LoadU32(const OSP_U8 *p)
{
    return (OSP_U32)p[0] | (OSP_U32)p[1] << 8 | (OSP_U32)p[2] << 16 | (OSP_U32)p[3] << 24;
}

static int ReadU32(OSP_U32 addr, OSP_U32 *value)
{
    OSP_U8 bytes[WORD_BYTES];
    if (g_Api->pfReadMem(addr, WORD_BYTES, bytes) != WORD_BYTES)
        return -1;
    *value = LoadU32(bytes);
    return 0;
}

/* A member's offset in the first of the type names the program knows. */
static int MemberOffset(const char *const *types, const char *member, OSP_U32 *offset, OSP_U32 *size)
{
    for (; *types; types++) {
        OSP_U32 o = 0, s = 0;
        if (g_Api->pfGetSymInfo(*types, member, &o, &s) == 0) {
            *offset = o;
            if (size)
                *size = s;
            return 0;
        }
    }
    return -1;
}

static int ReadLayout(KERNEL_LAYOUT *k)
{
    static const char *const tcb[] = {"tskTaskControlBlock", "TCB_t", NULL};
    static const char *const list[] = {"xLIST", "List_t", "xSuspendedTaskList", "xPendingReadyList", NULL};
    static const char *const item[] = {"xLIST_ITEM", "ListItem_t", NULL};
    memset(k, 0, sizeof(*k));
    if (MemberOffset(tcb, "pxTopOfStack", &k->TcbTopOfStack, NULL) ||
        MemberOffset(tcb, "xStateListItem", &k->TcbStateItem, NULL) ||
        MemberOffset(tcb, "xEventListItem", &k->TcbEventItem, NULL) ||
        MemberOffset(tcb, "uxPriority", &k->TcbPriority, NULL) ||
        MemberOffset(tcb, "pxStack", &k->TcbStack, NULL) ||
        MemberOffset(tcb, "pcTaskName", &k->TcbName, &k->TcbNameSize))
        return -1;
    k->HasRunTime = MemberOffset(tcb, "ulRunTimeCounter", &k->TcbRunTime, &k->TcbRunTimeSize) == 0;
    if (MemberOffset(list, "uxNumberOfItems", &k->ListCount, NULL) ||
        MemberOffset(list, "pxIndex", &k->ListIndex, NULL) ||
        MemberOffset(list, "xListEnd", &k->ListEnd, NULL) ||
        MemberOffset(item, "pxNext", &k->ItemNext, NULL) ||
        MemberOffset(item, "pvOwner", &k->ItemOwner, NULL) ||
        MemberOffset(item, "pvContainer", &k->ItemContainer, NULL))
        return -1;
    OSP_U32 addr = 0;
    if (g_Api->pfGetSymInfo("xPendingReadyList", NULL, &addr, &k->ListSize) != 0 || k->ListSize == 0)
        return -1;
    if (k->TcbNameSize == 0 || k->TcbNameSize > MAX_NAME)
        k->TcbNameSize = MAX_NAME;
    return 0;
}

typedef enum
{
    STATE_RUNNING,
    STATE_READY,
    STATE_BLOCKED,
    STATE_DELAYED,
    STATE_SUSPENDED,
    STATE_DELETED,
} TASK_STATE;

static const char *StateText(TASK_STATE state)
{
    switch (state) {
    case STATE_RUNNING:
        return "Running";
    case STATE_READY:
        return "Ready";
    case STATE_BLOCKED:
        return "Blocked";
    case STATE_DELAYED:
        return "Delayed";
    case STATE_SUSPENDED:
        return "Suspended";
    case STATE_DELETED:
        return "Deleted";
    }
    return "Unknown";
}

typedef struct
{
    OSP_U32 Tcb;
    TASK_STATE State;
} TASK_ENTRY;

typedef struct
{
    TASK_ENTRY Tasks[MAX_TASKS];
    int Count;
} TASK_SET;

static int Contains(const TASK_SET *set, OSP_U32 tcb)
{
    for (int i = 0; i < set->Count; i++) {
        if (set->Tasks[i].Tcb == tcb)
            return 1;
    }
    return 0;
}

/* Adds the owners of a list's items. A list the program does not have (a kernel built without
 * it) adds nothing. */
static void AddList(const KERNEL_LAYOUT *k, OSP_U32 list, TASK_STATE state, TASK_SET *set)
{
    OSP_U32 count = 0;
    if (!list || ReadU32(list + k->ListCount, &count) != 0)
        return;
    const OSP_U32 end = list + k->ListEnd;
    OSP_U32 item = 0;
    if (ReadU32(end + k->ItemNext, &item) != 0)
        return;
    for (OSP_U32 n = 0; item && item != end && n < count && set->Count < MAX_TASKS; n++) {
        OSP_U32 owner = 0, next = 0;
        if (ReadU32(item + k->ItemOwner, &owner) != 0 || ReadU32(item + k->ItemNext, &next) != 0)
            return;
        if (owner && !Contains(set, owner)) {
            set->Tasks[set->Count].Tcb = owner;
            set->Tasks[set->Count].State = state;
            set->Count++;
        }
        item = next;
    }
}

static OSP_U32 SymbolAddress(const char *name, OSP_U32 *size)
{
    OSP_U32 addr = 0, s = 0;
    if (g_Api->pfGetSymInfo(name, NULL, &addr, &s) != 0)
        return 0;
    if (size)
        *size = s;
    return addr;
}

/* A delayed or suspended task that also waits on an event (a queue, a semaphore) is blocked. */
static TASK_STATE RefineWaiting(const KERNEL_LAYOUT *k, OSP_U32 tcb, TASK_STATE state)
{
    OSP_U32 container = 0;
    if (ReadU32(tcb + k->TcbEventItem + k->ItemContainer, &container) == 0 && container)
        return STATE_BLOCKED;
    return state;
}

static int CollectTasks(const KERNEL_LAYOUT *k, TASK_SET *set, OSP_U32 *current)
{
    set->Count = 0;
    *current = 0;
    const OSP_U32 currentAddr = SymbolAddress("pxCurrentTCB", NULL);
    if (!currentAddr || ReadU32(currentAddr, current) != 0)
        return -1;
    OSP_U32 readySize = 0;
    const OSP_U32 ready = SymbolAddress("pxReadyTasksLists", &readySize);
    OSP_U32 lists = k->ListSize ? readySize / k->ListSize : 0;
    if (lists > MAX_READY_LISTS)
        lists = MAX_READY_LISTS;
    /* Highest priority first, as the scheduler picks them. */
    for (OSP_U32 p = lists; p-- > 0;)
        AddList(k, ready + p * k->ListSize, STATE_READY, set);
    AddList(k, SymbolAddress("xPendingReadyList", NULL), STATE_READY, set);
    const int firstDelayed = set->Count;
    AddList(k, SymbolAddress("xDelayedTaskList1", NULL), STATE_DELAYED, set);
    AddList(k, SymbolAddress("xDelayedTaskList2", NULL), STATE_DELAYED, set);
    AddList(k, SymbolAddress("xSuspendedTaskList", NULL), STATE_SUSPENDED, set);
    for (int i = firstDelayed; i < set->Count; i++)
        set->Tasks[i].State = RefineWaiting(k, set->Tasks[i].Tcb, set->Tasks[i].State);
    AddList(k, SymbolAddress("xTasksWaitingTermination", NULL), STATE_DELETED, set);
    /* The running task is in a ready list, unless it is just blocking itself. */
    if (*current && !Contains(set, *current) && set->Count < MAX_TASKS) {
        set->Tasks[set->Count].Tcb = *current;
        set->Count++;
    }
    for (int i = 0; i < set->Count; i++) {
        if (set->Tasks[i].Tcb == *current)
            set->Tasks[i].State = STATE_RUNNING;
    }
    return 0;
}

/* Reads a name a word at a time: a wide read across the end of memory would fail as a whole. */
static void ReadName(OSP_U32 addr, OSP_U32 size, char *name)
{
    OSP_U32 n = 0;
    while (n + 1 < size && n + 1 < MAX_NAME) {
        OSP_U8 bytes[WORD_BYTES];
        if (g_Api->pfReadMem(addr + n, WORD_BYTES, bytes) != WORD_BYTES)
            break;
        int i = 0;
        for (; i < WORD_BYTES && n + 1 < size && n + 1 < MAX_NAME && bytes[i]; i++)
            name[n++] = isprint(bytes[i]) ? (char)bytes[i] : '?';
        if (i < WORD_BYTES)
            break;
    }
    name[n] = 0;
}

/* Bytes at the stack's low end that still hold the fill pattern: the least free stack the task
 * ever had. Only meaningful when the kernel fills new stacks; a first byte that is not the
 * pattern gives 0. */
static OSP_U32 StackHighWater(OSP_U32 stackBase, OSP_U32 topOfStack)
{
    OSP_U32 free = 0;
    while (stackBase + free < topOfStack && free < MAX_STACK_SCAN) {
        OSP_U8 bytes[STACK_SCAN_CHUNK];
        OSP_U32 chunk = topOfStack - (stackBase + free);
        if (chunk > STACK_SCAN_CHUNK)
            chunk = STACK_SCAN_CHUNK;
        if (g_Api->pfReadMem(stackBase + free, chunk, bytes) != (int)chunk)
            break;
        for (OSP_U32 i = 0; i < chunk; i++) {
            if (bytes[i] != STACK_FILL_BYTE)
                return free + i;
        }
        free += chunk;
    }
    return free;
}

enum
{
    COLUMN_ID,
    COLUMN_NAME,
    COLUMN_PRIORITY,
    COLUMN_STATE,
    COLUMN_STACK_BASE,
    COLUMN_STACK_TOP,
    COLUMN_HIGH_WATER,
    COLUMN_RUN_TIME,
    COLUMN_COUNT,
};

static int OnUpdate(OSP_U32 reserved)
{
    (void)reserved;
    static const char *const columns[COLUMN_COUNT] = {
        "ID", "Name", "Priority", "State", "Stack Base", "Stack Top", "Stack Free Min", "Run Time"};
    const OSP_U32 h = g_Api->pfGetListViewHandle(0);
    if (g_Api->pfGetColumnCount(h) == 0) {
        for (int i = 0; i < COLUMN_COUNT; i++)
            g_Api->pfAddColumn(h, columns[i]);
    }
    g_Api->pfClear(h);
    KERNEL_LAYOUT k;
    static TASK_SET set;
    OSP_U32 current = 0;
    if (ReadLayout(&k) != 0 || CollectTasks(&k, &set, &current) != 0)
        return -1;
    for (int i = 0; i < set.Count; i++) {
        const OSP_U32 tcb = set.Tasks[i].Tcb;
        OSP_U32 top = 0, priority = 0, stack = 0;
        if (ReadU32(tcb + k.TcbTopOfStack, &top) || ReadU32(tcb + k.TcbPriority, &priority) ||
            ReadU32(tcb + k.TcbStack, &stack))
            continue;
        char name[MAX_NAME];
        ReadName(tcb + k.TcbName, k.TcbNameSize, name);
        char text[32];
        g_Api->pfAddRow(h);
        const OSP_U32 row = (OSP_U32)g_Api->pfGetRowCount(h) - 1u;
        snprintf(text, sizeof(text), "0x%08X", (unsigned)tcb);
        g_Api->pfSetValue(h, row, COLUMN_ID, text);
        g_Api->pfSetValue(h, row, COLUMN_NAME, name);
        snprintf(text, sizeof(text), "%u", (unsigned)priority);
        g_Api->pfSetValue(h, row, COLUMN_PRIORITY, text);
        g_Api->pfSetValue(h, row, COLUMN_STATE, StateText(set.Tasks[i].State));
        snprintf(text, sizeof(text), "0x%08X", (unsigned)stack);
        g_Api->pfSetValue(h, row, COLUMN_STACK_BASE, text);
        snprintf(text, sizeof(text), "0x%08X", (unsigned)top);
        g_Api->pfSetValue(h, row, COLUMN_STACK_TOP, text);
        snprintf(text, sizeof(text), "%u", (unsigned)StackHighWater(stack, top));
        g_Api->pfSetValue(h, row, COLUMN_HIGH_WATER, text);
        OSP_U32 runTime = 0;
        if (k.HasRunTime && ReadU32(tcb + k.TcbRunTime, &runTime) == 0) {
            snprintf(text, sizeof(text), "%u", (unsigned)runTime);
            g_Api->pfSetValue(h, row, COLUMN_RUN_TIME, text);
        }
        if (tcb == current)
            g_Api->pfSetSelectedRow(h, row);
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

typedef enum
{
    SLOT_NONE,
    SLOT_SOFT, /* a word of the software-saved part */
    SLOT_HW,   /* a word of the hardware frame */
    SLOT_SP,
    SLOT_FP_SOFT, /* s16-s31 */
    SLOT_FP_HW,   /* s0-s15, fpscr */
} SLOT_KIND;

static int NameIs(const char *name, size_t length, const char *wanted)
{
    size_t i = 0;
    for (; i < length && wanted[i]; i++) {
        if (toupper((unsigned char)name[i]) != wanted[i])
            return 0;
    }
    return i == length && wanted[i] == 0;
}

/* The number of at most two decimal digits. */
static int SmallNumber(const char *digits, size_t length)
{
    int n = 0;
    for (size_t i = 0; i < length; i++)
        n = n * 10 + (digits[i] - '0');
    return n;
}

#if FREERTOS_PORT_FRAME == FREERTOS_FRAME_RV32
/* Words of the RISC-V context by register name: xN or the ABI's name; x2 is the stack pointer,
 * x3 and x4 (gp, tp) are the program's and not saved per task. */
static SLOT_KIND SlotOf(const char *name, size_t length, int *word)
{
    static const struct
    {
        const char *Name;
        int X;
    } kAbiNames[] = {{"RA", 1},   {"SP", 2},   {"T0", 5},  {"T1", 6},  {"T2", 7},  {"S0", 8},
                     {"FP", 8},   {"S1", 9},   {"A0", 10}, {"A1", 11}, {"A2", 12}, {"A3", 13},
                     {"A4", 14},  {"A5", 15},  {"A6", 16}, {"A7", 17}, {"S2", 18}, {"S3", 19},
                     {"S4", 20},  {"S5", 21},  {"S6", 22}, {"S7", 23}, {"S8", 24}, {"S9", 25},
                     {"S10", 26}, {"S11", 27}, {"T3", 28}, {"T4", 29}, {"T5", 30}, {"T6", 31}};
    if (NameIs(name, length, "PC") || NameIs(name, length, "MEPC")) {
        *word = 0;
        return SLOT_SOFT;
    }
    if (NameIs(name, length, "MSTATUS")) {
        *word = 1;
        return SLOT_SOFT;
    }
    int x = -1;
    if (length >= 2 && length <= 3 && toupper((unsigned char)name[0]) == 'X' &&
        isdigit((unsigned char)name[1]) && (length == 2 || isdigit((unsigned char)name[2])))
        x = SmallNumber(name + 1, length - 1);
    for (size_t i = 0; x < 0 && i < sizeof(kAbiNames) / sizeof(kAbiNames[0]); i++) {
        if (NameIs(name, length, kAbiNames[i].Name))
            x = kAbiNames[i].X;
    }
    if (x == 1) {
        *word = 2;
        return SLOT_SOFT;
    }
    if (x == 2)
        return SLOT_SP;
    if (x >= RV_FIRST_SAVED_X && x < 32) {
        *word = RV_X5_WORD + (x - RV_FIRST_SAVED_X);
        return SLOT_SOFT;
    }
    return SLOT_NONE;
}
#else
static SLOT_KIND SlotOf(const char *name, size_t length, int *word)
{
    static const struct
    {
        const char *Name;
        SLOT_KIND Kind;
        int Word;
    } kSlots[] = {
        {"R4", SLOT_SOFT, 0}, {"R5", SLOT_SOFT, 1},     {"R6", SLOT_SOFT, 2},  {"R7", SLOT_SOFT, 3},
        {"R8", SLOT_SOFT, 4}, {"R9", SLOT_SOFT, 5},     {"R10", SLOT_SOFT, 6}, {"R11", SLOT_SOFT, 7},
        {"R0", SLOT_HW, 0},   {"R1", SLOT_HW, 1},       {"R2", SLOT_HW, 2},    {"R3", SLOT_HW, 3},
        {"R12", SLOT_HW, 4},  {"LR", SLOT_HW, 5},       {"R14", SLOT_HW, 5},   {"PC", SLOT_HW, 6},
        {"R15", SLOT_HW, 6},  {"XPSR", SLOT_HW, 7},     {"SP", SLOT_SP, 0},    {"R13", SLOT_SP, 0},
        {"PSP", SLOT_SP, 0},  {"FPSCR", SLOT_FP_HW, 16}};
    for (size_t i = 0; i < sizeof(kSlots) / sizeof(kSlots[0]); i++) {
        if (NameIs(name, length, kSlots[i].Name)) {
            *word = kSlots[i].Word;
            return kSlots[i].Kind;
        }
    }
    /* S0-S31 */
    if (length >= 2 && length <= 3 && toupper((unsigned char)name[0]) == 'S' &&
        isdigit((unsigned char)name[1]) && (length == 2 || isdigit((unsigned char)name[2]))) {
        const int n = SmallNumber(name + 1, length - 1);
        if (n < 16) {
            *word = n;
            return SLOT_FP_HW;
        }
        if (n < 32) {
            *word = n - 16;
            return SLOT_FP_SOFT;
        }
    }
    return SLOT_NONE;
}

#endif

/* Where the saved frame of a task that is not running lies. */
typedef struct
{
    OSP_U32 Soft, Hw, FpSoft, FpHw, Sp;
    int HasFpSoft, HasFpHw;
} SAVED_FRAME;

static int LocateFrame(OSP_U32 top, SAVED_FRAME *f)
{
    memset(f, 0, sizeof(*f));
    f->Soft = top;
    OSP_U32 at = top + SOFT_FRAME_WORDS * WORD_BYTES;
#if FREERTOS_PORT_FRAME == FREERTOS_FRAME_RV32
    f->Sp = at; /* the trap handler takes the context off the task's stack, nothing else */
#else
#if FREERTOS_PORT_FRAME == FREERTOS_FRAME_R4_R11_LR_FPU
    OSP_U32 excReturn = 0;
    if (ReadU32(top + SOFT_EXC_RETURN_WORD * WORD_BYTES, &excReturn) != 0)
        return -1;
    if (!(excReturn & EXC_RETURN_STANDARD_FRAME)) {
        f->HasFpSoft = f->HasFpHw = 1;
        f->FpSoft = at;
        at += FP_SOFT_FRAME_WORDS * WORD_BYTES;
    }
#endif
    f->Hw = at;
    at += HW_FRAME_WORDS * WORD_BYTES;
    if (f->HasFpHw) {
        f->FpHw = at;
        at += FP_HW_FRAME_WORDS * WORD_BYTES;
    }
    OSP_U32 xpsr = 0;
    if (ReadU32(f->Hw + 7 * WORD_BYTES, &xpsr) != 0)
        return -1;
    f->Sp = at + ((xpsr & XPSR_STACK_ALIGNED) ? WORD_BYTES : 0);
#endif
    return 0;
}

static int FindTask(const KERNEL_LAYOUT *k, OSP_U32 taskId, OSP_U32 *current)
{
    static TASK_SET set;
    if (CollectTasks(k, &set, current) != 0)
        return 0;
    return taskId != TASK_ID_NONE && Contains(&set, taskId);
}

/* The registers of a task that is not running, by the names the host lists; -1 for the running
 * task (its registers are the CPU's) or an id that names no task. */
static int GetTaskRegs(OSP_U32 taskId, const char *coreName, void *values, OSP_U8 *status, const char *names,
                       int count)
{
    (void)coreName;
    if (!values || !status || !names || count <= 0)
        return -1;
    KERNEL_LAYOUT k;
    OSP_U32 current = 0, top = 0;
    if (ReadLayout(&k) != 0 || !FindTask(&k, taskId, &current) || taskId == current)
        return -1;
    SAVED_FRAME f;
    if (ReadU32(taskId + k.TcbTopOfStack, &top) != 0 || LocateFrame(top, &f) != 0)
        return -1;
    const char *name = names;
    for (int i = 0; i < count && *name; i++) {
        const char *end = strchr(name, ',');
        const size_t length = end ? (size_t)(end - name) : strlen(name);
        int word = 0;
        OSP_U32 value = 0;
        int known = 0;
        switch (SlotOf(name, length, &word)) {
        case SLOT_SOFT:
            known = ReadU32(f.Soft + (OSP_U32)(SOFT_R4_WORD + word) * WORD_BYTES, &value) == 0;
            break;
        case SLOT_HW:
            known = ReadU32(f.Hw + (OSP_U32)word * WORD_BYTES, &value) == 0;
            break;
        case SLOT_SP:
            value = f.Sp;
            known = 1;
            break;
        case SLOT_FP_SOFT:
            known = f.HasFpSoft && ReadU32(f.FpSoft + (OSP_U32)word * WORD_BYTES, &value) == 0;
            break;
        case SLOT_FP_HW:
            known = f.HasFpHw && ReadU32(f.FpHw + (OSP_U32)word * WORD_BYTES, &value) == 0;
            break;
        case SLOT_NONE:
            break;
        }
        if (known) {
            const unsigned long long wide = value;
            memcpy((OSP_U8 *)values + 8 * (size_t)i, &wide, 8);
            status[i] = OSP_REG_VALID;
        }
        if (!end)
            break;
        name = end + 1;
    }
    return 0;
}

/* Where the port switches tasks: its PendSV handler. */
static int GetContextSwitchInfo(CONTEXT_SWITCH_INFO *info)
{
#if FREERTOS_PORT_FRAME == FREERTOS_FRAME_RV32
    OSP_U32 addr = SymbolAddress("freertos_risc_v_trap_handler", NULL);
#else
    OSP_U32 addr = SymbolAddress("xPortPendSVHandler", NULL);
    if (!addr)
        addr = SymbolAddress("PendSV_Handler", NULL);
#endif
    if (!addr)
        return -1;
    info->NumAddrs = 1;
    info->aAddr[0] = addr & ~1u; /* the code address, not the Thumb bit */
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
    if (!name || bufferSize <= 0)
        return -1;
    snprintf(name, (size_t)bufferSize, "%s", "FreeRTOS");
    return 0;
}

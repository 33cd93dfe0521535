#pragma once

/* The binary interface between the debugger and a native OS-awareness library. A library exports
 * four functions (extern "C", default visibility):
 *   void PLUGIN_SetAPI(const DEBUGGER_API *pAPI);           the host table, valid for the process
 *   int  PLUGIN_GetAPI(PLUGIN_API *pAPI, U32 NumFuncs);     fills the plug-in table; < 0 rejects
 *   int  PLUGIN_GetVersion(int *pVersion);                  0: *pVersion is the version
 *   int  PLUGIN_GetName(char *sName, int BufferSize);       0: sName holds the name
 * The layouts are fixed byte by byte (x86-64 System V: 8-byte pointers, 4-byte int and U32);
 * the asserts below keep them so. Plain C, so that libraries written in C include it. */

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint8_t OSP_U8;
typedef uint32_t OSP_U32;

/* Register status bytes of the task-register calls. */
enum
{
    OSP_REG_VALID = 0,
    OSP_REG_NOT_AVAILABLE = 1,
    OSP_REG_PENDING = 2,
    OSP_REG_INVALID = 3,
};

enum
{
    OSP_DEBUGGER_API_FUNCS = 17,
    OSP_PLUGIN_API_FUNCS = 11,
    OSP_CONTEXT_SWITCH_ADDRS = 19,
    OSP_NAME_BUFFER_SIZE = 500,
    OSP_CORE_NAME_SIZE = 64,
};

typedef struct
{
    OSP_U32 NumAddrs;
    OSP_U32 aAddr[OSP_CONTEXT_SWITCH_ADDRS];
} CONTEXT_SWITCH_INFO;

typedef int OSP_GET_TASK_REGS(OSP_U32 TaskId, const char *sCoreName, void *pRegValues, OSP_U8 *pRegStatus,
                              const char *sRegNames, int NumRegs);

typedef struct
{
    OSP_U32 NumFuncs; /* the host writes 11 before PLUGIN_GetAPI; four padding bytes follow */
    void (*apReserved[4])(void);
    OSP_GET_TASK_REGS *pfGetTaskRegs;
    int (*pfOnInit)(void);
    int (*pfOnDebugStart)(void);
    int (*pfOnDebugEnd)(void);
    int (*pfOnUpdate)(OSP_U32 Reserved);
    int (*pfGetContextSwitchInfo)(CONTEXT_SWITCH_INFO *pInfo);
    OSP_GET_TASK_REGS *pfGetTaskRegsV2;
} PLUGIN_API;

typedef struct
{
    OSP_U32 NumFuncs; /* 17; four zero bytes follow */
    int (*pfGetSymInfo)(const char *sSymbol, const char *sMember, OSP_U32 *pAddr, OSP_U32 *pSize);
    int (*pfReadMem)(OSP_U32 Addr, OSP_U32 NumBytes, OSP_U8 *pData);
    OSP_U32 (*pfGetListViewHandle)(int Index);
    int (*pfGetVar)(const char *sExpression, void *pData, OSP_U32 NumBytes);
    int (*pfAddColumn)(OSP_U32 hListView, const char *sTitle);
    int (*pfAddRow)(OSP_U32 hListView);
    int (*pfClear)(OSP_U32 hListView);
    int (*pfRemoveColumn)(OSP_U32 hListView, OSP_U32 Column);
    int (*pfRemoveRow)(OSP_U32 hListView, OSP_U32 Row);
    int (*pfGetCellText)(OSP_U32 hListView, OSP_U32 Row, OSP_U32 Column, char *pBuffer, OSP_U32 BufferSize);
    int (*pfGetColumnCount)(OSP_U32 hListView);
    int (*pfGetColumnIndex)(OSP_U32 hListView, const char *sTitle);
    int (*pfGetRowCount)(OSP_U32 hListView);
    int (*pfSetValue)(OSP_U32 hListView, OSP_U32 Row, OSP_U32 Column, const char *sText);
    int (*pfSetIcon)(OSP_U32 hListView, OSP_U32 Row, OSP_U32 Column, const char *sIcon);
    int (*pfSetColumnWidth)(OSP_U32 hListView, OSP_U32 Column, OSP_U32 Width);
    int (*pfSetSelectedRow)(OSP_U32 hListView, OSP_U32 Row);
} DEBUGGER_API;

#define OSP_CHECK_LAYOUT(type, field, offset)                                                                \
    _Static_assert(offsetof(type, field) == (offset), #type "." #field)
#ifdef __cplusplus
#undef OSP_CHECK_LAYOUT
#define OSP_CHECK_LAYOUT(type, field, offset)                                                                \
    static_assert(offsetof(type, field) == (offset), #type "." #field)
#define OSP_CHECK_SIZE(type, size) static_assert(sizeof(type) == (size), #type)
#else
#define OSP_CHECK_SIZE(type, size) _Static_assert(sizeof(type) == (size), #type)
#endif

OSP_CHECK_SIZE(CONTEXT_SWITCH_INFO, 80);
OSP_CHECK_LAYOUT(CONTEXT_SWITCH_INFO, NumAddrs, 0);
OSP_CHECK_LAYOUT(CONTEXT_SWITCH_INFO, aAddr, 4);

OSP_CHECK_SIZE(PLUGIN_API, 96);
OSP_CHECK_LAYOUT(PLUGIN_API, NumFuncs, 0);
OSP_CHECK_LAYOUT(PLUGIN_API, apReserved, 8);
OSP_CHECK_LAYOUT(PLUGIN_API, pfGetTaskRegs, 40);
OSP_CHECK_LAYOUT(PLUGIN_API, pfOnInit, 48);
OSP_CHECK_LAYOUT(PLUGIN_API, pfOnDebugStart, 56);
OSP_CHECK_LAYOUT(PLUGIN_API, pfOnDebugEnd, 64);
OSP_CHECK_LAYOUT(PLUGIN_API, pfOnUpdate, 72);
OSP_CHECK_LAYOUT(PLUGIN_API, pfGetContextSwitchInfo, 80);
OSP_CHECK_LAYOUT(PLUGIN_API, pfGetTaskRegsV2, 88);

OSP_CHECK_SIZE(DEBUGGER_API, 144);
OSP_CHECK_LAYOUT(DEBUGGER_API, NumFuncs, 0);
OSP_CHECK_LAYOUT(DEBUGGER_API, pfGetSymInfo, 8);
OSP_CHECK_LAYOUT(DEBUGGER_API, pfReadMem, 16);
OSP_CHECK_LAYOUT(DEBUGGER_API, pfGetListViewHandle, 24);
OSP_CHECK_LAYOUT(DEBUGGER_API, pfGetVar, 32);
OSP_CHECK_LAYOUT(DEBUGGER_API, pfAddColumn, 40);
OSP_CHECK_LAYOUT(DEBUGGER_API, pfAddRow, 48);
OSP_CHECK_LAYOUT(DEBUGGER_API, pfClear, 56);
OSP_CHECK_LAYOUT(DEBUGGER_API, pfRemoveColumn, 64);
OSP_CHECK_LAYOUT(DEBUGGER_API, pfRemoveRow, 72);
OSP_CHECK_LAYOUT(DEBUGGER_API, pfGetCellText, 80);
OSP_CHECK_LAYOUT(DEBUGGER_API, pfGetColumnCount, 88);
OSP_CHECK_LAYOUT(DEBUGGER_API, pfGetColumnIndex, 96);
OSP_CHECK_LAYOUT(DEBUGGER_API, pfGetRowCount, 104);
OSP_CHECK_LAYOUT(DEBUGGER_API, pfSetValue, 112);
OSP_CHECK_LAYOUT(DEBUGGER_API, pfSetIcon, 120);
OSP_CHECK_LAYOUT(DEBUGGER_API, pfSetColumnWidth, 128);
OSP_CHECK_LAYOUT(DEBUGGER_API, pfSetSelectedRow, 136);

#ifdef __cplusplus
}
#endif

#pragma once

// The host services handed to the core support plug-in (CORE_DEBUGGER_API, eight entries),
// followed in memory by the two hooks of the instruction analysis layer into a disassembly
// plug-in script. The entries run on the thread that called into the plug-in (GUI or device
// thread), which holds the plug-in's call lock (CCoreCallLock); they take no lock of their
// own besides what the providers take.
//
// What the services read comes from modules above or beside this one (the program model,
// the analysis layer's region copies, the memory image, the call stack, the script manager);
// each registers its part in CORE_HOST_PROVIDERS. An entry whose source is not registered
// answers "none" (-1).

#include "foundation/Messages.h"
#include "foundation/Types.h"
#include "platform/core/common/core_plugin_api.h"

struct CORE_HOST_PROVIDERS
{
    // Program model and analysis layer (results and out values as the entries have them).
    int (*GetDataItemInfo)(U64 address, const char **name, U64 *start, U64 *end);
    int (*GetSymbolAt)(U64 address, const char **name, U64 *offset);
    int (*GetReferencedSymbol)(U64 address, const char **name, U64 *symbolAddress);
    // Bytes of the program file for a range wholly in one loadable segment: the length, or -1.
    int (*ReadProgramImage)(U64 address, U32 length, U8 *buffer);
    // Bytes from a memory-region copy of the analysis layer: 0 when one holds the whole range.
    int (*ReadRegionCopy)(U64 address, U32 length, U8 *buffer);
    // The memory image (GUI thread only), in the memory zone `zone` (empty: the default space):
    // 0 when it holds every byte; Store keeps bytes read.
    int (*ReadMemImage)(const char *zone, U64 address, U32 length, U8 *buffer);
    void (*StoreMemImage)(const char *zone, U64 address, U32 length, const U8 *buffer);
    // Whether the probe offers true background memory access, and whether background access
    // is available otherwise (emulation allowed); the device's capability when not registered.
    bool (*HasTrueBgMemAccess)();
    bool (*IsBgMemAccessAvailable)();
    // A synchronous target read through the device in the memory zone `zone` (empty: the
    // default space): the bytes read, or negative. Without one, the device's checked read
    // (access flags, start-up check) is used.
    int (*ReadTarget)(const char *zone, U64 address, U32 length, U8 *buffer);
    // The call stack: 0 with the value of a core register as frame `frameNo` sees it (frames
    // of a special kind looked up again as the call stack does), -1 when unknown.
    int (*GetFrameReg)(int frameNo, U32 coreReg, U64 *value);
    // The disassembly plug-in script's printInstAsm and getInstInfo; -1 when none offers it.
    int (*PrintInstAsm)(U64 address, U32 length, U32 encoding, int mode, char *text, U32 size);
    int (*GetInstInfo)(U64 address, U32 length, U32 encoding, int mode, INST_INFO *info);
};

// Replaces the registered sources (null clears them all).
void CoreHost_SetProviders(const CORE_HOST_PROVIDERS *providers);
const CORE_HOST_PROVIDERS &CoreHost_GetProviders();

// While an analysis run is in progress the label and referenced-symbol entries answer -1.
void CoreHost_SetAnalysisInProgress(bool inProgress);

// The table handed to CORE_PLUGIN_SetAPI, and the hooks that follow it in memory.
const CORE_DEBUGGER_API *CoreHost_GetTable();
const CORE_DEBUGGER_HOOKS *CoreHost_GetHooks();

// The entries, in table order.
int CoreHost_GetDataItemInfo(U64 address, const char **name, U64 *start, U64 *end);
int CoreHost_GetSymbolAt(U64 address, const char **name, U64 *offset);
int CoreHost_GetReferencedSymbol(U64 address, const char **name, U64 *symbolAddress);
int CoreHost_ReadMem(U64 address, U32 length, U8 *buffer);
// How many target reads ReadMem refused on the calling thread because it may not wait for the
// device's lock; compared around a host-only plug-in call, a change means the answer needs the
// target (see CoreCall_ReachingTarget).
unsigned CoreHost_RefusedTargetReads();
int CoreHost_ReadProgramImage(U64 address, U32 length, U8 *buffer);
int CoreHost_GetFrameRegSets(CORE_REG_SET **sets);
int CoreHost_GetFrameReg(const int *frameNo, U32 coreReg, U32 ignored, U64 *value);
int CoreHost_Log(const char *text, int level);
int CoreHost_PrintInstAsm(U64 address, U32 length, U32 encoding, int mode, char *text, U32 size);
int CoreHost_GetInstInfo(U64 address, U32 length, U32 encoding, int mode, INST_INFO *info);

// Message flags of the services' log lines off the device thread.
enum : MSG_FLAGS
{
    CORE_HOST_MSG_ERROR = 0x2044,
    CORE_HOST_MSG_WARNING = 0x2012,
    CORE_HOST_MSG_INFO = 0x2041,
};

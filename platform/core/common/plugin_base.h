#pragma once

// Shared part of the core support plug-ins: the four exports' common checks, the host-service
// table kept for the plug-in, the probe bridge (TELVOPROBE_* resolved at run time), text helpers
// and the small table-driven slots (ELF checks, type sizes, mapping symbols, settings text).
// C-style module: free functions with the PluginBase_ prefix, integer status returns.

#include "platform/core/common/core_plugin_api.h"

#include <cstdarg>
#include <cstdint>

#if defined(__GNUC__)
#define CORE_PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))
#else
#define CORE_PLUGIN_EXPORT extern "C"
#endif

// What one plug-in tells the shared export logic about itself.
struct PluginDescriptor
{
    const char *name;                                  // "QuorelARM"
    uint32_t version;                                  // CORE_PLUGIN_API_VERSION
    int (*supportsCoreId)(int coreId);                 // non-zero when the plug-in serves that core
    void (*fillApi)(CORE_PLUGIN_API *api, int coreId); // fills the slots it offers
};

// ---- the exports' shared logic
int PluginBase_GetAPI(const PluginDescriptor *desc, CORE_PLUGIN_API *api, uint32_t size, int coreId);
int PluginBase_SetAPI(const CORE_DEBUGGER_API *api, uint32_t size);

// ---- host services (each returns -1 when the host gave no such service)
bool PluginBase_HasHost();
int PluginBase_ReadCode(uint64_t addr, uint32_t len, uint8_t *buf); // ReadMem; 0 / -1
int PluginBase_ReadImage(uint64_t addr, uint32_t len,
                         uint8_t *buf); // ReadProgramImage, whole range only: 0 / -1
int PluginBase_SymbolAt(uint64_t addr, const char **name, uint64_t *offset);
int PluginBase_ReferencedSymbol(uint64_t addr, const char **name, uint64_t *symAddr);
int PluginBase_DataItemInfo(uint64_t addr, const char **name, uint64_t *start, uint64_t *end);
int PluginBase_FrameReg(int frameNo, uint32_t coreReg, uint64_t *value);
void PluginBase_Log(int level, const char *fmt, ...) __attribute__((format(printf, 2, 3)));

// ---- probe bridge; -1 when the probe library (or the export) is not loaded
int PluginBase_ProbeReadRegs(uint32_t n, const uint32_t *idx, uint64_t *val, uint8_t *err);
int PluginBase_ProbeWriteRegs(uint32_t n, const uint32_t *idx, const uint64_t *val);
int PluginBase_ProbeRegIndexByName(const char *name);
int PluginBase_ProbeReadMem(uint64_t addr, uint32_t n, uint8_t *buf);
int PluginBase_ProbeWriteMem(uint64_t addr, uint32_t n, const uint8_t *buf);
int PluginBase_ProbeSetVectorCatch(uint32_t nEntries, const uint32_t *excNumbers);
int PluginBase_ProbeReadU32(uint64_t addr, uint32_t *value);

// ---- text helpers (never write past size; return the text length, -1 when it did not fit or size is 0)
int PluginBase_CopyText(char *buf, uint32_t size, const char *text);
int PluginBase_Format(char *buf, uint32_t size, const char *fmt, ...) __attribute__((format(printf, 3, 4)));
int PluginBase_VFormat(char *buf, uint32_t size, const char *fmt, va_list args);
// Appends to the zero-terminated text in buf; same results as PluginBase_Format for the whole text.
int PluginBase_Append(char *buf, uint32_t size, const char *fmt, ...) __attribute__((format(printf, 3, 4)));
// Halfword encoding text of Thumb code, first halfword first: "F7FF FFF5".
int PluginBase_FormatHalfwords(const uint8_t *bytes, uint32_t len, bool bigEndian, char *buf, uint32_t size);
// Little-endian or big-endian values of the given width: "0x20000000".
uint64_t PluginBase_LoadValue(const uint8_t *bytes, uint32_t width, bool bigEndian);

// ---- table-driven slots shared by the plug-ins
// ELF header checks: class 1 = ELFCLASS32, 2 = ELFCLASS64; machine is e_machine.
int PluginBase_ElfEndianness(uint32_t size, const uint8_t *ehdr, int *dataEndian, int *codeEndian,
                             uint32_t codeLittleFlag);
int PluginBase_ElfMachineIs(uint32_t size, const uint8_t *ehdr, uint16_t machine, int elfClass);
// C base types 1..15 with the target's long and pointer-sized integer sizes.
int PluginBase_TypeInfo(int kind, int typeId, CORE_TYPE_INFO *info, uint32_t longSize);
// Value of "key" in a "key=value,key=value" settings text; 0 found, -1 missing.
int PluginBase_SettingValue(const char *settings, const char *key, char *value, uint32_t size);
int PluginBase_SettingNumber(const char *settings, const char *key, uint64_t *value);
// Mapping symbol ("$d", "$d.1", "$t", "$a", "$x"): 1 data, 0 code, -1 not a mapping symbol.
int PluginBase_MappingSymbolKind(const char *name, const char *codeLetters);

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

// The four exports of a plug-in library, served from its descriptor; used once per library.
#define CORE_PLUGIN_DEFINE_EXPORTS(descriptor)                                                               \
    CORE_PLUGIN_EXPORT int CORE_PLUGIN_GetAPI(CORE_PLUGIN_API *api, uint32_t size, int coreId)               \
    {                                                                                                        \
        return PluginBase_GetAPI(&(descriptor), api, size, coreId);                                          \
    }                                                                                                        \
    CORE_PLUGIN_EXPORT int CORE_PLUGIN_SetAPI(const CORE_DEBUGGER_API *api, uint32_t size)                   \
    {                                                                                                        \
        return PluginBase_SetAPI(api, size);                                                                 \
    }                                                                                                        \
    CORE_PLUGIN_EXPORT uint32_t CORE_PLUGIN_GetVersion(void)                                                 \
    {                                                                                                        \
        return (descriptor).version;                                                                         \
    }                                                                                                        \
    CORE_PLUGIN_EXPORT const char *CORE_PLUGIN_GetName(void)                                                 \
    {                                                                                                        \
        return (descriptor).name;                                                                            \
    }

// ---- initialisation
// Keeps the host's init record, its plug-in path terminated whatever the host sent.
void PluginBase_KeepInit(CORE_PLUGIN_INIT_INFO *kept, const CORE_PLUGIN_INIT_INFO *info);
// True when a Reinit would change nothing the plug-in was initialised with.
bool PluginBase_SameInit(const CORE_PLUGIN_INIT_INFO *kept, const CORE_PLUGIN_INIT_INFO *info);
// Disassembly mode: changes whenever the text would (register-name style, pseudo instructions, core).
int PluginBase_DasmMode(const CORE_PLUGIN_INIT_INFO *init, uint32_t *mode);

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
int PluginBase_ProbeReadReg(uint32_t probeIndex, uint64_t *value); // one register; -1 also when it failed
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
// The C data model of the core's ABI.
typedef struct
{
    uint32_t LongSize;       // long and pointers
    uint32_t LongDoubleSize; // 8 on ARM (AAPCS), 16 on RISC-V
    bool CharSigned;         // plain char: unsigned on ARM and RISC-V
} PLUGIN_BASE_DATA_MODEL;
int PluginBase_TypeInfo(int kind, int typeId, CORE_TYPE_INFO *info, const PLUGIN_BASE_DATA_MODEL *model);
// Value of "key" in a "key=value,key=value" settings text; 0 found, -1 missing.
int PluginBase_SettingValue(const char *settings, const char *key, char *value, uint32_t size);
int PluginBase_SettingNumber(const char *settings, const char *key, uint64_t *value);
// Mapping symbol ("$d", "$d.1", "$t", "$a", "$x"): 1 data, 0 code, -1 not a mapping symbol.
int PluginBase_MappingSymbolKind(const char *name, const char *codeLetters);

// ---- slots whose logic every plug-in shares
// ReadRegs: all registers in one bridge request; unread ones are all ones with their error set.
int PluginBase_ReadRegs(uint32_t n, const uint32_t *idx, uint32_t byteSize, uint64_t *val, uint8_t *err);
// WriteRegs with the plug-in's rule of which probe indexes may be written (all or none are).
int PluginBase_WriteRegs(uint32_t n, const uint32_t *idx, uint32_t byteSize, const uint64_t *val,
                         bool (*isWritable)(uint32_t probeIndex));
// GetMappingSymbolPrefix: "$".
int PluginBase_GetMappingSymbolPrefix(char *buf, uint32_t size);
// FormatSymbolName for a symbol of the given PluginBase_MappingSymbolKind: without buf, the item
// kind (1 when refused); with it, "data" or "code".
int PluginBase_FormatMappingSymbol(int kind, CORE_DATA_ITEM *item, char *buf, uint32_t size);
// A target event the plug-in has nothing to do for.
int PluginBase_IgnoreTargetEvent(int reserved);

// ---- data text (FormatDataWords, FormatDataItem) over len bytes (1..64) of code memory read as
// values of `width` bytes
// "20000000 08000131": the values in upper-case hex, blank-separated; the text length.
int PluginBase_FormatDataWords(uint64_t addr, uint32_t len, uint32_t width, bool bigEndian, char *buf,
                               uint32_t size);
// ".word\t0x20000000, 0x08000131 <Reset_Handler>": values of symbolWidth bytes name the symbol they
// point at; len.
int PluginBase_FormatDataItem(uint64_t addr, uint32_t len, uint32_t width, bool bigEndian,
                              const char *directive, uint32_t symbolWidth, char *buf, uint32_t size);
// A "$d" mapping symbol covers addr (codeLetters as for PluginBase_MappingSymbolKind): the bytes
// are data up to *end.
bool PluginBase_DataItemAt(uint64_t addr, const char *codeLetters, uint64_t *end);

// libQuorelRISCV.so: the four exports, initialisation, static information and the small slots.

#include "platform/core/riscv/rv_plugin.h"
#include "platform/core/common/plugin_base.h"

#include <cstring>

namespace {

constexpr uint16_t kEmRiscv = 243;

RvPluginState g_state;

int rvInit(const CORE_PLUGIN_INIT_INFO *info)
{
    if (!info)
        return -1;
    const RvCoreInfo *core = RvCores_Find((uint32_t)info->CoreId);
    if (!core) {
        PluginBase_Log(CORE_LOG_ERROR, "QuorelRISCV: core id 0x%08X is not a RISC-V core",
                       (unsigned)info->CoreId);
        return -2;
    }
    PluginBase_KeepInit(&g_state.init, info);
    g_state.core = core;
    g_state.initialised = true;
    RvVectorCatch_Reset();
    return 0;
}

int rvReinit(const CORE_PLUGIN_INIT_INFO *info)
{
    if (!info || !g_state.initialised)
        return -1;
    if (PluginBase_SameInit(&g_state.init, info))
        return 1;
    const RvCoreInfo *core = RvCores_Find((uint32_t)info->CoreId);
    // Another register width means other tables in the host: ask for a full reload.
    if (!core || core->xlen != g_state.core->xlen)
        return 2;
    PluginBase_KeepInit(&g_state.init, info);
    g_state.core = core;
    return 0;
}

int rvGetStaticInfo(CORE_STATIC_INFO *info, uint32_t size)
{
    if (!info || size != CORE_STATIC_INFO_SIZE || !g_state.core)
        return -1;
    const uint32_t xbytes = (uint32_t)g_state.core->xlen / 8;
    memset(info, 0, sizeof(*info));
    info->DefaultWordSize = xbytes;
    info->AddrSize = xbytes;
    info->RegCount = kRvRegCount;
    // The floating-point registers are 8 bytes wide whenever the D extension is present, which
    // the core id does not tell: keep room for them.
    info->RegSize = 8;
    info->PCRegSize = xbytes;
    info->SPRegSize = xbytes;
    info->StructSize = CORE_STATIC_INFO_SIZE;
    info->ApiVersion = CORE_PLUGIN_API_VERSION;
    info->IsaFlags = (uint32_t)g_state.core->xlen;
    info->FpuFlags = 0;
    // 2 because of the C extension: compressed code puts 32-bit instructions on halfwords.
    info->InstAlign = 2;
    info->MinInstLen = 2;
    info->MaxInstLen = 4;
    info->MaxMnemonicLen = 14; // "amomaxu.w.aqrl"
    info->ProbeRegIndexCount = kRvProbeRegIndexCount;
    info->MaxUnwindRegIndex = RV_REG_NUM_PC;
    info->SPRegIndex = RV_REG_NUM_SP;
    info->PCRegIndex = RV_REG_NUM_PC;
    return 0;
}

int rvGetDasmMode(uint32_t *mode)
{
    return PluginBase_DasmMode(&g_state.init, mode);
}

int rvFormatSymbolName(const char *sym, CORE_DATA_ITEM *item, char *buf, uint32_t size)
{
    // "$x" (and "$xrv32i2p1..." with the ISA string) starts code, "$d" data.
    int kind = PluginBase_MappingSymbolKind(sym, "x");
    if (kind < 0 && sym && strncmp(sym, "$x", 2) == 0)
        kind = 0;
    return PluginBase_FormatMappingSymbol(kind, item, buf, size);
}

int rvGetElfEndianness(uint32_t size, const uint8_t *ehdr, int *dataEndian, int *codeEndian)
{
    // Instructions are little-endian parcels on every RISC-V core.
    int rc = PluginBase_ElfEndianness(size, ehdr, dataEndian, codeEndian, 0);
    if (rc == 0)
        *codeEndian = 0;
    return rc;
}

int rvCheckElfMachine(uint32_t size, const uint8_t *ehdr)
{
    int elfClass = g_state.core && g_state.core->xlen == 64 ? 2 : 1;
    return PluginBase_ElfMachineIs(size, ehdr, kEmRiscv, elfClass);
}

int rvGetTypeInfo(int kind, int typeId, CORE_TYPE_INFO *info)
{
    const PLUGIN_BASE_DATA_MODEL model = {(uint32_t)RvPlugin_Xlen() / 8, 16, false};
    return PluginBase_TypeInfo(kind, typeId, info, &model);
}

int rvOnAfterTargetConnect(int)
{
    RvVectorCatch_Reapply();
    return 0;
}

int rvOnAfterTargetReset(int)
{
    // A reset or a download may have moved the trap vector: set the catch again.
    RvVectorCatch_Reapply();
    return 0;
}

void fillApi(CORE_PLUGIN_API *api, int)
{
    api->Init = rvInit;
    api->Reinit = rvReinit;
    api->ReadRegs = PluginBase_ReadRegs;
    api->WriteRegs = RvSlot_WriteRegs;
    api->ReadSysReg = RvSlot_ReadSysReg;
    api->WriteSysReg = RvSlot_WriteSysReg;
    api->GetVectorCatchInfo = RvSlot_GetVectorCatchInfo;
    api->SetVectorCatch = RvSlot_SetVectorCatch;
    api->GetStaticInfo = rvGetStaticInfo;
    api->GetRegBank = RvSlot_GetRegBank;
    api->GetDasmMode = rvGetDasmMode;
    api->GetBPTypeFlags = RvSlot_GetBPTypeFlags;
    api->UnwindFrame = RvSlot_UnwindFrame;
    api->AnalyzeInst = RvSlot_AnalyzeInst;
    api->GetExceptionText = RvSlot_GetExceptionText;
    api->GetProbeRegIndex = RvSlot_GetProbeRegIndex;
    api->GetRegBankName = RvSlot_GetRegBankName;
    api->GetCoreName = RvSlot_GetCoreName;
    api->GetCpuRegFileName = RvSlot_GetCpuRegFileName;
    api->GetFrameRegText = nullptr; // no frames of our own: trap frames are software-defined
    api->DisassembleInst = RvSlot_DisassembleInst;
    api->DisassembleInstEx = RvSlot_DisassembleInstEx;
    api->FormatDataWords = RvSlot_FormatDataWords;
    api->FormatDataItem = RvSlot_FormatDataItem;
    api->GetEventHandlerBody = nullptr; // the host's templates serve
    api->GetMappingSymbolPrefix = PluginBase_GetMappingSymbolPrefix;
    api->FormatSymbolName = rvFormatSymbolName;
    api->GetVectorEntry = RvSlot_GetVectorEntry;
    api->GetElfEndianness = rvGetElfEndianness;
    api->CheckElfMachine = rvCheckElfMachine;
    api->GetTypeInfo = rvGetTypeInfo;
    api->OnAfterTargetConnect = rvOnAfterTargetConnect;
    api->OnBeforeTargetDisconnect = PluginBase_IgnoreTargetEvent;
    api->OnAfterTargetReset = rvOnAfterTargetReset;
    api->OnAfterTargetHalt = PluginBase_IgnoreTargetEvent;
    api->OnBeforeTargetResume = nullptr;
    api->InitSemihosting = RvSlot_InitSemihosting;
    api->DeinitSemihosting = RvSlot_DeinitSemihosting;
    api->HandleSemihostingTrap = RvSlot_HandleSemihostingTrap;
    api->CompleteSemihostingOp = RvSlot_CompleteSemihostingOp;
    api->GetSemihostingTrapText = RvSlot_GetSemihostingTrapText;
}

const PluginDescriptor kDescriptor = {"QuorelRISCV", CORE_PLUGIN_API_VERSION, nullptr, fillApi};

} // namespace

RvPluginState &RvPlugin_State()
{
    return g_state;
}

int RvPlugin_Xlen()
{
    return g_state.core ? g_state.core->xlen : 32;
}

CORE_PLUGIN_DEFINE_EXPORTS(kDescriptor)

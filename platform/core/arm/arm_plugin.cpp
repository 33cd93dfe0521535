// libQuorelARM.so: the four exports, initialisation, static information and the small slots.

#include "platform/core/arm/arm_plugin.h"
#include "platform/core/common/plugin_base.h"

#include <cstring>

namespace {

// Connects the ARM M-profile plug-in to its host: fillApi, reached through kDescriptor, fills the
// host's slot table with functions defined here, ArmSlot_ functions and shared PluginBase_
// helpers. armInit has to succeed first, because it fills g_state with the core, the decoder and
// the init data; until then armReinit and armGetStaticInfo refuse. armReinit later updates that
// state in place or asks for a reload. Code outside the anonymous namespace reaches the same state
// through ArmPlugin_State.
constexpr uint32_t kEfArmBe8 = 0x00800000; // e_flags: BE8 image, code stays little-endian
constexpr uint16_t kEmArm = 40;

// One instance serves the whole library. Its core pointer stays null until armInit succeeds, which
// is why readers such as armGetStaticInfo and offeredMask test it.
ArmPluginState g_state;

ArmDecodeOptions decodeOptionsFor(const CORE_PLUGIN_INIT_INFO &init)
{
    ArmDecodeOptions options = {};
    // The flag is inverted here: with CORE_INIT_FLAG_ABI_REG_NAMES set the option is false and the
    // text shows sb or sl, with it clear r9 or r10.
    options.numericRegNames = (init.Flags & CORE_INIT_FLAG_ABI_REG_NAMES) == 0;
    return options;
}

// Nothing in g_state is assigned until the core is known and a decoder exists, so a failed call
// leaves the earlier state as it was. The negative results tell the causes apart: -1 no info, -2
// unknown core, -3 no decoder.
int armInit(const CORE_PLUGIN_INIT_INFO *info)
{
    if (!info)
        return -1;
    const ArmCoreInfo *core = ArmCores_Find((uint32_t)info->CoreId);
    if (!core) {
        PluginBase_Log(CORE_LOG_ERROR,
                       "QuorelARM: core id 0x%08X is not an M-profile core this plug-in supports",
                       (unsigned)info->CoreId);
        return -2;
    }
    ArmDecodeOptions options = decodeOptionsFor(*info);
    // A repeated Init reuses the open decoder instead of creating a second one, which would leak
    // the first. A new decoder gets its options at creation, a reused one through the SetOptions
    // call below.
    ArmDecoder *decoder = g_state.decoder ? g_state.decoder : ArmDecoder_Create(&options);
    if (!decoder) {
        PluginBase_Log(CORE_LOG_ERROR, "QuorelARM: the Capstone disassembler could not be opened");
        return -3;
    }
    if (g_state.decoder)
        ArmDecoder_SetOptions(decoder, &options);
    g_state.decoder = decoder;
    PluginBase_KeepInit(&g_state.init, info);
    g_state.core = core;
    g_state.initialised = true;
    // Vector catch state from an earlier session must not carry over into this one.
    ArmVectorCatch_Reset();
    return 0;
}

// Returns 0 when the change was applied in place, 1 when nothing changed, 2 when the host has to
// reload, and -1 without info or before a successful armInit.
int armReinit(const CORE_PLUGIN_INIT_INFO *info)
{
    if (!info || !g_state.initialised)
        return -1;
    if (PluginBase_SameInit(&g_state.init, info))
        return 1;
    const ArmCoreInfo *core = ArmCores_Find((uint32_t)info->CoreId);
    if (!core)
        return 2;
    // Another register set means other tables in the host: ask for a full reload.
    if (ArmCores_RegCount(core) != ArmCores_RegCount(g_state.core))
        return 2;
    // The decoder is switched before the init data and core are stored, so when it refuses,
    // g_state still describes the old configuration.
    ArmDecodeOptions options = decodeOptionsFor(*info);
    if (ArmDecoder_SetOptions(g_state.decoder, &options) != 0)
        return 2;
    PluginBase_KeepInit(&g_state.init, info);
    g_state.core = core;
    return 0;
}

int armGetStaticInfo(CORE_STATIC_INFO *info, uint32_t size)
{
    // The size must match exactly, not just be large enough, so a host built with another
    // structure layout is turned away before anything is written.
    if (!info || size != CORE_STATIC_INFO_SIZE || !g_state.core)
        return -1;
    const ArmCoreInfo *core = g_state.core;
    memset(info, 0, sizeof(*info));
    info->DefaultWordSize = 4;
    info->AddrSize = 4;
    info->RegCount = ArmCores_RegCount(core);
    info->RegSize = 4;
    info->PCRegSize = 4;
    info->SPRegSize = 4;
    info->StructSize = CORE_STATIC_INFO_SIZE;
    info->ApiVersion = CORE_PLUGIN_API_VERSION;
    info->IsaFlags = (uint32_t)core->arch;
    info->FpuFlags = core->hasFpu ? 1u : 0u;
    // Thumb instructions are one or two halfwords long, hence alignment 2 and lengths 2 to 4.
    info->InstAlign = 2;
    info->MinInstLen = 2;
    info->MaxInstLen = 4;
    info->MaxMnemonicLen = 14;
    info->ProbeRegIndexCount = kArmProbeRegIndexCount;
    info->MaxUnwindRegIndex = ARM_REG_NUM_PC;
    info->SPRegIndex = ARM_REG_NUM_SP;
    info->PCRegIndex = ARM_REG_NUM_PC;
    return 0;
}

int armGetDasmMode(uint32_t *mode)
{
    return PluginBase_DasmMode(&g_state.init, mode);
}

int armFormatSymbolName(const char *sym, CORE_DATA_ITEM *item, char *buf, uint32_t size)
{
    // The letters select the mapping symbols that mark code in Arm ELF files: $t for Thumb and $a
    // for Arm instructions.
    return PluginBase_FormatMappingSymbol(PluginBase_MappingSymbolKind(sym, "ta"), item, buf, size);
}

int armGetElfEndianness(uint32_t size, const uint8_t *ehdr, int *dataEndian, int *codeEndian)
{
    return PluginBase_ElfEndianness(size, ehdr, dataEndian, codeEndian, kEfArmBe8);
}

int armCheckElfMachine(uint32_t size, const uint8_t *ehdr)
{
    return PluginBase_ElfMachineIs(size, ehdr, kEmArm, 1);
}

int armGetTypeInfo(int kind, int typeId, CORE_TYPE_INFO *info)
{
    static const PLUGIN_BASE_DATA_MODEL kAapcs = {4, 8, false};
    return PluginBase_TypeInfo(kind, typeId, info, &kAapcs);
}

int armOnAfterTargetConnect(int)
{
    // The result is dropped on purpose of the return below: a catch that cannot be set does not
    // make the connect event fail.
    ArmVectorCatch_Reapply();
    return 0;
}

int armOnAfterTargetReset(int)
{
    // A reset or a download may have replaced the vector table: set the catch again.
    ArmVectorCatch_Reapply();
    return 0;
}

// Both null entries are deliberate table values, so a new slot needs its own line here.
// CORE_PLUGIN_GetAsmText is not in this table; it is exported by name at the end.
void fillApi(CORE_PLUGIN_API *api, int)
{
    api->Init = armInit;
    api->Reinit = armReinit;
    api->ReadRegs = PluginBase_ReadRegs;
    api->WriteRegs = ArmSlot_WriteRegs;
    api->ReadSysReg = ArmSlot_ReadSysReg;
    api->WriteSysReg = ArmSlot_WriteSysReg;
    api->GetVectorCatchInfo = ArmSlot_GetVectorCatchInfo;
    api->SetVectorCatch = ArmSlot_SetVectorCatch;
    api->GetStaticInfo = armGetStaticInfo;
    api->GetRegBank = ArmSlot_GetRegBank;
    api->GetDasmMode = armGetDasmMode;
    api->GetBPTypeFlags = ArmSlot_GetBPTypeFlags;
    api->UnwindFrame = ArmSlot_UnwindFrame;
    api->AnalyzeInst = ArmSlot_AnalyzeInst;
    api->GetExceptionText = ArmSlot_GetExceptionText;
    api->GetProbeRegIndex = ArmSlot_GetProbeRegIndex;
    api->GetRegBankName = ArmSlot_GetRegBankName;
    api->GetCoreName = ArmSlot_GetCoreName;
    api->GetCpuRegFileName = ArmSlot_GetCpuRegFileName;
    api->GetFrameRegText = ArmSlot_GetFrameRegText;
    api->DisassembleInst = ArmSlot_DisassembleInst;
    api->DisassembleInstEx = ArmSlot_DisassembleInstEx;
    api->FormatDataWords = ArmSlot_FormatDataWords;
    api->FormatDataItem = ArmSlot_FormatDataItem;
    api->GetEventHandlerBody = nullptr; // the host's templates serve
    api->GetMappingSymbolPrefix = PluginBase_GetMappingSymbolPrefix;
    api->FormatSymbolName = armFormatSymbolName;
    api->GetVectorEntry = ArmSlot_GetVectorEntry;
    api->GetElfEndianness = armGetElfEndianness;
    api->CheckElfMachine = armCheckElfMachine;
    api->GetTypeInfo = armGetTypeInfo;
    api->OnAfterTargetConnect = armOnAfterTargetConnect;
    api->OnBeforeTargetDisconnect = PluginBase_IgnoreTargetEvent;
    api->OnAfterTargetReset = armOnAfterTargetReset;
    api->OnAfterTargetHalt = PluginBase_IgnoreTargetEvent;
    api->OnBeforeTargetResume = nullptr;
    api->InitSemihosting = ArmSlot_InitSemihosting;
    api->DeinitSemihosting = ArmSlot_DeinitSemihosting;
    api->HandleSemihostingTrap = ArmSlot_HandleSemihostingTrap;
    api->CompleteSemihostingOp = ArmSlot_CompleteSemihostingOp;
    api->GetSemihostingTrapText = ArmSlot_GetSemihostingTrapText;
}

const PluginDescriptor kDescriptor = {"QuorelARM", CORE_PLUGIN_API_VERSION, nullptr, fillApi};

// Released when the library is unloaded.
struct DecoderRelease
{
    // The decoder outlives each Init and Reinit, and this destructor is the one place here that
    // destroys it. Clearing the pointer keeps g_state from referring to a destroyed decoder.
    ~DecoderRelease()
    {
        ArmDecoder_Destroy(g_state.decoder);
        g_state.decoder = nullptr;
    }
} g_decoderRelease;

} // namespace

ArmPluginState &ArmPlugin_State()
{
    return g_state;
}

CORE_PLUGIN_DEFINE_EXPORTS(kDescriptor)

CORE_PLUGIN_EXPORT int CORE_PLUGIN_GetAsmText(uint32_t regionKind, uint64_t addr, char *buf, uint32_t size)
{
    return ArmSlot_GetAsmText(regionKind, addr, buf, size);
}

#include "device/plugins/CoreModelLink.h"

#include "device/plugins/CoreHostProgramSources.h"
#include "device/plugins/CoreHostServices.h"
#include "device/plugins/CorePluginHost.h"
#include "device/plugins/InstAnalysis.h"
#include "device/plugins/InstCache.h"
#include "foundation/LineTokenizer.h"
#include "foundation/ValueFormat.h"
#include "program/links/CoreLink.h"
#include "program/reader/dwarf/DwarfRegisterTable.h"
#include "program/reader/elf/ElfApi.h"

#include <mutex>

namespace {

const CORE_STATIC_INFO &Info()
{
    return Core::GetStaticInfo();
}

int BindElfFile(ELF_FILE *file)
{
    // The wrapper's settings follow the core even when no file is given.
    ELFAPI_SetInstAlign(Info().InstAlign ? Info().InstAlign : 2);
    ELFAPI_SetStackPointerRow(Info().SPRegIndex);
    ELFAPI_SetProgramCounterRow(I32(Info().PCRegIndex));
    InstCache_Reset();
    return InstAnalysis_BindElfFile(file);
}

bool PluginLoaded()
{
    return Core::IsInitialized();
}

U32 AddrSize()
{
    return Info().AddrSize;
}

U32 InstAlign()
{
    return Info().InstAlign;
}

U32 MaxInstLen()
{
    return Info().MaxInstLen;
}

// The unwinder's registers are numbered as the target's DWARF registers (r0-r15 on ARM,
// x0-x31 on RISC-V), with the program counter's row where the core puts it.
int DwarfRegToCoreReg(U32 dwarfReg)
{
    if (!Core::IsInitialized())
        return -1;
    if (dwarfReg == Info().PCRegIndex)
        return int(Info().PCRegIndex);
    return dwarfReg <= Info().MaxUnwindRegIndex && dwarfReg < Info().RegCount ? int(dwarfReg) : -1;
}

U32 CountInsts(U64 start, U64 end)
{
    return InstCache_CountRangeInsts(start, end);
}

U32 CountInstsInRanges(const QAddrRanges &ranges)
{
    return InstCache_CountRangeListInsts(ranges);
}

const CORE_LINK kLink = {
    BindElfFile,
    PluginLoaded,
    PluginLoaded,
    AddrSize,
    InstAlign,
    MaxInstLen,
    InstAnalysis_IsKnownInstStart,
    InstAnalysis_IsDataAddr,
    DwarfRegToCoreReg,
    InstAnalysis_AnalyzeInst,
    InstAnalysis_GetWordSizeAt,
    InstAnalysis_GetDataItemIndex,
    InstAnalysis_GetDataItem,
    CountInsts,
    CountInstsInRanges,
    InstAlign, // code sweeps step by the instruction alignment
};

// The C type sizes of the loaded core (ids 1-15 of the value formatter), asked once per set-up:
// the formatter asks for them at every value it shows.
struct CORE_TYPE_TABLE
{
    std::mutex Lock; // a leaf: nothing else is taken while it is held
    bool Loaded = false;
    Util::C_TYPE_INFO Types[16] = {};
    bool Known[16] = {};
};
CORE_TYPE_TABLE s_TypeTable;

void LoadTypeTable(const CORE_PLUGIN_API *api)
{
    std::lock_guard<std::mutex> lock(s_TypeTable.Lock);
    s_TypeTable.Loaded = api != nullptr;
    for (int typeId = 0; typeId < 16; ++typeId) {
        CORE_TYPE_INFO core{};
        s_TypeTable.Known[typeId] =
            api && api->GetTypeInfo && api->GetTypeInfo(0, typeId, &core) == 0 && core.Size != 0;
        s_TypeTable.Types[typeId] = {sizeof(Util::C_TYPE_INFO), core.Size, core.Reserved, core.Flags};
    }
}

// The loaded core's answer, else the built-in 32-bit table.
int CoreTypeInfo(int context, int typeId, Util::C_TYPE_INFO *info)
{
    if (!info)
        return -1;
    {
        std::lock_guard<std::mutex> lock(s_TypeTable.Lock);
        if (s_TypeTable.Loaded && typeId >= 0 && typeId < 16 && s_TypeTable.Known[typeId]) {
            *info = s_TypeTable.Types[typeId];
            return 0;
        }
    }
    return Util::GetDefaultCTypeInfo(context, typeId, info);
}

// A plug-in change makes every analysed instruction and data item stale; the program is
// bound again when it is opened again. Function symbols read from then on are aligned to
// the new core (the reader indexes them while it opens a file, before the binding). The
// C type sizes and the disassembly's mnemonic column follow the core, and so do the register
// rows of the call-frame tables: a program opened before the core was set up would otherwise
// keep rows that name no register, and every stack would unwind from garbage rules.
int SetupModule(bool)
{
    InstCache_Reset();
    ELFAPI_SetInstAlign(Info().InstAlign ? Info().InstAlign : 2);
    ELFAPI_SetStackPointerRow(Info().SPRegIndex);
    ELFAPI_SetProgramCounterRow(I32(Info().PCRegIndex));
    Util::SetMaxMnemonicLength(int(Info().MaxMnemonicLen));
    LoadTypeTable(Core::GetLoadedAPI());
    Core::ResetTypeTables();
    return 0;
}

void ReleaseModule()
{
    InstCache_Reset();
    InstAnalysis_BindElfFile(nullptr);
    Util::SetMaxMnemonicLength(0);
    LoadTypeTable(nullptr);
    Core::ResetTypeTables();
}

const CORE_MODULE_HOOKS kModuleHooks = {SetupModule, InstCache_Reset, ReleaseModule};

int ReadRegionCopy(U64 address, U32 length, U8 *buffer)
{
    return InstAnalysis_ReadRegionBytes(address, length, buffer);
}

} // namespace

void CoreModelLink_Register()
{
    Core::RegisterLink(&kLink);
    Core::RegisterModule(&kModuleHooks);
    Util::SetCTypeInfoQuery(CoreTypeInfo);
    if (Core::IsInitialized()) {
        CCoreCallLock lock;
        SetupModule(true);
    }
    CORE_HOST_PROVIDERS providers = CoreHost_GetProviders();
    if (!providers.ReadRegionCopy)
        providers.ReadRegionCopy = ReadRegionCopy;
    if (!providers.GetDataItemInfo)
        providers.GetDataItemInfo = InstAnalysis_GetDataItemInfo;
    if (!providers.GetSymbolAt)
        providers.GetSymbolAt = CoreHostSource_GetSymbolAt;
    if (!providers.GetReferencedSymbol)
        providers.GetReferencedSymbol = CoreHostSource_GetReferencedSymbol;
    if (!providers.ReadProgramImage)
        providers.ReadProgramImage = CoreHostSource_ReadProgramImage;
    CoreHost_SetProviders(&providers);
}

void CoreModelLink_Unregister()
{
    Core::RegisterLink(nullptr);
    Core::UnregisterModule(&kModuleHooks);
    Util::SetCTypeInfoQuery(nullptr);
    Util::SetMaxMnemonicLength(0);
    LoadTypeTable(nullptr);
    CORE_HOST_PROVIDERS providers = CoreHost_GetProviders();
    if (providers.ReadRegionCopy == ReadRegionCopy)
        providers.ReadRegionCopy = nullptr;
    if (providers.GetDataItemInfo == InstAnalysis_GetDataItemInfo)
        providers.GetDataItemInfo = nullptr;
    if (providers.GetSymbolAt == CoreHostSource_GetSymbolAt)
        providers.GetSymbolAt = nullptr;
    if (providers.GetReferencedSymbol == CoreHostSource_GetReferencedSymbol)
        providers.GetReferencedSymbol = nullptr;
    if (providers.ReadProgramImage == CoreHostSource_ReadProgramImage)
        providers.ReadProgramImage = nullptr;
    CoreHost_SetProviders(&providers);
    InstCache_Reset();
    InstAnalysis_BindElfFile(nullptr);
}

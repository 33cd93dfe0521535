#include "device/CoreModelLink.h"

#include "device/CoreHostServices.h"
#include "device/CorePluginHost.h"
#include "device/InstAnalysis.h"
#include "device/InstCache.h"
#include "program/CoreLink.h"
#include "program/DwarfRegisterTable.h"
#include "program/ElfApi.h"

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

// A plug-in change makes every analysed instruction and data item stale; the program is
// bound again when it is opened again. Function symbols read from then on are aligned to
// the new core (the reader indexes them while it opens a file, before the binding).
int SetupModule(bool)
{
    InstCache_Reset();
    ELFAPI_SetInstAlign(Info().InstAlign ? Info().InstAlign : 2);
    return 0;
}

void ReleaseModule()
{
    InstCache_Reset();
    InstAnalysis_BindElfFile(nullptr);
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
    if (Core::IsInitialized())
        ELFAPI_SetInstAlign(Info().InstAlign ? Info().InstAlign : 2);
    CORE_HOST_PROVIDERS providers = CoreHost_GetProviders();
    if (!providers.ReadRegionCopy)
        providers.ReadRegionCopy = ReadRegionCopy;
    if (!providers.GetDataItemInfo)
        providers.GetDataItemInfo = InstAnalysis_GetDataItemInfo;
    CoreHost_SetProviders(&providers);
}

void CoreModelLink_Unregister()
{
    Core::RegisterLink(nullptr);
    Core::UnregisterModule(&kModuleHooks);
    CORE_HOST_PROVIDERS providers = CoreHost_GetProviders();
    if (providers.ReadRegionCopy == ReadRegionCopy)
        providers.ReadRegionCopy = nullptr;
    if (providers.GetDataItemInfo == InstAnalysis_GetDataItemInfo)
        providers.GetDataItemInfo = nullptr;
    CoreHost_SetProviders(&providers);
    InstCache_Reset();
    InstAnalysis_BindElfFile(nullptr);
}

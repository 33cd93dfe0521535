#include "device/plugins/InstAnalysis.h"

#include "device/plugins/CoreCallOnDevice.h"
#include "device/plugins/CoreHostServices.h"
#include "device/plugins/CorePluginHost.h"
#include "device/plugins/InstCache.h"
#include "foundation/CString.h"
#include "foundation/SysVars.h"
#include "program/reader/elf/ElfApi.h"

#include <QString>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <shared_mutex>
#include <string>

namespace {

// One entry of the data-item table: a mapping symbol or a data object inside a code section.
struct DATA_ITEM_RECORD
{
    U64 Address;
    U64 End; // the next item's address or the end of the item's section
    U32 SymIndex;
    U8 ItemKind;  // non-zero: the bytes from Address on are data
    bool Mapping; // a mapping symbol (the plug-in's prefix); else a data object
    std::string Name;
};

struct BINDING
{
    ELF_FILE *File = nullptr;
    std::vector<INST_SECTION> Sections; // allocated sections, ascending
    std::vector<DATA_ITEM_RECORD> Items;
};

// Read by every thread that analyses, rebuilt when a program is bound. The last lock of all:
// no other lock is taken while it is held.
std::shared_mutex s_BindingLock;
BINDING s_Binding;

U32 InstAlign()
{
    const U32 alignment = Core::GetStaticInfo().InstAlign;
    return alignment ? alignment : 2;
}

U64 AlignDown(U64 address)
{
    return address & ~U64(InstAlign() - 1);
}

// The segment copy whose address range holds the address; null when none.
const VFile::DATA_SEGMENT_RECORD *FindRegion(U64 address)
{
    U32 count = 0;
    const VFile::DATA_SEGMENT_RECORD *regions = Core::GetMemRegions(&count);
    for (U32 i = 0; regions && i < count; ++i) {
        const VFile::DATA_SEGMENT_RECORD &region = regions[i];
        const U64 size = std::max(region.MemSize, region.DataLength);
        if (address >= region.VirtualAddress && address - region.VirtualAddress < size)
            return &region;
    }
    return nullptr;
}

} // namespace

bool InstAnalysis_RegionHoldsBytes(U64 address, U64 length)
{
    return Core::GetMemRegionPtr(address, length) != nullptr;
}

namespace {

// Position of the allocated section holding a (file) address; -1 when none.
int FindSection(const BINDING &binding, U64 address)
{
    const auto &sections = binding.Sections;
    auto after =
        std::upper_bound(sections.begin(), sections.end(), address,
                         [](U64 value, const INST_SECTION &section) { return value < section.Start; });
    // Sections may nest or overlap (a TLS section inside another); look back a little.
    for (int i = int(after - sections.begin()) - 1, steps = 0; i >= 0 && steps < 8; --i, ++steps) {
        if (address < sections[size_t(i)].End)
            return i;
    }
    return -1;
}

int FindItemLocked(const BINDING &binding, U64 address)
{
    const int section = FindSection(binding, address);
    if (section < 0 || !binding.Sections[size_t(section)].Executable)
        return -1;
    const auto &items = binding.Items;
    auto after =
        std::upper_bound(items.begin(), items.end(), address,
                         [](U64 value, const DATA_ITEM_RECORD &item) { return value < item.Address; });
    if (after == items.begin())
        return -1;
    const int index = int(after - items.begin()) - 1;
    // An item of an earlier section does not cover the address.
    if (items[size_t(index)].Address < binding.Sections[size_t(section)].Start)
        return -1;
    return index;
}

// Calls the plug-in's analyser for one address; the caller holds the call lock. The plug-in
// reads the code through the host's ReadMem: the program file and the segment copies first,
// the target only when neither holds the bytes.
int CallAnalyzeInst(const CORE_PLUGIN_API *pluginApi, U64 address, INST_INFO *info)
{
    *info = INST_INFO{};
    if (!pluginApi || !pluginApi->AnalyzeInst)
        return -1;
    if (InstAnalysis_CopiesOnlyRefuses(address, 1))
        return -1;
    const int result = pluginApi->AnalyzeInst(InstAnalysis_GetRegionKind(address), address, info);
    if (result < 0) {
        *info = INST_INFO{};
        return result;
    }
    if (result == CORE_ANALYZE_INST)
        info->InstFlags |= INST_FLAG_HOST_IS_INST;
    else if (result == CORE_ANALYZE_DATA)
        info->InstFlags &= ~INST_FLAG_HOST_IS_INST;
    return result;
}

void BuildSections(BINDING &binding, const ELF_FILE *file)
{
    const U32 count = ELFAPI_GetSectionCount(file);
    for (U32 i = 0; i < count; ++i) {
        const U32 flags = ELFAPI_GetSectionFlags(file, i);
        const U64 size = ELFAPI_GetSectionSize(file, i);
        if (!(flags & SHF_ALLOC) || size == 0)
            continue;
        const U64 start = ELFAPI_GetSectionAddr(file, i);
        binding.Sections.push_back({start, start + size, (flags & SHF_EXECINSTR) != 0});
    }
    std::sort(binding.Sections.begin(), binding.Sections.end(),
              [](const INST_SECTION &a, const INST_SECTION &b) { return a.Start < b.Start; });
}

bool IsCodeSectionIndex(const ELF_FILE *file, I64 index)
{
    if (index <= 0 || index >= I64(ELFAPI_GetSectionCount(file)))
        return false;
    const U32 flags = ELFAPI_GetSectionFlags(file, U32(index));
    return (flags & SHF_ALLOC) && (flags & SHF_EXECINSTR);
}

// Bytes of a code section behind its last function that no symbol claims as code are
// data: constants, jump tables and strings that a linker script places among the code
// (RISC-V objects mark them with no mapping symbol). They end where the section ends;
// a function, a label or a code mapping symbol placed there keeps its bytes code.
void AddTrailingDataItems(BINDING &binding, const ELF_FILE *file)
{
    std::vector<U64> functionEnds(binding.Sections.size(), 0);
    std::vector<std::pair<size_t, U64>> labels; // section position, address
    for (U32 i = 0, count = ELFAPI_GetElfSymCount(file); i < count; ++i) {
        const Elf64_Sym *symbol = ELFAPI_GetSymEntry(file, i);
        if (!symbol || !IsCodeSectionIndex(file, ELFAPI_GetSymShndx(file, i)))
            continue;
        const U32 type = ELF64_ST_TYPE(symbol->st_info);
        if (type != STT_FUNC && type != STT_NOTYPE)
            continue;
        // Bit 0 of an ARM function's value marks Thumb code, not an address.
        const U64 start = type == STT_FUNC ? symbol->st_value & ~1ull : symbol->st_value;
        const int section = FindSection(binding, start);
        if (section < 0 || !binding.Sections[size_t(section)].Executable)
            continue;
        if (type == STT_FUNC && symbol->st_size)
            functionEnds[size_t(section)] = std::max(functionEnds[size_t(section)], start + symbol->st_size);
        else
            labels.emplace_back(size_t(section), start);
    }
    for (size_t i = 0; i < binding.Sections.size(); ++i) {
        const INST_SECTION &section = binding.Sections[i];
        const U64 end = functionEnds[i];
        if (end <= section.Start || end >= section.End)
            continue;
        const bool labelled =
            std::any_of(labels.begin(), labels.end(), [&](const std::pair<size_t, U64> &label) {
                return label.first == i && label.second >= end;
            });
        if (!labelled)
            binding.Items.push_back({end, 0, ~0u, 1, false, std::string()});
    }
}

void BuildItems(BINDING &binding, const ELF_FILE *file, const CORE_PLUGIN_API *pluginApi)
{
    char prefix[8] = {};
    if (pluginApi && pluginApi->GetMappingSymbolPrefix &&
        pluginApi->GetMappingSymbolPrefix(prefix, sizeof(prefix)) <= 0)
        prefix[0] = '\0';
    prefix[sizeof(prefix) - 1] = '\0';
    const size_t prefixLength = std::strlen(prefix);

    const U32 count = ELFAPI_GetElfSymCount(file);
    for (U32 i = 0; i < count; ++i) {
        const Elf64_Sym *symbol = ELFAPI_GetSymEntry(file, i);
        const char *name = ELFAPI_GetSymNameByIndex(file, i);
        if (!symbol || !name)
            continue;
        const U32 type = ELF64_ST_TYPE(symbol->st_info);
        const U32 binding_ = ELF64_ST_BIND(symbol->st_info);
        const I64 section = ELFAPI_GetSymShndx(file, i);
        DATA_ITEM_RECORD item{symbol->st_value, 0, i, 0, false, name};
        if (type == STT_NOTYPE && binding_ == STB_LOCAL && prefixLength &&
            std::strncmp(name, prefix, prefixLength) == 0 &&
            (section == SHN_UNDEF || IsCodeSectionIndex(file, section))) {
            if (!pluginApi || !pluginApi->FormatSymbolName)
                continue;
            CORE_DATA_ITEM record{};
            record.Address = symbol->st_value;
            record.SymIndex = i;
            record.Name = name;
            if (pluginApi->FormatSymbolName(name, &record, nullptr, 0) != 0)
                continue;
            item.ItemKind = record.ItemKind;
            item.Mapping = true;
        } else if (type == STT_OBJECT && IsCodeSectionIndex(file, section)) {
            // A data object placed among the code is data even without a mapping symbol.
            item.ItemKind = 1;
        } else {
            continue;
        }
        binding.Items.push_back(std::move(item));
    }
    AddTrailingDataItems(binding, file);
    // At one address a mapping symbol sorts last, so that the lookup (the last item at or
    // below an address) finds it: the plug-in reads the item's kind from its name.
    std::stable_sort(binding.Items.begin(), binding.Items.end(),
                     [](const DATA_ITEM_RECORD &a, const DATA_ITEM_RECORD &b) {
                         if (a.Address != b.Address)
                             return a.Address < b.Address;
                         return !a.Mapping && b.Mapping;
                     });
    for (size_t i = 0; i < binding.Items.size(); ++i) {
        DATA_ITEM_RECORD &item = binding.Items[i];
        U64 end = ~0ull;
        for (size_t next = i + 1; next < binding.Items.size(); ++next) {
            if (binding.Items[next].Address > item.Address) {
                end = binding.Items[next].Address;
                break;
            }
        }
        const int section = FindSection(binding, item.Address);
        if (section >= 0)
            end = std::min(end, binding.Sections[size_t(section)].End);
        item.End = end;
    }
}

} // namespace

// ---- Binding ---------------------------------------------------------------------------

int InstAnalysis_BindElfFile(ELF_FILE *file)
{
    BINDING fresh;
    fresh.File = file;
    if (file) {
        BuildSections(fresh, file);
        CCoreCallLock callLock;
        BuildItems(fresh, file, Core::GetAPI());
    }
    {
        std::unique_lock<std::shared_mutex> lock(s_BindingLock);
        std::swap(s_Binding, fresh);
    }
    return file ? 0 : -1;
}

ELF_FILE *InstAnalysis_GetBoundFile()
{
    std::shared_lock<std::shared_mutex> lock(s_BindingLock);
    return s_Binding.File;
}

std::vector<INST_SECTION> InstAnalysis_GetSections()
{
    std::shared_lock<std::shared_mutex> lock(s_BindingLock);
    return s_Binding.Sections;
}

// ---- Instructions ----------------------------------------------------------------------

int InstAnalysis_AnalyzeInst(U64 address, INST_INFO *info)
{
    if (!info)
        return -1;
    *info = INST_INFO{};
    if (!Core::IsInitialized() || address == ~0ull)
        return -1;
    address = AlignDown(address);
    // During start-up code outside the copies is not answered, not even from the cache. The
    // copies stay put under the call lock.
    if (InstAnalysis_IsCopiesOnly()) {
        CCoreCallLock callLock(CORE_CALL_HOST_ONLY);
        if (InstAnalysis_CopiesOnlyRefuses(address, 1))
            return -1;
    }
    if (InstCache_LookupInst(address, info) > 0)
        return 0;
    const int result = CoreCall_ReachingTarget(info, [address](INST_INFO *out) {
        CCoreCallLock callLock(CORE_CALL_HOST_ONLY);
        return CallAnalyzeInst(Core::GetAPI(), address, out);
    });
    return result < 0 ? result : 0;
}

U64 InstAnalysis_AnalyzeAdd(U64 start, U64 end)
{
    if (!Core::IsInitialized()) {
        CoreHost_Log("Failed to analyze instruction byte stream: module not initialized", CORE_LOG_WARNING);
        return 0;
    }
    if (start >= end) {
        CoreHost_Log("Invalid address range input to function Core::AnalyzeAdd", CORE_LOG_WARNING);
        return 0;
    }
    // Analysis reads the program's bytes and the region copies; code the host does not hold is
    // left unanalysed here (it is analysed when asked for, through the device thread), so the
    // caller never waits for a device pass.
    CCoreCallLock callLock(CORE_CALL_HOST_ONLY);
    const CORE_PLUGIN_API *pluginApi = Core::GetAPI();
    const U32 alignment = InstAlign();
    U64 total = 0;
    CoreHost_SetAnalysisInProgress(true);
    for (U64 address = AlignDown(start); address < end;) {
        INST_INFO info{};
        U64 step = alignment;
        const int result = CallAnalyzeInst(pluginApi, address, &info);
        if (result == CORE_ANALYZE_INST) {
            INST_INFO scripted{};
            if (CoreHost_GetInstInfo(address, info.Length, info.Encoding, 1, &scripted) == 0)
                info = scripted;
            InstCache_StoreInst(address, info);
            step = std::max<U64>(info.Length, alignment);
            total += info.Length;
        } else if (result == CORE_ANALYZE_DATA) {
            INST_INFO scripted{};
            if (CoreHost_GetInstInfo(address, info.Length, info.Encoding, 0, &scripted) == 0) {
                InstCache_StoreInst(address, scripted);
                step = std::max<U64>(scripted.Length, alignment);
                total += scripted.Length;
            }
        }
        if (address + step < address)
            break;
        address += step;
    }
    InstCache_AddAnalysedBytes(total);
    CoreHost_SetAnalysisInProgress(false);
    return total;
}

bool InstAnalysis_IsKnownInstStart(U64 address)
{
    return Core::IsInitialized() && InstAnalysis_HasInstInfo(address);
}

bool InstAnalysis_HasInstInfo(U64 address)
{
    INST_INFO info;
    return address != ~0ull && InstCache_LookupInst(address, &info) > 0;
}

bool InstAnalysis_IsCodeInstStart(U64 address)
{
    return !InstAnalysis_IsDataAddr(address) && InstAnalysis_IsKnownInstStart(address);
}

// ---- The byte source ---------------------------------------------------------------------

bool InstAnalysis_IsCopiesOnly()
{
    return SysVar_GetValue(SysVar_GetRow(VAR_CONNECTED)) != 0 &&
           SysVar_GetValue(SysVar_GetRow(VAR_STARTUP_COMPLETE)) == 0;
}

bool InstAnalysis_CopiesOnlyRefuses(U64 address, U64 length)
{
    return InstAnalysis_IsCopiesOnly() && !Core::GetMemRegionPtr(address, std::max<U64>(length, 1));
}

int InstAnalysis_ReadRegionBytes(U64 address, U32 length, U8 *buffer)
{
    if (!buffer || length == 0)
        return -1;
    const U8 *bytes = Core::GetMemRegionPtr(address, length);
    if (!bytes)
        return -1;
    std::memcpy(buffer, bytes, length);
    return 0;
}

U32 InstAnalysis_GetRegionKind(U64 address)
{
    const VFile::DATA_SEGMENT_RECORD *region = FindRegion(address);
    return region && region->Machine > 0 ? U32(region->Machine) : CORE_REGION_KIND_NONE;
}

U32 InstAnalysis_GetWordSizeAt(U64 address)
{
    const VFile::DATA_SEGMENT_RECORD *region = FindRegion(address);
    if (region && region->ElfClass == ELFCLASS32)
        return 4;
    if (region && region->ElfClass == ELFCLASS64)
        return 8;
    const U32 size = Core::GetStaticInfo().DefaultWordSize;
    return size ? size : 4;
}

// ---- Data items ----------------------------------------------------------------------------

bool InstAnalysis_IsDataAddr(U64 address)
{
    if (address == ~0ull)
        return false;
    std::shared_lock<std::shared_mutex> lock(s_BindingLock);
    const int section = FindSection(s_Binding, address);
    if (section < 0)
        return false;
    if (!s_Binding.Sections[size_t(section)].Executable)
        return true;
    const int index = FindItemLocked(s_Binding, address);
    return index >= 0 && s_Binding.Items[size_t(index)].ItemKind != 0;
}

int InstAnalysis_GetDataItemIndex(U64 address)
{
    if (address == ~0ull)
        return -1;
    std::shared_lock<std::shared_mutex> lock(s_BindingLock);
    return FindItemLocked(s_Binding, address);
}

int InstAnalysis_GetDataItem(int index, CORE_DATA_ITEM_VIEW *item)
{
    if (!item)
        return -1;
    *item = CORE_DATA_ITEM_VIEW{};
    DATA_ITEM_RECORD record;
    {
        std::shared_lock<std::shared_mutex> lock(s_BindingLock);
        if (index < 0 || size_t(index) >= s_Binding.Items.size())
            return -1;
        record = s_Binding.Items[size_t(index)];
    }
    item->Start = record.Address;
    item->End = record.End;
    item->OwnerKind = record.ItemKind ? 1 : 0;
    // The plug-in names its own mapping symbols ("data", "code"); other items keep theirs.
    bool named = false;
    if (record.Mapping) {
        CCoreCallLock callLock(CORE_CALL_HOST_ONLY);
        const CORE_PLUGIN_API *pluginApi = Core::GetAPI();
        if (pluginApi && pluginApi->FormatSymbolName) {
            CORE_DATA_ITEM data{record.Address, record.SymIndex, record.ItemKind, {}, record.Name.c_str()};
            named =
                pluginApi->FormatSymbolName(record.Name.c_str(), &data, item->Name, sizeof(item->Name)) >= 0;
        }
    }
    if (!named)
        Str_CopyBounded(item->Name, record.Name.c_str(), sizeof(item->Name));
    return 0;
}

int InstAnalysis_GetDataItemCount()
{
    std::shared_lock<std::shared_mutex> lock(s_BindingLock);
    return int(s_Binding.Items.size());
}

std::vector<CORE_DATA_ITEM_VIEW> InstAnalysis_GetDataItemsIn(U64 start, U64 end)
{
    std::vector<CORE_DATA_ITEM_VIEW> result;
    std::shared_lock<std::shared_mutex> lock(s_BindingLock);
    const auto &items = s_Binding.Items;
    auto first =
        std::lower_bound(items.begin(), items.end(), start,
                         [](const DATA_ITEM_RECORD &item, U64 value) { return item.Address < value; });
    for (auto it = first; it != items.end() && it->Address < end; ++it) {
        CORE_DATA_ITEM_VIEW view;
        view.Start = it->Address;
        view.End = it->End;
        view.OwnerKind = it->ItemKind ? 1 : 0;
        Str_CopyBounded(view.Name, it->Name.c_str(), sizeof(view.Name));
        result.push_back(view);
    }
    return result;
}

int InstAnalysis_GetDataItemInfo(U64 address, const char **name, U64 *start, U64 *end)
{
    std::shared_lock<std::shared_mutex> lock(s_BindingLock);
    const int index = FindItemLocked(s_Binding, address);
    if (index < 0)
        return -1;
    const DATA_ITEM_RECORD &record = s_Binding.Items[size_t(index)];
    if (name)
        *name = record.Name.c_str(); // valid until the next binding
    if (start)
        *start = record.Address;
    if (end)
        *end = record.End;
    return 0;
}

// ---- Questions of stepping and the breakpoint lists ----------------------------------------

namespace {

// A source line longer than this is single-stepped rather than analysed whole.
constexpr U64 RANGE_CHECK_LIMIT = 0x10000;

} // namespace

bool Core::CheckRangeFlags(U64 start, U64 end)
{
    if (end <= start || end - start > RANGE_CHECK_LIMIT)
        return false;
    for (U64 address = start; address < end;) {
        INST_INFO info;
        if (InstAnalysis_AnalyzeInst(address, &info) != 0 || info.Length == 0)
            return false;
        if (info.InstFlags & INST_FLAG_HOST_IS_INST) {
            if (info.InstFlags & INST_FLAG_STOPS)
                return false;
            if ((info.InstFlags & INST_FLAG_BRANCH) && !(info.InstFlags & INST_FLAG_CALL))
                return false;
        }
        address += info.Length;
    }
    return true;
}

int Core::GetBPTypeFlags(U64 address)
{
    // The kind follows from the instruction's bytes: from the host's copies when it has them,
    // else read on the device thread within the posted call's time limit.
    int flags = -1;
    return CoreCall_ReachingTarget(&flags, [address](int *out) {
        CCoreCallLock callLock(CORE_CALL_HOST_ONLY);
        const CORE_PLUGIN_API *pluginApi = Core::GetAPI();
        *out = -1;
        if (!pluginApi || !pluginApi->GetBPTypeFlags)
            return -1;
        // While the start-up code runs, only the segment copies may be read for code.
        if (InstAnalysis_IsCopiesOnly() && !InstAnalysis_RegionHoldsBytes(address, 1))
            return -1;
        *out = pluginApi->GetBPTypeFlags(InstAnalysis_GetRegionKind(address), address);
        return *out;
    });
}

// ---- Disassembly, instruction starts and data items ----------------------------------------

namespace {

// The disassembly view's position, which a data word shown in the view must not straddle.
std::atomic<U64> s_DasmViewAddress{~0ull};

// The label buffer of FormatDataItemLabel.
char s_DataItemLabel[64] = {};

// The first data item that starts after an address; ~0 when none.
U64 NextItemAddressLocked(const BINDING &binding, U64 address)
{
    const auto &items = binding.Items;
    auto after =
        std::upper_bound(items.begin(), items.end(), address,
                         [](U64 value, const DATA_ITEM_RECORD &item) { return value < item.Address; });
    return after == items.end() ? ~0ull : after->Address;
}

// The next boundary of a code section after an address: the end of the code section holding
// it, else the start of the next code section; ~0 when none.
U64 NextCodeBoundaryLocked(const BINDING &binding, U64 address)
{
    U64 boundary = ~0ull;
    for (const INST_SECTION &section : binding.Sections) {
        if (!section.Executable)
            continue;
        if (section.Start > address)
            boundary = std::min(boundary, section.Start);
        else if (address < section.End)
            boundary = std::min(boundary, section.End);
    }
    return boundary;
}

// The word a data item shows at most: 4 bytes in a 32-bit segment copy, else 8.
U32 DataWordLimit(U64 address)
{
    const VFile::DATA_SEGMENT_RECORD *region = FindRegion(address);
    return region && region->ElfClass == ELFCLASS32 ? 4 : 8;
}

// Text of the disassembly script's printInstAsm in one mode: the length to return, or
// negative when the script gives none.
int ScriptInstText(U64 address, const INST_INFO &info, int mode, char *text, U32 size)
{
    const int result = CoreHost_PrintInstAsm(address, info.Length, info.Encoding, mode, text, size);
    if (result == 0)
        return int(info.Length);
    return result;
}

enum : int
{
    SCRIPT_MODE_BEFORE_PLUGIN = 1, // asked before the plug-in: the script may replace its text
    SCRIPT_MODE_AFTER_PLUGIN = 0,  // asked when the plug-in gave none
};

// The first candidate, stepping by the alignment from the aligned address, that is a code
// instruction start, within the longest instruction of the address.
int FindInstStart(U64 address, bool forward, U64 *start)
{
    if (!start || address == ~0ull || !Core::IsInitialized())
        return Core::INST_START_NONE;
    const U64 alignment = InstAlign();
    const U64 maxLength = Core::GetStaticInfo().MaxInstLen;
    if (!forward && maxLength < alignment)
        return Core::INST_START_NONE;
    const U64 aligned = AlignDown(address);
    for (U64 distance = alignment; distance <= maxLength; distance += alignment) {
        if (forward ? aligned + distance < aligned : aligned < distance)
            break;
        const U64 candidate = forward ? aligned + distance : aligned - distance;
        if (forward && candidate - address > maxLength)
            break;
        if (InstAnalysis_IsCodeInstStart(candidate)) {
            *start = candidate;
            return Core::INST_START_FOUND;
        }
    }
    return Core::INST_START_NONE;
}

} // namespace

namespace Core {

int DisassembleInst(U64 address, char *text, U32 size)
{
    if (!text || size == 0)
        return -1;
    text[0] = '\0';
    INST_INFO info{};
    const U32 length = InstAnalysis_AnalyzeInst(address, &info) == 0 ? info.Length : 0;
    return CoreCall_TextReachingTarget(text, size, [address, length](char *out, U32 outSize) {
        CCoreCallLock callLock(CORE_CALL_HOST_ONLY);
        if (InstAnalysis_CopiesOnlyRefuses(address, length))
            return -1;
        const CORE_PLUGIN_API *pluginApi = GetAPI();
        if (!pluginApi || !pluginApi->DisassembleInst)
            return -1;
        return pluginApi->DisassembleInst(InstAnalysis_GetRegionKind(address), AlignDown(address), length,
                                          out, outSize);
    });
}

int DisassembleInstEx(U64 address, char *text, U32 size)
{
    if (!text || size == 0)
        return -1;
    text[0] = '\0';
    INST_INFO info{};
    if (InstAnalysis_AnalyzeInst(address, &info) != 0 || info.Length == 0)
        return -1;
    address = AlignDown(address);
    int result = ScriptInstText(address, info, SCRIPT_MODE_BEFORE_PLUGIN, text, size);
    if (result >= 0)
        return result;
    const U32 length = info.Length;
    result = CoreCall_TextReachingTarget(text, size, [address, length](char *out, U32 outSize) {
        CCoreCallLock callLock(CORE_CALL_HOST_ONLY);
        const CORE_PLUGIN_API *pluginApi =
            InstAnalysis_CopiesOnlyRefuses(address, length) ? nullptr : GetAPI();
        if (!pluginApi || !pluginApi->DisassembleInstEx)
            return -1;
        return pluginApi->DisassembleInstEx(InstAnalysis_GetRegionKind(address), address, length, out,
                                            outSize);
    });
    if (result >= 0)
        return result;
    result = ScriptInstText(address, info, SCRIPT_MODE_AFTER_PLUGIN, text, size);
    if (result >= 0)
        return result;
    if (size >= 2)
        Str_CopyBounded(text, "?", size);
    else
        text[0] = '\0';
    return int(info.Length);
}

int DisassembleAt(U64 address, char *text, U32 size)
{
    if (!text || size == 0)
        return -1;
    text[0] = '\0';
    if (InstAnalysis_IsDataAddr(address))
        return FormatDataItem(address, ClipDataItemSize(address, GetDataItemSize(address)), text, size);
    const int length = DisassembleInstEx(address, text, size);
    if (length <= 0)
        return length;
    // An instruction that would run into data or across the view's position shows as data.
    const U32 clipped = ClipDataItemSize(address, U32(length));
    if (clipped < U32(length))
        return FormatDataItem(address, clipped, text, size);
    return length;
}

int FormatDataItem(U64 address, U32 length, char *text, U32 size)
{
    if (!text || size == 0)
        return -1;
    text[0] = '\0';
    if (length == 0)
        return -1;
    return CoreCall_TextReachingTarget(text, size, [address, length](char *out, U32 outSize) {
        CCoreCallLock callLock(CORE_CALL_HOST_ONLY);
        if (InstAnalysis_CopiesOnlyRefuses(address, length))
            return -1;
        const CORE_PLUGIN_API *pluginApi = GetAPI();
        if (!pluginApi || !pluginApi->FormatDataItem)
            return -1;
        return pluginApi->FormatDataItem(address, length, out, outSize);
    });
}

U32 GetInstLength(U64 address)
{
    if (address == ~0ull)
        return 0;
    INST_INFO info{};
    if (!InstAnalysis_IsDataAddr(address) && InstCache_LookupInst(address, &info) > 0)
        return info.Length;
    U64 next = 0;
    if (FindInstStart(address, true, &next) == INST_START_FOUND)
        return U32(next - address);
    return GetStaticInfo().MinInstLen;
}

int FindNextInstStart(U64 address, U64 *start)
{
    return FindInstStart(address, true, start);
}

int FindPrevInstStart(U64 address, U64 *start)
{
    return FindInstStart(address, false, start);
}

U32 GetDataItemSize(U64 address)
{
    if (!InstAnalysis_IsDataAddr(address))
        return 0;
    const U32 word = DataWordLimit(address);
    const U64 distance = GetDataItemRemaining(address);
    return distance == 0 ? word : U32(std::min<U64>(distance, word));
}

U64 GetDataItemRemaining(U64 address)
{
    if (address == ~0ull)
        return 0;
    U64 end = 0;
    {
        std::shared_lock<std::shared_mutex> lock(s_BindingLock);
        end = NextItemAddressLocked(s_Binding, address);
        // The last item of a section ends with its section.
        const int index = FindItemLocked(s_Binding, address);
        if (index >= 0)
            end = std::min(end, s_Binding.Items[size_t(index)].End);
    }
    if (end == ~0ull || end <= address || end - address >= (1ull << 32))
        return 0;
    return end - address;
}

U32 ClipDataItemSize(U64 address, U32 size)
{
    if (address == ~0ull)
        return size;
    U64 limit = size;
    {
        std::shared_lock<std::shared_mutex> lock(s_BindingLock);
        const U64 nextItem = NextItemAddressLocked(s_Binding, address);
        if (nextItem != ~0ull)
            limit = std::min(limit, nextItem - address);
        const U64 boundary = NextCodeBoundaryLocked(s_Binding, address);
        if (boundary != ~0ull)
            limit = std::min(limit, boundary - address);
    }
    const U64 view = s_DasmViewAddress.load(std::memory_order_relaxed);
    if (view > address && view - address < limit)
        limit = view - address;
    return U32(limit);
}

void SetDasmViewAddress(U64 address)
{
    s_DasmViewAddress.store(address, std::memory_order_relaxed);
}

int FormatDataItemLabel(U32 symIndex)
{
    DATA_ITEM_RECORD record;
    {
        std::shared_lock<std::shared_mutex> lock(s_BindingLock);
        const auto &items = s_Binding.Items;
        auto found = std::find_if(items.begin(), items.end(), [symIndex](const DATA_ITEM_RECORD &item) {
            return item.Mapping && item.SymIndex == symIndex;
        });
        if (found == items.end())
            return DATA_ITEM_LABEL_INVALID;
        record = *found;
    }
    if (record.Name.empty())
        return DATA_ITEM_LABEL_DONE;
    s_DataItemLabel[0] = '\0';
    CCoreCallLock callLock(CORE_CALL_HOST_ONLY);
    const CORE_PLUGIN_API *pluginApi = GetAPI();
    if (pluginApi && pluginApi->FormatSymbolName) {
        CORE_DATA_ITEM data{record.Address, record.SymIndex, record.ItemKind, {}, record.Name.c_str()};
        if (pluginApi->FormatSymbolName(record.Name.c_str(), &data, s_DataItemLabel,
                                        sizeof(s_DataItemLabel)) < 0)
            s_DataItemLabel[0] = '\0';
    }
    return DATA_ITEM_LABEL_DONE;
}

const char *GetDataItemLabel()
{
    return s_DataItemLabel;
}

bool IsVectorSection(U32 sectionIndex)
{
    ELF_FILE *file = InstAnalysis_GetBoundFile();
    if (!file || sectionIndex >= ELFAPI_GetSectionCount(file) ||
        ELFAPI_GetSectionType(file, sectionIndex) != SHT_PROGBITS)
        return false;
    if (ELFAPI_GetSectionFlags(file, sectionIndex) & SHF_EXECINSTR)
        return true;
    const char *name = ELFAPI_GetSectionName(file, sectionIndex);
    if (!name)
        return false;
    const QString lowered = QString::fromUtf8(name, int(strnlen(name, 999))).toLower();
    return lowered.contains(QLatin1String("vector")) || lowered.contains(QLatin1String(".interrupts"));
}

int FindVectorTableAddr(U64 *address)
{
    if (!address)
        return 0;
    const U64 lowest = GetMemRegionStats().Count ? GetMemRegionStats().LowestVirtualAddress : 0;
    U64 best = ~0ull;
    if (ELF_FILE *file = InstAnalysis_GetBoundFile()) {
        for (U32 i = 0, count = ELFAPI_GetSectionCount(file); i < count; ++i) {
            if (!(ELFAPI_GetSectionFlags(file, i) & SHF_ALLOC) || !IsVectorSection(i))
                continue;
            // Where the section is loaded: its segment's physical address, else its own.
            U64 load = ELFAPI_GetSectionAddr(file, i);
            const I32 segment = ELFAPI_FindSegmentOfSection(file, i);
            if (segment >= 0)
                load = ELFAPI_GetSegmentPhysAddr(file, U32(segment)) +
                       (load - ELFAPI_GetSegmentAddr(file, U32(segment)));
            if (load >= lowest)
                best = std::min(best, load);
        }
    }
    *address = best == ~0ull ? lowest : best;
    return 0;
}

} // namespace Core

// ---- C base types of the core -----------------------------------------------------------------

namespace {

enum : int
{
    INT_TYPE_ID_FIRST = 1,
    INT_TYPE_ID_LAST = 10,
    TYPE_TABLE_SIZES = 16,
};

// Integer type ids by size: [0] signed, [1] unsigned. A leaf lock: nothing else is taken
// while it is held.
struct INT_TYPE_TABLES
{
    std::mutex Lock;
    bool Built = false;
    int Ids[2][TYPE_TABLE_SIZES] = {};
};
INT_TYPE_TABLES s_TypeTables;

} // namespace

namespace Core {

U32 GetTypeSize(int kind, int typeId)
{
    CCoreCallLock callLock(CORE_CALL_HOST_ONLY);
    const CORE_PLUGIN_API *pluginApi = GetAPI();
    CORE_TYPE_INFO info{};
    if (!pluginApi || !pluginApi->GetTypeInfo || pluginApi->GetTypeInfo(kind, typeId, &info) != 0)
        return 0;
    return info.Size;
}

void BuildTypeTables()
{
    int ids[2][TYPE_TABLE_SIZES] = {};
    {
        // The plug-in's type descriptions are static: no target, so no device lock.
        CCoreCallLock callLock(CORE_CALL_HOST_ONLY);
        const CORE_PLUGIN_API *pluginApi = GetAPI();
        for (int typeId = INT_TYPE_ID_FIRST;
             pluginApi && pluginApi->GetTypeInfo && typeId <= INT_TYPE_ID_LAST; ++typeId) {
            CORE_TYPE_INFO info{};
            if (pluginApi->GetTypeInfo(0, typeId, &info) != 0 || info.Size >= TYPE_TABLE_SIZES)
                continue;
            ids[(info.Flags & 0xFF) ? 0 : 1][info.Size] = typeId;
        }
    }
    std::lock_guard<std::mutex> lock(s_TypeTables.Lock);
    std::memcpy(s_TypeTables.Ids, ids, sizeof(ids));
    s_TypeTables.Built = true;
}

void ResetTypeTables()
{
    std::lock_guard<std::mutex> lock(s_TypeTables.Lock);
    s_TypeTables.Built = false;
    std::memset(s_TypeTables.Ids, 0, sizeof(s_TypeTables.Ids));
}

int GetIntTypeIdOfSize(U32 size, bool isSigned)
{
    if (size >= TYPE_TABLE_SIZES)
        return 0;
    {
        std::lock_guard<std::mutex> lock(s_TypeTables.Lock);
        if (s_TypeTables.Built)
            return s_TypeTables.Ids[isSigned ? 0 : 1][size];
    }
    BuildTypeTables();
    std::lock_guard<std::mutex> lock(s_TypeTables.Lock);
    return s_TypeTables.Ids[isSigned ? 0 : 1][size];
}

} // namespace Core

// The assembly-code exporter's program model: the context, the program facts, the symbol
// records with their unique output names, the label list, the caller lists, the exported
// sections, the code and data blocks of code sections and the label texts of addresses.

#include "views/source/export/AsmExportModel.h"

#include "views/source/export/AsmExportText.h"

#include "device/plugins/CorePluginHost.h"
#include "device/plugins/InstAnalysis.h"
#include "foundation/StrPrintf.h"
#include "program/links/CoreLink.h"
#include "program/reader/elf/ElfApi.h"
#include "program/reader/elf/ElfSymbols.h"
#include "program/reader/elf/SymRelocation.h"
#include "program/reader/handles/SymHandleAccess.h"
#include "program/reader/handles/SymNames.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>

namespace {

// Both callbacks are shared by all contexts and stay null until set. Their uses test for null
// first, so setting null turns that output off again.
CDASM::LOG_CALLBACK g_LogCallback = nullptr;
CDASM::PROGRESS_CALLBACK g_ProgressCallback = nullptr;

// The Thumb masks apply to a 32-bit instruction written as one word with its first halfword in the
// upper 16 bits, the way AsmModel_DataKindAt builds it. MASK_TB_REGS leaves out bits 16 to 19 and
// 0 to 3, where the two registers stand, so a table branch matches whatever registers it uses.
enum : U32
{
    ELF_HEADER_SIZE = 52, // what the plug-in reads the byte order from
    LOG_FLAG = 1,
    DJB2_SEED = 5381,
    THUMB_NOP = 0xBF00,
    MASK_TB_REGS = 0xFFF0FFF0,
    TBB_WORD = 0xE8D0F000,
    TBH_WORD = 0xE8D0F010,
    MASK_THUMB_LDR_REG = 0xFFF00FC0,
    THUMB_LDR_REG = 0xF8500000,
    MASK_ARM_LDR_REG = 0x0E500010,
    ARM_LDR_REG = 0x06100000,
    RT_IS_PC = 0xF000,
    INITIAL_LABEL_CAPACITY = 1024,
};

// Serves only to bring equal names together in MakeOutputNames, with the sum wrapping at 32 bits.
// "a" gives 5381 * 33 + 97 = 177670, and an empty name gives 0. Two different names that hash
// alike do no harm beyond a longer output name.
U32 Djb2(const std::string &text)
{
    if (text.empty())
        return 0;
    U32 hash = DJB2_SEED;
    for (unsigned char c : text)
        hash = hash * 33 + c;
    return hash;
}

bool IsFunctionType(U32 type)
{
    return type == STT_FUNC || type == 13;
}

// The file symbol's name as a name prefix: cut at the first ".", other characters than letters,
// digits, "_" and "$" made "_".
std::string FilePrefix(const char *fileName)
{
    // "my-util.c" gives "my_util". A leading digit is kept, so "3d.c" gives "3d"; a name built on
    // it fails AsmModel_IsSafeName later and is replaced by a generated one.
    std::string prefix;
    for (const char *c = fileName; *c && *c != '.'; ++c) {
        const bool keep = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9') ||
                          *c == '_' || *c == '$';
        prefix += keep ? *c : '_';
    }
    return prefix;
}

// A symbol's place in Symbols is its ELF index, which lets the other tables store plain indices. A
// symbol whose handle cannot be had leaves its zero record in place, and later passes skip it
// because its Index is 0.
void MakeSymbols(CDASM_CONTEXT *context)
{
    ELF_FILE *file = context->File;
    const U32 count = ELFAPI_GetElfSymCount(file);
    context->Symbols.assign(count, CDASM_SYMBOL{});
    for (U32 index = 1; index < count; ++index) {
        ELF_SYM_HANDLE handle = ELFAPI_GetElfSymHandle(file, index);
        if (!ELFAPI_CheckElfSymHandle(handle))
            continue;
        CDASM_SYMBOL &symbol = context->Symbols[index];
        const U32 type = ELFAPI_GetSymType(file, index);
        // A symbol of another ELF type keeps its Index and gets an output name, but MakeLookups
        // leaves it out, so no address search returns it.
        symbol.Kind = type == STT_NOTYPE     ? CDASM_SYMBOL_LABEL
                      : type == STT_OBJECT   ? CDASM_SYMBOL_OBJECT
                      : IsFunctionType(type) ? CDASM_SYMBOL_FUNCTION
                                             : CDASM_SYMBOL_NONE;
        symbol.Index = I32(index);
        symbol.Start = ELFAPI_GetElfSymValue(handle);
        symbol.Size = ELFAPI_GetSymSize(handle);
        // End is exclusive, and equals Start for a symbol of size zero.
        symbol.End = symbol.Start + symbol.Size;
        const char *name = (context->Options.Flags & CDASM_DEMANGLED_SYMBOL_NAMES)
                               ? ELFAPI_GetSymDemangledName(handle)
                               : ELFAPI_GetSymName(handle);
        symbol.Name = name ? std::string(name).substr(0, 1023) : std::string();
    }
}

// Unique output names: symbols whose names hash alike while their values differ get their file's
// name (or their section index) in front. Any name an assembler could read as more than a name
// is replaced by a generated one, so that a crafted program cannot write directives.
void MakeOutputNames(CDASM_CONTEXT *context)
{
    ELF_FILE *file = context->File;
    std::vector<std::pair<U32, I32>> hashes;
    hashes.reserve(context->Symbols.size());
    for (const CDASM_SYMBOL &symbol : context->Symbols)
        if (symbol.Index > 0)
            hashes.emplace_back(Djb2(symbol.Name), symbol.Index);
    // Sorting by hash and then by index puts equal names next to each other, so one pass over
    // neighbours finds the clashes.
    std::sort(hashes.begin(), hashes.end());
    std::vector<bool> marked(context->Symbols.size(), false);
    for (size_t i = 1; i < hashes.size(); ++i) {
        const CDASM_SYMBOL &a = context->Symbols[size_t(hashes[i - 1].second)];
        const CDASM_SYMBOL &b = context->Symbols[size_t(hashes[i].second)];
        // Names at the same address are aliases and may stay equal. Only neighbours are compared:
        // with starts 0x100, 0x100 and 0x200 in one run, the last two get marked.
        if (hashes[i - 1].first == hashes[i].first && a.Start != b.Start) {
            marked[size_t(a.Index)] = true;
            marked[size_t(b.Index)] = true;
        }
    }
    for (CDASM_SYMBOL &symbol : context->Symbols) {
        if (symbol.Index <= 0)
            continue;
        symbol.OutputName = symbol.Name;
        // Hidden and empty names are passed over by AsmModel_SymbolStartingAt and so need no file
        // name to tell them apart.
        if (marked[size_t(symbol.Index)] && !symbol.Name.empty() && !AsmModel_IsHiddenName(symbol.Name)) {
            const I64 fileSymbol = ELFAPI_FindFileSymOfSym(file, U32(symbol.Index));
            const char *fileName =
                fileSymbol >= 0 ? ELFAPI_GetSymNameByIndex(file, U32(fileSymbol)) : nullptr;
            const I64 section = ELFAPI_GetSymShndx(file, U32(symbol.Index));
            // "init" from util.c becomes "util.init". With no file symbol the section index goes
            // behind the name, so in section 3 it becomes "init_3"; with no section index either,
            // the name stays as it is.
            if (fileName && fileName[0])
                symbol.OutputName = FilePrefix(fileName) + "." + symbol.Name;
            else if (section > 0)
                AsmModel_Append(symbol.OutputName, "_%u", unsigned(section));
        }
        // The test comes after the prefix has been added, because the file name could spoil the
        // result too. A demangled "ns::run()" at index 12 fails on its colons and becomes
        // "_telvo_symbol_12".
        if (!symbol.OutputName.empty() && !AsmModel_IsSafeName(symbol.OutputName.c_str())) {
            symbol.OutputName.clear();
            AsmModel_Append(symbol.OutputName, "_telvo_symbol_%u", unsigned(symbol.Index));
        }
    }
    // Files of one name (a/util.c and b/util.c) give equal names again: every further one of a
    // name at another address gets its symbol index, so that no label is defined twice.
    std::vector<I32> byName;
    for (const CDASM_SYMBOL &symbol : context->Symbols)
        if (symbol.Index > 0 && !symbol.OutputName.empty() && !AsmModel_IsHiddenName(symbol.OutputName))
            byName.push_back(symbol.Index);
    // byName is filled in index order and the sort is stable, so among equal names the symbol with
    // the lowest index comes first and keeps its name.
    std::stable_sort(byName.begin(), byName.end(), [context](I32 a, I32 b) {
        return context->Symbols[size_t(a)].OutputName < context->Symbols[size_t(b)].OutputName;
    });
    for (size_t first = 0; first < byName.size();) {
        // The head's own name is not changed in this run, so it remains a valid measure while the
        // names after it get their suffix. With "util.init" at 0x100 (index 5) and 0x200 (index
        // 9), the second becomes "util.init_9".
        const CDASM_SYMBOL &head = context->Symbols[size_t(byName[first])];
        size_t next = first + 1;
        for (; next < byName.size() && context->Symbols[size_t(byName[next])].OutputName == head.OutputName;
             ++next) {
            CDASM_SYMBOL &other = context->Symbols[size_t(byName[next])];
            if (other.Start != head.Start)
                AsmModel_Append(other.OutputName, "_%u", unsigned(other.Index));
        }
        first = next;
    }
}

// A section without a name keeps an empty entry here, which makes AsmModel_SelectSection refuse it
// and AsmModel_SectionLabel pass over it. A name with characters outside the permitted set is
// replaced by one made from the section index.
void MakeSectionNames(CDASM_CONTEXT *context)
{
    const U32 count = ELFAPI_GetSectionCount(context->File);
    context->SectionNames.assign(count, std::string());
    for (U32 index = 0; index < count; ++index) {
        const char *name = ELFAPI_GetSectionName(context->File, index);
        if (name && name[0] && AsmModel_IsSafeName(name))
            context->SectionNames[index] = name;
        else if (name && name[0])
            AsmModel_Append(context->SectionNames[index], ".telvo_section_%u", unsigned(index));
    }
}

// Appends without clearing first, so it must run once per context. It needs the final Kind, Start
// and Size of the symbols, as the sort order is fixed here and the later binary searches rely on
// it.
void MakeLookups(CDASM_CONTEXT *context)
{
    for (const CDASM_SYMBOL &symbol : context->Symbols) {
        if (symbol.Index <= 0 || symbol.Kind == CDASM_SYMBOL_NONE)
            continue;
        context->StartsByAddress.push_back(symbol.Index);
        if (symbol.Size == 0)
            continue;
        context->SizedByStart.push_back(symbol.Index);
        if (symbol.Kind == CDASM_SYMBOL_FUNCTION)
            context->FunctionsByStart.push_back(symbol.Index);
    }
    auto byStart = [context](I32 a, I32 b) {
        const CDASM_SYMBOL &x = context->Symbols[size_t(a)];
        const CDASM_SYMBOL &y = context->Symbols[size_t(b)];
        // The tie-break by index makes the order definite and lets the searches prefer the symbol
        // that comes first in the ELF table.
        return x.Start != y.Start ? x.Start < y.Start : a < b;
    };
    std::sort(context->StartsByAddress.begin(), context->StartsByAddress.end(), byStart);
    std::sort(context->SizedByStart.begin(), context->SizedByStart.end(), byStart);
    std::sort(context->FunctionsByStart.begin(), context->FunctionsByStart.end(), byStart);
}

// The symbol among `sorted` (by start) that contains the address; the earliest-starting one
// closest below wins, looking back over symbols that start below it.
I32 Containing(const CDASM_CONTEXT *context, const std::vector<I32> &sorted, U64 address, I32 kind)
{
    // Everything before `after` starts at or below the address. With A at 0x100 to 0x200 and B at
    // 0x120 to 0x130, a search for 0x140 tries B first, rejects it by its End and then accepts A.
    auto after = std::upper_bound(sorted.begin(), sorted.end(), address, [context](U64 value, I32 index) {
        return value < context->Symbols[size_t(index)].Start;
    });
    // Nested symbols are rare; a few steps back find the enclosing one.
    int steps = 0;
    // The limit of 64 bounds the cost of a miss. An enclosing symbol with 64 or more later starts
    // between it and the address is not found, and the result is -1.
    for (auto it = after; it != sorted.begin() && steps < 64; ++steps) {
        --it;
        const CDASM_SYMBOL &symbol = context->Symbols[size_t(*it)];
        // Kind 0 accepts each kind. It is free for that use because MakeLookups keeps symbols of
        // kind CDASM_SYMBOL_NONE out of the lists.
        if (address < symbol.End && (kind == 0 || symbol.Kind == kind)) {
            // Among several that start at the same address the first in the table wins.
            auto first = it;
            while (first != sorted.begin() && context->Symbols[size_t(*(first - 1))].Start == symbol.Start) {
                const CDASM_SYMBOL &before = context->Symbols[size_t(*(first - 1))];
                if (address < before.End && (kind == 0 || before.Kind == kind))
                    it = first - 1;
                --first;
            }
            return *it;
        }
    }
    return -1;
}

// Duplicates and disorder are allowed while the list is being collected; BuildLabels sorts and
// thins it at its end.
void AddLabel(CDASM_CONTEXT *context, U64 address)
{
    context->Labels.push_back(address);
}

// Keeps each caller once, in the order found, however many branches lead from it to the callee.
// Callers must already have one entry per symbol, which Create sees to before it runs BuildLabels.
void AddCaller(CDASM_CONTEXT *context, I32 callee, I32 caller)
{
    std::vector<I32> &list = context->Callers[size_t(callee)];
    if (std::find(list.begin(), list.end(), caller) == list.end())
        list.push_back(caller);
}

// AsmModel_UpdateBlock and AsmModel_PoolLabel rely on these items being in order of their start.
void LoadSectionItems(CDASM_CONTEXT *context)
{
    context->SectionItems.clear();
    for (const CORE_DATA_ITEM_VIEW &item :
         InstAnalysis_GetDataItemsIn(context->Section.Start, context->Section.End))
        context->SectionItems.push_back({item.Start, item.End, item.OwnerKind == 1});
}

// Works in two passes: first over the instructions of each symbol for branch targets and callers,
// then over the blocks of each code section for addresses held in tables. It uses the lookups, the
// section names and Callers, so those must be ready, and it borrows the context's current section
// and block while it runs.
void BuildLabels(CDASM_CONTEXT *context)
{
    ELF_FILE *file = context->File;
    context->Labels.reserve(INITIAL_LABEL_CAPACITY);
    const U32 positions = ELFAPI_GetAddrIndexCount(file);
    for (U32 position = 0; position < positions; ++position) {
        const I64 index = ELFAPI_GetAddrIndexSym(file, position);
        if (index <= 0 || size_t(index) >= context->Symbols.size())
            continue;
        const CDASM_SYMBOL &symbol = context->Symbols[size_t(index)];
        if (symbol.Index <= 0)
            continue;
        AddLabel(context, symbol.Start);
        // Steps by the alignment and not by the instruction's length, so that one unreadable place
        // does not end the walk. The second halfword of a 4-byte instruction is dropped by the
        // test for a known instruction start.
        for (U64 address = symbol.Start; address < symbol.End; address += context->InstAlign) {
            if (Core::IsDataAddr(address) || !InstAnalysis_IsKnownInstStart(address))
                continue;
            INST_INFO info{};
            if (InstAnalysis_AnalyzeInst(address, &info) != 0 || info.Length == 0)
                continue;
            const bool directBranch =
                (info.InstFlags & INST_FLAG_DIRECT) && (info.InstFlags & INST_FLAG_TARGET_KNOWN);
            if (!directBranch)
                continue;
            // The target gets a label even when it lies outside the symbol. Aux is used as a
            // target here only after the flags have said that it is known.
            AddLabel(context, info.Aux);
            const I32 callee = AsmModel_SymbolStartingAt(context, info.Aux, CDASM_SYMBOL_FUNCTION);
            // Only a branch to the very start of a named function makes a caller; a function
            // branching to its own start is not listed.
            if (callee > 0 && callee != symbol.Index && symbol.Kind == CDASM_SYMBOL_FUNCTION)
                AddCaller(context, callee, symbol.Index);
        }
    }
    // Switch tables and tables of code addresses in the code sections.
    const U32 sections = ELFAPI_GetSectionCount(file);
    for (U32 section = 0; section < sections; ++section) {
        // The order of the two tests matters, as AsmModel_SelectSection changes the context and
        // logs a failure. Sections that hold no exported code never reach it.
        if (!AsmModel_IsCodeSection(context, section) || AsmModel_SelectSection(context, section) != 0)
            continue;
        for (U64 address = context->Section.Start; address < context->Section.End;) {
            // On failure the block has been reset to size 0. Stepping by the alignment then still
            // moves the walk forward, where adding nothing would loop forever.
            if (AsmModel_UpdateBlock(context, address) != 0 || context->Block.Size == 0) {
                address += context->InstAlign;
                continue;
            }
            const CDASM_BLOCK block = context->Block;
            if (block.Kind == CDASM_BLOCK_TBB || block.Kind == CDASM_BLOCK_TBH) {
                // The table follows its TBB or TBH directly and that instruction is 4 bytes long,
                // so this labels the instruction itself.
                AddLabel(context, block.Start - 4);
                for (U64 entry = block.Start; entry + block.EntrySize <= block.End;
                     entry += block.EntrySize) {
                    U32 value = 0;
                    // Entries count halfwords from the start of the table: with the table at
                    // 0x1004, an entry of 3 leads to 0x1004 + 6 = 0x100A. A zero entry would point
                    // at the table itself and makes no label.
                    if (AsmModel_ReadItem(context, entry, block.EntrySize, &value) == 0 && value != 0)
                        AddLabel(context, block.Start + 2ull * value);
                }
            } else if (block.Kind == CDASM_BLOCK_PC_TABLE) {
                for (U64 entry = block.Start; entry + 4 <= block.End; entry += 4) {
                    U32 value = 0;
                    // Bit 0 of a Thumb code address marks the instruction set and is not part of
                    // the location. With an alignment of 2, the entry 0x08000201 labels
                    // 0x08000200.
                    if (AsmModel_ReadItem(context, entry, 4, &value) == 0)
                        AddLabel(context, value & ~U64(context->InstAlign - 1));
                }
            }
            address = block.End;
        }
    }
    // The walk used the current section and block as working state; clearing them leaves none
    // selected for the next user.
    context->Section = CDASM_SECTION{};
    context->Block = CDASM_BLOCK{};
    // AsmModel_IsLabel searches the list by halves, and AsmModel_LabelOfAddress numbers labels by
    // their distance in it. A duplicate left in would make those numbers jump.
    std::sort(context->Labels.begin(), context->Labels.end());
    context->Labels.erase(std::unique(context->Labels.begin(), context->Labels.end()), context->Labels.end());
}

} // namespace

// ---- Shared helpers

void AsmModel_Log(const char *format, ...)
{
    // The message is formatted even when no callback is set and is then dropped. The sink carries
    // the buffer's size as its limit.
    char text[1024];
    STR_SINK sink = {0, I32(sizeof(text)), text, nullptr, nullptr};
    va_list args;
    va_start(args, format);
    Str_vsnprintf(&sink, format, args);
    va_end(args);
    if (g_LogCallback)
        g_LogCallback(text, LOG_FLAG);
}

void AsmModel_Append(std::string &out, const char *format, ...)
{
    char small[512];
    va_list args;
    va_start(args, format);
    // The first formatting pass uses up `args`, so a second pass needs its own copy. The copy must
    // be ended on each path, whether it was used or not.
    va_list again;
    va_copy(again, args);
    STR_SINK sink = {0, I32(sizeof(small)), small, nullptr, nullptr};
    const I32 length = Str_vsnprintf(&sink, format, args);
    va_end(args);
    // The returned length does not count the terminator: 511 characters still fit the small
    // buffer, while 512 take the second pass. This relies on Str_vsnprintf returning the full
    // length even when the text did not fit.
    if (length >= 0 && length < I32(sizeof(small))) {
        out.append(small, size_t(length));
    } else if (length > 0) {
        // One more than the length, for the terminator; only the characters themselves are
        // appended.
        std::vector<char> large(size_t(length) + 1);
        STR_SINK bigSink = {0, I32(large.size()), large.data(), nullptr, nullptr};
        Str_vsnprintf(&bigSink, format, again);
        out.append(large.data(), size_t(length));
    }
    va_end(again);
}

// The Arm mapping symbols $a, $t and $d are among these names. An empty name does not count as
// hidden, so callers test for that separately.
bool AsmModel_IsHiddenName(const std::string &name)
{
    return !name.empty() && (name[0] == '$' || name[0] == '.' || name[0] == '?');
}

// Null and the empty string fail, as the first character must already be a permitted one. "a1.b$"
// passes, while "3d" fails on its digit and "a b" on its space.
bool AsmModel_IsSafeName(const char *name)
{
    auto first = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '.' || c == '$';
    };
    if (!name || !first(name[0]))
        return false;
    for (const char *c = name + 1; *c; ++c)
        if (!first(*c) && !(*c >= '0' && *c <= '9'))
            return false;
    return true;
}

// Compares the address as the file states it, so a relocated address is turned back first. The
// segment's file size is used, which leaves out memory that is only zero-filled at load time.
bool AsmModel_IsImageAddress(const CDASM_CONTEXT *context, U64 address)
{
    const U64 fileAddress = ELFAPI_UnrelocateAddr(address, 0);
    const U32 segments = ELFAPI_GetSegmentCount(context->File);
    for (U32 index = 0; index < segments; ++index) {
        if (ELFAPI_GetSegmentType(context->File, index) != PT_LOAD)
            continue;
        const U64 start = ELFAPI_GetSegmentAddr(context->File, index);
        const U64 size = ELFAPI_GetSegmentFileSize(context->File, index);
        // Subtracting instead of forming start + size avoids an overflow at the top of the address
        // range. A segment at 0x08000000 of size 0x100 takes in 0x080000FF but not 0x08000100.
        if (size != 0 && fileAddress >= start && fileAddress - start < size)
            return true;
    }
    return false;
}

// The one rule for what the export covers; the size totals, the section labels and the code
// section test go through it. Asking for SHT_PROGBITS leaves out sections without file contents
// such as .bss. Only the section's first address is looked up in the segments.
bool AsmModel_IsExported(const CDASM_CONTEXT *context, U32 section)
{
    ELF_FILE *file = context->File;
    if (!file || !ELFAPI_IsReady(file) || section >= ELFAPI_GetSectionCount(file))
        return false;
    if (ELFAPI_GetSectionType(file, section) != SHT_PROGBITS ||
        !(ELFAPI_GetSectionFlags(file, section) & SHF_ALLOC))
        return false;
    const U64 address = ELFAPI_GetSectionAddr(file, section);
    if (ELFAPI_GetSectionSize(file, section) == 0 || address == ~0ull)
        return false;
    return AsmModel_IsImageAddress(context, address);
}

bool AsmModel_IsCodeSection(const CDASM_CONTEXT *context, U32 section)
{
    return AsmModel_IsExported(context, section) &&
           (ELFAPI_GetSectionFlags(context->File, section) & SHF_EXECINSTR);
}

// Makes a section current, and must succeed before AsmModel_UpdateBlock or AsmModel_ReadItem is
// used on it. On failure the new Section record stays partly filled while the block and the items
// are still the earlier ones, so the caller has to skip the section, as BuildLabels does.
int AsmModel_SelectSection(CDASM_CONTEXT *context, U32 section)
{
    CDASM_SECTION &current = context->Section;
    current = CDASM_SECTION{};
    current.Index = I32(section);
    current.Start = ELFAPI_GetSectionAddr(context->File, section);
    current.Size = ELFAPI_GetSectionSize(context->File, section);
    current.End = current.Start + current.Size;
    current.Data = ELFAPI_GetSectionData(context->File, section);
    // Fewer bytes in the file than the section's size means that reads up to Size would run past
    // the data. Dropping the pointer turns this into the failure below.
    if (current.Data && ELFAPI_GetSectionFileSize(context->File, section) < current.Size)
        current.Data = nullptr;
    current.Name = section < context->SectionNames.size() ? context->SectionNames[section] : std::string();
    if (!current.Data) {
        AsmModel_Log("the data pointer of ELF data section %d is invalid", int(section));
        return CDASM_FAILED;
    }
    if (current.Name.empty()) {
        AsmModel_Log("failed to obtain the name of ELF data section %d", int(section));
        return CDASM_FAILED;
    }
    // AsmModel_UpdateBlock takes a block with a matching start as up to date, so one from another
    // section must not survive.
    context->Block = CDASM_BLOCK{};
    LoadSectionItems(context);
    return CDASM_OK;
}

// The function falls into the code after it unless its last instruction that is not a NOP ends
// the control flow.
static bool FallsThrough(const CDASM_CONTEXT *context, const CDASM_SYMBOL &symbol)
{
    // Without this test the subtraction below would start before the symbol.
    if (symbol.Size < context->MinInstLen)
        return false;
    for (U64 address = symbol.End - context->MinInstLen;; address -= context->MinInstLen) {
        // Steps over data and over the second halfword of a longer instruction. For a function
        // from 0x100 to 0x110 ending in a 4-byte branch, 0x10E is no instruction start and 0x10C
        // is the one examined.
        if (!Core::IsDataAddr(address) && InstAnalysis_IsKnownInstStart(address)) {
            INST_INFO info{};
            // An instruction that cannot be analysed is taken to run on into the next code.
            if (InstAnalysis_AnalyzeInst(address, &info) != 0)
                return true;
            if (!(info.InstFlags & INST_FLAG_NOP))
                return !(info.InstFlags & INST_FLAG_BRANCH);
        }
        // Checked before stepping down, because the address is unsigned and could wrap for a
        // symbol near zero. A function holding nothing but data and NOPs ends here with false.
        if (address < symbol.Start + context->MinInstLen)
            break;
    }
    return false;
}

// Starts a fresh function record with empty text and counts. It copies the symbol, so the output
// names must be final by then. A symbol of 0 or below selects the record for code that belongs to
// no symbol.
void AsmModel_SelectFunction(CDASM_CONTEXT *context, I32 symbol)
{
    // Selecting the current function again must change nothing, or the text and counts gathered
    // for it would be lost. Values of 0 and below all compare as 0, so successive stretches
    // without a symbol share one record.
    if (context->Function.Selected && context->Function.Symbol.Index == (symbol > 0 ? symbol : 0))
        return;
    // Has to be read before the record is replaced on the next line.
    const bool previousFallsThrough = context->Function.Selected && context->Function.FallsThrough;
    context->Function = CDASM_FUNCTION{};
    context->Function.Selected = true;
    if (symbol > 0 && size_t(symbol) < context->Symbols.size())
        context->Function.Symbol = context->Symbols[size_t(symbol)];
    context->Function.FallsThrough =
        context->Function.Symbol.Index > 0 && FallsThrough(context, context->Function.Symbol);
    // When control runs from the earlier function straight into this one, alignment padding must
    // not come between them.
    context->Function.AlignAllowed = !previousFallsThrough;
}

// Describes the block that begins exactly at `address`, cut off at the nearest of the section's
// end, the change of data items and the next named function. In a section from 0x100 to 0x200 with
// one data item at 0x140 to 0x150, the successive blocks are code to 0x140, data to 0x150 and code
// to 0x200.
int AsmModel_UpdateBlock(CDASM_CONTEXT *context, U64 address)
{
    if (context->Block.Start == address)
        return CDASM_OK;
    CDASM_BLOCK &block = context->Block;
    // Reset before the range check, so that a failure leaves size 0 and a start that matches no
    // ordinary address.
    block = CDASM_BLOCK{};
    const CDASM_SECTION &section = context->Section;
    if (address < section.Start || address >= section.End) {
        AsmModel_Log("failed to update information for the memory block starting at %0.8X",
                     unsigned(address));
        return CDASM_FAILED;
    }
    // The item covering the address and the next one.
    const std::vector<CDASM_ITEM> &items = context->SectionItems;
    // Finds the first item starting after the address; the one before it is the only one that can
    // cover the address if items do not overlap.
    auto after = std::upper_bound(items.begin(), items.end(), address,
                                  [](U64 value, const CDASM_ITEM &item) { return value < item.Start; });
    bool data = false;
    U64 end = section.End;
    if (after != items.begin()) {
        const CDASM_ITEM &item = *(after - 1);
        // An address past the end of the preceding data item lies in a gap, and gaps count as
        // code.
        if (address < item.End || !item.Data)
            data = item.Data && address < item.End;
        if (data && item.End < end)
            end = item.End;
    }
    if (after != items.end() && after->Start < end)
        end = after->Start;
    // A function that begins inside ends the block.
    for (U64 at = address + context->InstAlign; at < end; at += context->MinInstLen) {
        // The search starts one alignment step past the address, since a function starting at the
        // address itself would give an empty block. Data blocks are cut in the same way as code
        // blocks.
        if (AsmModel_SymbolStartingAt(context, at, CDASM_SYMBOL_FUNCTION) > 0) {
            end = at;
            break;
        }
    }
    block.Start = address;
    block.End = end;
    block.Size = end - address;
    if (!data) {
        block.Kind = CDASM_BLOCK_CODE;
        block.EntrySize = 0;
        return CDASM_OK;
    }
    block.Kind = AsmModel_DataKindAt(context, address);
    // A literal block shorter than a word is read with its own size: 2 bytes give entries of 2,
    // and 6 bytes give entries of 4.
    block.EntrySize = block.Kind == CDASM_BLOCK_TBB   ? 1
                      : block.Kind == CDASM_BLOCK_TBH ? 2
                                                      : U32(std::min<U64>(block.Size, 4));
    if (block.Kind == CDASM_BLOCK_TBB || block.Kind == CDASM_BLOCK_TBH) {
        // The padding after an odd-length table belongs to it.
        auto next = std::upper_bound(items.begin(), items.end(), block.End,
                                     [](U64 value, const CDASM_ITEM &item) { return value < item.Start; });
        U64 nextEnd = next != items.end() ? std::min(next->Start, section.End) : section.End;
        // Takes in a gap of exactly two bytes before the next item or the section's end: a table
        // ending at 0x108 with the next item at 0x10A is extended to 0x10A.
        if (block.End < section.End && nextEnd - block.End == 2) {
            block.End = nextEnd;
            block.Size = block.End - block.Start;
        }
    }
    return CDASM_OK;
}

// Decides from the bytes alone and needs only the current section, not the current block. When it
// cannot tell, the answer is a literal pool.
I32 AsmModel_DataKindAt(const CDASM_CONTEXT *context, U64 address)
{
    // What the instruction just before the data (over 2-byte NOPs) makes of it.
    const CDASM_SECTION &section = context->Section;
    U64 before = address;
    U32 halfword = 0;
    while (before >= section.Start + 2 && AsmModel_ReadImageWord(context, before - 2, 2, &halfword) == 0 &&
           halfword == THUMB_NOP)
        before -= 2;
    U32 high = 0;
    U32 low = 0;
    // Fewer than 4 bytes between the section's start and the data leave no room for a 32-bit
    // instruction.
    if (before < section.Start + 4 || AsmModel_ReadImageWord(context, before - 4, 2, &high) != 0 ||
        AsmModel_ReadImageWord(context, before - 2, 2, &low) != 0)
        return CDASM_BLOCK_LITERAL;
    // A 32-bit Thumb instruction is stored as two halfwords with the first at the lower address,
    // so reading it as one little-endian word would swap them. The halfwords 0xE8DF and 0xF000
    // give 0xE8DFF000, and the mask turns that into TBB_WORD.
    const U32 word = (high << 16) | low;
    // A switch table follows its TBB or TBH directly.
    if ((word & MASK_TB_REGS) == TBB_WORD && before == address)
        return CDASM_BLOCK_TBB;
    if ((word & MASK_TB_REGS) == TBH_WORD && before == address)
        return CDASM_BLOCK_TBH;
    // A register-offset load is a jump only when its destination, bits 12 to 15, is the PC.
    // 0xF85FF021 passes both tests. Unlike for TBB and TBH, NOPs may stand between this
    // instruction and its table.
    if ((word & RT_IS_PC) == RT_IS_PC && (word & MASK_THUMB_LDR_REG) == THUMB_LDR_REG)
        return CDASM_BLOCK_PC_TABLE;
    return CDASM_BLOCK_LITERAL;
}

// Names a place in a literal pool of the selected function by the pool's number, counted from 1.
// The result is empty when the target is outside the function or in none of its pools, or when the
// function has no output name.
std::string AsmModel_PoolLabel(const CDASM_CONTEXT *context, U64 target)
{
    const CDASM_SYMBOL &function = context->Function.Symbol;
    if (function.Kind != CDASM_SYMBOL_FUNCTION || function.OutputName.empty() || target < function.Start ||
        target >= function.End)
        return std::string();
    // The literal blocks of the function up to the one holding the target, in address order.
    const std::vector<CDASM_ITEM> &items = context->SectionItems;
    int ordinal = 0;
    for (const CDASM_ITEM &item : items) {
        if (!item.Data || item.Start < function.Start || item.Start >= function.End)
            continue;
        const U64 start = item.Start;
        // The items are in order of start, so none of the later ones can hold the target either.
        if (start > target)
            break;
        // Switch tables and tables of code addresses take no number.
        if (AsmModel_DataKindAt(context, start) != CDASM_BLOCK_LITERAL)
            continue;
        ++ordinal;
        // For a function "run" with pools at 0x120 to 0x128 and 0x140 to 0x150, the target 0x144
        // gives "_run_pool_2 + 0x4" and 0x140 gives "_run_pool_2".
        if (target < item.End) {
            std::string label;
            AsmModel_Append(label, "_%s_pool_%d", function.OutputName.c_str(), ordinal);
            if (target != start)
                AsmModel_Append(label, " + 0x%X", unsigned(target - start));
            return label;
        }
    }
    return std::string();
}

// Reads from the file bytes of the selected section. On failure `value` is left as it was, so a
// caller that goes on regardless must have set it first.
int AsmModel_ReadItem(const CDASM_CONTEXT *context, U64 address, U32 size, U32 *value)
{
    const CDASM_SECTION &section = context->Section;
    if (size != 1 && size != 2 && size != 4) {
        AsmModel_Log("invalid data item size");
        return CDASM_FAILED;
    }
    if (!section.Data || address < section.Start || address + size > section.End) {
        AsmModel_Log("data item address range out of bounds");
        return CDASM_FAILED;
    }
    const U8 *bytes = section.Data + (address - section.Start);
    U32 result = 0;
    for (U32 i = 0; i < size; ++i) {
        // The most significant byte is taken first, which in little-endian order is the last one.
        // The bytes 01 02 03 04 give 0x04030201, or 0x01020304 for a big-endian program.
        const U32 byte = bytes[context->ByteOrder == 1 ? i : size - 1 - i];
        result = (result << 8) | byte;
    }
    *value = result;
    return CDASM_OK;
}

// Unlike AsmModel_ReadItem it reads through the instruction analysis, is not tied to the selected
// section's data and fails without a message, which suits the probing in AsmModel_DataKindAt.
int AsmModel_ReadImageWord(const CDASM_CONTEXT *context, U64 address, U32 size, U32 *value)
{
    U8 bytes[4] = {};
    if (size == 0 || size > 4 || InstAnalysis_ReadRegionBytes(address, size, bytes) != 0)
        return CDASM_FAILED;
    U32 result = 0;
    for (U32 i = 0; i < size; ++i)
        result = (result << 8) | bytes[context->ByteOrder == 1 ? i : size - 1 - i];
    *value = result;
    return CDASM_OK;
}

// Replaces the record of the current instruction. If the analysis fails, the address is kept but
// the length is 0 and the flags are false.
void AsmModel_RecordInst(CDASM_CONTEXT *context, U64 address)
{
    CDASM_INST &inst = context->Inst;
    inst = CDASM_INST{};
    inst.Address = address;
    INST_INFO info{};
    if (InstAnalysis_AnalyzeInst(address, &info) != 0)
        return;
    inst.Length = info.Length;
    inst.InstSet = info.Encoding == INST_ENCODING_ARM ? CDASM_ISET_ARM : CDASM_ISET_THUMB;
    inst.Target = info.Aux;
    inst.DirectBranch = (info.InstFlags & INST_FLAG_DIRECT) && (info.InstFlags & INST_FLAG_TARGET_KNOWN);
    // A literal instruction that is also a branch does not count as a plain read of its target.
    inst.ReadsThroughTarget = (info.InstFlags & INST_FLAG_LITERAL) && !(info.InstFlags & INST_FLAG_BRANCH);
    inst.Nop = (info.InstFlags & INST_FLAG_NOP) != 0;
}

// Symbols of size zero are not in the searched list, so a function without a size is not found
// even at its own start.
I32 AsmModel_FunctionContaining(const CDASM_CONTEXT *context, U64 address)
{
    return Containing(context, context->FunctionsByStart, address, CDASM_SYMBOL_FUNCTION);
}

I32 AsmModel_SymbolContaining(const CDASM_CONTEXT *context, U64 address, I32 kind)
{
    return Containing(context, context->SizedByStart, address, kind);
}

// Zero-size symbols are included here. Several symbols may share an address, for instance a
// mapping symbol and a function, so the whole run is walked until one has a visible name and the
// right kind; the lowest index wins.
I32 AsmModel_SymbolStartingAt(const CDASM_CONTEXT *context, U64 address, I32 kind)
{
    const std::vector<I32> &sorted = context->StartsByAddress;
    auto it = std::lower_bound(sorted.begin(), sorted.end(), address, [context](I32 index, U64 value) {
        return context->Symbols[size_t(index)].Start < value;
    });
    for (; it != sorted.end() && context->Symbols[size_t(*it)].Start == address; ++it) {
        const CDASM_SYMBOL &symbol = context->Symbols[size_t(*it)];
        if ((kind == 0 || symbol.Kind == kind) && !symbol.Name.empty() && !AsmModel_IsHiddenName(symbol.Name))
            return *it;
    }
    return -1;
}

bool AsmModel_IsLabel(const CDASM_CONTEXT *context, U64 address)
{
    return std::binary_search(context->Labels.begin(), context->Labels.end(), address);
}

// Gives the text for a code address: the symbol's name at its start, a numbered label at a known
// label, and otherwise name plus offset. Functions are preferred over other sized symbols, and
// symbols without a size are tried last and only at their exact address.
std::string AsmModel_LabelOfAddress(const CDASM_CONTEXT *context, U64 address)
{
    I32 symbolIndex = AsmModel_FunctionContaining(context, address);
    if (symbolIndex < 0)
        symbolIndex = AsmModel_SymbolContaining(context, address, 0);
    if (symbolIndex < 0)
        symbolIndex = AsmModel_SymbolStartingAt(context, address, 0);
    if (symbolIndex <= 0)
        return std::string();
    const CDASM_SYMBOL &symbol = context->Symbols[size_t(symbolIndex)];
    if (symbol.OutputName.empty())
        return std::string();
    if (address == symbol.Start && !AsmModel_IsHiddenName(symbol.Name))
        return symbol.OutputName;
    // The ordinal: labels of the same symbol before the address.
    const auto &labels = context->Labels;
    auto at = std::lower_bound(labels.begin(), labels.end(), address);
    std::string text;
    if (at != labels.end() && *at == address) {
        // The number is the count of labels from the symbol's start up to the address. With labels
        // 0x100, 0x108 and 0x110 and "run" starting at 0x100, the address 0x110 becomes "_run_2".
        // A label added to the list later would renumber those after it.
        const auto first = std::lower_bound(labels.begin(), labels.end(), symbol.Start);
        const long ordinal = long(at - first);
        // The number is 0 at the start of a symbol with a hidden name, which then gets the offset
        // form with +0x0.
        if (ordinal > 0) {
            AsmModel_Append(text, "_%s_%u", symbol.OutputName.c_str(), unsigned(ordinal));
            return text;
        }
    }
    AsmModel_Append(text, "%s+0x%X", symbol.OutputName.c_str(), unsigned(address - symbol.Start));
    return text;
}

// The first exported, named section that holds the value wins, giving ".text" at its start and
// ".text+0x20" further in. An empty result leaves the caller to write a number.
std::string AsmModel_SectionLabel(const CDASM_CONTEXT *context, U64 value)
{
    const U32 sections = ELFAPI_GetSectionCount(context->File);
    for (U32 index = 0; index < sections; ++index) {
        if (!AsmModel_IsExported(context, index))
            continue;
        const U64 start = ELFAPI_GetSectionAddr(context->File, index);
        const U64 size = ELFAPI_GetSectionSize(context->File, index);
        if (value < start || value - start >= size || context->SectionNames[index].empty())
            continue;
        std::string text = context->SectionNames[index];
        if (value != start)
            AsmModel_Append(text, "+0x%X", unsigned(value - start));
        return text;
    }
    return std::string();
}

// Turns a data word into text, trying a symbol, then the section, then plain hexadecimal with
// eight digits. The result is never empty.
std::string AsmModel_LabelOfValue(const CDASM_CONTEXT *context, U64 value)
{
    std::string text;
    if (AsmModel_IsImageAddress(context, value)) {
        // The linker sets bit 0 of every address word of a Thumb function's symbol: an even value
        // inside one is therefore written by its section.
        I32 symbolIndex = (value & 1) ? AsmModel_SymbolContaining(context, value, CDASM_SYMBOL_FUNCTION) : -1;
        // Objects are tried for odd and even values alike. An even value inside a function finds
        // no symbol here unless an object covers it too, and goes on to the section form.
        if (symbolIndex < 0)
            symbolIndex = AsmModel_SymbolContaining(context, value, CDASM_SYMBOL_OBJECT);
        if (symbolIndex > 0) {
            const CDASM_SYMBOL &symbol = context->Symbols[size_t(symbolIndex)];
            if (value < symbol.Start)
                AsmModel_Log("cannot print symbol label: label value out of bounds");
            else if (value == symbol.Start)
                text = symbol.OutputName;
            else if (!symbol.OutputName.empty())
                AsmModel_Append(text, "%s+0x%X", symbol.OutputName.c_str(), unsigned(value - symbol.Start));
        }
        // A hidden symbol name is not written for a data word; the section form takes its place.
        if (text.empty() || AsmModel_IsHiddenName(text))
            text = AsmModel_SectionLabel(context, value);
    }
    if (text.empty()) {
        text.clear();
        AsmModel_Append(text, "0x%.08X", unsigned(value));
    }
    return text;
}

// A symbol called "_vectors" anywhere in the table beats one called "__Vectors". Failing both, a
// visible symbol exactly at the start of the vector section is used, and an empty result means
// that no name was found.
std::string AsmModel_VectorTableLabel(const CDASM_CONTEXT *context)
{
    for (const char *wanted : {"_vectors", "__Vectors"})
        for (const CDASM_SYMBOL &symbol : context->Symbols)
            if (symbol.Index > 0 && symbol.Name == wanted && !symbol.OutputName.empty())
                return symbol.OutputName;
    if (context->VectorSection < 0)
        return std::string();
    const U64 address = ELFAPI_GetSectionAddr(context->File, U32(context->VectorSection));
    const I32 symbol = AsmModel_SymbolStartingAt(context, address, 0);
    return symbol > 0 ? context->Symbols[size_t(symbol)].OutputName : std::string();
}

// ---- The module's entry points

namespace CDASM {

void SetLogCallback(LOG_CALLBACK callback)
{
    g_LogCallback = callback;
}

void SetProgressCallback(PROGRESS_CALLBACK callback)
{
    g_ProgressCallback = callback;
}

// The byte order is determined last, so that a failure there still leaves the other facts filled
// in. Create goes on in that case with little endian.
int InitProgramInfo(CDASM_CONTEXT *context)
{
    if (!context || !context->File)
        return CDASM_FAILED;
    ELF_FILE *file = context->File;
    const CORE_STATIC_INFO &info = Core::GetStaticInfo();
    context->InstAlign = info.InstAlign ? info.InstAlign : 2;
    context->MinInstLen = info.MinInstLen ? info.MinInstLen : 2;
    // The test keeps the unsigned subtraction from wrapping, so the column is at least 1. A
    // longest mnemonic of 14 gives column 13.
    context->Column = info.MaxMnemonicLen > 1 ? info.MaxMnemonicLen - 1 : 1;
    context->RegionWordSize = info.DefaultWordSize ? info.DefaultWordSize : 4;
    // Clears the Thumb bit: with an alignment of 2, 0x08000101 becomes 0x08000100. The mask
    // requires the alignment to be a power of two.
    context->EntryPoint = ELFAPI_GetEntryPoint(file) & ~U64(context->InstAlign - 1);

    // Sections, sizes and the vector table: what the text needs even without a byte order.
    context->SectionCount = I32(ELFAPI_GetSectionCount(file));
    context->MaxFuncSize = ELFAPI_GetMaxSymSizeOfTag(STT_FUNC);
    context->MaxObjectSize = ELFAPI_GetMaxSymSizeOfTag(STT_OBJECT);
    // Reset because the loop adds to them. Their sum is the total that AsmModel_AddProgress
    // measures against, and a sum of zero makes Create fail.
    context->CodeSize = 0;
    context->DataSize = 0;
    for (U32 index = 0; index < U32(context->SectionCount); ++index) {
        if (!AsmModel_IsExported(context, index))
            continue;
        const U64 size = ELFAPI_GetSectionSize(file, index);
        if (ELFAPI_GetSectionFlags(file, index) & SHF_EXECINSTR)
            context->CodeSize += size;
        else
            context->DataSize += size;
    }

    // The largest value serves both as the starting point for the minimum and as the mark for an
    // address that could not be found.
    context->LoadAddress = ~0ull;
    const U32 segments = ELFAPI_GetSegmentCount(file);
    for (U32 index = 0; index < segments; ++index)
        if (ELFAPI_GetSegmentType(file, index) == PT_LOAD && ELFAPI_GetSegmentFileSize(file, index) != 0)
            context->LoadAddress = std::min(context->LoadAddress, ELFAPI_GetSegmentPhysAddr(file, index));
    if (context->LoadAddress == ~0ull)
        AsmModel_Log("in CDASM::InitProgramInfo: program load address indeterminable.");

    context->VectorSection = ELFAPI_FindSectionByName(file, ".vectors");
    // Without a section of that name, the one holding the load address is taken. The load address
    // is physical and is compared with section addresses, so this finds something only where the
    // two ranges meet. Index 0 is the null section of ELF and is left out.
    if (context->VectorSection < 0 && context->LoadAddress != ~0ull) {
        for (U32 index = 1; index < U32(context->SectionCount); ++index) {
            const U64 start = ELFAPI_GetSectionAddr(file, index);
            const U64 size = ELFAPI_GetSectionSize(file, index);
            if ((ELFAPI_GetSectionFlags(file, index) & SHF_ALLOC) && size != 0 &&
                context->LoadAddress >= start && context->LoadAddress - start < size) {
                context->VectorSection = I32(index);
                break;
            }
        }
    }

    int dataEndian = 0;
    int codeEndian = 0;
    int result = -1;
    const U8 *header = ELFAPI_GetFileData(file);
    if (header && ELFAPI_GetFileSize(file) >= ELF_HEADER_SIZE) {
        // The lock must be held around the call into the plug-in interface and is released at the
        // end of this block.
        CCoreCallLock callLock(CORE_CALL_HOST_ONLY);
        const CORE_PLUGIN_API *pluginApi = Core::GetAPI();
        if (pluginApi && pluginApi->GetElfEndianness)
            result = pluginApi->GetElfEndianness(ELF_HEADER_SIZE, header, &dataEndian, &codeEndian);
    }
    if (result < 0) {
        AsmModel_Log("failed to obtain ELF file byte order information");
        context->ByteOrder = 0;
        return CDASM_FAILED;
    }
    // Only the data byte order is kept; the code byte order is fetched because the call returns
    // both.
    context->ByteOrder = dataEndian == 1 ? 1 : 0;
    return CDASM_OK;
}

// Builds the whole model in one go and hands the context to the caller, who frees it with Destroy.
// `out` is cleared before the other checks, so it is null after a failure.
int Create(ELF_FILE *file, const char *programName, const CDASM_OPTIONS *options, CDASM_CONTEXT **out)
{
    if (!out)
        return CDASM_FAILED;
    *out = nullptr;
    if (!file || !options)
        return CDASM_FAILED;
    CDASM_CONTEXT *context = new CDASM_CONTEXT;
    context->Options = *options;
    context->File = file;
    context->ProgramName = programName ? std::string(programName).substr(0, 255) : std::string();
    // The order of the steps matters. Output names need the symbols, the lookups need their final
    // kinds and ranges, and BuildLabels needs the lookups, the section names and Callers sized to
    // the symbol table.
    InitProgramInfo(context);
    MakeSectionNames(context);
    MakeSymbols(context);
    MakeOutputNames(context);
    MakeLookups(context);
    context->Callers.assign(context->Symbols.size(), std::vector<I32>());
    BuildLabels(context);
    // With no exported bytes there is nothing to write. The context has not been handed out yet
    // and must be freed here.
    if (context->CodeSize + context->DataSize == 0) {
        AsmModel_Log("invalid program size info");
        delete context;
        return CDASM_FAILED;
    }
    *out = context;
    return CDASM_OK;
}

// Accepts null. The ELF file is only pointed to by the context and stays open for its owner.
void Destroy(CDASM_CONTEXT *context)
{
    delete context;
}

// Stays 0 until an export has been completed, even if text has already been gathered. A terminator
// is not counted.
U64 GetTextLength(const CDASM_CONTEXT *context)
{
    return context && context->Exported ? context->Text.size() : 0;
}

} // namespace CDASM

void AsmModel_AddProgress(CDASM_CONTEXT *context, U64 bytes)
{
    const U64 total = context->CodeSize + context->DataSize;
    if (total == 0)
        return;
    // The sum is kept as a fraction so that small blocks are not lost to rounding: at a total of
    // 1000 bytes, two calls with 5 bytes each add up to 1 percent.
    context->Progress += 100.0 * double(bytes) / double(total);
    const int percent = std::min(100, int(context->Progress));
    // The callback runs only when the whole percentage changes. The starting value of -1 lets the
    // first call report even 0.
    if (percent != context->ProgressReported) {
        context->ProgressReported = percent;
        if (g_ProgressCallback)
            g_ProgressCallback(percent);
    }
}

// Call it once the export is done. If 100 has already been reported, it is not sent a second time.
void AsmModel_FinishProgress(CDASM_CONTEXT *context)
{
    // The shares of the blocks need not add up to exactly 100 (items outside any block, rounding).
    if (context->ProgressReported != 100) {
        context->ProgressReported = 100;
        if (g_ProgressCallback)
            g_ProgressCallback(100);
    }
}

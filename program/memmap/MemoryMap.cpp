/*
 * Keeps a map of address regions in three lists, from a memory-map file, the program's sections
 * and its symbols, and derives what a drawing of the map needs. Regions are appended unsorted; a
 * load then sorts each affected list by start, drops duplicates and recomputes nesting levels,
 * gap-free display addresses, positions and extents, in that order. The lists, the user region
 * names and the program file pointer sit in one file-level state without a lock. Code that adds
 * regions directly has to sort and recompute before it relies on lookups or derived fields.
 */
#include "program/memmap/MemoryMap.h"

#include "foundation/Log.h"
#include "foundation/StrPrintf.h"
#include "program/containers/SmallContainers.h"
#include "program/memmap/MemoryMapFile.h"
#include "program/reader/elf/ElfApi.h"
#include "program/reader/elf/SymRelocation.h"
#include "program/reader/handles/SymNames.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <vector>

namespace {

const int LIST_COUNT = 3;
const U64 INITIAL_CAPACITY = 4;
// Levels are stored in a U8, so deeper nesting is recorded as 255.
const int MAX_LEVEL = 255;
// Bounds the steps of one MemMap_FindRegionsAtLevel walk, so a query on a huge list stays short.
const int MAX_LEVEL_WALK = 9999;
const int MAX_SHALLOWER_MATCHES = 10;

struct MEMMAP_STATE
{
    CPtrArray Lists[LIST_COUNT]; // MEMMAP_REGION *, owned
    CPtrArray Names;             // char * (or null), owned; a user region's Index selects one
    // Not owned: it is only read to look up section and symbol names, so the file has to stay open
    // while names are asked for.
    ELF_FILE *ProgramFile = nullptr;
    MEMMAP_MESSAGE_HOOK MessageHook = nullptr;
    MEMMAP_EXTENTS Extents = {0, ~0ull, 0, 0, {0, 0, 0}};
};

MEMMAP_STATE state;

void Report(const char *text)
{
    if (state.MessageHook)
        state.MessageHook(text, MEMMAP_MESSAGE_FLAGS);
}

bool IsListId(int listId)
{
    return listId >= 0 && listId < LIST_COUNT;
}

CPtrArray &List(int listId)
{
    return state.Lists[listId];
}

MEMMAP_REGION *At(const CPtrArray &list, I64 index)
{
    return static_cast<MEMMAP_REGION *>(list.Items[index]);
}

// End of a region; regions that reach the top of the address space end there.
U64 EndOf(const MEMMAP_REGION *region)
{
    // A region at 0xFFFFFFFFFFFFF000 of size 0x1000 sums to 0, which is below its start, so its
    // end is given as all ones.
    U64 end = region->Start + region->Size;
    return end < region->Start ? ~0ull : end;
}

U64 KeyOf(const MEMMAP_REGION *region, int order)
{
    return order == MEMMAP_ORDER_END       ? EndOf(region)
           : order == MEMMAP_ORDER_DISPLAY ? region->DisplayAddr
                                           : region->Start;
}

// Ascending by the order's key; on equal keys the larger region first, so an
// enclosing region comes before the regions it contains.
bool SortsBefore(const MEMMAP_REGION *a, const MEMMAP_REGION *b, int order)
{
    U64 keyA = KeyOf(a, order);
    U64 keyB = KeyOf(b, order);
    if (keyA != keyB)
        return keyA < keyB;
    return a->Size > b->Size;
}

// The sort is stable, so regions with equal key and size keep the order in which they were added.
// MemMap_RemoveDuplicates relies on that to keep the one added last.
void SortRegions(std::vector<MEMMAP_REGION *> &regions, int order)
{
    std::stable_sort(regions.begin(), regions.end(), [order](const MEMMAP_REGION *a, const MEMMAP_REGION *b) {
        return SortsBefore(a, b, order);
    });
}

// Copies the pointers, not the regions: sorting the result leaves the list alone, while writing
// through it changes the stored regions.
std::vector<MEMMAP_REGION *> Regions(int listId)
{
    const CPtrArray &list = List(listId);
    std::vector<MEMMAP_REGION *> regions;
    regions.reserve(size_t(list.Count));
    for (I64 i = 0; i < list.Count; ++i)
        regions.push_back(At(list, i));
    return regions;
}

void FreeList(CPtrArray &list)
{
    for (I64 i = 0; i < list.Count; ++i)
        std::free(list.Items[i]);
    list.Free();
}

void InitLists()
{
    for (CPtrArray &list : state.Lists)
        list.Init(INITIAL_CAPACITY, nullptr);
    state.Names.Init(INITIAL_CAPACITY, nullptr);
}

// Appends to a pointer array; false (nothing appended) when it cannot grow. An
// array that was never created (before the first reset) starts at capacity 4.
bool Append(CPtrArray &list, void *pointer)
{
    if (list.Capacity == 0 && list.Init(INITIAL_CAPACITY, nullptr) != 0)
        return false;
    // Success of the push is read from the count, which stays the same when the array could not
    // grow.
    I64 before = list.Count;
    list.Push(pointer);
    return list.Count > before;
}

// ---- The memory-map file's segments

const MEMMAP_XML_ATTRIBUTE *FindAttribute(const MEMMAP_XML_ELEMENT *element, const char *name)
{
    // Names are compared without regard to case, and the first match wins when an attribute is
    // repeated.
    for (const MEMMAP_XML_ATTRIBUTE *attribute = element->Attributes; attribute;
         attribute = attribute->Next) {
        if (strcasecmp(attribute->Name, name) == 0)
            return attribute;
    }
    return nullptr;
}

// "0x" or "0X" and hexadecimal digits, or decimal digits, up to the first other
// character. False when the text does not start like that or the value needs
// more than 32 bits: such a segment would silently land at a wrong address.
bool ParseSegmentNumber(const char *text, U64 *value)
{
    U64 result = 0;
    const char *p = text;
    int base = 10;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        base = 16;
        p += 2;
    }
    int digits = 0;
    for (;; ++p, ++digits) {
        int digit;
        if (*p >= '0' && *p <= '9')
            digit = *p - '0';
        else if (base == 16 && *p >= 'a' && *p <= 'f')
            digit = *p - 'a' + 10;
        else if (base == 16 && *p >= 'A' && *p <= 'F')
            digit = *p - 'A' + 10;
        else
            break;
        result = result * U64(base) + U64(digit);
        // Testing after each digit keeps the running value within 32 bits before the next
        // multiplication, so the U64 cannot overflow however long the text is. "0x1FFFFFFFF" is
        // refused at its last digit, while "64k" gives 64.
        if (result > 0xFFFFFFFFull)
            return false;
    }
    *value = result;
    // A bare "0x" has no digits and fails here, although `value` has been set to 0 by then.
    return digits > 0;
}

int ParseAccess(const char *text)
{
    if (strcasecmp(text, "ReadOnly") == 0)
        return MEMMAP_ACCESS_READ_ONLY;
    if (strcasecmp(text, "WriteOnly") == 0)
        return MEMMAP_ACCESS_WRITE_ONLY;
    if (strcasecmp(text, "Read/Write") == 0)
        return MEMMAP_ACCESS_READ_WRITE;
    return MEMMAP_ACCESS_OTHER;
}

// A region from one child of the root; false (with a message for a segment
// element) when the element adds none.
bool ParseSegment(const MEMMAP_XML_ELEMENT *element, MEMMAP_REGION *region, const char **name)
{
    // A substring match, so an element name with a prefix or suffix around this word is accepted
    // too. Unlike the attribute names, it is case-sensitive.
    if (!std::strstr(element->Name, "MemorySegment"))
        return false;
    // The order is used below: entries 0 and 1 are parsed as numbers, 2 is the access text and 3
    // the name.
    static const char *const required[] = {"start", "size", "access", "name"};
    const MEMMAP_XML_ATTRIBUTE *attributes[4];
    for (int i = 0; i < 4; ++i) {
        attributes[i] = FindAttribute(element, required[i]);
        if (!attributes[i]) {
            char text[128];
            Str_snprintf(text, sizeof text,
                         "Cannot parse segment description. '%s' attribute expected but missing.",
                         required[i]);
            Report(text);
            return false;
        }
    }
    U64 numbers[2];
    for (int i = 0; i < 2; ++i) {
        if (!ParseSegmentNumber(attributes[i]->Value, &numbers[i])) {
            char text[256];
            Str_snprintf(text, sizeof text,
                         "Cannot parse segment description. '%s' value \"%s\" is not a number below 4 GB.",
                         required[i], attributes[i]->Value);
            Report(text);
            return false;
        }
    }
    std::memset(region, 0, sizeof *region);
    region->Start = numbers[0];
    region->Size = numbers[1];
    region->DisplayAddr = region->Start;
    region->Access = ParseAccess(attributes[2]->Value);
    region->Kind = MEMMAP_KIND_USER;
    *name = attributes[3]->Value;
    return true;
}

// The order matters. Display addresses look for gaps between level 0 regions, so levels come
// first, and the extents take their length from the display addresses. The lists must already be
// sorted by start, since the gap marking searches them by bisection.
void Refresh()
{
    MemMap_ComputeNestingLevels();
    MemMap_ComputeDisplayAddrs();
    MemMap_RenumberRegions();
    MemMap_UpdateExtents();
}

// ---- Regions of the program file

void AddSectionRegions(ELF_FILE *file)
{
    const U32 count = ELFAPI_GetSectionCount(file);
    for (U32 j = 0; j < count; ++j) {
        // Either flag is enough, so an executable section is taken even when it is not marked as
        // allocated.
        if (!(ELFAPI_GetSectionFlags(file, j) & (SHF_ALLOC | SHF_EXECINSTR)))
            continue;
        MEMMAP_REGION region = {};
        region.Start = ELFAPI_GetSectionLoadAddr(file, j);
        region.Size = ELFAPI_GetSectionSize(file, j);
        region.DisplayAddr = region.Start;
        region.Index = I32(j);
        region.Kind = MEMMAP_KIND_SECTION;
        MemMap_AddRegion(&region, nullptr); // refuses size 0
    }
}

bool IsRegionSymbolType(U32 type)
{
    // STT_LOPROC opens the processor-specific range of symbol types; on ARM it marks Thumb
    // functions.
    return type == STT_OBJECT || type == STT_FUNC || type == STT_LOPROC;
}

void AddSymbolRegions(ELF_FILE *file)
{
    const U32 count = ELFAPI_GetElfSymCount(file);
    for (U32 i = 0; i < count; ++i) {
        const Elf64_Sym *symbol = ELFAPI_GetSymEntry(file, i);
        if (!symbol || !IsRegionSymbolType(ELFAPI_GetSymType(file, i)))
            continue;
        MEMMAP_REGION region = {};
        region.Start = ELFAPI_GetSymValue(file, i); // functions aligned to the instruction size
        region.Size = symbol->st_size;
        // Symbols without a usable address or without a size cover no range to show.
        if (region.Start == ~0ull || region.Size == 0)
            continue;
        // Mapping symbols and local labels are no objects of their own.
        const char *name = ELFAPI_GetSymDemangledName(ELFAPI_GetElfSymHandle(file, i));
        if (name && (name[0] == '$' || name[0] == '.' || name[0] == '?'))
            continue;
        region.DisplayAddr = region.Start;
        region.Index = I32(i);
        region.Kind = MEMMAP_KIND_SYMBOL;
        MemMap_AddRegion(&region, nullptr);
    }
}

// The region at `index` of a list, with list 4 as symbols, sections, then user regions.
MEMMAP_REGION *RegionAt(int listId, int index)
{
    if (index < 0)
        return nullptr;
    if (IsListId(listId))
        return index < List(listId).Count ? At(List(listId), index) : nullptr;
    if (listId != MEMMAP_LIST_ALL)
        return nullptr;
    static const int combinedOrder[] = {MEMMAP_LIST_SYMBOLS, MEMMAP_LIST_SECTIONS, MEMMAP_LIST_USER};
    // With 10 symbols and 4 sections, index 12 passes the symbols, leaves 2 and selects the third
    // section.
    I64 rest = index;
    for (int id : combinedOrder) {
        if (rest < List(id).Count)
            return At(List(id), rest);
        rest -= List(id).Count;
    }
    return nullptr;
}

} // namespace

// Also drops the message hook, so messages go nowhere until MemMap_Reset or MemMap_SetMessageHook
// installs one.
void MemMap_Free()
{
    for (CPtrArray &list : state.Lists)
        FreeList(list);
    for (I64 i = 0; i < state.Names.Count; ++i)
        std::free(state.Names.Items[i]);
    state.Names.Free();
    state.ProgramFile = nullptr;
    state.MessageHook = nullptr;
    state.Extents = {0, ~0ull, 0, 0, {0, 0, 0}};
}

void MemMap_Reset()
{
    MemMap_Free();
    InitLists();
    // Has to follow MemMap_Free, which clears the hook.
    state.MessageHook = LOG_OutputToSinks;
}

void MemMap_SetMessageHook(MEMMAP_MESSAGE_HOOK hook)
{
    state.MessageHook = hook;
}

void MemMap_ClearRegions(int listId)
{
    if (!IsListId(listId))
        return;
    FreeList(List(listId));
    List(listId).Init(INITIAL_CAPACITY, nullptr);
    // User regions refer to names by index, so the names can only go together with the whole list.
    // The derived values in the extents are not recomputed here.
    if (listId == MEMMAP_LIST_USER) {
        for (I64 i = 0; i < state.Names.Count; ++i)
            std::free(state.Names.Items[i]);
        state.Names.Free();
        state.Names.Init(INITIAL_CAPACITY, nullptr);
    }
}

// Stores a heap copy of the region, and of the name for a user region, so the caller keeps its own
// data. The region goes at the end of its list, and none of the derived fields are updated.
int MemMap_AddRegion(const MEMMAP_REGION *region, const char *name)
{
    if (!region || region->Size == 0)
        return -1;
    if (region->Kind > MEMMAP_KIND_SYMBOL) {
        char text[64];
        Str_snprintf(text, sizeof text, "cannot add region %s to the memory map: unknown region type",
                     name ? name : "<?>");
        Report(text);
        return -1;
    }
    auto *copy = static_cast<MEMMAP_REGION *>(std::malloc(sizeof(MEMMAP_REGION)));
    if (!copy)
        return -1;
    *copy = *region;
    if (region->Kind == MEMMAP_KIND_USER) {
        char *nameCopy = nullptr;
        if (name && !(nameCopy = strdup(name))) {
            std::free(copy);
            return -1;
        }
        // A null name is appended as well, so each user region has its own slot and its Index
        // matches it.
        if (!Append(state.Names, nameCopy)) {
            std::free(nameCopy);
            std::free(copy);
            return -1;
        }
        copy->Index = I32(state.Names.Count - 1);
    }
    // The kind doubles as the list number, which is why kinds above the last one are refused
    // earlier. If this append fails, the name added above stays in Names and is freed with the
    // others.
    if (!Append(List(region->Kind), copy)) {
        std::free(copy);
        return -1;
    }
    return 0;
}

// Adds the file's segments to the user regions already present. The result is the growth of the
// list after duplicates are removed: with 3 distinct regions loaded and a file of 2 segments, one
// of them already known, it is 1.
int MemMap_LoadFile(const char *path)
{
    if (!path)
        return -1;
    const I64 before = List(MEMMAP_LIST_USER).Count;
    MEMMAP_XML_DOCUMENT *document = MemMapXml_ReadFile(path);
    if (document) {
        if (document->Root) {
            for (const MEMMAP_XML_ELEMENT *child = document->Root->FirstChild; child;
                 child = child->NextSibling) {
                MEMMAP_REGION region;
                const char *name = nullptr;
                if (ParseSegment(child, &region, &name))
                    MemMap_AddRegion(&region, name);
            }
        }
        // The document can go only after the loop, because the names returned by ParseSegment
        // point into it until MemMap_AddRegion copies them.
        MemMapXml_FreeElement(document->Root);
        FileImage_Free(document);
    }
    MemMap_SortList(MEMMAP_LIST_USER, MEMMAP_ORDER_START);
    MemMap_RemoveDuplicates(MEMMAP_LIST_USER);
    Refresh();
    return int(List(MEMMAP_LIST_USER).Count - before);
}

// Adds to the section and symbol lists without clearing them; MemMap_Reset or MemMap_ClearRegions
// gives an empty start.
int MemMap_InitFromProgram(ELF_FILE *file)
{
    state.ProgramFile = file;
    AddSectionRegions(file);
    AddSymbolRegions(file);
    for (int id : {MEMMAP_LIST_SECTIONS, MEMMAP_LIST_SYMBOLS}) {
        MemMap_SortList(id, MEMMAP_ORDER_START);
        MemMap_RemoveDuplicates(id);
    }
    Refresh();
    return 0;
}

int MemMap_GetRegionCount(int listId)
{
    if (IsListId(listId))
        return int(List(listId).Count);
    if (listId == MEMMAP_LIST_ALL)
        return int(List(0).Count + List(1).Count + List(2).Count);
    return 0;
}

int MemMap_GetRegion(int listId, int index, MEMMAP_REGION *region)
{
    const MEMMAP_REGION *found = RegionAt(listId, index);
    if (!found || !region)
        return -1;
    *region = *found;
    return 0;
}

// Finds the last region whose key is at or below the address, in a list that must be sorted by the
// same order. With starts 0x1000, 0x2000 and 0x3000, address 0x2800 gives 1. An address below the
// first region gives 0, and one in a gap gives the region before it, so the caller still has to
// check that the region holds the address.
int MemMap_FindRegionIndex(int listId, int order, U64 address)
{
    if (order < MEMMAP_ORDER_START || order > MEMMAP_ORDER_DISPLAY)
        return -1;
    if (listId == MEMMAP_LIST_ALL) {
        // A list with regions always yields an index, so the search ends at the first non-empty
        // list. The lists ahead of it are empty, so the index also fits the combined numbering of
        // RegionAt.
        for (int id : {MEMMAP_LIST_SYMBOLS, MEMMAP_LIST_SECTIONS, MEMMAP_LIST_USER}) {
            int index = MemMap_FindRegionIndex(id, order, address);
            if (index != -1)
                return index;
        }
        return -1;
    }
    if (!IsListId(listId) || List(listId).Count == 0)
        return -1;
    // A key region of size 0 never equals a region, so the search lands behind
    // the last region that sorts before it.
    MEMMAP_REGION key = {};
    key.Start = address;
    key.DisplayAddr = address;
    const CPtrArray &list = List(listId);
    void **end = list.Items + list.Count;
    void **behind = std::partition_point(list.Items, end, [&](void *item) {
        return SortsBefore(static_cast<const MEMMAP_REGION *>(item), &key, order);
    });
    I64 index = (behind - list.Items) - 1;
    return int(index < 0 ? 0 : index);
}

// Returns how many regions were found, which can exceed `capacity`; only the first `capacity`
// indexes are written. Passing null for `indexes` just counts. The walk relies on the list being
// in start order with current levels.
int MemMap_FindRegionsAtLevel(int listId, int index, int level, int capacity, int *indexes)
{
    const MEMMAP_REGION *region = RegionAt(listId, index);
    if (!region)
        return 0;
    int found = 0;
    auto record = [&](int i) {
        if (indexes && found < capacity)
            indexes[found] = i;
        ++found;
    };
    // A region already at the wanted level is its own single answer.
    if (region->Level == level) {
        record(index);
        return found;
    }
    const int count = MemMap_GetRegionCount(listId);
    if (level > region->Level) {
        // Forward over the regions nested in this one.
        for (int i = index + 1, steps = 0; i < count && steps < MAX_LEVEL_WALK; ++i, ++steps) {
            const MEMMAP_REGION *next = RegionAt(listId, i);
            if (!next)
                continue;
            // In start order, the first region that starts outside this one ends the nested run.
            // In the combined list this also stops the walk when it crosses into another list at
            // an unrelated address.
            if (next->Start < region->Start || next->Start >= EndOf(region))
                break;
            if (next->Level == level)
                record(i);
        }
    } else {
        // Enclosing regions sort before the ones they contain, so shallower levels are looked for
        // backwards and the nearest match is recorded first.
        for (int i = index - 1, steps = 0; i >= 0 && steps < MAX_LEVEL_WALK; --i, ++steps) {
            if (found > MAX_SHALLOWER_MATCHES)
                break;
            const MEMMAP_REGION *previous = RegionAt(listId, i);
            if (previous && previous->Level == level)
                record(i);
        }
    }
    return found;
}

const char *MemMap_GetSectionName(int sectionIndex)
{
    if (sectionIndex < 0)
        return nullptr;
    return ELFAPI_GetSectionName(state.ProgramFile, U32(sectionIndex));
}

// A user region without a name succeeds with an empty string, while a section or symbol without
// one returns -1 and sets `name` to null. A user name belongs to the map and lasts until the user
// list is cleared or the map is freed.
int MemMap_GetRegionName(const MEMMAP_REGION *region, const char **name)
{
    if (!region || !name)
        return -1;
    switch (region->Kind) {
    case MEMMAP_KIND_USER: {
        const bool known =
            region->Index >= 0 && region->Index < state.Names.Count && state.Names.Items[region->Index];
        *name = known ? static_cast<const char *>(state.Names.Items[region->Index]) : "";
        return 0;
    }
    case MEMMAP_KIND_SECTION:
        *name = MemMap_GetSectionName(region->Index);
        return *name ? 0 : -1;
    case MEMMAP_KIND_SYMBOL:
        *name =
            region->Index < 0
                ? nullptr
                : ELFAPI_GetSymDemangledName(ELFAPI_GetElfSymHandle(state.ProgramFile, U32(region->Index)));
        return *name ? 0 : -1;
    default:
        return -1;
    }
}

void MemMap_SortList(int listId, int order)
{
    if (!IsListId(listId))
        return;
    std::vector<MEMMAP_REGION *> regions = Regions(listId);
    SortRegions(regions, order);
    // The sorted pointers go back into the same slots; the count is unchanged, so the array needs
    // no resizing.
    std::copy(regions.begin(), regions.end(), List(listId).Items);
}

// Compares neighbours only, so the list must be sorted by start, which puts regions of equal start
// and size side by side. The later one survives: symbols 5 and 9 with the same range leave symbol
// 9, whose DupIndex becomes 5.
void MemMap_RemoveDuplicates(int listId)
{
    if (!IsListId(listId))
        return;
    CPtrArray &list = List(listId);
    for (I64 i = 0; i + 1 < list.Count;) {
        MEMMAP_REGION *earlier = At(list, i);
        MEMMAP_REGION *later = At(list, i + 1);
        if (earlier->Start == later->Start && earlier->Size == later->Size) {
            if (later->DupIndex == 0)
                later->DupIndex = earlier->Index;
            // `i` stays where it is, so the survivor is next compared with its new neighbour and a
            // run of equal regions shrinks to one.
            list.RemoveAt(i);
            std::free(earlier);
        } else {
            ++i;
        }
    }
}

// Works on each list separately, so a symbol is not nested in its section. For A [0x1000, 0x2000),
// B [0x1100, 0x1200) and C [0x1100, 0x1180) the levels are 0, 1 and 2, and DepthBelow is 2 for A,
// 1 for B and 0 for C. A region that starts inside another counts as nested even if it ends beyond
// it.
void MemMap_ComputeNestingLevels()
{
    for (int id = 0; id < LIST_COUNT; ++id) {
        std::vector<MEMMAP_REGION *> byStart = Regions(id);
        for (MEMMAP_REGION *region : byStart)
            region->Level = region->DepthBelow = 0;
        std::vector<MEMMAP_REGION *> byEnd = byStart;
        SortRegions(byStart, MEMMAP_ORDER_START);
        SortRegions(byEnd, MEMMAP_ORDER_END);
        // Sweep over starts and ends: a region opens at its start and closes at
        // its end; the regions open when it starts are the ones it lies in. One
        // that starts exactly where another ends is not inside it.
        std::vector<MEMMAP_REGION *> open;
        size_t s = 0;
        size_t e = 0;
        int deepest = 0;
        while (s < byStart.size()) {
            MEMMAP_REGION *starting = byStart[s];
            MEMMAP_REGION *ending = byEnd[e];
            if (starting->Start < EndOf(ending)) {
                const int level = int(std::min<size_t>(open.size(), MAX_LEVEL));
                starting->Level = U8(level);
                for (size_t m = 0; m < open.size(); ++m) {
                    // The position in `open` is the current depth of that region, so the
                    // difference is how far the starting region lies below it.
                    int below = level - int(std::min<size_t>(m, MAX_LEVEL));
                    if (below > open[m]->DepthBelow)
                        open[m]->DepthBelow = U8(below);
                }
                open.push_back(starting);
                deepest = std::max(deepest, level);
                ++s;
            } else {
                // Regions need not close in the reverse order of opening when they overlap partly,
                // so the ending one is searched for and not simply popped.
                auto it = std::find(open.begin(), open.end(), ending);
                if (it != open.end())
                    open.erase(it);
                ++e;
            }
        }
        state.Extents.DeepestLevel[id] = U8(deepest);
    }
}

// Closes the gaps between top-level regions of all lists taken together. For [0x1000, 0x1800) and
// [0x4000, 0x4100) the gaps are 0x1000 and 0x2800 long, so the display addresses become 0 and
// 0x800, and the second region follows directly on the first.
void MemMap_ComputeDisplayAddrs()
{
    std::vector<MEMMAP_REGION *> all;
    for (int id = 0; id < LIST_COUNT; ++id) {
        std::vector<MEMMAP_REGION *> regions = Regions(id);
        for (MEMMAP_REGION *region : regions) {
            region->DisplayAddr = region->Start;
            region->GapBefore = 0;
        }
        all.insert(all.end(), regions.begin(), regions.end());
    }
    SortRegions(all, MEMMAP_ORDER_START);

    // The gaps between top-level regions: where each starts and its length.
    struct GAP
    {
        U64 At;
        U64 Length;
        bool Marked; // the first region of each list from here on gets GapBefore
    };
    std::vector<GAP> gaps;
    U64 covered = 0;
    for (size_t i = 0; i < all.size(); ++i) {
        const MEMMAP_REGION *region = all[i];
        if (region->Level > 0)
            continue;
        // The space below the very first region is removed like any other gap but not marked, as
        // no region lies before it.
        if (covered < region->Start)
            gaps.push_back({region->Start, region->Start - covered, i > 0});
        covered = std::max(covered, EndOf(region));
    }

    // A region moves down by every gap at or below its start.
    size_t next = 0;
    U64 removed = 0;
    for (MEMMAP_REGION *region : all) {
        // Regions and gaps both ascend, so one pass is enough: `removed` only grows, and each gap
        // is added once.
        while (next < gaps.size() && gaps[next].At <= region->Start)
            removed += gaps[next++].Length;
        region->DisplayAddr = region->Start - removed;
    }
    // Each list is in start order, so the first of its regions at or above a gap
    // is found by a binary search.
    for (int id = 0; id < LIST_COUNT; ++id) {
        const CPtrArray &list = List(id);
        for (const GAP &gap : gaps) {
            if (!gap.Marked)
                continue;
            void **end = list.Items + list.Count;
            void **first = std::partition_point(list.Items, end, [&](void *item) {
                return static_cast<const MEMMAP_REGION *>(item)->Start < gap.At;
            });
            // The marked region may start above the gap's end when the region that ends the gap is
            // in another list. A list with nothing from there on gets no mark.
            if (first != end)
                static_cast<MEMMAP_REGION *>(*first)->GapBefore = 1;
        }
    }
}

// Position is the index within the region's own list and goes stale once that list is sorted or
// shortened.
void MemMap_RenumberRegions()
{
    for (int id = 0; id < LIST_COUNT; ++id) {
        for (I64 i = 0; i < List(id).Count; ++i)
            At(List(id), i)->Position = I32(i);
    }
}

// Recomputes from scratch and reads DisplayAddr, so it has to run after
// MemMap_ComputeDisplayAddrs. DeepestLevel is left alone because MemMap_ComputeNestingLevels sets
// it. With no regions the lowest start stays at all ones.
void MemMap_UpdateExtents()
{
    MEMMAP_EXTENTS &extents = state.Extents;
    extents.RegionCount = 0;
    extents.LowestStart = ~0ull;
    extents.HighestStart = 0;
    extents.DisplayLength = 0;
    for (int id = 0; id < LIST_COUNT; ++id) {
        for (I64 i = 0; i < List(id).Count; ++i) {
            const MEMMAP_REGION *region = At(List(id), i);
            ++extents.RegionCount;
            extents.LowestStart = std::min(extents.LowestStart, region->Start);
            extents.HighestStart = std::max(extents.HighestStart, region->Start);
            extents.DisplayLength = std::max(extents.DisplayLength, region->DisplayAddr + region->Size);
        }
    }
}

void MemMap_GetExtents(MEMMAP_EXTENTS *extents)
{
    if (extents)
        *extents = state.Extents;
}

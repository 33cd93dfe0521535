// Open-addressing hash table of (name key, entry key) pairs. Pairs are never
// removed and equal keys are stored side by side along one probe sequence, so a
// lookup sees every candidate in insertion (walk) order.

#include "program/DwarfNameIndex.h"

#include "program/DwarfAttributes.h"
#include "program/ElfDebugInfo.h"
#include "program/ElfFile.h"

#include <libdwarf/dwarf.h>

#include <cstdlib>
#include <cstring>

// Two parallel arrays, where a name key means something only if the entry key in the same slot is
// nonzero. Insert keeps at least half the slots free, and each probe loop relies on meeting a free
// one to end.
struct ELF_NAME_INDEX
{
    U64 *NameKeys;
    U64 *EntryKeys; // 0 marks a free slot (no entry has key 0)
    U64 Capacity;   // a power of two
    U64 Count;
};

namespace {

// Slots come from the low bits of the result, so the high bits of the key are folded down into
// them.
U64 Mix(U64 key)
{
    key ^= key >> 33;
    key *= 0xff51afd7ed558ccdull;
    key ^= key >> 33;
    return key;
}

// Gives null for a file that is not in the open table or has no debug state, which lets the public
// functions return early.
ELF_NAME_INDEX *IndexOf(const ELF_FILE *file)
{
    return ElfApi_InTable(file) && file->Debug ? file->Debug->NameIndex : nullptr;
}

I32 Allocate(ELF_NAME_INDEX *index, U64 capacity)
{
    // Zeroed memory marks each slot as free. Both arrays are obtained or neither is kept.
    index->NameKeys = static_cast<U64 *>(std::calloc(capacity, sizeof(U64)));
    index->EntryKeys = static_cast<U64 *>(std::calloc(capacity, sizeof(U64)));
    if (!index->NameKeys || !index->EntryKeys) {
        std::free(index->NameKeys);
        std::free(index->EntryKeys);
        index->NameKeys = index->EntryKeys = nullptr;
        return -1;
    }
    index->Capacity = capacity;
    index->Count = 0;
    return 0;
}

// The caller must have made room, since a full table would loop forever. Equal pairs are not
// merged. Probing wraps at the end: with 64 slots, 63 is followed by 0.
void Place(ELF_NAME_INDEX *index, U64 nameKey, U64 entryKey)
{
    const U64 mask = index->Capacity - 1;
    U64 slot = Mix(nameKey) & mask;
    while (index->EntryKeys[slot])
        slot = (slot + 1) & mask;
    index->NameKeys[slot] = nameKey;
    index->EntryKeys[slot] = entryKey;
    ++index->Count;
}

I32 Grow(ELF_NAME_INDEX *index)
{
    // This copy keeps the old arrays reachable while Allocate overwrites the fields, and restores
    // the index if that fails.
    ELF_NAME_INDEX old = *index;
    if (old.Capacity > (1ull << 40) || Allocate(index, old.Capacity * 2) < 0) {
        *index = old;
        return -1;
    }
    // Re-inserting each run of the old table front to back, starting after a
    // free slot so that no run is cut where it wraps, keeps equal keys in walk order.
    U64 start = 0;
    while (old.EntryKeys[start])
        ++start;
    // Ends on `start` itself, which is free. With 8 slots and start 2 the order is 3, 4, 5, 6, 7,
    // 0, 1, 2.
    for (U64 n = 1; n <= old.Capacity; ++n) {
        const U64 i = (start + n) & (old.Capacity - 1);
        if (old.EntryKeys[i])
            Place(index, old.NameKeys[i], old.EntryKeys[i]);
    }
    std::free(old.NameKeys);
    std::free(old.EntryKeys);
    return 0;
}

} // namespace

// The name hash wraps at 32 bits, so different names can share a key and lookups compare the text.
// For one name, 31 * tag plus the declaration bit differs for each combination, so a matching name
// and key also prove the tag and the flag.
U64 ElfNameIndex_Key(const char *name, U16 tag, bool declaration)
{
    U32 h = 5381;
    for (const char *p = name ? name : ""; *p; ++p)
        h = h * 33 + U32(I32(static_cast<signed char>(*p)));
    return 961ull * h + 31ull * tag + (declaration ? 1 : 0) + 685193ull;
}

// Replaces an index the file already has. It must succeed before Insert can store anything.
I32 ElfNameIndex_Create(ELF_FILE *file, U64 expected)
{
    if (!ElfApi_InTable(file) || !file->Debug)
        return -1;
    ElfNameIndex_Free(file);
    auto *index = static_cast<ELF_NAME_INDEX *>(std::calloc(1, sizeof(ELF_NAME_INDEX)));
    if (!index)
        return -1;
    U64 capacity = 64;
    // Room for twice the expected pairs avoids growing during the walk: 1000 expected gives 2048
    // slots. The cap limits only this first size; Grow can go beyond it.
    while (capacity < expected * 2 && capacity < (1ull << 30))
        capacity *= 2;
    if (Allocate(index, capacity) < 0) {
        std::free(index);
        return -1;
    }
    file->Debug->NameIndex = index;
    return 0;
}

void ElfNameIndex_Free(ELF_FILE *file)
{
    ELF_NAME_INDEX *index = IndexOf(file);
    if (!index)
        return;
    std::free(index->NameKeys);
    std::free(index->EntryKeys);
    std::free(index);
    // Cleared so that a second call finds nothing to free.
    file->Debug->NameIndex = nullptr;
}

I32 ElfNameIndex_Insert(ELF_FILE *file, U64 nameKey, U64 entryKey)
{
    ELF_NAME_INDEX *index = IndexOf(file);
    // Key 0 is refused because the slot would still look free.
    if (!index || entryKey == 0)
        return -1;
    // Grows before placing, so the table is never more than half full: 64 slots take 32 pairs and
    // the 33rd doubles them.
    if ((index->Count + 1) * 2 > index->Capacity && Grow(index) < 0) {
        ELFAPI_ReportWithArgs(ELFAPI_ERR_OUT_OF_MEMORY, ELFAPI_FLAGS_ERROR, 0, nullptr);
        return -1;
    }
    Place(index, nameKey, entryKey);
    return 0;
}

// Returns the number of matches, which can exceed `capacity`: with 5 matches and room for 3, three
// keys are written and 5 is returned. Null keys just counts.
I32 ElfNameIndex_FindAll(ELF_FILE *file, const char *name, U16 tag, bool declaration, U64 *keys, I32 capacity)
{
    ELF_NAME_INDEX *index = IndexOf(file);
    if (!index || !name)
        return 0;
    const U64 nameKey = ElfNameIndex_Key(name, tag, declaration);
    const U64 mask = index->Capacity - 1;
    I32 count = 0;
    for (U64 slot = Mix(nameKey) & mask; index->EntryKeys[slot]; slot = (slot + 1) & mask) {
        if (index->NameKeys[slot] != nameKey)
            continue;
        const U64 entryKey = index->EntryKeys[slot];
        // The name is read again from the entry itself, so the file's entries must still be
        // reachable.
        Dwarf_Die die = ELFAPI_GetDieOfKey(file, entryKey);
        const char *own = die ? ELFAPI_GetAttrString(die, DW_AT_name) : nullptr;
        if (!own || std::strcmp(own, name) != 0)
            continue;
        if (keys && count < capacity)
            keys[count] = entryKey;
        ++count;
    }
    return count;
}

// Runs through the whole probe sequence and keeps the last match, the one inserted latest. 0 means
// none, as no stored entry has that key.
U64 ElfNameIndex_Find(ELF_FILE *file, const char *name, U16 tag, bool declaration)
{
    ELF_NAME_INDEX *index = IndexOf(file);
    if (!index || !name)
        return 0;
    const U64 nameKey = ElfNameIndex_Key(name, tag, declaration);
    const U64 mask = index->Capacity - 1;
    U64 last = 0;
    for (U64 slot = Mix(nameKey) & mask; index->EntryKeys[slot]; slot = (slot + 1) & mask) {
        if (index->NameKeys[slot] != nameKey)
            continue;
        const U64 entryKey = index->EntryKeys[slot];
        Dwarf_Die die = ELFAPI_GetDieOfKey(file, entryKey);
        const char *own = die ? ELFAPI_GetAttrString(die, DW_AT_name) : nullptr;
        if (own && std::strcmp(own, name) == 0)
            last = entryKey;
    }
    return last;
}

U64 ElfNameIndex_Count(const ELF_FILE *file)
{
    const ELF_NAME_INDEX *index = IndexOf(file);
    return index ? index->Count : 0;
}

// Insert does not apply this filter; the code that feeds the index has to ask first. Tags not
// listed, such as DW_TAG_typedef, do not qualify.
bool ElfNameIndex_Qualifies(U16 tag)
{
    switch (tag) {
    case DW_TAG_array_type:
    case DW_TAG_class_type:
    case DW_TAG_enumeration_type:
    case DW_TAG_pointer_type:
    case DW_TAG_reference_type:
    case DW_TAG_structure_type:
    case DW_TAG_subroutine_type:
    case DW_TAG_union_type:
    case DW_TAG_ptr_to_member_type:
    case DW_TAG_base_type:
    case DW_TAG_subprogram:
    case DW_TAG_unspecified_type:
    case DW_TAG_formal_parameter:
    case DW_TAG_member:
    case DW_TAG_inlined_subroutine:
    case DW_TAG_constant:
    case DW_TAG_variable:
        return true;
    default:
        return false;
    }
}

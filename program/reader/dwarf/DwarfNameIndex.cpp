// Name keys in an open-addressing hash table; the entries of one key form a chain
// in insertion (walk) order, so adding a name that many entries share (a parameter
// called "i" in every function) costs the same as adding a new one, and a lookup
// sees every candidate in walk order.

#include "program/reader/dwarf/DwarfNameIndex.h"

#include "program/containers/LargeMemory.h"
#include "program/reader/dwarf/DwarfAttributes.h"
#include "program/reader/dwarf/ElfDebugInfo.h"
#include "program/reader/elf/ElfFile.h"

#include <libdwarf/dwarf.h>

#include <cstdlib>
#include <cstring>

namespace {
struct NAME_ENTRY
{
    U64 EntryKey;
    U32 Next; // index + 1 of the next entry with the same name key; 0 ends the chain
};

// A distinct name key with the first and last entry of its chain (index + 1);
// Head == 0 marks a free slot. One slot is one probe: key and chain share a line.
struct NAME_SLOT
{
    U64 NameKey;
    U32 Head;
    U32 Tail;
};

// Entry numbers are 32-bit (index + 1).
constexpr U64 MAX_NAME_ENTRIES = 0xFFFFFFFEull;
} // namespace

struct ELF_NAME_INDEX
{
    NAME_SLOT *Slots;
    U64 Capacity; // a power of two
    U64 KeyCount;
    NAME_ENTRY *Entries;
    U64 EntryCapacity;
    U64 Count; // entries held
};

namespace {

U64 Mix(U64 key)
{
    key ^= key >> 33;
    key *= 0xff51afd7ed558ccdull;
    key ^= key >> 33;
    return key;
}

ELF_NAME_INDEX *IndexOf(const ELF_FILE *file)
{
    return ElfApi_InTable(file) && file->Debug ? file->Debug->NameIndex : nullptr;
}

// Both tables are sized from the walk's estimate once and are large: they come
// from large memory, so filling them costs few page faults.
I32 AllocateSlots(ELF_NAME_INDEX *index, U64 capacity)
{
    auto *table = static_cast<NAME_SLOT *>(LargeMemory_AllocDense(capacity * sizeof(NAME_SLOT)));
    if (!table)
        return -1;
    index->Slots = table;
    index->Capacity = capacity;
    return 0;
}

// The slot a name key's probe starts at.
U64 HomeSlotOf(const ELF_NAME_INDEX *index, U64 nameKey)
{
    return Mix(nameKey) & (index->Capacity - 1);
}

// The slot of a name key: the one holding it, else the free slot where it belongs.
U64 SlotOf(const ELF_NAME_INDEX *index, U64 nameKey)
{
    const U64 mask = index->Capacity - 1;
    U64 slot = HomeSlotOf(index, nameKey);
    while (index->Slots[slot].Head && index->Slots[slot].NameKey != nameKey)
        slot = (slot + 1) & mask;
    return slot;
}

I32 GrowSlots(ELF_NAME_INDEX *index)
{
    ELF_NAME_INDEX old = *index;
    if (old.Capacity > (1ull << 40) || AllocateSlots(index, old.Capacity * 2) < 0) {
        *index = old;
        return -1;
    }
    for (U64 i = 0; i < old.Capacity; ++i)
        if (old.Slots[i].Head)
            index->Slots[SlotOf(index, old.Slots[i].NameKey)] = old.Slots[i];
    LargeMemory_Free(old.Slots, old.Capacity * sizeof(NAME_SLOT));
    return 0;
}

I32 ResizeEntries(ELF_NAME_INDEX *index, U64 capacity)
{
    if (capacity > MAX_NAME_ENTRIES || capacity <= index->Count)
        return -1;
    auto *entries = static_cast<NAME_ENTRY *>(LargeMemory_Alloc(capacity * sizeof(NAME_ENTRY)));
    if (!entries)
        return -1;
    if (index->Count)
        std::memcpy(entries, index->Entries, index->Count * sizeof(NAME_ENTRY));
    LargeMemory_Free(index->Entries, index->EntryCapacity * sizeof(NAME_ENTRY));
    index->Entries = entries;
    index->EntryCapacity = capacity;
    return 0;
}

I32 GrowEntries(ELF_NAME_INDEX *index)
{
    const U64 doubled = index->EntryCapacity ? index->EntryCapacity * 2 : 1024;
    return ResizeEntries(index, doubled < MAX_NAME_ENTRIES ? doubled : MAX_NAME_ENTRIES);
}

// Whether the entry's own name is `name`.
bool HasOwnName(ELF_FILE *file, U64 entryKey, const char *name)
{
    Dwarf_Die die = ELFAPI_GetDieOfKey(file, entryKey);
    const char *own = die ? ELFAPI_GetAttrString(die, DW_AT_name) : nullptr;
    return own && std::strcmp(own, name) == 0;
}

} // namespace

U64 ElfNameIndex_Key(const char *name, U16 tag, bool declaration)
{
    U32 h = 5381;
    for (const char *p = name ? name : ""; *p; ++p)
        h = h * 33 + U32(I32(static_cast<signed char>(*p)));
    return 961ull * h + 31ull * tag + (declaration ? 1 : 0) + 685193ull;
}

I32 ElfNameIndex_Create(ELF_FILE *file, U64 expected)
{
    if (!ElfApi_InTable(file) || !file->Debug)
        return -1;
    ElfNameIndex_Free(file);
    auto *index = static_cast<ELF_NAME_INDEX *>(std::calloc(1, sizeof(ELF_NAME_INDEX)));
    if (!index)
        return -1;
    // Names repeat across entries: the generated large program has one distinct key
    // per eleven entries of the estimate. The slots start at about half load for one
    // key per sixteen and double as keys come; every slot page is touched, so a table
    // sized for far more keys costs its whole size in resident memory.
    U64 capacity = 64;
    while (capacity < expected / 8 && capacity < (1ull << 30))
        capacity *= 2;
    if (AllocateSlots(index, capacity) < 0) {
        std::free(index);
        return -1;
    }
    // The estimate is of entries, and about one in three entries has a name (the
    // generated programs: 54,313 names of 178,000 estimated entries): half the
    // estimate leaves room, where the whole would leave most of a huge page of the
    // table resident unused. A smaller table than asked is still a table; it grows.
    const U64 half = expected / 2;
    const U64 entries = half < 1024 ? 1024 : half < (1ull << 28) ? half : (1ull << 28);
    if (ResizeEntries(index, entries) < 0 && ResizeEntries(index, 1024) < 0) {
        LargeMemory_Free(index->Slots, index->Capacity * sizeof(NAME_SLOT));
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
    LargeMemory_Free(index->Slots, index->Capacity * sizeof(NAME_SLOT));
    LargeMemory_Free(index->Entries, index->EntryCapacity * sizeof(NAME_ENTRY));
    std::free(index);
    file->Debug->NameIndex = nullptr;
}

I32 ElfNameIndex_Insert(ELF_FILE *file, U64 nameKey, U64 entryKey)
{
    ELF_NAME_INDEX *index = IndexOf(file);
    if (!index || entryKey == 0)
        return -1;
    if (((index->KeyCount + 1) * 2 > index->Capacity && GrowSlots(index) < 0) ||
        (index->Count == index->EntryCapacity && GrowEntries(index) < 0)) {
        ELFAPI_ReportWithArgs(ELFAPI_ERR_OUT_OF_MEMORY, ELFAPI_FLAGS_ERROR, 0, nullptr);
        return -1;
    }
    const U32 number = U32(++index->Count); // index + 1 of the new entry
    index->Entries[number - 1] = NAME_ENTRY{entryKey, 0};
    NAME_SLOT &slot = index->Slots[SlotOf(index, nameKey)];
    if (!slot.Head) {
        slot.NameKey = nameKey;
        slot.Head = number;
        ++index->KeyCount;
    } else
        index->Entries[slot.Tail - 1].Next = number;
    slot.Tail = number;
    return 0;
}

void ElfNameIndex_Prefetch(const ELF_FILE *file, U64 nameKey)
{
    if (const ELF_NAME_INDEX *index = IndexOf(file))
        __builtin_prefetch(&index->Slots[HomeSlotOf(index, nameKey)]);
}

I32 ElfNameIndex_FindAll(ELF_FILE *file, const char *name, U16 tag, bool declaration, U64 *keys, I32 capacity)
{
    ELF_NAME_INDEX *index = IndexOf(file);
    if (!index || !name)
        return 0;
    const NAME_SLOT &slot = index->Slots[SlotOf(index, ElfNameIndex_Key(name, tag, declaration))];
    I32 count = 0;
    for (U64 next = slot.Head; next; next = index->Entries[next - 1].Next) {
        const U64 entryKey = index->Entries[next - 1].EntryKey;
        if (!HasOwnName(file, entryKey, name))
            continue;
        if (keys && count < capacity)
            keys[count] = entryKey;
        ++count;
    }
    return count;
}

U64 ElfNameIndex_Find(ELF_FILE *file, const char *name, U16 tag, bool declaration)
{
    ELF_NAME_INDEX *index = IndexOf(file);
    if (!index || !name)
        return 0;
    const NAME_SLOT &slot = index->Slots[SlotOf(index, ElfNameIndex_Key(name, tag, declaration))];
    U64 last = 0;
    for (U64 next = slot.Head; next; next = index->Entries[next - 1].Next) {
        const U64 entryKey = index->Entries[next - 1].EntryKey;
        if (HasOwnName(file, entryKey, name))
            last = entryKey;
    }
    return last;
}

U64 ElfNameIndex_Count(const ELF_FILE *file)
{
    const ELF_NAME_INDEX *index = IndexOf(file);
    return index ? index->Count : 0;
}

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

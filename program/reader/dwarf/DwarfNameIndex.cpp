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
// Twelve bytes, not sixteen: the key is kept as two halves, so that no padding
// follows the chain link in an index of millions of entries.
struct NAME_ENTRY
{
    U32 EntryKeyLow;
    U32 EntryKeyHigh;
    U32 Next; // index + 1 of the next entry with the same name key; 0 ends the chain

    U64 EntryKey() const { return U64(EntryKeyHigh) << 32 | EntryKeyLow; }
};
static_assert(sizeof(NAME_ENTRY) == 12);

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
// Entries come in blocks of one huge page that never move: the index grows with
// the walk without copying what it holds, and no more than one block is partly used.
constexpr U64 ENTRIES_PER_BLOCK = LARGE_MEMORY_BLOCK_BYTES / sizeof(NAME_ENTRY);
constexpr U64 ENTRY_BLOCK_BYTES = ENTRIES_PER_BLOCK * sizeof(NAME_ENTRY);
} // namespace

struct ELF_NAME_INDEX
{
    NAME_SLOT *Slots;
    U64 Capacity; // a power of two
    U64 KeyCount;
    NAME_ENTRY **Blocks; // BlockCount blocks of ENTRIES_PER_BLOCK entries, in order
    U64 BlockCount;
    U64 BlockRoom; // pointers Blocks has room for
    U64 Count;     // entries held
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

// The slots are sized from the walk's estimate and, like the entries' blocks, come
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

// The entry of number `number` (index + 1).
NAME_ENTRY &EntryOf(const ELF_NAME_INDEX *index, U64 number)
{
    const U64 at = number - 1;
    return index->Blocks[at / ENTRIES_PER_BLOCK][at % ENTRIES_PER_BLOCK];
}

// Room for one more entry: a new block when the last one is full.
I32 MakeEntryRoom(ELF_NAME_INDEX *index)
{
    if (index->Count >= MAX_NAME_ENTRIES)
        return -1;
    if (index->Count < index->BlockCount * ENTRIES_PER_BLOCK)
        return 0;
    if (index->BlockCount == index->BlockRoom) {
        const U64 room = index->BlockRoom ? index->BlockRoom * 2 : 16;
        auto *blocks = static_cast<NAME_ENTRY **>(std::realloc(index->Blocks, room * sizeof(NAME_ENTRY *)));
        if (!blocks)
            return -1;
        index->Blocks = blocks;
        index->BlockRoom = room;
    }
    auto *block = static_cast<NAME_ENTRY *>(LargeMemory_Alloc(ENTRY_BLOCK_BYTES));
    if (!block)
        return -1;
    index->Blocks[index->BlockCount++] = block;
    return 0;
}

void FreeEntries(ELF_NAME_INDEX *index)
{
    for (U64 i = 0; i < index->BlockCount; ++i)
        LargeMemory_Free(index->Blocks[i], ENTRY_BLOCK_BYTES);
    std::free(index->Blocks);
    index->Blocks = nullptr;
    index->BlockCount = index->BlockRoom = 0;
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
    // The entries take blocks as they come (MakeEntryRoom).
    file->Debug->NameIndex = index;
    return 0;
}

void ElfNameIndex_Free(ELF_FILE *file)
{
    ELF_NAME_INDEX *index = IndexOf(file);
    if (!index)
        return;
    LargeMemory_Free(index->Slots, index->Capacity * sizeof(NAME_SLOT));
    FreeEntries(index);
    std::free(index);
    file->Debug->NameIndex = nullptr;
}

I32 ElfNameIndex_Insert(ELF_FILE *file, U64 nameKey, U64 entryKey)
{
    ELF_NAME_INDEX *index = IndexOf(file);
    if (!index || entryKey == 0)
        return -1;
    if (((index->KeyCount + 1) * 2 > index->Capacity && GrowSlots(index) < 0) || MakeEntryRoom(index) < 0) {
        ELFAPI_ReportWithArgs(ELFAPI_ERR_OUT_OF_MEMORY, ELFAPI_FLAGS_ERROR, 0, nullptr);
        return -1;
    }
    const U32 number = U32(++index->Count); // index + 1 of the new entry
    EntryOf(index, number) = NAME_ENTRY{U32(entryKey), U32(entryKey >> 32), 0};
    NAME_SLOT &slot = index->Slots[SlotOf(index, nameKey)];
    if (!slot.Head) {
        slot.NameKey = nameKey;
        slot.Head = number;
        ++index->KeyCount;
    } else
        EntryOf(index, slot.Tail).Next = number;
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
    for (U64 next = slot.Head; next; next = EntryOf(index, next).Next) {
        const U64 entryKey = EntryOf(index, next).EntryKey();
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
    for (U64 next = slot.Head; next; next = EntryOf(index, next).Next) {
        const U64 entryKey = EntryOf(index, next).EntryKey();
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

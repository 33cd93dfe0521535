// Entry records by position: a hash from the positions that start entries to
// their record numbers, and the records themselves in blocks that never move.

#include "program/reader/dwarf/DwarfEntryTable.h"

#include "program/containers/LargeMemory.h"
#include "program/reader/dwarf/ElfDebugInfo.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <new>
#include <type_traits>
#include <vector>

namespace {

// As many records as one large block holds: each block is a mapping of its own,
// a whole large block (so that it is backed by one huge page).
constexpr U64 RECORDS_PER_BLOCK = LARGE_MEMORY_BLOCK_BYTES / sizeof(ELF_ENTRY_RECORD);
constexpr U64 MAX_RECORDS = 0xFFFFFFFEull;
constexpr U64 EXTRAS_PER_BLOCK = 4096;
constexpr U64 EXTRA_BLOCK_BYTES = EXTRAS_PER_BLOCK * sizeof(ELF_DIE_EXTRA);
// Side records start as zero bytes: all their fields read as none.
static_assert(std::is_trivially_default_constructible_v<ELF_DIE_EXTRA> &&
              std::is_trivially_destructible_v<ELF_DIE_EXTRA>);

} // namespace

// Which record starts at a position: an open-addressing hash of the positions
// that have records (about one in fourteen bytes of the offset space), a slot of
// 8 bytes each and at most LOAD_PERCENT of the slots used, instead of a number
// for every byte of the section.
struct ENTRY_SLOT
{
    U32 Key;    // position + 1; 0 for a free slot (offset spaces stay below 4 GB)
    U32 Number; // the record's number
};

struct ELF_ENTRY_TABLE
{
    ENTRY_SLOT *Slots = nullptr;
    U64 Capacity = 0; // a power of two
    U64 Positions = 0;
    std::vector<ELF_ENTRY_RECORD *> Blocks;
    U64 Count = 0;
    // Side records, numbered from 0 in the order they were made, in blocks that
    // never move (one allocation per EXTRAS_PER_BLOCK records, not per record).
    std::vector<ELF_DIE_EXTRA *> ExtraBlocks;
    U64 ExtraCount = 0;
};

namespace {

constexpr U64 LOAD_PERCENT = 70;
constexpr U64 MIN_SLOTS = 1024;
// Offsets that start entries, about one per this many bytes of DWARF.
constexpr U64 BYTES_PER_ENTRY = 14;

ELF_ENTRY_TABLE *TableOf(const ELF_DEBUG_STATE *debug)
{
    return debug->EntryTable;
}

U64 SlotOf(U32 key, U64 capacity)
{
    // Fibonacci hashing: neighbouring positions spread over the table.
    return (U64(key) * 0x9E3779B97F4A7C15ull) >> (64 - std::countr_zero(capacity));
}

ENTRY_SLOT *AllocSlots(U64 capacity)
{
    return static_cast<ENTRY_SLOT *>(LargeMemory_Alloc(capacity * sizeof(ENTRY_SLOT)));
}

// The slot that holds `key`, or the free slot where it goes.
ENTRY_SLOT *Probe(ENTRY_SLOT *entries, U64 capacity, U32 key)
{
    for (U64 at = SlotOf(key, capacity);; at = (at + 1) & (capacity - 1))
        if (entries[at].Key == key || entries[at].Key == 0)
            return &entries[at];
}

bool Grow(ELF_ENTRY_TABLE &table)
{
    const U64 capacity = table.Capacity * 2;
    ENTRY_SLOT *entries = AllocSlots(capacity);
    if (!entries)
        return false;
    for (U64 i = 0; i < table.Capacity; ++i)
        if (table.Slots[i].Key)
            *Probe(entries, capacity, table.Slots[i].Key) = table.Slots[i];
    LargeMemory_Free(table.Slots, table.Capacity * sizeof(ENTRY_SLOT));
    table.Slots = entries;
    table.Capacity = capacity;
    return true;
}

ELF_ENTRY_TABLE *CreateTable(const ELF_DEBUG_STATE *debug)
{
    if (debug->OffsetSpace == 0 || debug->OffsetSpace >= 0xFFFFFFFFull)
        return nullptr;
    auto *table = new (std::nothrow) ELF_ENTRY_TABLE();
    if (!table)
        return nullptr;
    table->Capacity =
        std::bit_ceil(std::max<U64>(MIN_SLOTS, debug->OffsetSpace / BYTES_PER_ENTRY * 100 / LOAD_PERCENT));
    table->Slots = AllocSlots(table->Capacity);
    if (!table->Slots) {
        delete table;
        return nullptr;
    }
    table->Positions = debug->OffsetSpace;
    debug->EntryTable = table;
    return table;
}

ELF_ENTRY_RECORD *RecordAt(const ELF_ENTRY_TABLE &table, U64 number)
{
    return &table.Blocks[number / RECORDS_PER_BLOCK][number % RECORDS_PER_BLOCK];
}

ELF_DIE_EXTRA *ExtraAt(const ELF_ENTRY_TABLE &table, U64 number)
{
    return &table.ExtraBlocks[number / EXTRAS_PER_BLOCK][number % EXTRAS_PER_BLOCK];
}

// A zero-filled record appended to the table; null when memory runs out.
ELF_ENTRY_RECORD *AddRecord(ELF_ENTRY_TABLE &table)
{
    if (table.Count >= MAX_RECORDS)
        return nullptr;
    if (table.Count == table.Blocks.size() * RECORDS_PER_BLOCK) {
        auto *block = static_cast<ELF_ENTRY_RECORD *>(LargeMemory_Alloc(LARGE_MEMORY_BLOCK_BYTES));
        if (!block)
            return nullptr;
        try {
            table.Blocks.push_back(block);
        } catch (...) {
            LargeMemory_Free(block, LARGE_MEMORY_BLOCK_BYTES);
            return nullptr;
        }
    }
    return RecordAt(table, table.Count++);
}

} // namespace

ELF_ENTRY_RECORD *ElfEntryTable_Find(const ELF_DEBUG_STATE *debug, U64 position, bool create)
{
    if (!debug)
        return nullptr;
    ELF_ENTRY_TABLE *table = TableOf(debug);
    if (!table) {
        if (!create)
            return nullptr;
        table = CreateTable(debug);
        if (!table)
            return nullptr;
    }
    if (position >= table->Positions)
        return nullptr;
    const U32 key = U32(position + 1);
    ENTRY_SLOT *slot = Probe(table->Slots, table->Capacity, key);
    if (slot->Key)
        return RecordAt(*table, slot->Number);
    if (!create)
        return nullptr;
    if ((table->Count + 1) * 100 > table->Capacity * LOAD_PERCENT) {
        if (!Grow(*table))
            return nullptr;
        slot = Probe(table->Slots, table->Capacity, key);
    }
    const U64 number = table->Count;
    ELF_ENTRY_RECORD *record = AddRecord(*table);
    if (record)
        *slot = ENTRY_SLOT{key, U32(number)};
    return record;
}

void ElfEntryTable_Prefetch(const ELF_DEBUG_STATE *debug, U64 position)
{
    const ELF_ENTRY_TABLE *table = debug ? TableOf(debug) : nullptr;
    if (!table || position >= table->Positions)
        return;
    __builtin_prefetch(&table->Slots[SlotOf(U32(position + 1), table->Capacity)]);
}

ELF_DIE_EXTRA *ElfEntryTable_Extra(const ELF_DEBUG_STATE *debug, ELF_ENTRY_RECORD *record, bool create)
{
    ELF_ENTRY_TABLE *table = debug ? TableOf(debug) : nullptr;
    if (!table || !record)
        return nullptr;
    if (record->Info.Extra)
        return ExtraAt(*table, record->Info.Extra - 1);
    if (!create || table->ExtraCount >= MAX_RECORDS)
        return nullptr;
    if (table->ExtraCount == table->ExtraBlocks.size() * EXTRAS_PER_BLOCK) {
        // Zero-filled memory: fresh pages come zeroed from the system instead of being
        // cleared here, page by page, ahead of use.
        auto *block = static_cast<ELF_DIE_EXTRA *>(LargeMemory_Alloc(EXTRA_BLOCK_BYTES));
        if (!block)
            return nullptr;
        try {
            table->ExtraBlocks.push_back(block);
        } catch (...) {
            LargeMemory_Free(block, EXTRA_BLOCK_BYTES);
            return nullptr;
        }
    }
    record->Info.Extra = U32(++table->ExtraCount);
    return ExtraAt(*table, table->ExtraCount - 1);
}

void ElfEntryTable_Free(const ELF_DEBUG_STATE *debug, void (*release)(ELF_DIE_EXTRA *extra))
{
    ELF_ENTRY_TABLE *table = debug ? TableOf(debug) : nullptr;
    if (!table)
        return;
    for (U64 number = 0; number < table->ExtraCount; ++number)
        release(ExtraAt(*table, number));
    for (ELF_DIE_EXTRA *block : table->ExtraBlocks)
        LargeMemory_Free(block, EXTRA_BLOCK_BYTES);
    for (ELF_ENTRY_RECORD *block : table->Blocks)
        LargeMemory_Free(block, LARGE_MEMORY_BLOCK_BYTES);
    LargeMemory_Free(table->Slots, table->Capacity * sizeof(ENTRY_SLOT));
    delete table;
    debug->EntryTable = nullptr;
}

I64 ElfEntryTable_NumberOf(const ELF_DEBUG_STATE *debug, U64 position)
{
    const ELF_ENTRY_TABLE *table = debug ? TableOf(debug) : nullptr;
    if (!table || position >= table->Positions)
        return -1;
    const ENTRY_SLOT *slot = Probe(table->Slots, table->Capacity, U32(position + 1));
    return slot->Key ? I64(slot->Number) : -1;
}

U64 ElfEntryTable_Count(const ELF_DEBUG_STATE *debug)
{
    const ELF_ENTRY_TABLE *table = debug ? TableOf(debug) : nullptr;
    return table ? table->Count : 0;
}

U64 ElfEntryTable_ExtraCount(const ELF_DEBUG_STATE *debug)
{
    const ELF_ENTRY_TABLE *table = debug ? TableOf(debug) : nullptr;
    return table ? table->ExtraCount : 0;
}

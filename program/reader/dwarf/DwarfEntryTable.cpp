// Entry records by position: the positions that start entries, grouped by the
// window of the offset space they lie in, and the records themselves in blocks that
// never move.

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

// The offset space is cut into windows of WINDOW_BYTES; a position is its window and
// its byte in the window.
constexpr U32 WINDOW_SHIFT = 8;
constexpr U64 WINDOW_BYTES = 1ull << WINDOW_SHIFT;
static_assert(WINDOW_BYTES <= 256, "a position's byte in its window is kept in 8 bits");

// Late records, and the numbers NumberOf gives them: above every number a record in
// order can have.
constexpr U64 LATE_RECORDS_PER_BLOCK = 4096;
constexpr U64 LATE_NUMBER_BASE = 1ull << 32;

} // namespace

// The positions of one window that have records in order: a run of Bytes.
struct ENTRY_WINDOW
{
    U32 First; // index of the run's first byte in Bytes (and of its record)
    U32 Count; // positions in the run; 0 until the window's first record
};

// A slot of the late records' hash.
struct ENTRY_SLOT
{
    U32 Key;    // position + 1; 0 for a free slot (offset spaces stay below 4 GB)
    U32 Number; // the late record's number among the late records
};

// Which record starts at a position. The walk meets entries in the order of their
// positions, one window after the other, so that nearly every record is made at the
// end of the run of the window last written: it is kept there, as one byte (its place
// in the window), and its record is the one of the same index. A window's run is one
// piece: a record asked for later in a window whose run is closed (another window was
// written since), or before the last position of the open run, is a late record, found
// through a hash. About one byte per entry and a window entry per 256 bytes of the
// offset space, instead of an 8-byte hash slot per 10 bytes.
// Not thread-safe: the owner of the debug state serialises every call.
struct ELF_ENTRY_TABLE
{
    U64 Positions = 0;               // the offset space: positions below it
    ENTRY_WINDOW *Windows = nullptr; // one per window of the offset space
    U64 WindowCount = 0;
    U64 OpenWindow = ~0ull;                 // the window whose run ends Bytes; none at first
    LargeVector<U8> Bytes;                  // per record in order, its position's byte in its window
    std::vector<ELF_ENTRY_RECORD *> Blocks; // records in order, by index of Bytes
    // Late records: a hash of their positions to their numbers (at most LOAD_PERCENT
    // of the slots used), the records in blocks of their own.
    ENTRY_SLOT *LateSlots = nullptr;
    U64 LateCapacity = 0; // a power of two, or 0 before the first late record
    U64 LateCount = 0;
    std::vector<ELF_ENTRY_RECORD *> LateBlocks;
    // Side records, numbered from 0 in the order they were made, in blocks that
    // never move (one allocation per EXTRAS_PER_BLOCK records, not per record).
    std::vector<ELF_DIE_EXTRA *> ExtraBlocks;
    U64 ExtraCount = 0;
};

namespace {

constexpr U64 LOAD_PERCENT = 70;
constexpr U64 MIN_LATE_SLOTS = 1024;
// Offsets that start entries, about one per this many bytes of DWARF: the room the
// bytes of the records in order are given at first (they grow past it when needed).
constexpr U64 BYTES_PER_ENTRY = 12;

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

// Room for one late record more in the hash; false when memory runs out.
bool MakeLateRoom(ELF_ENTRY_TABLE &table)
{
    if (table.LateCapacity && (table.LateCount + 1) * 100 <= table.LateCapacity * LOAD_PERCENT)
        return true;
    const U64 capacity = table.LateCapacity ? table.LateCapacity * 2 : MIN_LATE_SLOTS;
    ENTRY_SLOT *entries = AllocSlots(capacity);
    if (!entries)
        return false;
    for (U64 i = 0; i < table.LateCapacity; ++i)
        if (table.LateSlots[i].Key)
            *Probe(entries, capacity, table.LateSlots[i].Key) = table.LateSlots[i];
    LargeMemory_Free(table.LateSlots, table.LateCapacity * sizeof(ENTRY_SLOT));
    table.LateSlots = entries;
    table.LateCapacity = capacity;
    return true;
}

ELF_ENTRY_TABLE *CreateTable(const ELF_DEBUG_STATE *debug)
{
    if (debug->OffsetSpace == 0 || debug->OffsetSpace >= 0xFFFFFFFFull)
        return nullptr;
    auto *table = new (std::nothrow) ELF_ENTRY_TABLE();
    if (!table)
        return nullptr;
    table->WindowCount = (debug->OffsetSpace + WINDOW_BYTES - 1) >> WINDOW_SHIFT;
    table->Windows =
        static_cast<ENTRY_WINDOW *>(LargeMemory_Alloc(table->WindowCount * sizeof(ENTRY_WINDOW)));
    if (!table->Windows) {
        delete table;
        return nullptr;
    }
    try {
        table->Bytes.reserve(debug->OffsetSpace / BYTES_PER_ENTRY + 1);
    } catch (...) {
        LargeMemory_Free(table->Windows, table->WindowCount * sizeof(ENTRY_WINDOW));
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

ELF_ENTRY_RECORD *LateRecordAt(const ELF_ENTRY_TABLE &table, U64 number)
{
    return &table.LateBlocks[number / LATE_RECORDS_PER_BLOCK][number % LATE_RECORDS_PER_BLOCK];
}

ELF_DIE_EXTRA *ExtraAt(const ELF_ENTRY_TABLE &table, U64 number)
{
    return &table.ExtraBlocks[number / EXTRAS_PER_BLOCK][number % EXTRAS_PER_BLOCK];
}

// A zero-filled record at `number` of `blocks`, whose blocks hold `perBlock` records
// of `blockBytes`; a block is added when `number` starts one. Null when memory runs out.
ELF_ENTRY_RECORD *AddRecord(std::vector<ELF_ENTRY_RECORD *> &blocks, U64 number, U64 perBlock, U64 blockBytes)
{
    if (number == blocks.size() * perBlock) {
        auto *block = static_cast<ELF_ENTRY_RECORD *>(LargeMemory_Alloc(blockBytes));
        if (!block)
            return nullptr;
        try {
            blocks.push_back(block);
        } catch (...) {
            LargeMemory_Free(block, blockBytes);
            return nullptr;
        }
    }
    return &blocks[number / perBlock][number % perBlock];
}

U64 RecordCount(const ELF_ENTRY_TABLE &table)
{
    return table.Bytes.size() + table.LateCount;
}

// The index in Bytes of a position's record in order; -1 when it has none there.
I64 InOrderIndexOf(const ELF_ENTRY_TABLE &table, U64 position)
{
    const ENTRY_WINDOW &window = table.Windows[position >> WINDOW_SHIFT];
    const U8 byte = U8(position & (WINDOW_BYTES - 1));
    const U8 *run = table.Bytes.data() + window.First;
    // Ascending in the run: the search stops at the first byte not below.
    for (U32 i = 0; i < window.Count; ++i)
        if (run[i] >= byte)
            return run[i] == byte ? I64(window.First) + i : -1;
    return -1;
}

// The late record number of a position; -1 when it has none.
I64 LateNumberOf(const ELF_ENTRY_TABLE &table, U64 position)
{
    if (!table.LateCount)
        return -1;
    const ENTRY_SLOT *slot = Probe(table.LateSlots, table.LateCapacity, U32(position + 1));
    return slot->Key ? I64(slot->Number) : -1;
}

// A new record for a position that has none.
ELF_ENTRY_RECORD *CreateRecord(ELF_ENTRY_TABLE &table, U64 position)
{
    if (RecordCount(table) >= MAX_RECORDS)
        return nullptr;
    const U64 windowIndex = position >> WINDOW_SHIFT;
    ENTRY_WINDOW &window = table.Windows[windowIndex];
    const U8 byte = U8(position & (WINDOW_BYTES - 1));
    const bool appends = window.Count == 0 || (windowIndex == table.OpenWindow && table.Bytes.back() < byte);
    if (appends) {
        const U64 number = table.Bytes.size();
        ELF_ENTRY_RECORD *record =
            AddRecord(table.Blocks, number, RECORDS_PER_BLOCK, LARGE_MEMORY_BLOCK_BYTES);
        if (!record)
            return nullptr;
        try {
            table.Bytes.push_back(byte);
        } catch (...) {
            return nullptr; // the block made stays for the next record
        }
        if (window.Count == 0)
            window.First = U32(number);
        ++window.Count;
        table.OpenWindow = windowIndex;
        return record;
    }
    if (!MakeLateRoom(table))
        return nullptr;
    const U64 number = table.LateCount;
    ELF_ENTRY_RECORD *record = AddRecord(table.LateBlocks, number, LATE_RECORDS_PER_BLOCK,
                                         LATE_RECORDS_PER_BLOCK * sizeof(ELF_ENTRY_RECORD));
    if (!record)
        return nullptr;
    *Probe(table.LateSlots, table.LateCapacity, U32(position + 1)) =
        ENTRY_SLOT{U32(position + 1), U32(number)};
    ++table.LateCount;
    return record;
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
    const I64 index = InOrderIndexOf(*table, position);
    if (index >= 0)
        return RecordAt(*table, U64(index));
    const I64 late = LateNumberOf(*table, position);
    if (late >= 0)
        return LateRecordAt(*table, U64(late));
    return create ? CreateRecord(*table, position) : nullptr;
}

void ElfEntryTable_Prefetch(const ELF_DEBUG_STATE *debug, U64 position)
{
    const ELF_ENTRY_TABLE *table = debug ? TableOf(debug) : nullptr;
    if (!table || position >= table->Positions)
        return;
    __builtin_prefetch(&table->Windows[position >> WINDOW_SHIFT]);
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
    for (ELF_ENTRY_RECORD *block : table->LateBlocks)
        LargeMemory_Free(block, LATE_RECORDS_PER_BLOCK * sizeof(ELF_ENTRY_RECORD));
    LargeMemory_Free(table->LateSlots, table->LateCapacity * sizeof(ENTRY_SLOT));
    LargeMemory_Free(table->Windows, table->WindowCount * sizeof(ENTRY_WINDOW));
    delete table;
    debug->EntryTable = nullptr;
}

I64 ElfEntryTable_NumberOf(const ELF_DEBUG_STATE *debug, U64 position)
{
    const ELF_ENTRY_TABLE *table = debug ? TableOf(debug) : nullptr;
    if (!table || position >= table->Positions)
        return -1;
    const I64 index = InOrderIndexOf(*table, position);
    if (index >= 0)
        return index;
    const I64 late = LateNumberOf(*table, position);
    return late >= 0 ? I64(LATE_NUMBER_BASE) + late : -1;
}

U64 ElfEntryTable_Count(const ELF_DEBUG_STATE *debug)
{
    const ELF_ENTRY_TABLE *table = debug ? TableOf(debug) : nullptr;
    return table ? RecordCount(*table) : 0;
}

U64 ElfEntryTable_LateCount(const ELF_DEBUG_STATE *debug)
{
    const ELF_ENTRY_TABLE *table = debug ? TableOf(debug) : nullptr;
    return table ? table->LateCount : 0;
}

U64 ElfEntryTable_ExtraCount(const ELF_DEBUG_STATE *debug)
{
    const ELF_ENTRY_TABLE *table = debug ? TableOf(debug) : nullptr;
    return table ? table->ExtraCount : 0;
}

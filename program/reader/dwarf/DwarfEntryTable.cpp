// Entry records by position: the positions that start entries, grouped by the
// window of the offset space they lie in, and the records themselves in blocks that
// never move.

#include "program/reader/dwarf/DwarfEntryTable.h"

#include "program/containers/HandleMap.h"
#include "program/containers/LargeMemory.h"
#include "program/reader/dwarf/ElfDebugInfo.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <type_traits>
#include <vector>

namespace {

// As many records as one large block holds: each block is a mapping of its own,
// a whole large block (so that it is backed by one huge page).
constexpr U64 RECORDS_PER_BLOCK = LARGE_MEMORY_BLOCK_BYTES / sizeof(ELF_ENTRY_RECORD);
constexpr U64 MAX_RECORDS = 0xFFFFFFFEull;
// Side records come in large blocks too: a program with many functions and types
// has tens of thousands of them, and smaller blocks would be filled page by page.
constexpr U64 EXTRA_BLOCK_BYTES = LARGE_MEMORY_BLOCK_BYTES;
constexpr U64 EXTRAS_PER_BLOCK = EXTRA_BLOCK_BYTES / sizeof(ELF_DIE_EXTRA);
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
constexpr U64 LATE_BLOCK_BYTES = LATE_RECORDS_PER_BLOCK * sizeof(ELF_ENTRY_RECORD);
constexpr U64 LATE_NUMBER_BASE = 1ull << 32;

} // namespace

// The positions of one window that have records in order: a run of Bytes.
struct ENTRY_WINDOW
{
    U32 First; // index of the run's first byte in Bytes (and of its record)
    U32 Count; // positions in the run; 0 until the window's first record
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
    // Late records: their positions' numbers among them, the records in blocks of
    // their own.
    CHandleMap<U32> LateNumbers;
    U64 LateCount = 0;
    std::vector<ELF_ENTRY_RECORD *> LateBlocks;
    // Side records, numbered from 0 in the order they were made, in blocks that
    // never move (one allocation per EXTRAS_PER_BLOCK records, not per record).
    std::vector<ELF_DIE_EXTRA *> ExtraBlocks;
    U64 ExtraCount = 0;
};

namespace {

// Offsets that start entries, about one per this many bytes of DWARF: the room the
// bytes of the records in order are given at first (they grow past it when needed).
constexpr U64 BYTES_PER_ENTRY = 12;

ELF_ENTRY_TABLE *TableOf(const ELF_DEBUG_STATE *debug)
{
    return debug->EntryTable;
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

// A zero-filled record at `number` of `blocks`, blocks of BLOCK_BYTES (a whole number
// of records); a block is added when `number` starts one. Null when memory runs out.
template <U64 BLOCK_BYTES, typename RECORD> RECORD *AddRecord(std::vector<RECORD *> &blocks, U64 number)
{
    constexpr U64 PER_BLOCK = BLOCK_BYTES / sizeof(RECORD);
    if (number == blocks.size() * PER_BLOCK) {
        // Zero-filled memory: fresh pages come zeroed from the system instead of being
        // cleared here, page by page, ahead of use.
        auto *block = static_cast<RECORD *>(LargeMemory_Alloc(BLOCK_BYTES));
        if (!block)
            return nullptr;
        try {
            blocks.push_back(block);
        } catch (...) {
            LargeMemory_Free(block, BLOCK_BYTES);
            return nullptr;
        }
    }
    return &blocks[number / PER_BLOCK][number % PER_BLOCK];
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
    if (table.LateCount == 0)
        return -1;
    const U32 *number = table.LateNumbers.Find(position);
    return number ? I64(*number) : -1;
}

// True when a record for the position would be made in order, at the end of
// Bytes. Such a position has no record at all: none in order (its window has no run,
// or the position lies past the open run's end), and none late, since a late record
// is only ever made in a window that has a run and, in the open window, only before
// the run's end, which never moves back.
bool AppendsInOrder(const ELF_ENTRY_TABLE &table, U64 position)
{
    const U64 windowIndex = position >> WINDOW_SHIFT;
    const U8 byte = U8(position & (WINDOW_BYTES - 1));
    return table.Windows[windowIndex].Count == 0 ||
           (windowIndex == table.OpenWindow && table.Bytes.back() < byte);
}

// A new record for a position that has none.
ELF_ENTRY_RECORD *CreateRecord(ELF_ENTRY_TABLE &table, U64 position)
{
    if (RecordCount(table) >= MAX_RECORDS)
        return nullptr;
    const U64 windowIndex = position >> WINDOW_SHIFT;
    ENTRY_WINDOW &window = table.Windows[windowIndex];
    const U8 byte = U8(position & (WINDOW_BYTES - 1));
    if (AppendsInOrder(table, position)) {
        const U64 number = table.Bytes.size();
        ELF_ENTRY_RECORD *record = AddRecord<LARGE_MEMORY_BLOCK_BYTES>(table.Blocks, number);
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
    const U64 number = table.LateCount;
    ELF_ENTRY_RECORD *record = AddRecord<LATE_BLOCK_BYTES>(table.LateBlocks, number);
    if (!record)
        return nullptr;
    try {
        table.LateNumbers.Insert(position, U32(number));
    } catch (...) {
        return nullptr; // the block made stays for the next record
    }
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
    // The walk meets nearly every entry first in order: neither the run nor the
    // late records' hash (a cache miss per lookup) can hold it then.
    if (AppendsInOrder(*table, position))
        return create ? CreateRecord(*table, position) : nullptr;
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
    ELF_DIE_EXTRA *extra = AddRecord<EXTRA_BLOCK_BYTES>(table->ExtraBlocks, table->ExtraCount);
    if (extra)
        record->Info.Extra = U32(++table->ExtraCount);
    return extra;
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
        LargeMemory_Free(block, LATE_BLOCK_BYTES);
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

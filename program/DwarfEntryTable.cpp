// Entry records by position: a 4-byte record number for every position of the
// offset space, and the records themselves in blocks that never move. The walk
// goes through the positions in order, so it touches the number array page by
// page; records exist only for offsets that start entries.

#include "program/DwarfEntryTable.h"

#include "program/ElfDebugInfo.h"
#include "program/LargeMemory.h"

#include <cstdlib>
#include <new>
#include <vector>

namespace {

// As many records as one large block holds: each block is a mapping of its own.
constexpr U64 RECORDS_PER_BLOCK = LARGE_MEMORY_BLOCK_BYTES / sizeof(ELF_ENTRY_RECORD);
constexpr U64 BLOCK_BYTES = RECORDS_PER_BLOCK * sizeof(ELF_ENTRY_RECORD);
constexpr U64 MAX_RECORDS = 0xFFFFFFFEull;

} // namespace

struct ELF_ENTRY_TABLE
{
    U32 *Numbers = nullptr; // per position: record number + 1; 0 when none
    U64 Positions = 0;
    std::vector<ELF_ENTRY_RECORD *> Blocks;
    U64 Count = 0;
};

namespace {

ELF_ENTRY_TABLE *TableOf(const ELF_DEBUG_STATE *debug)
{
    return debug->EntryTable;
}

ELF_ENTRY_TABLE *CreateTable(const ELF_DEBUG_STATE *debug)
{
    if (debug->OffsetSpace == 0)
        return nullptr;
    auto *table = new (std::nothrow) ELF_ENTRY_TABLE();
    if (!table)
        return nullptr;
    table->Numbers = static_cast<U32 *>(LargeMemory_Alloc(debug->OffsetSpace * sizeof(U32)));
    if (!table->Numbers) {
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

// A zero-filled record appended to the table; null when memory runs out.
ELF_ENTRY_RECORD *AddRecord(ELF_ENTRY_TABLE &table)
{
    if (table.Count >= MAX_RECORDS)
        return nullptr;
    if (table.Count == table.Blocks.size() * RECORDS_PER_BLOCK) {
        auto *block = static_cast<ELF_ENTRY_RECORD *>(LargeMemory_Alloc(BLOCK_BYTES));
        if (!block)
            return nullptr;
        try {
            table.Blocks.push_back(block);
        } catch (...) {
            LargeMemory_Free(block, BLOCK_BYTES);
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
    const U32 number = table->Numbers[position];
    if (number)
        return RecordAt(*table, number - 1);
    if (!create)
        return nullptr;
    ELF_ENTRY_RECORD *record = AddRecord(*table);
    if (record)
        table->Numbers[position] = U32(table->Count);
    return record;
}

void ElfEntryTable_Free(const ELF_DEBUG_STATE *debug, void (*release)(ELF_ENTRY_RECORD *record))
{
    ELF_ENTRY_TABLE *table = debug ? TableOf(debug) : nullptr;
    if (!table)
        return;
    for (U64 number = 0; number < table->Count; ++number)
        release(RecordAt(*table, number));
    for (ELF_ENTRY_RECORD *block : table->Blocks)
        LargeMemory_Free(block, BLOCK_BYTES);
    LargeMemory_Free(table->Numbers, table->Positions * sizeof(U32));
    delete table;
    debug->EntryTable = nullptr;
}

U64 ElfEntryTable_Count(const ELF_DEBUG_STATE *debug)
{
    const ELF_ENTRY_TABLE *table = debug ? TableOf(debug) : nullptr;
    return table ? table->Count : 0;
}

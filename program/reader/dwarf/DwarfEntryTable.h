#pragma once

// The entries of an open file by position in its offset space: the registered
// entry object and the information record of every offset that has either.
// Records exist only for offsets that start entries (about one in fourteen
// bytes), found through a hash of those offsets: the table grows with the
// entries, not with every byte of the section.

#include "program/reader/dwarf/DwarfEntries.h"

struct ELF_DEBUG_STATE;

struct ELF_ENTRY_RECORD
{
    ELF_DIE_INFO Info;
    // The entry's library object while one is held: entries the walk registers
    // give theirs back and get a new one when a query first asks (then it stays
    // until the file closes, so that it keeps its identity); null otherwise.
    Dwarf_Die Die;
    U8 Registered; // the entry is registered, whether or not its object is held
};

// The record of a position; null when there is none. With `create`, a
// zero-filled record is made when missing (null when memory runs out).
ELF_ENTRY_RECORD *ElfEntryTable_Find(const ELF_DEBUG_STATE *debug, U64 position, bool create = false);
// Hands every record to `release`, then forgets the table of the debug state.
void ElfEntryTable_Free(const ELF_DEBUG_STATE *debug, void (*release)(ELF_ENTRY_RECORD *record));
// Records held (for statistics and tests).
U64 ElfEntryTable_Count(const ELF_DEBUG_STATE *debug);

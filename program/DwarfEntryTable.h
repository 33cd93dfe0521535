#pragma once

// The entries of an open file by position in its offset space: the registered
// entry object and the information record of every offset that has either.
// Records exist only for offsets that start entries (about one in fourteen
// bytes); what every position holds is a 4-byte record number, so an open
// writes and a close scans far less than a pointer per byte would take.

#include "program/DwarfEntries.h"

struct ELF_DEBUG_STATE;

struct ELF_ENTRY_RECORD
{
    ELF_DIE_INFO Info;
    Dwarf_Die Die; // the registered entry object; null when none
};

// The record of a position; null when there is none. With `create`, a
// zero-filled record is made when missing (null when memory runs out).
ELF_ENTRY_RECORD *ElfEntryTable_Find(const ELF_DEBUG_STATE *debug, U64 position, bool create = false);
// Hands every record to `release`, then forgets the table of the debug state.
void ElfEntryTable_Free(const ELF_DEBUG_STATE *debug, void (*release)(ELF_ENTRY_RECORD *record));
// Records held (for statistics and tests).
U64 ElfEntryTable_Count(const ELF_DEBUG_STATE *debug);

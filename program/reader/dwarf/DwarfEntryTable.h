#pragma once

// The entries of an open file by position in its offset space: the compact
// record of every offset the walk or a query has met, and the side records of
// the few entries that need more.
// Records exist only for offsets that start entries (about one in fourteen
// bytes): the table grows with the entries, not with every byte of the section.
// Records made in the order of their positions (the walk's) cost about a byte
// each beside the record; the few made out of that order are found through a hash.

#include "program/reader/dwarf/DwarfEntries.h"

struct ELF_DEBUG_STATE;

struct ELF_ENTRY_RECORD
{
    ELF_DIE_INFO Info;
};

// The record of a position; null when there is none. With `create`, a
// zero-filled record is made when missing (null when memory runs out).
ELF_ENTRY_RECORD *ElfEntryTable_Find(const ELF_DEBUG_STATE *debug, U64 position, bool create = false);
// Asks the processor to bring in the slot where the record of a position is
// looked for: a walk that knows the next entries' positions hides the cache
// misses of the table's scattered slots behind its work on the current one.
void ElfEntryTable_Prefetch(const ELF_DEBUG_STATE *debug, U64 position);
// The side record of a record of this table; null when it has none. With
// `create`, a zero-filled one is made when missing (null when memory runs out).
// Side records never move while the table lives.
ELF_DIE_EXTRA *ElfEntryTable_Extra(const ELF_DEBUG_STATE *debug, ELF_ENTRY_RECORD *record,
                                   bool create = false);
// Hands every side record to `release`, then forgets the table of the debug state.
void ElfEntryTable_Free(const ELF_DEBUG_STATE *debug, void (*release)(ELF_DIE_EXTRA *extra));
// The number of the record of a position; -1 when there is none. For tests. Records
// made in position order are numbered from 0 in the order they were made; the others
// from 2^32 on, in the order they were made.
I64 ElfEntryTable_NumberOf(const ELF_DEBUG_STATE *debug, U64 position);
// Records held (for statistics and tests).
U64 ElfEntryTable_Count(const ELF_DEBUG_STATE *debug);
// Records made out of position order (for statistics and tests).
U64 ElfEntryTable_LateCount(const ELF_DEBUG_STATE *debug);
// Side records held (for statistics and tests).
U64 ElfEntryTable_ExtraCount(const ELF_DEBUG_STATE *debug);

#pragma once

// The name index of a file: every walked entry with a name and an indexed tag,
// found by (name, tag, declaration flag). The key is a 64-bit hash of the three;
// a lookup checks the name of every candidate, so two names with one hash never
// answer for each other, and entries that share a key all stay reachable. When
// several entries carry the same name and tag, the one walked last answers.

#include "program/reader/dwarf/DwarfEntries.h"

// Name key: djb2 of the name's bytes (as signed values, 32-bit), combined with
// the tag (0xFFFF for none) and the declaration flag.
U64 ElfNameIndex_Key(const char *name, U16 tag, bool declaration);

// Creates the index of a file for about `expected` names; 0, or -1 when memory runs out.
I32 ElfNameIndex_Create(ELF_FILE *file, U64 expected);
void ElfNameIndex_Free(ELF_FILE *file);
// Adds an entry under a name key; 0, or -1 when memory runs out (reported).
I32 ElfNameIndex_Insert(ELF_FILE *file, U64 nameKey, U64 entryKey);
// Brings the slot a name key probes first into the cache without waiting for it: the
// walk asks for the names a few entries ahead of those it adds (the keys scatter over
// a table of a megabyte or more).
void ElfNameIndex_Prefetch(const ELF_FILE *file, U64 nameKey);
// The key of the entry walked last whose own name equals `name`, with that tag
// and declaration flag; 0 when none.
U64 ElfNameIndex_Find(ELF_FILE *file, const char *name, U16 tag, bool declaration);
// Every such entry in walk order, up to `capacity` written; returns how many there are.
I32 ElfNameIndex_FindAll(ELF_FILE *file, const char *name, U16 tag, bool declaration, U64 *keys,
                         I32 capacity);
// Entries held (for statistics and tests).
U64 ElfNameIndex_Count(const ELF_FILE *file);
// Whether an entry with this tag and name qualifies for the index (a class,
// enumeration, structure or union also needs a non-zero size).
bool ElfNameIndex_Qualifies(U16 tag);

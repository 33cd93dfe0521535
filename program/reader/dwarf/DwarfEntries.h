#pragma once

// Debug-information entries of an open file: the entry key, the per-entry
// information record, loading and registering entries, stepping to children and
// siblings, the unit headers, and the searches up the tree (ancestors, scope
// chain, unit entry). Entry objects are libdwarf's Dwarf_Die.
//
// Ownership: an entry that is registered belongs to the file until it closes;
// everything the navigation and attribute functions return is registered. The
// child and sibling steps hand out fresh entries that the caller frees with
// ELFAPI_FreeDie (which leaves registered entries alone).

#include "program/containers/Arena.h"
#include "program/reader/elf/ElfApi.h"

#include <libdwarf/libdwarf.h>

// Entry key: the section offset in bits 0-47, bit 48 set for ".debug_info".
const U64 ELF_DIE_KEY_INFO = 1ull << 48;
const U64 ELF_DIE_KEY_OFFSET_MASK = ELF_DIE_KEY_INFO - 1;

inline U64 ElfDie_MakeKey(U64 offset, bool isInfo)
{
    return (offset & ELF_DIE_KEY_OFFSET_MASK) | (isInfo ? ELF_DIE_KEY_INFO : 0);
}
inline U64 ElfDie_KeyOffset(U64 key)
{
    return key & ELF_DIE_KEY_OFFSET_MASK;
}
inline bool ElfDie_KeyIsInfo(U64 key)
{
    return (key & ELF_DIE_KEY_INFO) != 0;
}

// The keys of one entry's members, locals or base classes, in the order they were
// added. The list and its keys live in the file's arena until the file closes: a list
// fills while the walk reads its owner's children, so that a list that grows is
// mostly the arena's last piece and grows in place (ElfDieList_Add).
struct ELF_DIE_LIST
{
    U64 *Keys; // Count keys, room for Capacity
    U32 Count;
    U32 Capacity;
};
// A list with room for a few keys in `arena`; null when memory runs out.
ELF_DIE_LIST *ElfDieList_Create(ARENA *arena);
// Adds a key at the end; false when memory runs out (the list is unchanged then).
bool ElfDieList_Add(ARENA *arena, ELF_DIE_LIST *list, U64 key);

// What every entry offset that the walk or a query has met keeps: its place in
// the tree, its tag and two flags, 12 bytes. Everything else an entry may need is
// rare (links between declarations and definitions, lists, a cached type text, a
// held library object) and lives in a side record that only those entries get.
// Offsets fit 32 bits: the entry table exists only for offset spaces below 4 GB.
struct ELF_DIE_INFO
{
    U32 Parent;    // section offset of the parent; 0 for a unit root or unknown
    U32 Extra;     // 1 + number of the entry's side record; 0 when it has none
    U16 Tag;       // 0 until the walk or a registration has read it
    U8 Visited;    // the walk has offered the entry to its callbacks
    U8 Registered; // the entry is registered, whether or not a library object is held
};
static_assert(sizeof(ELF_DIE_INFO) == 12, "one record per entry: keep it compact");

// The side record of an entry.
struct ELF_DIE_EXTRA
{
    U64 SpecTarget;       // offset that DW_AT_specification names; 0 when none
    U64 Definition;       // offset of the entry whose DW_AT_specification names this one
    const char *TypeText; // cached type text, null until asked
    ELF_DIE_LIST *Locals;
    ELF_DIE_LIST *Members;
    ELF_DIE_LIST *BaseClasses;
    // The entry's library object while one is held: entries the walk registers
    // hold none and get one when a query first asks (then it stays until the file
    // closes, so that it keeps its identity); null otherwise.
    Dwarf_Die Die;
};

// Depth limits of the searches that follow links between entries.
enum
{
    ELF_DIE_SCOPE_CHAIN_MAX = 64,
    ELF_DIE_ANCESTOR_DEPTH_MAX = 1000,
    ELF_DIE_WALK_STACK = 64,
};

// ---- Entries by key ---------------------------------------------------------

// The information record of a key's slot, created on first use; null when the
// slot is outside the offset space or the file is not in the table.
ELF_DIE_INFO *ELFAPI_GetDieInfo(ELF_FILE *file, U64 key);
// Brings the place where a key's record is looked for into the cache, ahead of
// ELFAPI_GetDieInfo for it (a hint only; it reads and changes nothing).
void ELFAPI_PrefetchDieInfo(const ELF_FILE *file, U64 key);
// The record when it exists; never creates one.
const ELF_DIE_INFO *ELFAPI_PeekDieInfo(const ELF_FILE *file, U64 key);
// The record only when the key's entry is registered (ELFAPI_GetDieByKey gives it).
const ELF_DIE_INFO *ELFAPI_PeekRegisteredDieInfo(const ELF_FILE *file, U64 key);
// The side record of a key's entry, made with the entry's record when missing;
// null when the key is outside the offset space or memory runs out.
ELF_DIE_EXTRA *ELFAPI_GetDieExtra(ELF_FILE *file, U64 key);
// The side record when the entry has one; never creates one.
const ELF_DIE_EXTRA *ELFAPI_PeekDieExtra(const ELF_FILE *file, U64 key);
// The registered entry of a key, without loading; null when none.
Dwarf_Die ELFAPI_GetDieByKey(const ELF_FILE *file, U64 key);
// The registered entry at an offset, loaded and registered when needed; null when
// it cannot be read, the offset is 0 or no entry starts there.
Dwarf_Die ELFAPI_GetDie(ELF_FILE *file, U64 offset, bool isInfo);
Dwarf_Die ELFAPI_GetDieOfKey(ELF_FILE *file, U64 key);
// A new entry object read by the library (not registered), or null. Offset 0
// reads the root entry of the library's current unit of that section. A "no
// entry" answer sets *noEntry and reports nothing; other failures report 53.
Dwarf_Die ELFAPI_ReadDie(Dwarf_Debug dbg, U64 offset, bool isInfo, bool makeUnitCurrent,
                         bool *noEntry = nullptr);
// 1 when stored (the file owns the entry now), 0 otherwise (the caller frees it).
I32 ELFAPI_RegisterDie(ELF_FILE *file, Dwarf_Die die);
// The same for an entry whose key and tag the caller has read; the DW_AT_specification
// link is looked for only when `mayHaveSpecification`. The walk registers entries
// without handing over their objects (`holdObject` false: the caller frees `die`
// whatever the answer); queries make one when they first need it.
I32 ElfEntries_RegisterWalked(ELF_FILE *file, Dwarf_Die die, U64 key, U16 tag, bool mayHaveSpecification,
                              bool holdObject = true);
// Registers an entry the walk has read without handing over a library object:
// its tag, and the entry that its DW_AT_specification names (0 when none), as read
// by the walker. Does what ElfEntries_RegisterWalked does with `holdObject` false.
I32 ElfEntries_RegisterRead(ELF_FILE *file, U64 key, U16 tag, U64 specTarget);
// The same for an entry whose record the caller holds already (the walk keeps the
// record of every entry on its path): no second search of the entry table.
I32 ElfEntries_RegisterRecord(ELF_FILE *file, U64 key, ELF_DIE_INFO *info, U16 tag, U64 specTarget);
// The side record of an entry whose record the caller holds; made when missing.
// Null when memory runs out.
ELF_DIE_EXTRA *ElfEntries_ExtraOfRecord(ELF_FILE *file, ELF_DIE_INFO *info);
// Hands the library object the walk read for a registered entry to the file, which
// keeps it as the entry's object until it closes. False (the caller frees `die`)
// when the entry holds one already or memory runs out.
bool ElfEntries_HoldWalkedDie(ELF_FILE *file, ELF_DIE_INFO *info, Dwarf_Die die);
// The offset that an entry's own DW_AT_specification names; 0 when none.
U64 ElfEntries_SpecificationTarget(Dwarf_Die die);
// Whether the registered entry of `key` holds exactly this library object.
bool ElfEntries_HoldsDie(const ELF_FILE *file, U64 key, Dwarf_Die die);
// Frees the library object a registered entry holds; the entry stays registered
// and ELFAPI_GetDieByKey makes a new object when a query needs one.
void ElfEntries_DropDie(const ELF_FILE *file, U64 key);
// Frees an entry that is not registered; registered entries and null are left alone.
void ELFAPI_FreeDie(Dwarf_Die die);
// True when the entry object is the one registered for its key.
bool ELFAPI_IsRegisteredDie(Dwarf_Die die);

// ---- Facts of an entry object -----------------------------------------------

// A worker thread of the debug-information pass reads entries through a library
// handle of its own over the file. While bound, the entries the thread meets
// belong to `File` and their errors are freed through `Dbg`; nothing else about
// the file is written by that thread.
struct ELF_WALKER_BINDING
{
    ELF_FILE *File;
    Dwarf_Debug Dbg;
};
// Binds the calling thread (null unbinds it); the binding must outlive the use.
void ElfEntries_BindWalker(const ELF_WALKER_BINDING *binding);
// The calling thread's binding, or null on any other thread.
const ELF_WALKER_BINDING *ElfEntries_Walker();

// The open file whose library handle created the entry, or null.
ELF_FILE *ELFAPI_GetFileOfDie(Dwarf_Die die);
U64 ELFAPI_GetDieOffset(Dwarf_Die die);
bool ELFAPI_IsInfoDie(Dwarf_Die die);
U64 ELFAPI_GetDieKey(Dwarf_Die die);
// The entry's tag; 0 when it cannot be read.
U16 ELFAPI_GetDieTag(Dwarf_Die die);
// The DWARF version of the entry's unit (0 when unknown).
U16 ELFAPI_GetDieVersion(Dwarf_Die die);

// ---- Stepping ----------------------------------------------------------------

// The first child (a fresh entry), null when none; its record gets the entry as parent.
Dwarf_Die ELFAPI_GetFirstChild(Dwarf_Die die);
// The next sibling (a fresh entry), null when none. The given entry is freed
// unless it is registered; the sibling's record gets the same parent.
Dwarf_Die ELFAPI_GetNextSibling(Dwarf_Die die, bool isInfo);

// ---- Units --------------------------------------------------------------------

// What the walks use of a unit header.
struct ELF_UNIT_HEADER
{
    U16 Version;
    U16 UnitType;
    U64 TypeOffset; // of the type entry, from the unit's start (type units)
    U64 NextHeader; // section offset of the next unit's header
    U64 Signature;  // type units
};
// Steps the library to the next unit header of a section: its result (DW_DLV_OK,
// DW_DLV_NO_ENTRY at the end, DW_DLV_ERROR with *error set).
int ElfDwarf_NextUnitHeader(Dwarf_Debug dbg, bool isInfo, ELF_UNIT_HEADER *header, Dwarf_Error *error);

// Advance the library to the next unit header; 0 when there is one, -1 at the
// end or on an error. The compilation-unit step raises the file's DWARF version.
I32 ELFAPI_NextTypeUnit(Dwarf_Debug dbg);
I32 ELFAPI_NextCompUnit(Dwarf_Debug dbg);
// The registered root entry of the entry's unit; else the nearest ancestor with
// tag DW_TAG_compile_unit; null when none.
Dwarf_Die ELFAPI_GetUnitDie(Dwarf_Die die);

// ---- Searches up the tree ----------------------------------------------------

// Offset of the first entry with one of the tags, from the entry itself through
// parents, specification targets and abstract origins; 0 when none. Bounded at
// depth 1,000 (report 36).
U64 ELFAPI_FindAncestorWithTag(ELF_FILE *file, U64 offset, bool isInfo, I32 depth, I32 tagCount,
                               const U16 *tags);
// True when the entry or one of its ancestors is a subprogram or an inlined subroutine.
bool ELFAPI_IsInFunction(Dwarf_Die die);
// Number of enclosing entries (at most 64), innermost first, written as handles
// when `handles` is given (room for 64).
I32 ELFAPI_GetScopeChain(Dwarf_Die die, ELF_SYM_HANDLE *handles);

// ---- The walk, source lines, macros -------------------------------------------

#pragma once

// The walk of one unit's entries, which fills the entity lists and the name index.
//
// The walk reads each entry and then applies it to the file: its record, the
// entity lists, the per-entry lists, the name index and the registration. Where
// the entry scanner (DwarfEntryScan.h) reads a unit, it logs the unit's entries
// straight from the image, and the log is applied; a unit it declines is read
// through the library, reading and applying each entry at once. Worker threads
// of the pass (DwarfWalkPool.h) only read: they log the entries of a unit (by the
// scanner, or through a library handle of their own), and the opening thread
// applies the logs in unit order. Every list, record, side record and name comes
// out as the library's serial walk makes it.
// Whatever depends on entries walked earlier (whether an entry was visited, the
// definition of a class member, a static address that needs an entry's links,
// the targets of DW_AT_specification in other units) is decided when applied.

#include "program/reader/dwarf/DwarfEntries.h"
#include "program/reader/dwarf/DwarfEntryScan.h"

#include <vector>

// What an entry's own attributes decide (ELF_WALKED_ENTRY::Flags).
enum ELF_WALKED_FLAG : U16
{
    ELF_WALKED_NOT_ROOT = 1u << 0,         // the entry is not the unit's root
    ELF_WALKED_DECLARATION_ATTR = 1u << 1, // its abbreviation has DW_AT_declaration
    ELF_WALKED_GLOBAL = 1u << 2,           // a global variable
    ELF_WALKED_GLOBAL_AT_APPLY = 1u << 3,  // a global variable if its location, with links, is static
    ELF_WALKED_FUNCTION = 1u << 4,
    ELF_WALKED_INLINE = 1u << 5,
    ELF_WALKED_NAMESPACE = 1u << 6,
    ELF_WALKED_NAMESPACE_EXTENSION = 1u << 7,
    ELF_WALKED_LOCAL = 1u << 8,       // a local of FuncScope
    ELF_WALKED_TYPE = 1u << 9,        // a type of the type list
    ELF_WALKED_MEMBER = 1u << 10,     // a member of Parent (its definition is found when applied)
    ELF_WALKED_BASE_CLASS = 1u << 11, // a base class of Parent
    ELF_WALKED_NAMED = 1u << 12,      // goes into the name index under NameKey
    // Of a function, for finding the main function without reading every entry again:
    ELF_WALKED_MAIN_SUBPROGRAM = 1u << 13, // it carries DW_AT_main_subprogram
    ELF_WALKED_NAMED_MAIN = 1u << 14,      // its own DW_AT_name is "main"
    ELF_WALKED_NAMED_BY_LINK = 1u << 15,   // it has no DW_AT_name of its own
};

// One entry as a walk read it.
struct ELF_WALKED_ENTRY
{
    U64 NameKey;    // with ELF_WALKED_NAMED
    U64 Offset;     // section offset
    U64 Parent;     // offset of the parent; 0 for the root
    U64 FuncScope;  // innermost enclosing subprogram, inlined subroutine or subroutine type; 0 when none
    U64 SpecTarget; // offset that DW_AT_specification names; 0 when none
    U16 Tag;
    U16 Flags; // ELF_WALKED_FLAG bits
};

// A step of a log: the index of an entry read, or with this bit, the index of
// an entry the walk has gone past (where a kept entry is registered).
const U32 ELF_WALK_STEP_FINISH = 0x80000000u;

// The entries of one unit in the order a walk met them.
struct ELF_WALK_LOG
{
    std::vector<ELF_WALKED_ENTRY> Entries;
    std::vector<U32> Steps;
    bool Scanned = false; // read by the entry scanner, not through the library
    // With Scanned: the unit's layout and abbreviations, for reading its entries
    // again (units of ".debug_info"); the file keeps them when the log is applied.
    ELF_KEPT_UNIT Kept;
    ELF_KEPT_ABBREVS KeptTable; // the abbreviations Kept points to until then
    // Reads the unit for the log. It goes from unit to unit with a reused log, so that
    // its abbreviation tables keep their memory instead of taking fresh pages for every unit.
    CUnitEntryScanner Scanner;
};

// Walks one unit whose root entry is registered; 0, or -1 when the file or the
// entry is missing. `scratch`, when given, is a log reused from unit to unit: its
// tables keep their memory, where a log per unit would take fresh memory each time.
I32 ELFAPI_WalkUnit(ELF_FILE *file, Dwarf_Die unitRoot, ELF_WALK_LOG *scratch = nullptr);

// On any thread, from the image alone (no library object): logs the unit of
// ".debug_info" whose header is at `unitOffset` with the entry scanner, and gives
// the key of its root entry. 0, or -1 when the scanner declines the unit (the
// opening thread then walks it itself, with the library's reports).
I32 ElfWalk_ScanUnitAt(const ELF_FILE *file, U64 unitOffset, ELF_WALK_LOG *log, U64 *rootKey);
// Whether walks read entries with the scanner (DwarfEntryScan.h) where it can, or
// every entry through the library; the scanner is on by default. For tests that
// compare both readings.
void ElfWalk_SetEntryScan(bool enabled);
// On the opening thread: applies the log of the unit whose root entry (read
// through the file's own handle) is `unitRoot`, as ELFAPI_WalkUnit would have;
// 0, or -1 when the log does not fit the file.
I32 ElfWalk_ApplyLog(ELF_FILE *file, Dwarf_Die unitRoot, ELF_WALK_LOG &log);

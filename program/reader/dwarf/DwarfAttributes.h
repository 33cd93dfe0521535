#pragma once

// Attribute access on debug-information entries. A producer spreads one entity
// over several entries (abstract origin, specification, declaration and
// definition, namespace extension), so lookups try the entry itself first and
// then the entries it is linked with, within fixed depth limits.
//
// Attribute objects handed out are freed by the caller (dwarf_dealloc_attribute).
// Texts returned point into process-wide buffers overwritten by the next call.

#include "program/reader/dwarf/DwarfEntries.h"

#include <string>
#include <vector>

enum
{
    ELF_ATTR_FIND_DEPTH_MAX = 5,
    ELF_NAME_DEPTH_MAX = 4,
    ELF_NAME_BUFFER_SIZE = 2048,
    ELF_PATH_BUFFER_SIZE = 2048,
};

// The attribute when it is in the entry's own list (*found = 1); null (*found = 0) otherwise.
Dwarf_Attribute ELFAPI_GetAttr(Dwarf_Die die, Dwarf_Half attribute, I32 *found = nullptr);
// The attribute of the entry or of its linked entries; null when none or depth > 5.
Dwarf_Attribute ELFAPI_FindAttr(Dwarf_Die die, Dwarf_Half attribute, I32 *found = nullptr, I32 depth = 0);
// True when the attribute is found on the entry or its linked entries.
bool ELFAPI_HasAttr(Dwarf_Die die, Dwarf_Half attribute);
// True for the forms that hold an address (addr, addrx*, the GNU address index).
bool ELFAPI_IsAddressForm(Dwarf_Half form);
// Integer value of an attribute found through ELFAPI_FindAttr: addresses (addr,
// addrx*), constants (data*, udata, sdata, implicit_const), flags, references
// (as section offsets) and section offsets (sec_offset, rnglistx, loclistx).
// 0 with *found = 0 when absent or of another form.
U64 ELFAPI_GetAttrValue(Dwarf_Die die, Dwarf_Half attribute, I32 *found = nullptr);
// The integer value of one attribute object (as ELFAPI_GetAttrValue).
U64 ELFAPI_GetAttrObjectValue(Dwarf_Die die, Dwarf_Attribute attr, I32 *found);
// The registered entry that a reference attribute names (type units through
// ref_sig8 included); null when none, unreadable or the entry itself.
Dwarf_Die ELFAPI_GetAttrDie(Dwarf_Die die, Dwarf_Half attribute);
// The attribute's value read unsigned, else signed, from the entry's own list;
// 0 and *found = 0 when the entry lacks it.
I64 ELFAPI_GetAttrInt(Dwarf_Die die, Dwarf_Half attribute, I32 *found);
// A string attribute of the entry's own list (strp, strx*, line_strp, string);
// null when absent. Points into the library's string section.
const char *ELFAPI_GetAttrString(Dwarf_Die die, Dwarf_Half attribute);
// DW_AT_declaration in the entry's own list, or the entry has a definition.
bool ELFAPI_IsDeclaration(Dwarf_Die die);
// True when the flag attribute is in the entry's own list and true.
bool ELFAPI_GetOwnFlag(Dwarf_Die die, Dwarf_Half attribute);

// The entry's name (through abstract origin, specification, definition) in the
// name buffer (2047 characters kept); null when none.
const char *ELFAPI_GetDieName(Dwarf_Die die, I32 depth = 0);

// A code address of the debug information as the address of the code: on ARM
// (EM_ARM) bit 0 cleared, elsewhere unchanged. GNU as gives the subprogram of a
// Thumb assembly routine (libgcc's `__clzsi2`) its symbol's value as DW_AT_low_pc,
// Thumb bit included, and its high_pc as that plus the size: read as addresses,
// the routine would start one byte late and take the first byte of the function
// after it. ARM code is at least halfword-aligned, so bit 0 of an ARM code address
// only ever marks Thumb state. For code addresses only, never for data. A high_pc
// of the length form stays a length: it counts from the code address of low_pc.
U64 ELFAPI_CodeAddrOfFile(const ELF_FILE *file, U64 address);
// The same for the file an entry belongs to.
U64 ELFAPI_CodeAddrOfDie(Dwarf_Die die, U64 address);

// 1 and (low, high) when DW_AT_low_pc/DW_AT_high_pc give a non-empty range (code
// addresses, as ELFAPI_CodeAddrOfDie).
I32 ELFAPI_GetDieLowHigh(Dwarf_Die die, I32 write, U64 *pair);
// Ranges of DW_AT_ranges (DWARF 2-5) that are kept, as code addresses
// (ELFAPI_CodeAddrOfDie); the first `capacity` pairs written to `pairs` when given.
I32 ELFAPI_GetDieRanges(Dwarf_Die die, I32 capacity, U64 *pairs);
// A range list entry counts unless it is empty or reversed (the (0, 0) pair
// that discarded code leaves among them), or starts at an all-ones tombstone a
// linker writes for discarded code. A range starting at 0 is real code on
// targets linked at 0, so it counts.
bool ELFAPI_IsKeptRange(U64 start, U64 end);
// Adds a piece of an entry's code, as the file's code addresses, to `pairs` (the
// first `capacity` pieces) when the file keeps it; *count counts every kept piece.
void ELFAPI_AddCodePiece(const ELF_FILE *file, U64 start, U64 end, I32 capacity, U64 *pairs, I32 *count);
// DW_AT_low_pc of the unit's root entry; -1 when none and for a member (tag 13).
U64 ELFAPI_GetUnitBase(Dwarf_Die die);
// Path of the file that DW_AT_decl_file / DW_AT_call_file names, joined with the
// unit's DW_AT_comp_dir when relative; "" when none.
const char *ELFAPI_GetDeclFilePath(Dwarf_Die die, Dwarf_Half fileAttribute);
// The same path for a file number of a unit's own (the value such an attribute of
// one of its entries gives), from the unit's root entry.
const char *ELFAPI_GetUnitFilePath(Dwarf_Die unitRoot, U64 number);
// The paths of a unit's line-table file list as the library builds them
// (dwarf_srcfiles), from the unit's root entry; null when the unit has no line table
// or the library cannot read its list. Read once per unit and kept for the calling
// thread's later path queries until the file's entries are freed; valid until then.
const std::vector<std::string> *ElfDebug_UnitSourceFileNames(ELF_FILE *file, Dwarf_Die unitRoot);
// 1 C, 2 C++, 0 otherwise.
I32 ELFAPI_GetUnitLanguage(Dwarf_Die unitRoot);
// Language of a DW_AT_language value: 1 C, 2 C++, 0 otherwise.
I32 ELFAPI_LanguageOfDwarfCode(U64 code);

// Index of the first namespace extension whose DW_AT_extension names the offset; -1 when none.
I64 ELFAPI_FindNsExtension(ELF_FILE *file, U64 namespaceOffset, bool isInfo);
// Tag from the record of an offset (0 when never registered); 0xFFFF when the file is not in the table.
U16 ELFAPI_GetKeyTag(const ELF_FILE *file, U64 offset, bool isInfo);
// Parent offset from the record of an offset; 0 when none.
U64 ELFAPI_GetKeyParent(const ELF_FILE *file, U64 offset, bool isInfo);

#pragma once

// Symbol relocation: a program may run at addresses other than those linked into
// its file (code copied to RAM, a relocated image). The project declares ranges
// of file addresses that move by a signed offset; this module maps addresses
// between file and target in both directions and offers relocated versions of
// the address accessors. It also reads the ELF relocation sections (SHT_REL,
// SHT_RELA) to find the relocation that patches a code address.
//
// The ranges are process-wide: they survive while no file is open and are
// resolved again whenever a program file is opened. Callers hold the model mutex.

#include "foundation/Types.h"
#include "program/reader/handles/SymLocation.h"

struct ELF_FILE;

enum
{
    ELFAPI_RELOC_SPEC_MAX = 64, // characters of a range's text
};

struct ELFAPI_RELOC_RANGE
{
    U64 Start; // file addresses covered: [Start, End)
    U64 End;
    I64 Offset; // added to a file address inside the range to give the target address
    char Specification[ELFAPI_RELOC_SPEC_MAX + 1]; // the range text as given; "" when added without one
};

// One entry of a relocation section, in host order.
struct ELFAPI_RELOC_ENTRY
{
    U32 Type;   // relocation type
    U32 Symbol; // symbol index
    U64 Offset; // r_offset: the address patched
    I64 Addend; // r_addend for SHT_RELA, 0 for SHT_REL
};

// ---- Ranges ------------------------------------------------------------------

// Appends a range (its text: "*", "start-end", a section name or a symbol name);
// a non-empty text is resolved at once against the current file,
// and an unresolved range covers nothing until a later open resolves it. Returns 0.
I32 ELFAPI_AddRelocRange(const char *rangeText, I64 offset);
// Sets the range's Start and End from the range text; 0 on success, -1 otherwise
// (the range is left as it was).
I32 ELFAPI_ResolveRelocRange(const char *rangeText, ELFAPI_RELOC_RANGE *range);
// Resolves every range that has a text again (after a program file opened).
void ELFAPI_ResolveRelocRanges();
// Removes every range (the program file closed).
void ELFAPI_FreeRelocRanges();
U32 ELFAPI_GetRelocRangeCount();
const ELFAPI_RELOC_RANGE *ELFAPI_GetRelocRange(U32 index);
bool ELFAPI_HasRelocRanges();

// File address to target address. `before` and `after` widen the test: with
// (1, 0) an address in [Start, End) moves (start addresses), with (0, 1) one in
// (Start, End] (exclusive end addresses). -1 and addresses no range covers stay.
U64 ELFAPI_RelocateAddr(U64 address, U8 before, U8 after);
// Target address to file address; `tolerance` 1 also takes the end of a range.
U64 ELFAPI_UnrelocateAddr(U64 address, U8 tolerance);
// A copy of the location with the addresses of its pieces relocated.
ELF_SYM_LOC ELFAPI_RelocateLoc(const ELF_SYM_LOC &location);

// ---- Relocated accessors (unchanged results when no range exists) ---------------

I64 ELFAPI_FindSymAtRelocated(const ELF_FILE *file, U64 address, bool exact, U32 type);
// As above on the program file.
I64 ELFAPI_FindElfSymForAddr(U64 address, bool exact, U32 type);
I32 ELFAPI_GetRegTableRelocated(ELF_FILE *file, U64 address, U32 capacity, ELF_SYM_LOC *rows);
I32 ELFAPI_GetProgramRegTable(U64 address, U32 capacity, ELF_SYM_LOC *rows);
I32 ELFAPI_GetSymLocationRelocated(ELF_SYM_HANDLE handle, U64 pc, ELF_SYM_LOC *location);
I32 ELFAPI_GetSymAddrRangesRelocated(ELF_SYM_HANDLE handle, I32 capacity, U64 *ranges);
U64 ELFAPI_GetRelocSymValue(ELF_SYM_HANDLE handle);
// The address of section N of a file where the program runs: relocated like a start
// address; -1 for a section that does not exist.
U64 ELFAPI_GetSectionLoadAddr(const ELF_FILE *file, U32 index);
// Start / end of frame description N of the program file, relocated; -1 when N is
// not below the count.
U64 ELFAPI_GetFdeStart(U32 index);
U64 ELFAPI_GetFdeEnd(U32 index);
// The file bytes of [address, end) when they lie in one segment of the current
// file that has file bytes; null otherwise.
const U8 *ELFAPI_GetImageData(U64 address, U64 end);

// ---- Relocation sections -------------------------------------------------------

// Entry E of relocation section N: 0 and the entry; -1 when the section is not
// SHT_REL/SHT_RELA, has no entries, or E is not below its entry count.
I32 ELFAPI_ReadRelocEntry(const ELF_FILE *file, U32 section, U64 entry, ELFAPI_RELOC_ENTRY *output);
// The relocation section and entry index that patch a code address of the
// current file (the last entry at or below it); 0, or -1 when none.
I32 ELFAPI_FindRelocAt(U64 address, U32 *section, U64 *entry);
// The symbol index of the relocation at exactly `address` when its symbol has the
// value `expected`; its demangled name and value go out. -1 otherwise.
I64 ELFAPI_GetRelocSymAt(U64 address, U64 expected, const char **name, U64 *value);

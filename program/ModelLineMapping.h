#pragma once

// The line-table mapping of the program model: the address map (address -> source
// locations), the line map ((file, line) -> addresses), each file's lowest and
// highest line address and the sorted line address list, built by
// ELF_InitSrcLineMapping (declared with the other build steps in ProgramModel.h).

#include "foundation/SrcLoc.h"
#include "foundation/Types.h"

#include <QList>

#include <vector>

struct ELF_LINE_MAP_ENTRY;

// One rule gives an address its source line, for every query: the statement rows of
// the line table (every row when it marks none as a statement) and the inlined call
// sites are the address map; an address takes the entries of the line address at or
// below it when both lie in one sequence of the line table, and none otherwise (past a
// sequence's end, below the first line address). The first of them is the last
// statement row at that line address with a valid location.

// The source locations at an address by that rule: sorted by line, column and file
// when there are several, except that the first location comes first. Takes the
// model lock.
QList<CSrcLoc> ELF_CollectSrcLocsAtAddr(U64 address);
// The first location ELF_CollectSrcLocsAtAddr would give, without building and
// sorting the list (model building asks this for every function); false when that
// list would be empty.
bool ELF_FindFirstSrcLocAtAddr(U64 address, CSrcLoc *first);
// The first location at LineAddrs[index] (the caller holds ELF_ModelMutex); all zero
// when the index is out of range.
CSrcLoc ELF_FirstSrcLocAtLineIndex(size_t index);
// The location of the line-table row in effect at an address, as addr2line finds it
// (statement rows or not, nothing past the end of a sequence); all zero when none.
CSrcLoc ELF_GetLineRowLocAtAddr(U64 address);
// The entries of the line address that governs an address (the list before sorting).
QList<CSrcLoc> ELF_GetSrcLocsNearAddr(U64 address);
// Whether an address has a source line: ELF_GetSrcLocsNearAddr gives any location.
bool ELF_HasSrcLocsNearAddr(U64 address);

// True when the line map holds an entry for the location's file and line.
bool ELF_SrcLocHasCode(const CSrcLoc &loc);

// ---- The maps' accessors (the caller holds ELF_ModelMutex) ---------------------------
// Where one key has several entries they come back newest first.

// Empties both maps and fills them from line-table entries in table order; of the
// entries with one address, file and line only the first is kept.
void ElfLineMap_Build(const std::vector<ELF_LINE_MAP_ENTRY> &rows);
// Adds an inlined call site at LineAddrs[lineAddrIndex] to both maps; lookups see it
// at once. The inline step ends with ElfLineMap_MergeCallSites, which sorts the call
// sites into the line map once instead of line lookups walking them.
void ElfLineMap_AddCallSite(size_t lineAddrIndex, const CSrcLoc &callSite);
void ElfLineMap_MergeCallSites();

// Entries of the address map / the line map, call sites included.
size_t ElfLineMap_AddrEntryCount();
size_t ElfLineMap_LineEntryCount();

// Whether the address map has the address as a key.
bool ElfLineMap_HasAddr(U64 address);
QList<CSrcLoc> ElfLineMap_LocsAtAddr(U64 address);
// The file of the code at LineAddrs[index], as ELF_GetSrcFileAtAddr answers for that
// address: the file of its first location (ELF_FindFirstSrcLocAtAddr) when the
// address lies within that file's bounds (ElfLineMap_FileAddrBounds); else -1.
I32 ElfLineMap_SrcFileAtLineAddr(size_t index);
// Whether an entry at the address has the file and line.
bool ElfLineMap_AddrHasLine(U64 address, I32 fileNo, I32 line);

bool ElfLineMap_HasLine(I32 fileNo, I32 line);
QList<ELF_LINE_MAP_ENTRY> ElfLineMap_LineEntries(I32 fileNo, I32 line);
// The lowest (or, with `highestFirst`, the highest) line of a file in [from, to] with
// an entry; false when none.
bool ElfLineMap_FindLine(I32 fileNo, I64 from, I64 to, bool highestFirst, I32 *line);
// The lines of a file in [from, to] with entries, ascending, each once.
std::vector<I32> ElfLineMap_LinesOfFile(I32 fileNo, I32 from, I32 to);

// The lowest and highest address of a file's line-table entries (call sites not
// counted); false, and both 0, when the file has none.
bool ElfLineMap_FileAddrBounds(I32 fileNo, U64 *lowest, U64 *highest);

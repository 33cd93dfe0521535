#pragma once

// The line-table mapping of the program model: the address map (address -> source
// locations), the line map ((file, line) -> addresses), each file's lowest and
// highest line address and the sorted line address list, built by
// ELF_InitSrcLineMapping (declared with the other build steps in ProgramModel.h).

#include "foundation/SrcLoc.h"
#include "foundation/Types.h"

#include <QList>

#include <exception>
#include <thread>
#include <vector>

struct ELF_LINE_MAP_ENTRY;

// The line-mapping build step (ELF_InitSrcLineMapping) on threads of its own: the
// constructor scans the rows and starts the build of the line tables, Finish waits
// for it (and passes on an allocation failure). Until Finish returns the caller may
// do work that neither touches the line tables nor adds line rows; the destructor
// joins a build that Finish was not called for.
// What the build does with the program file's line rows.
enum class LINE_ROWS_AFTER_BUILD
{
    KEEP,   // they stay for the caller to read
    RELEASE // they go back behind the builders as these pass them, all of them by Finish:
            // the rows and the tables built from them are not all resident at once
};

class CSrcLineMappingBuild
{
public:
    explicit CSrcLineMappingBuild(LINE_ROWS_AFTER_BUILD rows = LINE_ROWS_AFTER_BUILD::KEEP);
    ~CSrcLineMappingBuild();
    CSrcLineMappingBuild(const CSrcLineMappingBuild &) = delete;
    CSrcLineMappingBuild &operator=(const CSrcLineMappingBuild &) = delete;
    void Finish();

private:
    std::thread m_thread;         // builds the maps, and starts and joins the sequences' thread
    std::exception_ptr m_failure; // written by m_thread, read after it is joined
    LINE_ROWS_AFTER_BUILD m_rows;
};

// One rule gives an address its source line, for every query, as gdb reads the line
// table: the row in effect at the address within the sequence that holds it, where a
// statement row (every row when the table marks none as one) that starts a statement
// stays ahead of the rows after it at its address (see CSequenceBuilder). The address
// has a source line when that row's location is valid: its first location. The
// address map holds the statement rows and the inlined call sites; an address shares
// the entries of the greatest line address at or below it in its sequence. A step
// over stops where a statement starts whose line is another than the first location
// it started from.

// The source locations at an address by that rule: the first location, then the
// other entries of its line address sorted by line, column and file. Empty when the
// address has no source line. Takes the model lock.
QList<CSrcLoc> ELF_CollectSrcLocsAtAddr(U64 address);
// The first location ELF_CollectSrcLocsAtAddr would give, without building and
// sorting the list (model building asks this for every function); false when that
// list would be empty.
bool ELF_FindFirstSrcLocAtAddr(U64 address, CSrcLoc *first);
// The location a debugger gives a frame whose PC is the address: of the rows at that
// very address, the last that the table marks a statement (a compiler often ends one
// line and begins the next at one address with a row that is no statement; the code
// there belongs to the statement, and gdb shows its line); else the row in effect.
// False where there is no row. Takes the model lock.
bool ELF_FindFrameSrcLocAtAddr(U64 address, CSrcLoc *loc);
// Whether a statement starts at the address: the row in effect there lies at the
// address and starts a statement, with a valid location (*loc). The caller holds
// ELF_ModelMutex.
bool ELF_FindStatementStartAt(U64 address, CSrcLoc *loc);
// The location of the line-table row in effect at an address by that rule, valid or
// not; all zero past the end of a sequence and where none holds the address.
CSrcLoc ELF_GetLineRowLocAtAddr(U64 address);
// The same list as ELF_CollectSrcLocsAtAddr: an address without entries of its own
// shares those of the line address that governs it.
QList<CSrcLoc> ELF_GetSrcLocsNearAddr(U64 address);
// Whether the address has a source line, without building the list.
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
// The file of the first statement row (in table order) at LineAddrs[index], under the same
// bounds test; -1 when none. At a function's start that row is the function's own
// opening line: rows of code inlined at its start follow it at the same address.
I32 ElfLineMap_FirstRowFileAtLineAddr(size_t index);
// The last statement row at the address in table order (of the rows of one file and line there,
// the first stands for them); no inlined call site. All zero when the address has none.
CSrcLoc ElfLineMap_LastRowLocAtAddr(U64 address);
// Whether an entry at the address has the file and line.
bool ElfLineMap_AddrHasLine(U64 address, I32 fileNo, I32 line);

bool ElfLineMap_HasLine(I32 fileNo, I32 line);
QList<ELF_LINE_MAP_ENTRY> ElfLineMap_LineEntries(I32 fileNo, I32 line);
// The addresses of ElfLineMap_LineEntries(fileNo, line), in its order.
QList<U64> ElfLineMap_LineAddrs(I32 fileNo, I32 line);
// The lowest (or, with `highestFirst`, the highest) line of a file in [from, to] with
// an entry; false when none.
bool ElfLineMap_FindLine(I32 fileNo, I64 from, I64 to, bool highestFirst, I32 *line);
// The lines of a file in [from, to] with entries, ascending, each once.
std::vector<I32> ElfLineMap_LinesOfFile(I32 fileNo, I32 from, I32 to);

// The lowest and highest address of a file's line-table entries (call sites not
// counted); false, and both 0, when the file has none.
bool ElfLineMap_FileAddrBounds(I32 fileNo, U64 *lowest, U64 *highest);

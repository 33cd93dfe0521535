#pragma once

// The lines of the disassembly view: for every instruction start or data item one
// instruction line, preceded by the symbol labels of its address and the source lines
// that begin there. The view never disassembles the whole program: it arranges the
// instruction starts of one range at a time and builds lines for that range.
//
// GUI thread only (the source text cache and the symbol queries are not shared).

#include "foundation/SrcLoc.h"
#include "foundation/Types.h"

#include <QString>

#include <vector>

// One displayed line. Colours are a colour-table index when at most
// DASM_COLOR_TABLE_LAST, else an ARGB value.
struct DASM_LINE
{
    QString Text;      // header text; a single blank for instruction lines (composed when drawn)
    U32 TextColor = 0; // colour of a header line's text
    U32 BackColor = 0; // background; DASM_NO_BACK_COLOR = none of its own
    U64 Addr = 0;      // label, source line and instruction of one address share it
    CSrcLoc SrcLoc;    // the location of a source line; all zero otherwise
};

// A run of lines over [Addr, Addr + Size), ordered by address; lines of one address are
// adjacent: labels, then source lines, then exactly one instruction line.
struct DASM_BLOCK
{
    U64 Addr = 0;
    U64 Size = 0;
    std::vector<DASM_LINE> Lines;
};

enum : U32
{
    DASM_NO_BACK_COLOR = 0,
    DASM_COLOR_TABLE_LAST = 40, // colour values up to this name a colour-table entry
};

enum : int
{
    DASM_MAX_INST_STARTS = 10000, // instruction starts one arrangement hands to the view
};

// Results of DasmLines_Arrange.
enum : int
{
    DASM_ARRANGE_DONE = 0,
    DASM_ARRANGE_FAILED = -1,
};

// Which header lines an address gets.
struct DASM_HEADER_OPTIONS
{
    bool Labels = false;            // symbol labels (the Show Labels action and its preference)
    bool Source = false;            // source lines (the Show Source action and its preference)
    bool HideMappingLabels = false; // leave out mapping symbols ("$d", "$t", ...) entirely
};

// The options from the preferences PREF_SHOW_ASM_LABELS, PREF_SHOW_ASM_SOURCE and
// PREF_HIDE_MAPPING_SYMBOL_LABELS.
DASM_HEADER_OPTIONS DasmLines_GetHeaderOptions();

// Appends the label and source lines of an address.
void DasmLines_AppendHeaderLines(U64 address, const DASM_HEADER_OPTIONS &options,
                                 std::vector<DASM_LINE> *lines);
// Appends the header lines (when any option is set) and the instruction line of an address.
void DasmLines_AppendAddrLines(U64 address, const DASM_HEADER_OPTIONS &options,
                               std::vector<DASM_LINE> *lines);

// The bytes the line at an address covers: the data item's size for data, else the
// instruction's length, at least the core's shortest instruction.
U64 DasmLines_GetItemLength(U64 address);

// The lines of the starts in [from, to) (the list ends at its first entry outside that range or
// at an all-ones entry); the empty block when to is not above from or no start is inside.
DASM_BLOCK DasmLines_BuildBlock(const std::vector<U64> &starts, U64 from, U64 to,
                                const DASM_HEADER_OPTIONS &options);
// Removes lines from the end while the last line's address is at least `address`.
void DasmLines_TruncateBlock(DASM_BLOCK *block, U64 address);
// `first` cut at the start of `second`, followed by `second`.
DASM_BLOCK DasmLines_MergeBlocks(const DASM_BLOCK &first, const DASM_BLOCK &second);

// Analyses every line from `from` (aligned down to the instruction alignment) up to `to` into
// the instruction-text cache and stores the first DASM_MAX_INST_STARTS starts in `starts`
// (emptied first): DASM_ARRANGE_DONE, or DASM_ARRANGE_FAILED for an empty or too long range or
// without a core plug-in.
int DasmLines_Arrange(U64 from, U64 to, std::vector<U64> *starts);

// The trimmed text of a source line: the source window's document when it holds the file, else
// the file on disk; "name , Line N" when the line is empty or unknown.
QString DasmLines_GetSourceLineText(const CSrcLoc &loc);
// Forgets the files read from disk (after a program file was opened or files changed).
void DasmLines_ClearSourceCache();

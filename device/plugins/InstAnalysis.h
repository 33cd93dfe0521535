#pragma once

// The instruction analysis layer: what the loaded core plug-in says about the instruction at
// an address (through its AnalyzeInst slot), the batch analysis that fills the
// analysed-instruction cache, the program's data items (mapping symbols and data objects in
// code sections) and the byte source the plug-in reads code from: the copies of the
// program's loadable segments, else target memory.
//
// Above it: the disassembly of a line (instruction or data), instruction starts and lengths,
// the sizes and names of data items, vector sections and the core's integer type tables.
//
// These functions are often called with the program-model lock held (the model's CORE_LINK
// services lead here). They take the plug-in's call lock (CCoreCallLock), which keeps the
// engine's lock order, and wait for it when another thread holds it. Code comes from the
// analysed-instruction cache, else from the program file and the segment copies; the target
// is read only for code outside them, and only by a thread that may wait for the device's
// global lock (not one holding the program-model lock without it).
//
// The functions the program model reaches carry the InstAnalysis_ prefix; it calls them
// through program/links/CoreLink.h (Core::AnalyzeInst and friends), which device/CoreModelLink
// registers. The functions only the layers above use are named Core:: directly.

#include "foundation/Types.h"
#include "platform/core/common/core_plugin_api.h"
#include "program/links/CoreLink.h"

#include <vector>

struct ELF_FILE;

// ---- Binding to the program file ----------------------------------------------------

// Rebuilds the data-item table and the section table from a program file's symbols and
// sections; null empties them and gives -1.
int InstAnalysis_BindElfFile(ELF_FILE *file);
ELF_FILE *InstAnalysis_GetBoundFile();

// An allocated section of the bound program, [Start, End).
struct INST_SECTION
{
    U64 Start;
    U64 End;
    bool Executable;
};
// Allocated sections of the bound program, ascending by start.
std::vector<INST_SECTION> InstAnalysis_GetSections();

// ---- Instructions --------------------------------------------------------------------

// The instruction at an address: from the analysed-instruction cache, else through the
// plug-in. 0 with `info` filled (InstFlags bit 0 set for an instruction, clear for data), or
// negative with `info` zeroed. The plug-in's answer is not cached here.
int InstAnalysis_AnalyzeInst(U64 address, INST_INFO *info);
// Analyses [start, end) in instruction steps and stores every instruction in the
// analysed-instruction cache; the number of instruction bytes found.
U64 InstAnalysis_AnalyzeAdd(U64 start, U64 end);
// The analysed-instruction cache holds an instruction of non-zero length at the address
// (only while a plug-in is loaded).
bool InstAnalysis_IsKnownInstStart(U64 address);
// Not data and a known instruction start.
bool InstAnalysis_IsCodeInstStart(U64 address);
// The analysed-instruction cache holds an instruction of non-zero length at the address,
// whether a plug-in is loaded or not.
bool InstAnalysis_HasInstInfo(U64 address);

// ---- The byte source -----------------------------------------------------------------

// True while the program runs its start-up code after a connect: instruction bytes then
// come only from the segment copies.
bool InstAnalysis_IsCopiesOnly();
// Under the copies-only condition, whether the bytes [address, address + length) (at least
// the byte at the address) lie outside every segment copy, so that nothing may be analysed,
// shown or given breakpoint flags there. False while the condition does not hold. Callers
// hold the call lock (CCoreCallLock) or the program-model lock, which keep the copies put.
bool InstAnalysis_CopiesOnlyRefuses(U64 address, U64 length);
// Copies [address, address + length) from one segment copy: 0, or -1 when none holds it all.
int InstAnalysis_ReadRegionBytes(U64 address, U32 length, U8 *buffer);
// Whether one segment copy holds the bytes [address, address + length).
bool InstAnalysis_RegionHoldsBytes(U64 address, U64 length);
// ELF machine number of the segment copy holding the address (0 when none): the region kind
// the plug-in's slots take.
U32 InstAnalysis_GetRegionKind(U64 address);
// Word size of the segment copy holding the address (4 or 8), else the core's default.
U32 InstAnalysis_GetWordSizeAt(U64 address);

// ---- Data items ------------------------------------------------------------------------

// Whether an address holds data: inside a code section when its data item says so, inside
// any other allocated section always.
bool InstAnalysis_IsDataAddr(U64 address);
// Index of the data item covering an address inside a code section (the last item at or
// below it in the same section); -1 when none.
int InstAnalysis_GetDataItemIndex(U64 address);
// The item of an index: 0 and `item` filled (its name through the plug-in's
// FormatSymbolName, else the symbol's own name), -1 when there is none.
int InstAnalysis_GetDataItem(int index, CORE_DATA_ITEM_VIEW *item);
int InstAnalysis_GetDataItemCount();
// The items that start in [start, end), ascending.
std::vector<CORE_DATA_ITEM_VIEW> InstAnalysis_GetDataItemsIn(U64 start, U64 end);
// The host service the plug-in asks for the item covering an address: 0 with the symbol's
// name and the item's range [start, end), -1 when none.
int InstAnalysis_GetDataItemInfo(U64 address, const char **name, U64 *start, U64 *end);

// ---- Questions of stepping and the breakpoint lists ----------------------------------------

namespace Core {

// Whether a run to `end` may replace single steps over [start, end): false when an
// instruction there stops, traps or waits, or may branch away without being a call (calls
// come back), and when the range cannot be analysed; true otherwise.
bool CheckRangeFlags(U64 start, U64 end);
// The plug-in's mode bits for a breakpoint at an address (the breakpoint kind the probe
// needs there); -1 when it has none to add or the address may not be read now.
int GetBPTypeFlags(U64 address);

} // namespace Core

// ---- Disassembly, instruction starts and data items ----------------------------------------

namespace Core {

// Results of the instruction-start searches.
enum : int
{
    INST_START_FOUND = 0,
    INST_START_NONE = -1,
};

// The instruction's encoding as the plug-in lists it (its DisassembleInst slot, the length
// from the analysis) into `text` (CORE_DASM_TEXT_SIZE bytes): the slot's result, -1 when not
// possible.
int DisassembleInst(U64 address, char *text, U32 size);
// The instruction's text, from the disassembly script when it offers one, else from the
// plug-in, else "?": the length of the instruction, -1 when nothing is known there.
int DisassembleInstEx(U64 address, char *text, U32 size);
// One disassembly line at an address, an instruction or data: the number of bytes it shows
// (negative when nothing can be shown).
int DisassembleAt(U64 address, char *text, U32 size);
// The plug-in's text of `length` bytes of data: its result, -1 when not possible.
int FormatDataItem(U64 address, U32 length, char *text, U32 size);

// The length of the instruction at an address: the analysed one at a code instruction start,
// else the distance to the next known start within the longest instruction, else the shortest
// instruction length; 0 for the address all ones.
U32 GetInstLength(U64 address);
// The nearest code instruction start after (before) an address, within the longest
// instruction: INST_START_FOUND with `*start`, else INST_START_NONE.
int FindNextInstStart(U64 address, U64 *start);
int FindPrevInstStart(U64 address, U64 *start);

// The bytes one data word at an address shows: up to the next data item, at most the word of
// its region (4 in a 32-bit region, 8 elsewhere); 0 when the address holds code.
U32 GetDataItemSize(U64 address);
// The bytes from an address to the next data item; 0 when there is none or it is 4 GiB or
// more away.
U64 GetDataItemRemaining(U64 address);
// `size` cut at the next data item, at the next boundary of a code section and at the address
// the disassembly view is positioned on.
U32 ClipDataItemSize(U64 address, U32 size);
// The address the disassembly view is positioned on (all ones: none).
void SetDasmViewAddress(U64 address);

// Results of FormatDataItemLabel.
enum : int
{
    DATA_ITEM_LABEL_DONE = 1,
    DATA_ITEM_LABEL_INVALID = -256,
};
// The plug-in's name of the data item of a symbol index into the label buffer (empty when the
// plug-in gives none): DATA_ITEM_LABEL_DONE, or DATA_ITEM_LABEL_INVALID when no data item has
// that symbol index.
int FormatDataItemLabel(U32 symIndex);
// The label buffer (64 characters), valid until the next FormatDataItemLabel.
const char *GetDataItemLabel();

// Whether a section of the bound program holds a vector table: an executable PROGBITS
// section, or a PROGBITS section named like one ("vector", ".interrupts").
bool IsVectorSection(U32 sectionIndex);
// The lowest load address of a vector section not below the lowest segment copy, else the
// lowest segment copy's start; 0.
int FindVectorTableAddr(U64 *address);

} // namespace Core

// ---- C base types of the core ---------------------------------------------------------------

namespace Core {

// The size of a C base type (the value formatter's type ids) as the plug-in gives it for a
// kind of context; 0 when the plug-in does not answer.
U32 GetTypeSize(int kind, int typeId);
// Builds the integer type tables from the plug-in (ids 1-10, the later id winning at a size);
// they are built on first use and forgotten when the plug-in changes.
void BuildTypeTables();
void ResetTypeTables();
// The integer type id of a size in bytes (below 16), signed or unsigned; 0 when none.
int GetIntTypeIdOfSize(U32 size, bool isSigned);

} // namespace Core

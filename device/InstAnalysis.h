#pragma once

// The instruction analysis layer: what the loaded core plug-in says about the instruction at
// an address (through its AnalyzeInst slot), the batch analysis that fills the
// analysed-instruction cache, the program's data items (mapping symbols and data objects in
// code sections) and the byte source the plug-in reads code from: the copies of the
// program's loadable segments, else target memory.
//
// These functions are often called with the program-model lock held (the model's CORE_LINK
// services lead here). They take the plug-in's call lock (CCoreCallLock), which keeps the
// engine's lock order, and wait for it when another thread holds it. Code comes from the
// analysed-instruction cache, else from the program file and the segment copies; the target
// is read only for code outside them, and only by a thread that may wait for the device's
// global lock (not one holding the program-model lock without it).
//
// The names carry the InstAnalysis_ prefix; the program model reaches them through
// program/CoreLink.h (Core::AnalyzeInst and friends), which device/CoreModelLink registers.

#include "foundation/Types.h"
#include "platform/core/common/core_plugin_api.h"
#include "program/CoreLink.h"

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

// ---- The byte source -----------------------------------------------------------------

// True while the program runs its start-up code after a connect: instruction bytes then
// come only from the segment copies.
bool InstAnalysis_IsCopiesOnly();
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

#pragma once

// The instruction caches: the analysed-instruction cache (the plug-in's answer per
// instruction address, filled by batch analysis), the instruction counts per address range
// and per range list, the display texts per address, and the batch that brings the
// program's code into the analysis, reading from the target through a registered read
// service (the device data manager's, which sits above this layer) what the program file
// does not hold.
//
// The program model asks for counts through program/links/CoreLink.h (InstCache_CountInsts);
// the functions here carry other names so that the two do not collide.

#include "foundation/AddrRange.h"
#include "foundation/Types.h"
#include "platform/core/common/core_plugin_api.h"

#include <QString>

// ---- Analysed-instruction cache (any thread; guarded by a lock of its own) ------------

// The cached record of an address: its Length, or -1 when none is cached.
int InstCache_LookupInst(U64 address, INST_INFO *info);
void InstCache_StoreInst(U64 address, const INST_INFO &info);
// Empties the analysed-instruction cache and its byte count, and the instruction counts
// derived from it.
void InstCache_ClearAnalysed();
void InstCache_AddAnalysedBytes(U64 count);
U64 InstCache_GetAnalysedBytes();
U64 InstCache_GetAnalysedInstCount();

// ---- Instruction counts ----------------------------------------------------------------

enum : U64
{
    INST_CACHE_RANGE_LIMIT = 100000000, // bytes; larger ranges are refused
};

// Instructions (known instruction starts outside data) in [start, end); cached per range.
// A range of INST_CACHE_RANGE_LIMIT bytes or more is refused with a warning and counts 0.
U32 InstCache_CountRangeInsts(U64 start, U64 end);
// The sum over a list of {start, size} ranges; cached per list (a list of one range shares
// the entry of that range).
U32 InstCache_CountRangeListInsts(const QAddrRanges &ranges);
// Empties the instruction counts and the instruction texts.
void InstCache_Clear();

// ---- Instruction texts (GUI thread) ----------------------------------------------------

bool InstCache_HasText(U64 address);
// The cached text of an address; empty when none is cached or for the address all ones.
QString InstCache_GetInstText(U64 address);
// Analyses and formats the line at an address (an instruction or data) and caches its text,
// the mnemonic padded to the core's mnemonic column: the bytes the line covers, at least the
// core's shortest instruction.
U32 InstCache_AnalyzeInst(U64 address);
// Analyses [start, end) line by line; while `capacity` allows, the address of every line
// goes to `addresses` (may be null). 0, or -1 for an empty range or one of
// INST_CACHE_RANGE_LIMIT bytes or more (logged).
int InstCache_AnalyzeRange(U64 start, U64 end, U32 capacity, U64 *addresses);
// InstCache_AnalyzeRange over {start, size} ranges: the number of ranges analysed.
int InstCache_AnalyzeRanges(const QAddrRanges &ranges);
// Analyses the function holding an address: 0, or -1 when no function with a usable range
// holds it.
int InstCache_AnalyzeFunctionAt(U64 address);
// Where a view should start analysing to reach an address: the later of the data item and
// the function symbol at or below it, else the start of its segment copy, when that is at
// most 10,000 bytes below; otherwise the address itself.
U64 InstCache_FindAnalysisStart(U64 address);

// ---- Bringing code into the analysis ---------------------------------------------------

// Analyses every code section of the bound program that one segment copy holds completely
// and that is not analysed yet, stretch by stretch between its data items; logs the ranges
// updated. The number of code stretches analysed.
int InstCache_AnalyzeCodeSections();
// Starts afresh when the segment copies were replaced since the last run; then, with a
// program open, brings the code the program file does not hold in full into the segment
// copies (target reads while connected, the memory image otherwise) and analyses the code
// sections. While target reads are pending the analysis waits for the last of them.
// The number of code stretches analysed.
int InstCache_Update();
// Forgets every read and which sections were analysed, and empties the analysed-instruction
// cache.
void InstCache_Reset();

// ---- Target reads -----------------------------------------------------------------------

// The asynchronous target read the caches use (the device data manager's, registered at
// start-up): asks for [address, address + length), answered through InstCache_OnReadDone at
// once or later (CInstCacheReader turns the device's answers into that). Null unregisters it.
typedef int (*INST_CACHE_READ_SERVICE)(U64 address, U32 length);
void InstCache_SetReadService(INST_CACHE_READ_SERVICE service);
// Called after an update analysed something (the main window's instruction-cache signal).
void InstCache_SetUpdatedHook(void (*hook)());

// Results of InstCache_RequestRead.
enum : int
{
    INST_CACHE_READ_PENDING = 0,  // asked for; the answer comes through InstCache_OnReadDone
    INST_CACHE_READ_ANSWERED = 1, // answered before the call returned
    INST_CACHE_READ_ALREADY = 2,  // the same range is pending already
    INST_CACHE_READ_REFUSED = -1, // no read service, or an empty or too long range
};
// Asks for a target read of a range, unless the same range is pending; when `analyze` is
// set, the range is analysed once its bytes arrive.
int InstCache_RequestRead(U64 address, U64 length, bool analyze);
// The answer to a read (null data when any byte failed). A failed read ends its request, so
// that the next update asks again.
void InstCache_OnReadDone(U64 address, U64 length, const U8 *data);
// The user's request to read [start, end) into the caches and analyse it.
void InstCache_ReadRange(U64 start, U64 end);
// Reads pending.
int InstCache_GetPendingReadCount();

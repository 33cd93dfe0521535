#pragma once

// The instruction caches: the analysed-instruction cache (the plug-in's answer per
// instruction address, filled by batch analysis), the instruction counts per address range
// and per range list, and the batch that brings the program's code into the analysis.
//
// The program model asks for counts through program/CoreLink.h (InstCache_CountInsts);
// the functions here carry other names so that the two do not collide.

#include "foundation/AddrRange.h"
#include "foundation/Types.h"
#include "platform/core/common/core_plugin_api.h"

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
// Empties the instruction counts.
void InstCache_Clear();

// ---- Bringing code into the analysis ---------------------------------------------------

// Analyses every code section of the bound program that one segment copy holds completely
// and that is not analysed yet, stretch by stretch between its data items; logs the ranges
// updated. The number of code stretches analysed.
int InstCache_AnalyzeCodeSections();
// Starts afresh when the segment copies changed since the last run, then analyses the code
// sections. The number of code stretches analysed.
int InstCache_Update();
// Forgets which sections were analysed and empties the analysed-instruction cache.
void InstCache_Reset();

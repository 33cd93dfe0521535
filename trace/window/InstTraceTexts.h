#pragma once

// The texts of the instruction trace window's rows: the block bands, the line headers, the
// instruction rows with their timestamp column, disassembly and source annotation, and the
// four timestamp formats measured from the time references. The window paints and copies
// these texts; find in trace and the export read them. GUI thread only.

#include "foundation/Types.h"
#include "trace/window/InstTraceLayout.h"

#include <QString>

struct CU64Array;

// PREF_TIMESTAMP_FORMAT.
enum INST_TRACE_TS_FORMATS : int
{
    TS_FORMAT_OFF = 0,
    TS_FORMAT_INST_COUNT = 1,
    TS_FORMAT_CYCLES = 2,
    TS_FORMAT_TIME = 3,
};

// The bounds the texts treat as unknown addresses.
constexpr U64 INST_TRACE_FIRST_UNKNOWN_ADDR = 0xFFFFFFF0u;

// What the texts read of the trace store and the breakpoints. Defaults: one cycle per
// instruction counted from the oldest, a clock of 1 Hz, no marks.
struct INST_TRACE_TEXT_SOURCES
{
    // Picoseconds of a store index (-1 the PC); sets *interpolated when not a recorded time.
    I64 (*TimeOfIndex)(double storeIndex, bool *interpolated) = nullptr;
    // CPU clock in Hz (never 0).
    U64 (*ClockHz)() = nullptr;
    // Whether a breakpoint or tracepoint icon takes the row's first place.
    bool (*HasMarkAt)(U64 address) = nullptr;
};
void InstTraceText_SetSources(const INST_TRACE_TEXT_SOURCES &sources);
const INST_TRACE_TEXT_SOURCES &InstTraceText_GetSources();

// The texts of a block's halt ("CPU halt at breakpoint") and of the resume that started its run
// ("Resuming").
QString InstTraceText_HaltText(I32 kind);
QString InstTraceText_ResumeText(I32 kind);
// A band sits above its block's instructions: it names the block's own halt and its own resume.
QString InstTraceText_BlockHeader(const CInstTraceLayout &layout, I32 block);

int InstTraceText_GetFormat();
// The value of a store index in the current format; relative to the nearest reference at or
// before it when asked.
I64 InstTraceText_TimestampValue(const CInstTraceLayout &layout, const CU64Array &references, I64 storeIndex,
                                 bool relative, bool *interpolated);
QString InstTraceText_FormatTimestamp(I64 value, bool grouped);
// "PC" for the PC row, "** REF **" on a reference, else the relative value.
QString InstTraceText_TimestampText(const CInstTraceLayout &layout, const CU64Array &references,
                                    I64 storeIndex, bool grouped, bool *interpolated);
// Characters of the timestamp column for the rows between two positions.
int InstTraceText_TimestampColumnWidth(const CInstTraceLayout &layout, const CU64Array &references,
                                       I64 newestPos, I64 oldestPos);

// The header row of a line without its indent: function name, then duration and count.
QString InstTraceText_LineHeader(const CInstTraceLayout &layout, const CU64Array &references, I32 line);
// The duration-and-count part of a header (what follows the name and its space).
QString InstTraceText_LineHeaderTail(const CInstTraceLayout &layout, const CU64Array &references, I32 line);

QString InstTraceText_UnknownInst();
QString InstTraceText_InstAsm(U64 address);
QString InstTraceText_InstComment(U64 address);
int InstTraceText_CommentColumn(U64 address);
QString InstTraceText_Inst(U64 address);

// The whole text of a row; empty for no item. `tsWidth` is the timestamp column's width.
QString InstTraceText_Row(const CInstTraceLayout &layout, const CU64Array &references, const TRIPLE &item,
                          int tsWidth);

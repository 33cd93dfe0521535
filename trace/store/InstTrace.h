#pragma once

// The instruction trace store: the instructions the probe's trace recorded while the target ran,
// newest first, grouped into blocks (one block per halt: the stretch of execution that ended in
// it), with optional cycle timestamps, up to a maximum number of instructions. It converts between
// trace indexes, cycle counts and picosecond times, and saves itself as a snapshot section.
//
// C-style module over process-wide state, GUI thread only, no locks. Results are 0 or a count
// for success and a negative INST_TRACE_STATUS for failure.
//
// Two numberings meet here and are kept apart by type:
// - TRACE_INDEX: 0 is the newest stored instruction, i the (i+1)-th newest; -1 stands for the
//   current PC (the instruction the target halted at, which is not stored).
// - TRACE_POS: what the user sees: 0 is the current PC, n >= 1 the n-th most recent instruction,
//   so position n is index n - 1.
// Time conversion works on fractional indexes (TRACE_INDEX_F).

#include "foundation/Types.h"
#include "program/containers/ChunkedArray.h"

#include <compare>

struct TRACE_INDEX
{
    I64 Value = 0;
    constexpr TRACE_INDEX() = default;
    constexpr explicit TRACE_INDEX(I64 value) : Value(value) {}
    constexpr auto operator<=>(const TRACE_INDEX &) const = default;
};

struct TRACE_POS
{
    I64 Value = 0;
    constexpr TRACE_POS() = default;
    constexpr explicit TRACE_POS(I64 value) : Value(value) {}
    constexpr auto operator<=>(const TRACE_POS &) const = default;
};

struct TRACE_INDEX_F
{
    double Value = 0;
    constexpr TRACE_INDEX_F() = default;
    constexpr explicit TRACE_INDEX_F(double value) : Value(value) {}
    constexpr explicit TRACE_INDEX_F(TRACE_INDEX index) : Value(double(index.Value)) {}
    constexpr auto operator<=>(const TRACE_INDEX_F &) const = default;
};

constexpr TRACE_INDEX TRACE_INDEX_PC{-1};
constexpr TRACE_POS TRACE_POS_PC{0};

constexpr TRACE_INDEX TracePos_ToIndex(TRACE_POS pos)
{
    return TRACE_INDEX(pos.Value - 1);
}
constexpr TRACE_POS TraceIndex_ToPos(TRACE_INDEX index)
{
    return TRACE_POS(index.Value + 1);
}

enum INST_TRACE_STATUS : int
{
    INST_TRACE_OK = 0,
    INST_TRACE_FAILED = -1,
    // The next snapshot section is not a trace section; nothing was consumed.
    INST_TRACE_OTHER_SECTION = -2,
};

enum : U64
{
    INST_TRACE_SECTION_TAG = 0xcb43cddd93231053ULL,
    // Timestamp records address instructions by 32-bit index + base, and the trace window counts
    // rows in 32 bits: a larger maximum would wrap both, so it is capped here.
    INST_TRACE_MAX_INST_LIMIT = 0x7FFFFFFFULL,
    // The default maximum of a session; a loaded trace may always hold this many.
    INST_TRACE_DEFAULT_LOAD_LIMIT = 10000000ULL,
    INST_TRACE_ADDR_BLOCK_BYTES = 1000000,
    INST_TRACE_TS_BLOCK_BYTES = 1000000,
    INST_TRACE_BLOCK_BLOCK_BYTES = 10000,
};

// Why the target halted before a block: the device's record, delivered with each trace read.
enum INST_TRACE_HALT_REASON : I32
{
    TRACE_HALT_REQUESTED = 0,
    TRACE_HALT_RESET = 1,
    TRACE_HALT_BREAKPOINT = 2,
    TRACE_HALT_BREAKPOINT_2 = 3,
    TRACE_HALT_RUN_TO = 4,
    TRACE_HALT_SEMIHOSTING = 5,
    TRACE_HALT_INST_STEP = 6,
    TRACE_HALT_STEP_INTO = 7,
    TRACE_HALT_STEP_OVER = 8,
    TRACE_HALT_STEP_OUT = 9,
    TRACE_HALT_NO_BLOCK = -1, // InstTrace_GetBlockHaltReason of a block that does not exist
};

// One cycle timestamp. Index is the instruction's place within the trace read that delivered it
// (as the probe reports it); Base is the trace index of that read's first instruction, kept by
// the store. The timestamped instruction's trace index is Index + Base. Records are kept in
// increasing trace index.
struct TS_REC
{
    I64 Cycles;
    U32 Index;
    U32 Base;
};
static_assert(sizeof(TS_REC) == 16, "timestamp record");

// Message levels of the callback.
enum INST_TRACE_MESSAGE_LEVEL : int
{
    INST_TRACE_MSG_ERROR = 0,
    INST_TRACE_MSG_WARNING = 1,
    INST_TRACE_MSG_INFO = 2,
};
typedef void (*INST_TRACE_MESSAGE_FN)(const char *text, int level);

// The time origin "Program Start" (the timeline's setting): trace times then count from the
// program's start instead of from the halt.
enum : int
{
    INST_TRACE_ORIGIN_HALT = 0,
    INST_TRACE_ORIGIN_PROGRAM_START = 1,
};
// Supplies the timeline's trace time offset (picoseconds) and the milliseconds the target ran
// since the last reset, for the Program Start origin.
typedef void (*INST_TRACE_RUN_TIME_FN)(I64 *traceTimeOffsetPs, U64 *runTimeMs);

// Sets the maximum (capped at INST_TRACE_MAX_INST_LIMIT) and the CPU clock (0 becomes 1), sets up
// the arrays and empties the store.
void InstTrace_Init(U64 maxInsts, U64 cpuClockHz);
// Empties all four arrays; both insertion points 0.
void InstTrace_Clear();
// Clears, then maximum and clock become 0 (the clock reads as 1).
void InstTrace_Exit();

// The maximum applied (capped at INST_TRACE_MAX_INST_LIMIT). A lower maximum takes effect at the
// next read; the stored instructions stay until then.
U64 InstTrace_SetMaxInsts(U64 maxInsts);
U64 InstTrace_GetMaxInsts();
void InstTrace_SetCpuClock(U64 hz);
U64 InstTrace_GetCpuClock();
void InstTrace_SetMessageCallback(INST_TRACE_MESSAGE_FN callback);
void InstTrace_SetRunTimeSource(INST_TRACE_RUN_TIME_FN source);
void InstTrace_SetTimeOrigin(int origin);

// Adds one trace read: `instCount` addresses, newest first, and their timestamps. `halted`: the
// target halted since the last read (the read opens a new block in front); otherwise the read
// continues the newest block further into the past. A negative `instCount` is a failed read and
// stores nothing (INST_TRACE_FAILED). Returns the instructions stored; `dropped` (may be null)
// gets the instructions removed from the old end to make room.
I64 InstTrace_AddInsts(I64 instCount, const U64 *addresses, U64 timestampCount, const TS_REC *timestamps,
                       bool halted, bool partialRead, I32 haltReason, U64 *dropped);

// What the probe said the next read takes its instructions from (INST_TRACE_READ_COVERAGE): the
// first read of each of the probe's collections adds the collection's undelivered instructions to
// the run the store's content comes from.
void InstTrace_NoteReadCoverage(U64 collection, U64 pendingBefore);
// Instructions the target ran over the reads since the last clear (or load): more than
// InstTrace_GetNumInsts when the store holds only the newest part of the run, because the run was
// longer than the maximum or the probe held back older instructions. Equal to the stored count
// after a load.
U64 InstTrace_GetRunInsts();
U64 InstTrace_GetNumInsts();
// The address at a trace index; 0 outside the stored instructions.
U64 InstTrace_GetInstAddr(TRACE_INDEX index);
// Copies the addresses of [first, first + count) out; the count copied, 0 when the range is not
// inside the store.
I64 InstTrace_CopyAddrs(TRACE_INDEX first, I64 count, U64 *out);
U64 InstTrace_GetNumBlocks();
// Instructions from `index` to the oldest instruction of its block, inclusive; 0 past the last
// block or when there are no blocks. Successive calls at 0, s1, s1 + s2, ... give the block sizes.
U64 InstTrace_GetNumInstsToBlockEnd(TRACE_INDEX index);
// The halt reason of block `block` (0 = newest), TRACE_HALT_NO_BLOCK when there is none.
I32 InstTrace_GetBlockHaltReason(U64 block);
U64 InstTrace_GetNumTimestamps();
// Timestamp record `k` (0 = newest) with its trace index; false outside the records.
bool InstTrace_GetTimestamp(U64 k, TS_REC *record);
// Increases on every change of the content (read added, clear, load): a reader that walks the
// store in pieces and lets events run in between restarts when it changed.
U64 InstTrace_GetGeneration();

// The stored arrays, read-only, for readers that copy runs or search directly.
const CChunkedArray &InstTrace_Addresses();
const CChunkedArray &InstTrace_Timestamps();
const CChunkedArray &InstTrace_BlockEnds();

// Cycles at a fractional trace index; `interpolated` (may be null) is false only when the index
// is a timestamped instruction. Always INST_TRACE_OK.
int InstTrace_GetInstTimestamp(TRACE_INDEX_F index, double *cycles, bool *interpolated);
// The inverse: the fractional trace index at a cycle count.
int InstTrace_GetPosOfCycles(double cycles, TRACE_INDEX_F *index);
// The picosecond offset added to trace times for a time origin.
I64 InstTrace_GetTimeOffset(int origin);
// Time of a trace index in picoseconds relative to the halt (plus the origin's offset): stored
// instructions lie before the halt, so their times are negative unless the offset moves them.
I64 InstTrace_GetTimeOfPos(TRACE_INDEX_F index, bool *interpolated);
TRACE_INDEX_F InstTrace_GetPosOfTime(I64 timePs);
// The time raised to the time of the oldest instruction of the newest block when it lies before
// it; unchanged when there are no timestamps.
double InstTrace_ClampTime(double timePs);

// The snapshot section. Save: 0, or INST_TRACE_FAILED with the stream's error text set. Load
// checks the section's length, counts, block ends and timestamps against each other and the
// address count before anything replaces the store: 0, INST_TRACE_OTHER_SECTION (nothing
// consumed), or INST_TRACE_FAILED with the error text set and the store left as it was.
int InstTrace_Save(const SNAPSHOT_STREAM *stream);
int InstTrace_Load(const SNAPSHOT_STREAM *stream);

// A trace section read and checked but not yet in the store: a snapshot load reads every section
// before anything of the session is replaced.
struct INST_TRACE_SECTION
{
    CChunkedArray Addresses, Timestamps, BlockEnds, HaltReasons;
};
// Reads a section into `section` (freed first): the section's length is held against what the
// stream holds and every array's count against InstTrace_LoadLimit before its records are read.
// Results as InstTrace_Load; on failure the section is empty.
int InstTrace_ReadSection(const SNAPSHOT_STREAM *stream, INST_TRACE_SECTION *section);
// The store takes the section's arrays (its own are freed); the section is left empty.
void InstTrace_ReplaceWith(INST_TRACE_SECTION *section);
void InstTrace_FreeSection(INST_TRACE_SECTION *section);
// Most instructions a loaded section may hold: the larger of the maximum in force and
// INST_TRACE_DEFAULT_LOAD_LIMIT, so that a snapshot of a default session loads anywhere.
U64 InstTrace_LoadLimit();
// The most bytes a trace section holding `instructions` records in each of its arrays takes.
U64 InstTrace_SectionBytes(U64 instructions);

#pragma once

// The debug snapshot file (extension vorsnap): the state of a debug session in one compressed
// file (the container of io/compress), so that it can be examined later without a target. The
// engine knows nothing of windows or of the target: it reaches them through the host callbacks
// (SNAPSHOT_CALLBACKS, filled by SnapshotHost.h) and through the section operations of the trace
// store, the execution counters and the FIFO buffers (SNAPSHOT_STREAM).
//
// Uncompressed content, little-endian: U64 file tag; U32 info length and the info text; the
// sections in a fixed order, each beginning with its U64 tag; the target data section; U64 0.
//
// C-style module over process-wide state; GUI thread only, no locks. Operations return 0
// (SNAPSHOT_OK) on success and -1 (SNAPSHOT_FAILED) with the error text set on failure.

#include "foundation/Types.h"
#include "io/SnapshotTargetData.h"

constexpr int SNAPSHOT_OK = 0;
constexpr int SNAPSHOT_FAILED = -1;
// A section loader's result when the next tag is not its own (nothing consumed).
constexpr int SNAPSHOT_SECTION_ABSENT = -2;
// The write callback's result for an item that cannot be written now (left out silently).
constexpr int SNAPSHOT_NOT_WRITTEN_NOW = -3;

constexpr int SNAPSHOT_ERROR_TEXT_BYTES = 512;
constexpr int SNAPSHOT_INFO_TEXT_BYTES = 10000; // buffer of Snapshot_ReadInfo
constexpr int SNAPSHOT_HOST_TEXT_BYTES = 128;   // each description text of the info text

// Save flags: a set bit leaves that part of the session out of the file.
enum SNAPSHOT_SAVE_FLAGS : U32
{
    DISABLE_SAVE_TARGET_MEM = 0x1,    // memory-region items of the target data section
    DISABLE_SAVE_TARGET_REGS = 0x2,   // CPU-register and memory-mapped-register items
    DISABLE_SAVE_TRACE = 0x4,         // the trace section and both counter sections
    DISABLE_SAVE_POWER_TRACE = 0x8,   // the power-sample section
    DISABLE_SAVE_HSS = 0x10,          // the data-sampling setup and data-sample sections
    DISABLE_SAVE_TERMINAL = 0x20,     // the terminal log
    DISABLE_SAVE_CONSOLE = 0x40,      // the console log
    DISABLE_SAVE_ALL_SECTIONS = 0x7F, // every section box unchecked
};

// Progress function handed to the target data callbacks: bytes processed.
typedef void (*SNAPSHOT_PROGRESS_FN)(U64 bytes);

// The application's side of the engine (see SnapshotHost.h for what each entry does). Entries may
// be null; a null text getter leaves its value empty. Text getters return the text length and copy
// the text, terminated, only when a buffer is given and the length is below size.
struct SNAPSHOT_CALLBACKS
{
    // Fills data and status (NumBytes each) for an item; 0 or -1.
    int (*pfReadTargetData)(const TARGET_DATA_ITEM *item, U8 *data, U8 *status,
                            SNAPSHOT_PROGRESS_FN progress);
    // 0 written (or kept), -1 failed (ends a load), SNAPSHOT_NOT_WRITTEN_NOW left out.
    int (*pfWriteTargetData)(const TARGET_DATA_ITEM *item, const U8 *data, SNAPSHOT_PROGRESS_FN progress);
    // With count 0 or no table the number of items, else the number copied (at most count).
    int (*pfGetTargetDataList)(U32 count, TARGET_DATA_ITEM *items);
    void (*pfSetProgress)(U32 percent);
    void (*pfLogError)(const char *text);
    void (*pfOnLoadEnd)(int result);
    void (*pfOnLoadBegin)(int unused);
    void (*pfOnSaveEnd)(int result);
    void (*pfOnSaveBegin)(U32 flags);
    void (*pfSetConsoleText)(U32 length, const char *text);
    U32 (*pfGetConsoleText)(U32 size, char *buffer);
    void (*pfSetTerminalText)(U32 length, const char *text);
    U32 (*pfGetTerminalText)(U32 size, char *buffer);
    void (*pfSetDataSamplingSetup)(U32 length, const char *text);
    U32 (*pfGetDataSamplingSetup)(U32 size, char *buffer);
    void (*pfGetDeviceName)(U32 size, char *buffer);
    void (*pfGetCpuModel)(U32 size, char *buffer);
    void (*pfGetProbeModel)(U32 size, char *buffer);
    void (*pfGetProgramFileName)(U32 size, char *buffer);
    void (*pfGetProjectFileName)(U32 size, char *buffer);
    void (*pfGetByteOrderText)(U32 size, char *buffer);
    // The whole file was read and checked: the host clears the session data that the snapshot
    // replaces (trace, counters, samples, memory and register caches, kept values). Called only
    // then, so that a damaged file leaves the session as it was.
    void (*pfOnLoadAccepted)();
};

// Installs the host callbacks (null: all entries cleared) and the program version
// (major x 10,000 + minor x 100 + revision) that the info text names.
void Snapshot_SetCallbacks(const SNAPSHOT_CALLBACKS *callbacks);
void Snapshot_SetProgramVersion(U32 version);

// Writes a snapshot (flags: SNAPSHOT_SAVE_FLAGS) into a temporary file beside pathUtf8 and renames
// it over pathUtf8 only when everything was written: a failed save keeps the previous file.
int Snapshot_Save(const char *pathUtf8, U32 flags);
// Restores a snapshot. The whole file is read and checked before the load-accepted callback
// clears the session and the sections take its place, so a file that is not a snapshot, or one
// damaged anywhere, leaves the session as it was.
int Snapshot_Load(const char *pathUtf8);
// The most bytes a load reads from a file's stream: SNAPSHOT_MAX_LOAD_BYTES, plus the trace bytes
// of the instructions the session's maximum allows above INST_TRACE_DEFAULT_LOAD_LIMIT. A stream
// whose header records more is refused before anything is read; a section that declares more
// than is left of it is refused before it is read, and no read passes it.
U64 Snapshot_GetLoadLimit();
// Fills buffer (SNAPSHOT_INFO_TEXT_BYTES) with the file's info text and "\nFile size: \t%u KB";
// on failure with the info text of the current session, and returns -1.
int Snapshot_ReadInfo(const char *pathUtf8, char *buffer);
// The info text of the current session (nine lines "Label:<blanks>\tValue"); always 0.
int Snapshot_BuildInfoText(U32 size, char *buffer);

// Adds processed bytes to the progress and reports whole percents to pfSetProgress.
void Snapshot_ReportProgress(U64 bytes);
// The error text of the last save, load or info read ("" after success).
const char *Snapshot_GetErrorText();
// Copies the error text, cut to 255 characters, into the shared message buffer.
void Snapshot_CopyErrorText();
// The file of the last save or load as it was given ("" before the first), or the name set by
// Snapshot_SetNextOperationName for it.
const char *Snapshot_GetOperationPath();
// The name the user knows the file of the next save or load by, when the engine is handed another
// name for it (a private copy placed afterwards, an open descriptor's name): the load diagnostics
// and messages name this one. Taken by the next operation only.
void Snapshot_SetNextOperationName(const char *nameUtf8);
// True while a load runs (the timeline's periodic update reads it).
bool Snapshot_IsLoading();
// True while a save or load runs; a second operation started then fails with
// "another snapshot operation is in progress".
bool Snapshot_IsBusy();

struct CFifoBuffer;
// The power-sample buffer the power section is saved from and loaded into; null (the default):
// an empty section is saved and a loaded one is dropped.
void Snapshot_SetPowerFifo(CFifoBuffer *fifo);

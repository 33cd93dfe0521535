#pragma once

// The sections of a snapshot file that the engine itself lays out: the data-sampling setup, the
// console and terminal logs and the target data, with the file's tags and the bounds a load
// enforces. Section operations return SNAPSHOT_OK, SNAPSHOT_SECTION_ABSENT (the next tag is
// another section's; nothing consumed) or SNAPSHOT_FAILED with the error text set through the
// stream. Internal to the snapshot engine and its tests.

#include "io/snapshot/SnapshotFile.h"
#include "program/containers/ChunkedArray.h"

#include <vector>

struct CFifoBuffer;

enum : U64
{
    SNAPSHOT_FILE_TAG = 0xC6F2A1254ABCDBCDULL,
    SNAPSHOT_END_TAG = 0,
    SNAPSHOT_SAMPLING_SETUP_TAG = 0xCFBD1334CABC62ADULL,
    // The console log; files of earlier versions also carry the terminal log under this tag, as
    // the second log section.
    SNAPSHOT_LOG_TAG = 0xCFBD1254CABC62ADULL,
    // The terminal log, so that it is never mistaken for the console log.
    SNAPSHOT_TERMINAL_LOG_TAG = 0xCFBD1254CABC62AEULL,
    SNAPSHOT_TARGET_DATA_TAG = 0xCFABCD125462ABCDULL,
};

enum : U64
{
    SNAPSHOT_MAX_LOAD_INFO_LENGTH = 100000,
    SNAPSHOT_MAX_PREVIEW_INFO_LENGTH = 9999,
    SNAPSHOT_MAX_LOG_LENGTH = 10000000,
    SNAPSHOT_MAX_SETUP_LENGTH = 100000, // longest data-sampling setup text
    SNAPSHOT_MAX_ITEM_COUNT = 100000,
    SNAPSHOT_MAX_ITEM_BYTES = 1000000000,
    // All items of one file together: a crafted file cannot make a load hold more than this.
    SNAPSHOT_MAX_TARGET_DATA_BYTES = 256ULL * 1024 * 1024,
    // All sections of one file together (the stream's bytes after the container's decoding),
    // raised by the trace bytes of a session whose instruction maximum is above
    // INST_TRACE_DEFAULT_LOAD_LIMIT (Snapshot_GetLoadLimit). Each section alone may reach its own
    // bound, which together come to about 2 GB; a default session saves well below this (a full
    // default trace about 360 MB, the default power ring 80 MB, target data at most 256 MiB).
    SNAPSHOT_MAX_LOAD_BYTES = 1ULL << 30,
    SNAPSHOT_TARGET_ITEM_HEADER_BYTES = 24,
    SNAPSHOT_CONTAINER_PATH_BYTES = 2000, // longer paths are opened through their folder
    SNAPSHOT_TEMP_BASE_CHARS = 100,       // of the destination's name in the temporary name
    SNAPSHOT_READ_PIECE_BYTES = 1 << 20,  // texts and item data are read in pieces of this size
};

// The power-sample buffer in use (an empty one when none is set).
CFifoBuffer &SnapshotSections_PowerFifo();

int SnapshotSections_SaveLog(const SNAPSHOT_STREAM *stream, U64 tag, U32 (*getText)(U32, char *));
int SnapshotSections_SaveSamplingSetup(const SNAPSHOT_STREAM *stream, const SNAPSHOT_CALLBACKS &callbacks);
int SnapshotSections_SaveTargetData(const SNAPSHOT_STREAM *stream, const SNAPSHOT_CALLBACKS &callbacks);

// A load reads every section into these before anything of the session is replaced. Every length
// and count is held against its bound and against what the stream holds before anything is
// allocated for it, and storage grows with the bytes that actually arrived.
struct SNAPSHOT_LOADED_TEXT
{
    bool Present = false; // the file holds the section
    std::vector<char> Text;
};
struct SNAPSHOT_LOADED_ITEM
{
    TARGET_DATA_ITEM Item{};
    std::vector<U8> Data;
};

// Reads the console log and then the terminal log (under its own tag, or as an earlier
// version's second log section).
int SnapshotSections_ReadLogs(const SNAPSHOT_STREAM *stream, SNAPSHOT_LOADED_TEXT *console,
                              SNAPSHOT_LOADED_TEXT *terminal);
int SnapshotSections_ReadSamplingSetup(const SNAPSHOT_STREAM *stream, SNAPSHOT_LOADED_TEXT *setup);
int SnapshotSections_ReadTargetData(const SNAPSHOT_STREAM *stream, std::vector<SNAPSHOT_LOADED_ITEM> *items);
// Hands read items to the write callback; SNAPSHOT_FAILED when it fails one.
int SnapshotSections_WriteTargetData(const SNAPSHOT_STREAM *stream,
                                     const std::vector<SNAPSHOT_LOADED_ITEM> &items,
                                     const SNAPSHOT_CALLBACKS &callbacks);

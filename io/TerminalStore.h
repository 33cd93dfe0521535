#pragma once

// The terminal's text store: the bytes the target sent (UTF-8 as received, NULs included), the
// colour runs of coloured text and the position of every line feed, so that any line is found
// in constant time. Bytes live in fixed blocks that never move, so a store of ten million bytes
// costs one allocation per block. A store owns no window: the terminal window draws from it.
//
// Lines are the text between line feeds: line 0 starts at byte 0, line i + 1 one byte after the
// i-th line feed, and the last line runs to the end of the store. So there is always one line
// more than line feeds, text not yet ended by a line feed is visible at once (a prompt), and no
// line holds its own line feed. GUI thread only.

#include "foundation/Types.h"

#include <QByteArray>

#include <memory>
#include <vector>

// A span of coloured text, in bytes of the store.
struct TERMINAL_COLOR_RUN
{
    U64 Start = 0;
    U64 Length = 0;
    U32 Color = 0; // ARGB
};

// A coloured span of one line: byte offset from the line's start and byte length.
struct TERMINAL_LINE_RUN
{
    U64 Offset = 0;
    U64 Length = 0;
    U32 Color = 0;
};

enum TERMINAL_APPEND_RESULT : int
{
    TERMINAL_APPEND_STORED = 0,
    TERMINAL_APPEND_LIMIT_CROSSED = 1, // stored, and the store now holds more than the limit
    TERMINAL_APPEND_DROPPED = 2,       // the store was already over the limit: nothing stored
};

struct TERMINAL_STORE
{
    enum : U64
    {
        BLOCK_BYTES = 100000,
    };
    std::vector<std::unique_ptr<U8[]>> Blocks; // BLOCK_BYTES each, filled in order
    U64 Size = 0;
    std::vector<TERMINAL_COLOR_RUN> Runs; // in order of Start, never overlapping
    std::vector<U64> LineFeeds;           // byte position of every stored line feed, ascending
};

// What one append does with the text.
struct TERMINAL_APPEND_OPTIONS
{
    U64 LimitBytes = 0;      // nothing is stored while the store holds more than this
    bool DropControl = true; // drop control bytes and DEL, keeping tab, line feed and carriage return
    bool Colored = false;    // add a colour run for the stored bytes
    U32 Color = 0;
};

void TermStore_Clear(TERMINAL_STORE *store);
// Appends `length` bytes. Empty text stores nothing and counts as stored.
TERMINAL_APPEND_RESULT TermStore_Append(TERMINAL_STORE *store, const char *data, U64 length,
                                        const TERMINAL_APPEND_OPTIONS &options);
// The bytes a control-byte filter keeps of `data`.
QByteArray TermStore_DropControlBytes(const char *data, U64 length);

U64 TermStore_GetSize(const TERMINAL_STORE *store);
int TermStore_GetLineCount(const TERMINAL_STORE *store);
// [start, end) of a line in bytes of the store; false outside 0..count-1.
bool TermStore_GetLineBounds(const TERMINAL_STORE *store, int line, U64 *start, U64 *end);
// The bytes of a line without its line feed; empty outside the lines.
QByteArray TermStore_GetLine(const TERMINAL_STORE *store, int line);
// The colour runs that overlap a line, clipped to it.
std::vector<TERMINAL_LINE_RUN> TermStore_GetLineRuns(const TERMINAL_STORE *store, int line);
// `length` bytes from `start`, clipped to the store.
QByteArray TermStore_GetBytes(const TERMINAL_STORE *store, U64 start, U64 length);

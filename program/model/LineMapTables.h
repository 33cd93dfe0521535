#pragma once

// The line map of the open program: line rows by address and by (file, line), the
// inlined call sites and the line table's sequences as gdb reads them. Built by the
// line-mapping step (ModelLineMapping.cpp, with LineMapBuilders.cpp) and read through
// the ElfLineMap_ accessors of ModelLineMapping.h; guarded by ELF_ModelMutex.

#include "foundation/SrcLoc.h"
#include "foundation/Types.h"
#include "program/containers/LargeMemory.h"

#include <vector>

struct ELF_LINE_MAP_ENTRY
{
    CSrcLoc Loc;
    U64 Address;
};

// Flat vectors filled once per open; the entries of one key keep the order they were
// added in, the inlined call sites after the rows.
struct MODEL_LINE_MAP
{
    LargeVector<U64> LineAddrs;     // ascending, each once: the address map's keys
    LargeVector<U32> AddrLocStarts; // LineAddrs[i] has AddrLocs[AddrLocStarts[i] .. AddrLocStarts[i + 1])
    // A line-table location: a row's file, line and column (they carry no status).
    struct ROW_LOC
    {
        I32 FileNo;
        I32 Line;
        I32 Column;
    };
    LargeVector<ROW_LOC> AddrLocs;
    // The rows by (file, line), those of one key in table order: per file (LineFiles)
    // a run ascending by line. The row's location is the one of its file and line in
    // the slice of AddrLocs at LineAddrs[AddrIndex] (a slice holds each once).
    struct LINE_ENTRY
    {
        I32 Line;
        U32 AddrIndex;
    };
    LargeVector<LINE_ENTRY> LineEntries;
    struct CALL_SITE
    {
        CSrcLoc Loc;
        U32 AddrIndex; // into LineAddrs
        U32 Previous;  // the call site added before it at that address, or ~0u
    };
    LargeVector<CALL_SITE> CallSites;              // in the order added
    LargeVector<U32> CallSiteHeads;                // per line address: its newest call site, or ~0u
    LargeVector<ELF_LINE_MAP_ENTRY> CallSiteLines; // ascending by (file, line), once all are added
    // The files of the rows, ascending by number: each file's run of LineEntries (up to
    // the next file's FirstEntry, the last one's up to the end) and its lowest and
    // highest row address.
    struct LINE_FILE
    {
        I32 FileNo;
        U32 FirstEntry;
        U64 Lowest;
        U64 Highest;
    };
    std::vector<LINE_FILE> LineFiles;
    // The line table as gdb reads it: per sequence, the row in effect from each row
    // address on (of the rows at an address, the last statement row that changes the
    // line, else the last row); the sequence covers [Start, End). Where sequences
    // overlap, the first in table order counts.
    // A row's address and location lie apart: the lookup searches the addresses alone,
    // held as offsets from the sequence's start. A sequence whose rows lie
    // SEQUENCE_ROW_OFFSET_MAX or more apart is held as pieces that follow one another:
    // each starts at a row's address, ends where the next starts and has the
    // sequence's Order, so the pieces answer as the whole does.
    struct LINE_SEQUENCE
    {
        U64 Start;
        U64 End;
        U32 FirstRow; // index into SequenceRowOffsets and SequenceRowLocs
        U32 RowCount;
        U32 Order; // position in the table
    };
    static constexpr U64 SEQUENCE_ROW_OFFSET_MAX = ~U32(0);
    // A row's location and whether it starts a statement at its address. A column
    // takes COLUMN_BITS: the line reader gives none larger (ELF_LINE_COLUMN_MAX).
    static constexpr U32 COLUMN_BITS = 24;
    struct SEQUENCE_ROW_LOC
    {
        I32 FileNo;
        I32 Line;
        U32 Column : COLUMN_BITS;
        U32 StartsStatement : 1;
    };
    LargeVector<U32> SequenceRowOffsets; // where each row takes effect, from its sequence's Start
    LargeVector<SEQUENCE_ROW_LOC> SequenceRowLocs;
    LargeVector<LINE_SEQUENCE> Sequences; // ascending by start
    LargeVector<U64> SequenceEndMax;      // the greatest End of Sequences[0..i]
};

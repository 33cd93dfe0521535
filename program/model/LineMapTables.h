#pragma once

// The line map of the open program: line rows by address and by (file, line), the
// inlined call sites and the line table's sequences as gdb reads them. Built by the
// line-mapping step (ModelLineMapping.cpp, with LineMapBuilders.cpp) and read through
// the ElfLineMap_ accessors of ModelLineMapping.h; guarded by ELF_ModelMutex.

#include "foundation/SrcLoc.h"
#include "foundation/Types.h"
#include "program/containers/LargeMemory.h"

#include <algorithm>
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
    // A row's location and whether it starts a statement at its address, in 8 bytes:
    // the line, and packed into Packed the row's file as an index into SequenceFiles
    // (FILE_INDEX_BITS), its column (COLUMN_BITS) and the statement bit. A row whose
    // file index or column does not fit holds FILE_INDEX_ESCAPE as its file index and
    // 0 as its column; its file number and column are then the ones of its entry in
    // SequenceRowEscapes. Programs name far fewer files and columns than that, so
    // escaped rows are rare. Read a row through ElfLineMap_SequenceRowAt alone.
    static constexpr U32 FILE_INDEX_BITS = 16;
    static constexpr U32 COLUMN_BITS = 15;
    static constexpr U32 FILE_INDEX_ESCAPE = (1u << FILE_INDEX_BITS) - 1;
    static constexpr U32 COLUMN_LIMIT = 1u << COLUMN_BITS; // columns below it fit
    static constexpr U32 STARTS_STATEMENT_BIT = 1u << (FILE_INDEX_BITS + COLUMN_BITS);
    struct SEQUENCE_ROW_LOC
    {
        I32 Line;
        U32 Packed; // the file index, above it the column, then STARTS_STATEMENT_BIT
    };
    static_assert(FILE_INDEX_BITS + COLUMN_BITS + 1 == 32 && sizeof(SEQUENCE_ROW_LOC) == 8,
                  "a row's location is 8 bytes");
    // The whole file number and column of an escaped row.
    struct SEQUENCE_ROW_ESCAPE
    {
        U32 Row; // index into SequenceRowLocs
        I32 FileNo;
        I32 Column;
    };
    LargeVector<U32> SequenceRowOffsets; // where each row takes effect, from its sequence's Start
    LargeVector<SEQUENCE_ROW_LOC> SequenceRowLocs;
    // Each file number the rows were given once (also of rows replaced or dropped since),
    // in the order first met; at most FILE_INDEX_ESCAPE of them.
    std::vector<I32> SequenceFiles;
    // One entry per row whose file index is FILE_INDEX_ESCAPE, ascending by Row.
    std::vector<SEQUENCE_ROW_ESCAPE> SequenceRowEscapes;
    LargeVector<LINE_SEQUENCE> Sequences; // ascending by start
    LargeVector<U64> SequenceEndMax;      // the greatest End of Sequences[0..i]
};

// A row of the line table as gdb reads it (see MODEL_LINE_MAP::SEQUENCE_ROW_LOC).
struct SEQUENCE_ROW
{
    CSrcLoc Loc;
    bool StartsStatement = false;
};

// The entry of a file in LineFiles; null when no row names the file.
inline const MODEL_LINE_MAP::LINE_FILE *ElfLineMap_LineFileOf(const MODEL_LINE_MAP &lineMap, I32 fileNo)
{
    auto it = std::lower_bound(
        lineMap.LineFiles.begin(), lineMap.LineFiles.end(), fileNo,
        [](const MODEL_LINE_MAP::LINE_FILE &file, I32 value) { return file.FileNo < value; });
    return it != lineMap.LineFiles.end() && it->FileNo == fileNo ? &*it : nullptr;
}

// One past the last of LineFiles[index]'s entries in LineEntries.
inline U32 ElfLineMap_LineFileEnd(const MODEL_LINE_MAP &lineMap, size_t index)
{
    return index + 1 < lineMap.LineFiles.size() ? lineMap.LineFiles[index + 1].FirstEntry
                                                : U32(lineMap.LineEntries.size());
}

// Row `row` of SequenceRowLocs, decoded.
inline SEQUENCE_ROW ElfLineMap_SequenceRowAt(const MODEL_LINE_MAP &lineMap, size_t row)
{
    const MODEL_LINE_MAP::SEQUENCE_ROW_LOC &stored = lineMap.SequenceRowLocs[row];
    const U32 fileIndex = stored.Packed & MODEL_LINE_MAP::FILE_INDEX_ESCAPE;
    SEQUENCE_ROW decoded;
    decoded.StartsStatement = (stored.Packed & MODEL_LINE_MAP::STARTS_STATEMENT_BIT) != 0;
    if (fileIndex != MODEL_LINE_MAP::FILE_INDEX_ESCAPE) {
        decoded.Loc = CSrcLoc(
            lineMap.SequenceFiles[fileIndex], stored.Line,
            I32((stored.Packed >> MODEL_LINE_MAP::FILE_INDEX_BITS) & (MODEL_LINE_MAP::COLUMN_LIMIT - 1)));
        return decoded;
    }
    const std::vector<MODEL_LINE_MAP::SEQUENCE_ROW_ESCAPE> &escapes = lineMap.SequenceRowEscapes;
    auto escape = std::lower_bound(
        escapes.begin(), escapes.end(), row,
        [](const MODEL_LINE_MAP::SEQUENCE_ROW_ESCAPE &e, size_t value) { return e.Row < value; });
    decoded.Loc = CSrcLoc(escape->FileNo, stored.Line, escape->Column);
    return decoded;
}

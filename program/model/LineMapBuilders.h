#pragma once

// The builders that fill the program model's line tables from the rows of the
// line table, as the line-mapping step reads them in table order: the sequences
// (for the row in effect at an address) and the address and line maps.

#include "foundation/SrcLoc.h"
#include "foundation/Types.h"
#include "program/containers/LargeMemory.h"
#include "program/model/LineMapTables.h"

#include <cstddef>
#include <unordered_map>
#include <vector>

// A line-table entry with its place in the table, which orders entries of one key.
// The location is held without a status (line-table locations have none): 24 bytes
// an entry instead of 32.
struct NUMBERED_ENTRY
{
    U64 Address;
    MODEL_LINE_MAP::ROW_LOC Loc;
    U32 Order;
};

// Collects the sequences of the line table as its rows come: each sequence keeps one
// row at each of its addresses and ends at its end-of-sequence row (or, in a damaged
// table, where its unit ends or its addresses fall back). The row kept is the last
// statement row there that starts a statement, else the last row. A statement row
// starts a statement unless it repeats the file and line of the row before it (a
// view of the line already in effect), as gdb reads the table. A sequence whose rows
// lie too far apart for the row offsets is kept as pieces (see LINE_SEQUENCE).
class CSequenceBuilder
{
public:
    // `rowCount`: at least the number of rows kept (see KeptRowsBound in
    // ModelLineMapping.cpp); fewer costs a reallocation.
    CSequenceBuilder(MODEL_LINE_MAP &lineMap, size_t rowCount);
    // `statement`: the row counts as a statement row (every row does when the table
    // marks none as one). The column lies in 0..ELF_LINE_COLUMN_MAX.
    void AddRow(U64 unit, U64 address, const CSrcLoc &loc, bool statement);
    void EndSequence(U64 address);
    void Finish();

private:
    // The address of the open sequence's last row.
    U64 LastAddr() const;
    void Close(U64 end);
    // The index of a file number in SequenceFiles, or FILE_INDEX_ESCAPE once it is full.
    U32 FileIndexOf(I32 fileNo);
    // Stores the location of row `row`: the last row again, or a new one after it.
    void StoreRow(size_t row, const CSrcLoc &loc, bool starts);
    void DropLastRow();

    MODEL_LINE_MAP &m_lineMap;
    LargeVector<U32> &m_offsets;
    LargeVector<MODEL_LINE_MAP::SEQUENCE_ROW_LOC> &m_locs;
    MODEL_LINE_MAP::ROW_LOC m_previous = {}; // the row before, in this sequence
    // The open sequence's pieces, each with a row at least; empty when none is open.
    // The last one takes the rows that come.
    std::vector<MODEL_LINE_MAP::LINE_SEQUENCE> m_pieces;
    U64 m_unit = 0;
    U32 m_order = 0;
    static constexpr U32 NO_FILE_INDEX = ~0u;
    std::unordered_map<I32, U32> m_fileIndexes; // into SequenceFiles, or FILE_INDEX_ESCAPE
    I32 m_lastFileNo = 0;                       // the file looked up last, at m_lastFileIndex
    U32 m_lastFileIndex = NO_FILE_INDEX;        // NO_FILE_INDEX before any lookup
};

// Fills the address map and the line map from line-table entries given in table
// order. While the entries come in ascending address order (sequences that follow
// each other up the address space: the usual table) the address map is filled as
// they come, and no entry is held a second time. The first entry that goes back
// turns the builder to collecting every entry and sorting them at the end.
class CLineMapBuilder
{
public:
    // `expected`: at least the number of entries to come.
    CLineMapBuilder(MODEL_LINE_MAP &lineMap, size_t expected);
    void Add(U64 address, const CSrcLoc &loc);
    // Completes both maps and each file's address bounds.
    void Finish();

private:
    void CollectAll();

    MODEL_LINE_MAP &m_lineMap;
    size_t m_expected;
    bool m_collecting = false;
    LargeVector<NUMBERED_ENTRY> m_entries;
};

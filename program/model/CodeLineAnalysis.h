#pragma once

// Walks over address ranges, slot by instruction slot, that tell which source lines
// carry code and which instructions belong to a line; the split of a range at its
// data (literal pools); the address classifier they share. Results are cached by
// the callers (SourceFileQueries.h).

#include "foundation/AddrRange.h"
#include "foundation/SrcLoc.h"
#include "foundation/Types.h"

#include <QList>

// A source line met by a walk: its location and the addresses from its first one in
// the range to the end of its last block there.
struct ELF_SRC_LINE_RECORD
{
    CSrcLoc Loc;
    U64 Start = 0;
    U64 Span = 0;
    CAddrRange Range() const { return CAddrRange(Start, Span); }
    bool operator==(const ELF_SRC_LINE_RECORD &other) const = default;
};
typedef QList<ELF_SRC_LINE_RECORD> ELF_SRC_LINE_RECORDS;

// The key of the code-line caches: the whole range list (a single range is a list of
// one), compared in full, so that two different lists never share an entry.
struct ELF_CODE_RANGES_KEY
{
    QAddrRanges Ranges;
    bool operator==(const ELF_CODE_RANGES_KEY &other) const = default;
};
size_t qHash(const ELF_CODE_RANGES_KEY &key, size_t seed = 0);

// The key of a line's instruction blocks inside a range.
struct ELF_LINE_BLOCKS_KEY
{
    I32 FileNo = 0;
    I32 Line = 0;
    CAddrRange Range;
    bool operator==(const ELF_LINE_BLOCKS_KEY &other) const = default;
};
size_t qHash(const ELF_LINE_BLOCKS_KEY &key, size_t seed = 0);

// Ranges above this size are not walked.
constexpr U64 ELF_CODE_LINE_ANALYSIS_LIMIT = 10000000;

// Index into the ELF symbol address list of the last address not above `address`;
// -1 when none or when every address lies below it.
I32 ELF_FindElfSymAddrIndex(U64 address);
// 1 data, 0 the first address of its source line, -1 other.
int ELF_ClassifyCodeAddr(U64 address);
// The code pieces of a range, ascending and without empty pieces: the range cut at
// the ELF symbols that start data (literal pools, objects). The range comes back
// whole when there are no symbols or it is above the size limit (logged).
QAddrRanges ELF_SplitRangeAtData(const CAddrRange &range);
// One record per source line met in the range, in the order met: the line's first
// address in the range and the span to the end of its last block there. Empty
// without a ready core plug-in or above the size limit (logged).
ELF_SRC_LINE_RECORDS ELF_GetRangeSrcLines(const CAddrRange &range);
// The same for each range, joined and sorted by first address.
ELF_SRC_LINE_RECORDS ELF_GetRangesSrcLines(const QAddrRanges &ranges);
// The contiguous runs of a line's addresses inside a range, in address order (every
// line's runs when the location is not valid). Empty as ELF_GetRangeSrcLines is.
QAddrRanges ELF_GetSrcLineBlocksInRange(const CSrcLoc &loc, const CAddrRange &range);
// Every run of a line's addresses in the range, in address order, each with its line:
// the blocks ELF_GetSrcLineBlocksInRange gives for every line, in one walk. Empty as
// ELF_GetRangeSrcLines is.
ELF_SRC_LINE_RECORDS ELF_GetRangeLineRuns(const CAddrRange &range);
// Empties the code-line caches (instruction alignment or data areas changed).
void ELF_DropPluginCaches();

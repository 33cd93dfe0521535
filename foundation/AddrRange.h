#pragma once

#include "foundation/Types.h"

#include <QByteArray>
#include <QList>
#include <QMetaType>

// Address ranges and memory blocks, and the list operations on them: merging and
// subtracting range lists, merging the blocks read from a data file.

// An address range [start, start + size). Its end is saturated at all ones: a range
// that would wrap is cut at the top of the address space.
struct CAddrRange
{
    U64 start = 0;
    U64 size = 0;

    CAddrRange() = default;
    CAddrRange(U64 rangeStart, U64 rangeSize) : start(rangeStart), size(rangeSize) {}

    U64 End() const
    {
        const U64 end = start + size;
        return end < start ? ~U64(0) : end;
    }
    bool Contains(U64 address) const { return address >= start && address < End(); }
    bool operator==(const CAddrRange &other) const = default;
};

typedef QList<CAddrRange> QAddrRanges;

// A memory block of a program or data file.
struct CMemBlock
{
    U64 Address = 0;        // load (physical) address of the first byte
    U64 Size = 0;           // byte count of the contents from the file
    U64 VirtualAddress = 0; // run-time address of the first byte
    U64 MemSize = 0;        // size in target memory (an ELF segment's may exceed Size)
    QByteArray Data;
    QByteArray ExtraData; // left empty by the file readers

    bool operator==(const CMemBlock &other) const = default;
};

typedef QList<CMemBlock> QMemBlocks;

Q_DECLARE_METATYPE(CAddrRange)
Q_DECLARE_METATYPE(CMemBlock)

namespace Util {

// Sorts the ranges by start and joins every range that starts at most `gap` bytes
// after the end of the group before it (touching ranges join with gap 0). Group
// ends are saturated, so ranges at the top of the address space merge correctly.
void MergeAddrRanges(QAddrRanges &ranges, U64 gap);
// The same over `count` ranges in place; returns how many merged ranges lead the array.
size_t MergeAddrRanges(CAddrRange *ranges, size_t count, U64 gap);

// The first place among `count` ascending addresses whose address is at or above
// `address` (`count` when none is), as std::lower_bound finds it, searched from
// `hint`, the answer for an address close by: the search gallops outwards from the
// hint, so a run of nearby searches reads a few neighbouring places each instead of
// halving the whole array, whose lower levels miss the cache, each time. Any hint
// gives the right answer; a hint past the end counts as `count`.
size_t LowerBoundNear(const U64 *sorted, size_t count, size_t hint, U64 address);

// The parts of A's ranges that no range of B covers, ascending and merged, without
// empty pieces.
QAddrRanges SubtractAddrRanges(const QAddrRanges &a, const QAddrRanges &b);

// Replaces the blocks by contiguous blocks: blocks that overlap or touch become
// one, and where they overlap the bytes of the block with the higher Address (of
// two at the same Address, the later one in the list) win. Each merged block keeps
// the Address - VirtualAddress difference of its first block; Size and MemSize are
// the length of its Data.
void MergeDataSegments(QMemBlocks &blocks);

} // namespace Util

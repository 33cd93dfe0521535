#include "foundation/AddrRange.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr U64 kAllOnes = ~U64(0);

U64 SaturatingAdd(U64 a, U64 b)
{
    const U64 sum = a + b;
    return sum < a ? kAllOnes : sum;
}

// Empty ranges cover nothing; left in, an empty range of B would split a piece of A
// in two, since at equal positions starts are taken before ends.
std::vector<U64> SortedStarts(const QAddrRanges &ranges)
{
    std::vector<U64> starts;
    starts.reserve(size_t(ranges.size()));
    for (const CAddrRange &range : ranges) {
        if (range.size != 0)
            starts.push_back(range.start);
    }
    std::sort(starts.begin(), starts.end());
    return starts;
}

std::vector<U64> SortedEnds(const QAddrRanges &ranges)
{
    std::vector<U64> ends;
    ends.reserve(size_t(ranges.size()));
    for (const CAddrRange &range : ranges) {
        if (range.size != 0)
            ends.push_back(range.End());
    }
    std::sort(ends.begin(), ends.end());
    return ends;
}

} // namespace

namespace Util {

void MergeAddrRanges(QAddrRanges &ranges, U64 gap)
{
    if (ranges.size() < 2)
        return;
    ranges.resize(qsizetype(MergeAddrRanges(ranges.data(), size_t(ranges.size()), gap)));
}

size_t LowerBoundNear(const U64 *sorted, size_t count, size_t hint, U64 address)
{
    const auto placeIn = [sorted, address](size_t low, size_t high) {
        return size_t(std::lower_bound(sorted + low, sorted + high, address) - sorted);
    };
    hint = std::min(hint, count);
    size_t step = 1;
    if (hint > 0 && sorted[hint - 1] >= address) {
        // Down: the address at `high` is at or above `address`.
        size_t high = hint - 1;
        while (high >= step && sorted[high - step] >= address) {
            high -= step;
            step *= 2;
        }
        return placeIn(high >= step ? high - step : 0, high);
    }
    // Up: every address below `low` is below `address`.
    size_t low = hint;
    while (low + step <= count && sorted[low + step - 1] < address) {
        low += step;
        step *= 2;
    }
    return placeIn(low, std::min(low + step, count));
}

size_t MergeAddrRanges(CAddrRange *ranges, size_t count, U64 gap)
{
    if (count < 2)
        return count;
    // The merged groups do not depend on the order of ranges with one start, so the
    // sort need not be stable; the groups are written over the sorted ranges, each at
    // or before the range it is read from, without a second list.
    std::sort(ranges, ranges + count,
              [](const CAddrRange &x, const CAddrRange &y) { return x.start < y.start; });
    size_t written = 0;
    U64 groupStart = ranges[0].start;
    U64 groupEnd = ranges[0].End();
    for (size_t i = 1; i < count; i++) {
        const CAddrRange range = ranges[i];
        // Saturated, so a group reaching the top of memory still swallows its neighbours.
        if (range.start <= SaturatingAdd(groupEnd, gap)) {
            groupEnd = std::max(groupEnd, range.End());
            continue;
        }
        ranges[written++] = CAddrRange(groupStart, groupEnd > groupStart ? groupEnd - groupStart : 0);
        groupStart = range.start;
        groupEnd = range.End();
    }
    ranges[written++] = CAddrRange(groupStart, groupEnd > groupStart ? groupEnd - groupStart : 0);
    return written;
}

QAddrRanges SubtractAddrRanges(const QAddrRanges &a, const QAddrRanges &b)
{
    // A sweep over the four sorted boundary sequences. At equal positions starts of A
    // come first, then ends of A, starts of B, ends of B: touching pieces of A join,
    // and a piece of B that starts where A ends cuts nothing.
    const std::vector<U64> sequences[4] = {SortedStarts(a), SortedEnds(a), SortedStarts(b), SortedEnds(b)};
    size_t next[4] = {0, 0, 0, 0};
    int depthA = 0;
    int depthB = 0;
    bool open = false;
    QAddrRanges result;
    for (;;) {
        int pick = -1;
        for (int s = 0; s < 4; s++) {
            if (next[s] < sequences[s].size() &&
                (pick < 0 || sequences[s][next[s]] < sequences[pick][next[pick]]))
                pick = s;
        }
        if (pick < 0)
            break;
        const U64 position = sequences[pick][next[pick]++];
        switch (pick) {
        case 0:
            depthA++;
            break;
        case 1:
            depthA--;
            break;
        case 2:
            depthB++;
            break;
        default:
            depthB--;
            break;
        }
        if (depthA > 0 && depthB == 0) {
            if (!open) {
                if (!result.isEmpty() && result.back().size == 0)
                    result.removeLast();
                result.append(CAddrRange(position, 0));
                open = true;
            }
        } else if (open) {
            result.back().size = position - result.back().start;
            open = false;
        }
    }
    result.removeIf([](const CAddrRange &range) { return range.size == 0; });
    return result;
}

void MergeDataSegments(QMemBlocks &blocks)
{
    if (blocks.isEmpty())
        return;
    std::stable_sort(blocks.begin(), blocks.end(),
                     [](const CMemBlock &x, const CMemBlock &y) { return x.Address < y.Address; });

    auto blockEnd = [](const CMemBlock &block) {
        return SaturatingAdd(block.Address, U64(block.Data.size()));
    };

    QMemBlocks merged;
    qsizetype first = 0;
    while (first < blocks.size()) {
        const U64 groupStart = blocks.at(first).Address;
        U64 groupEnd = blockEnd(blocks.at(first));
        qsizetype last = first + 1;
        while (last < blocks.size() && blocks.at(last).Address <= groupEnd) {
            groupEnd = std::max(groupEnd, blockEnd(blocks.at(last)));
            last++;
        }

        // Blocks join only where they touch or overlap, so every byte is written.
        QByteArray buffer(qsizetype(groupEnd - groupStart), Qt::Uninitialized);
        for (qsizetype i = first; i < last; i++) {
            const CMemBlock &block = blocks.at(i);
            const U64 offset = block.Address - groupStart;
            // A block running past the top of the address space is cut there.
            const U64 count = std::min(U64(block.Data.size()), groupEnd - block.Address);
            if (count > 0)
                memcpy(buffer.data() + offset, block.Data.constData(), size_t(count));
        }

        CMemBlock result;
        result.Address = groupStart;
        // Each group keeps its own load-to-run-time offset.
        result.VirtualAddress = groupStart - (blocks.at(first).Address - blocks.at(first).VirtualAddress);
        result.Size = U64(buffer.size());
        result.MemSize = result.Size;
        result.Data = buffer;
        merged.append(result);
        first = last;
    }
    blocks = merged;
}

} // namespace Util

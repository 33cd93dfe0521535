/*
 * Stores received bytes append-only and keeps two indexes beside them, the line feed positions and
 * the colour runs. An append filters the text first, then records both indexes against the old
 * size and copies the bytes last, so positions refer to what is stored and not to what arrived.
 * Readers go the other way: a line number gives bounds from the line feed index, and the bounds
 * select the bytes across blocks and, by binary search, the colour runs.
 */
#include "io/TerminalStore.h"

#include <algorithm>
#include <cstring>

namespace {

// Takes the byte unsigned, so the bytes of a multi-byte UTF-8 character (0x80 and up) are kept; as
// signed values they would lie below 0x20 and be dropped.
bool IsDroppedControl(U8 c)
{
    return (c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F;
}

void AppendBytes(TERMINAL_STORE *store, const char *data, U64 length)
{
    while (length > 0) {
        const U64 used = store->Size % TERMINAL_STORE::BLOCK_BYTES;
        // A new block is due only when the last one is exactly full: at size 100000 with one
        // block, index 1 equals the block count and a second is added.
        if (used == 0 && store->Size / TERMINAL_STORE::BLOCK_BYTES == store->Blocks.size())
            store->Blocks.push_back(std::make_unique<U8[]>(TERMINAL_STORE::BLOCK_BYTES));
        U8 *block = store->Blocks[store->Size / TERMINAL_STORE::BLOCK_BYTES].get();
        const U64 piece = std::min(length, TERMINAL_STORE::BLOCK_BYTES - used);
        memcpy(block + used, data, piece);
        store->Size += piece;
        data += piece;
        length -= piece;
    }
}

} // namespace

void TermStore_Clear(TERMINAL_STORE *store)
{
    store->Blocks.clear();
    store->Size = 0;
    store->Runs.clear();
    store->LineFeeds.clear();
}

QByteArray TermStore_DropControlBytes(const char *data, U64 length)
{
    QByteArray kept;
    kept.reserve(static_cast<qsizetype>(length));
    for (U64 i = 0; i < length; i++)
        if (!IsDroppedControl(static_cast<U8>(data[i])))
            kept.append(data[i]);
    return kept;
}

TERMINAL_APPEND_RESULT TermStore_Append(TERMINAL_STORE *store, const char *data, U64 length,
                                        const TERMINAL_APPEND_OPTIONS &options)
{
    // The limit is tested against the old size, not the new one, so the piece that crosses it is
    // stored whole and the store can pass the limit by that one piece.
    if (store->Size > options.LimitBytes)
        return TERMINAL_APPEND_DROPPED;
    QByteArray filtered;
    if (options.DropControl) {
        filtered = TermStore_DropControlBytes(data, length);
        data = filtered.constData();
        length = static_cast<U64>(filtered.size());
    }
    if (length == 0)
        return TERMINAL_APPEND_STORED;
    const U64 base = store->Size;
    for (U64 i = 0; i < length; i++)
        if (data[i] == '\n')
            store->LineFeeds.push_back(base + i);
    if (options.Colored) {
        // Text of one colour arriving in pieces makes one run.
        if (!store->Runs.empty() && store->Runs.back().Color == options.Color &&
            store->Runs.back().Start + store->Runs.back().Length == base)
            store->Runs.back().Length += length;
        else
            store->Runs.push_back({base, length, options.Color});
    }
    AppendBytes(store, data, length);
    return store->Size > options.LimitBytes ? TERMINAL_APPEND_LIMIT_CROSSED : TERMINAL_APPEND_STORED;
}

U64 TermStore_GetSize(const TERMINAL_STORE *store)
{
    return store->Size;
}

int TermStore_GetLineCount(const TERMINAL_STORE *store)
{
    const size_t count = store->LineFeeds.size() + 1;
    return count > static_cast<size_t>(INT32_MAX) ? INT32_MAX : static_cast<int>(count);
}

bool TermStore_GetLineBounds(const TERMINAL_STORE *store, int line, U64 *start, U64 *end)
{
    if (line < 0 || line >= TermStore_GetLineCount(store))
        return false;
    const size_t index = static_cast<size_t>(line);
    *start = index == 0 ? 0 : store->LineFeeds[index - 1] + 1;
    *end = index < store->LineFeeds.size() ? store->LineFeeds[index] : store->Size;
    return true;
}

QByteArray TermStore_GetBytes(const TERMINAL_STORE *store, U64 start, U64 length)
{
    QByteArray bytes;
    if (start >= store->Size)
        return bytes;
    // Clipped by subtraction, so a huge length cannot wrap start + length.
    length = std::min(length, store->Size - start);
    bytes.resize(static_cast<qsizetype>(length));
    char *out = bytes.data();
    while (length > 0) {
        const U64 offset = start % TERMINAL_STORE::BLOCK_BYTES;
        const U64 piece = std::min(length, TERMINAL_STORE::BLOCK_BYTES - offset);
        memcpy(out, store->Blocks[start / TERMINAL_STORE::BLOCK_BYTES].get() + offset, piece);
        out += piece;
        start += piece;
        length -= piece;
    }
    return bytes;
}

QByteArray TermStore_GetLine(const TERMINAL_STORE *store, int line)
{
    U64 start = 0;
    U64 end = 0;
    if (!TermStore_GetLineBounds(store, line, &start, &end))
        return QByteArray();
    return TermStore_GetBytes(store, start, end - start);
}

std::vector<TERMINAL_LINE_RUN> TermStore_GetLineRuns(const TERMINAL_STORE *store, int line)
{
    std::vector<TERMINAL_LINE_RUN> runs;
    U64 start = 0;
    U64 end = 0;
    if (!TermStore_GetLineBounds(store, line, &start, &end) || start == end)
        return runs;
    // The first run that ends after the line's start.
    auto it =
        std::upper_bound(store->Runs.begin(), store->Runs.end(), start,
                         [](U64 pos, const TERMINAL_COLOR_RUN &run) { return pos < run.Start + run.Length; });
    for (; it != store->Runs.end() && it->Start < end; ++it) {
        // A run can span several lines. One at 2 of length 6, seen from the line [5, 10), is cut
        // to 5..8 and gives offset 0, length 3.
        const U64 from = std::max(it->Start, start);
        const U64 to = std::min(it->Start + it->Length, end);
        if (to > from)
            runs.push_back({from - start, to - from, it->Color});
    }
    return runs;
}

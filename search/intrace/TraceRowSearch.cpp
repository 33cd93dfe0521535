// Look-in ranges and the row search of find in trace.

#include "search/intrace/TraceRowSearch.h"

#include <algorithm>

namespace {

// Gaps between the address, the encoding and the assembly text of an instruction row.
constexpr int ADDR_GAP_CHARS = 3;
constexpr int ENCODING_GAP_CHARS = 4;

// Sorts and merges ranges that touch or overlap; empty ones are left out.
QList<TRACE_COLUMN_RANGE> MergeRanges(QList<TRACE_COLUMN_RANGE> ranges)
{
    // Dropping these first keeps an empty range from being merged or searched.
    ranges.removeIf([](const TRACE_COLUMN_RANGE &range) { return range.To <= range.From; });
    std::sort(ranges.begin(), ranges.end(),
              [](const TRACE_COLUMN_RANGE &a, const TRACE_COLUMN_RANGE &b) { return a.From < b.From; });
    QList<TRACE_COLUMN_RANGE> merged;
    for (const TRACE_COLUMN_RANGE &range : ranges) {
        // {0, 8} and {8, 20} touch and become {0, 20}, so a match may cross column 8; {0, 8} and
        // {11, 20} stay apart. The max keeps the longer end when one range lies inside another.
        if (!merged.isEmpty() && range.From <= merged.last().To)
            merged.last().To = std::max(merged.last().To, range.To);
        else
            merged.append(range);
    }
    return merged;
}

// A match of the pattern starting at or after column start that ends by column end.
QRegularExpressionMatch MatchIn(const QRegularExpression &pattern, const QString &text, int start, int end)
{
    // Cutting the text at end keeps a match from running past the range. The start is passed as an
    // offset, not a cut, so word boundaries and lookbehind still see the characters before it.
    return pattern.match(QStringView(text).left(end), start);
}

TRACE_ROW_MATCH ToRowMatch(const QRegularExpressionMatch &match)
{
    // Also the way out for an invalid regular expression, which never has a match.
    if (!match.hasMatch())
        return {};
    return {int(match.capturedStart()), int(match.capturedLength())};
}

} // namespace

// With 8 address characters, 4 encoding bytes and encodings shown, encodingEnd is 8 + 8 + 3 + 4 =
// 23: address {0, 11}, encoding {11, 23}, assembly code from 23 to the comment. With encodings
// hidden, address is {0, 8} and assembly code starts at 11.
QList<TRACE_COLUMN_RANGE> TraceRowSearch_InstRanges(int textLength, const TRACE_ROW_LAYOUT &layout,
                                                    int lookIn)
{
    if ((lookIn & TRACE_LOOK_IN_INST_FIELDS) == TRACE_LOOK_IN_INST_FIELDS)
        return MergeRanges({{0, textLength}});
    const int addr = layout.AddrChars;
    const int encodingEnd = layout.EncodingsShown
                                ? addr + 2 * layout.EncodingBytes + ADDR_GAP_CHARS + ENCODING_GAP_CHARS
                                : addr + ADDR_GAP_CHARS;
    const int comment = std::clamp(layout.CommentColumn, 0, textLength);
    QList<TRACE_COLUMN_RANGE> ranges;
    if (lookIn & TRACE_LOOK_IN_ADDRESS)
        ranges.append({0, layout.EncodingsShown ? addr + ADDR_GAP_CHARS : addr});
    if (lookIn & TRACE_LOOK_IN_ENCODING)
        ranges.append({layout.EncodingsShown ? addr + ADDR_GAP_CHARS : addr, encodingEnd});
    if (lookIn & TRACE_LOOK_IN_ASM_CODE)
        ranges.append({encodingEnd, comment});
    if (lookIn & TRACE_LOOK_IN_SRC_LINE)
        ranges.append({comment, textLength});
    // A row may be shorter than the layout: in a text of 20, an assembly code range from 23
    // becomes {20, 20} and MergeRanges drops it.
    for (TRACE_COLUMN_RANGE &range : ranges) {
        range.From = std::min(range.From, textLength);
        range.To = std::min(range.To, textLength);
    }
    return MergeRanges(ranges);
}

QList<TRACE_COLUMN_RANGE> TraceRowSearch_HeaderRanges(int textLength, int lookIn)
{
    if (!(lookIn & TRACE_LOOK_IN_FUNC_HEADER))
        return {};
    return MergeRanges({{0, textLength}});
}

// A negative col searches the whole row. Otherwise forward takes the first match at or after col,
// and backward the last one starting before it.
TRACE_ROW_MATCH TraceRowSearch_Find(const QRegularExpression &pattern, const QString &text,
                                    const QList<TRACE_COLUMN_RANGE> &ranges, int col, bool backward)
{
    if (!backward) {
        for (const TRACE_COLUMN_RANGE &range : ranges) {
            // A range ending before col is searched from its own end, where only an empty match
            // could fit.
            const int start = col < 0 ? range.From : std::clamp(col, range.From, range.To);
            const TRACE_ROW_MATCH match = ToRowMatch(MatchIn(pattern, text, start, range.To));
            if (match.IsFound())
                return match;
        }
        return {};
    }
    for (auto range = ranges.crbegin(); range != ranges.crend(); ++range) {
        const int limit = col < 0 ? range->To : std::clamp(col, range->From, range->To);
        // The last match starting before the limit: walk the starts forward, each search finding
        // the leftmost match from its column.
        TRACE_ROW_MATCH last;
        for (int start = range->From; start < limit;) {
            const TRACE_ROW_MATCH match = ToRowMatch(MatchIn(pattern, text, start, range->To));
            if (!match.IsFound() || match.Col >= limit)
                break;
            last = match;
            // One past the match's start, not its end, so overlapping matches count: "aa" in
            // "aaaa" with limit 3 is found at 0, 1 and 2, and 2 is kept.
            start = match.Col + 1;
        }
        if (last.IsFound())
            return last;
    }
    return {};
}

QList<TRACE_ROW_MATCH> TraceRowSearch_FindAll(const QRegularExpression &pattern, const QString &text,
                                              const QList<TRACE_COLUMN_RANGE> &ranges)
{
    QList<TRACE_ROW_MATCH> matches;
    for (const TRACE_COLUMN_RANGE &range : ranges) {
        for (int start = range.From; start < range.To;) {
            const TRACE_ROW_MATCH match = ToRowMatch(MatchIn(pattern, text, start, range.To));
            if (!match.IsFound())
                break;
            matches.append(match);
            // Overlapping matches are listed too: "aa" in "aaa" gives columns 0 and 1. The step
            // also gets past an empty match, which would otherwise be found forever.
            start = match.Col + 1;
        }
    }
    return matches;
}

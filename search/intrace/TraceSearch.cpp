// The next/previous and find-all walks of find in trace.

#include "search/intrace/TraceSearch.h"

namespace {

constexpr int PROGRESS_STEPS = 100;

} // namespace

// Both arguments are copied, but Layout inside rows stays a pointer, so the layout must outlive
// the walk. Cached texts and matches are never dropped, so a walk must not be reused after the row
// texts change.
CTraceSearchWalk::CTraceSearchWalk(const TRACE_SEARCH_ROWS &rows, const TRACE_SEARCH_QUERY &query)
    : m_Rows(rows), m_Query(query)
{}

TRIPLE CTraceSearchWalk::TopItem(const CInstTraceLayout &layout)
{
    const I32 lines = layout.GetNumLines();
    if (lines <= 0)
        return TRIPLE_NONE;
    return {lines - 1, -1, 0};
}

// The reference points into the hash, and a later insert can move the entries, so use it before
// looking up another address. Without an InstText callback the text is empty; without
// CommentColumn the annotation column is the text's length, as for a row that has none.
CTraceSearchWalk::INST_TEXT &CTraceSearchWalk::InstTextAt(U64 address)
{
    auto it = m_InstTexts.find(address);
    if (it == m_InstTexts.end()) {
        INST_TEXT text;
        text.Text = m_Rows.InstText ? m_Rows.InstText(address) : QString();
        text.CommentColumn =
            m_Rows.CommentColumn ? m_Rows.CommentColumn(address, text.Text) : int(text.Text.size());
        it = m_InstTexts.insert(address, text);
    }
    return *it;
}

const QList<TRACE_ROW_MATCH> &CTraceSearchWalk::InstMatchesAt(U64 address)
{
    INST_TEXT &text = InstTextAt(address);
    // An empty list is a valid result, so a flag of its own keeps addresses without a match from
    // being searched again.
    if (!text.MatchesKnown) {
        TRACE_ROW_LAYOUT layout = m_Rows.RowLayout;
        layout.CommentColumn = text.CommentColumn;
        text.Matches =
            TraceRowSearch_FindAll(m_Query.Pattern, text.Text,
                                   TraceRowSearch_InstRanges(int(text.Text.size()), layout, m_Query.LookIn));
        text.MatchesKnown = true;
    }
    return text.Matches;
}

QString CTraceSearchWalk::RowText(const TRIPLE &item)
{
    if (item.IsNone())
        return QString();
    if (item.IsHeader())
        return m_Rows.HeaderText ? m_Rows.HeaderText(item.Line) : QString();
    return InstTextAt(m_Rows.Layout->GetItemInstAddr(item)).Text;
}

QList<TRACE_COLUMN_RANGE> CTraceSearchWalk::RowRanges(const TRIPLE &item, const QString &text)
{
    if (item.IsHeader())
        return TraceRowSearch_HeaderRanges(int(text.size()), m_Query.LookIn);
    TRACE_ROW_LAYOUT layout = m_Rows.RowLayout;
    layout.CommentColumn = InstTextAt(m_Rows.Layout->GetItemInstAddr(item)).CommentColumn;
    return TraceRowSearch_InstRanges(int(text.size()), layout, m_Query.LookIn);
}

// found and length are written only on a match, and either may be null.
int CTraceSearchWalk::FindFirst(TRIPLE item, bool backward, TRIPLE *found, int *length,
                                const std::function<bool()> &abort)
{
    const CInstTraceLayout &layout = *m_Rows.Layout;
    while (!item.IsNone()) {
        // An instruction row whose address has no match anywhere has none from any column either.
        if (!item.IsHeader() && InstMatchesAt(layout.GetItemInstAddr(item)).isEmpty()) {
            // This shortcut bypasses the check further down, so it asks abort itself; otherwise a
            // long run of rows without a match could not be stopped.
            if (abort && abort())
                return TRACE_SEARCH_ABORTED;
            item = backward ? layout.GetPrevItem(item) : layout.GetNextItem(item);
            if (item.IsNone())
                break;
            item.Col = backward ? -1 : 0;
            continue;
        }
        const QString text = RowText(item);
        // The cached matches only rule rows out; which match counts depends on the start column
        // and direction, so the row is searched again.
        const TRACE_ROW_MATCH match =
            TraceRowSearch_Find(m_Query.Pattern, text, RowRanges(item, text), item.Col, backward);
        if (match.IsFound()) {
            if (found)
                *found = {item.Line, item.Inst, match.Col};
            if (length)
                *length = match.Len;
            return TRACE_SEARCH_FOUND;
        }
        if (abort && abort())
            return TRACE_SEARCH_ABORTED;
        item = backward ? layout.GetPrevItem(item) : layout.GetNextItem(item);
        if (item.IsNone())
            break;
        // Going down a row is searched from its start, going up from its end.
        item.Col = backward ? -1 : 0;
    }
    return TRACE_SEARCH_END_REACHED;
}

I64 CTraceSearchWalk::FindAll(const std::function<void(const TRIPLE &, int)> &sink,
                              const std::function<void(int)> &progress, const std::function<bool()> &abort)
{
    const CInstTraceLayout &layout = *m_Rows.Layout;
    const I64 rows = layout.GetNumInsts() + layout.GetNumLines();
    // Rounded down: 250 rows give a stride of 2, so 100 is reported after row 200 and the percent
    // limit keeps the last 50 rows silent. Under 100 rows the stride is 0, and testing that first
    // avoids a division by zero.
    const I64 stride = rows / PROGRESS_STEPS;
    I64 visited = 0;
    I64 matches = 0;
    int percent = 0;
    // After each row: progress and the abort check; false when aborted.
    const auto rowDone = [&] {
        ++visited;
        if (stride > 0 && visited % stride == 0 && percent < PROGRESS_STEPS && progress)
            progress(++percent);
        return !(abort && abort());
    };
    // Top down, as the window's rows run: each line's header row, then, when the line is
    // expanded, its instructions oldest first. The line's block is looked up once per line, the
    // instructions' addresses are read by position.
    for (I32 line = layout.GetNumLines() - 1; line >= 0; --line) {
        const QString header = m_Rows.HeaderText ? m_Rows.HeaderText(line) : QString();
        for (const TRACE_ROW_MATCH &match : TraceRowSearch_FindAll(
                 m_Query.Pattern, header, TraceRowSearch_HeaderRanges(int(header.size()), m_Query.LookIn))) {
            sink({line, -1, match.Col}, match.Len);
            ++matches;
        }
        // On an abort the matches already passed to sink stay with the caller; only the count
        // gives way to -1.
        if (!rowDone())
            return -1;
        if (!layout.IsLineExpanded(line))
            continue;
        // With first 10 and three instructions, the loop reads positions 12, 11 and 10, while the
        // reported item keeps the index within the line: 2, 1, 0.
        const I64 first = layout.GetLineInstIndex(line);
        for (I64 inst = layout.GetLineInstCount(line) - 1; inst >= 0; --inst) {
            // The cached list is iterated in place, so sink must not make this walk look up a new
            // address.
            for (const TRACE_ROW_MATCH &match : InstMatchesAt(layout.GetInstAddr(TRACE_POS{first + inst}))) {
                sink({line, I32(inst), match.Col}, match.Len);
                ++matches;
            }
            if (!rowDone())
                return -1;
        }
    }
    return matches;
}

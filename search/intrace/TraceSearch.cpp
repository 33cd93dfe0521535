// The next/previous and find-all walks of find in trace.

#include "search/intrace/TraceSearch.h"

namespace {

constexpr int PROGRESS_STEPS = 100;

} // namespace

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

const CTraceSearchWalk::INST_TEXT &CTraceSearchWalk::InstTextAt(U64 address)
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

int CTraceSearchWalk::FindFirst(TRIPLE item, bool backward, TRIPLE *found, int *length,
                                const std::function<bool()> &abort)
{
    const CInstTraceLayout &layout = *m_Rows.Layout;
    while (!item.IsNone()) {
        const QString text = RowText(item);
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
    const I64 stride = rows / PROGRESS_STEPS;
    I64 visited = 0;
    I64 matches = 0;
    int percent = 0;
    for (TRIPLE item = TopItem(layout); !item.IsNone(); item = layout.GetNextItem(item)) {
        const QString text = RowText(item);
        for (const TRACE_ROW_MATCH &match :
             TraceRowSearch_FindAll(m_Query.Pattern, text, RowRanges(item, text))) {
            sink({item.Line, item.Inst, match.Col}, match.Len);
            ++matches;
        }
        ++visited;
        if (stride > 0 && visited % stride == 0 && percent < PROGRESS_STEPS && progress)
            progress(++percent);
        if (abort && abort())
            return -1;
        item.Col = 0;
    }
    return matches;
}

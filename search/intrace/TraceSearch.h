#pragma once

// The walks of find in trace over the trace window's layout: the next or previous matching row from
// an item (never wrapping), and every match from the top (the oldest instructions) down. Row texts
// come through TRACE_SEARCH_ROWS, so the walks run over the real window's texts or a test's; the
// instruction text, annotation column and matches of each address are computed once per walk (a
// trace of millions of instructions holds a few thousand addresses), so the pattern runs once per
// address and header row, never once per instruction row. GUI thread.

#include "search/intrace/TraceRowSearch.h"
#include "trace/window/InstTraceLayout.h"

#include <QHash>

#include <functional>

// Where a walk reads its rows.
struct TRACE_SEARCH_ROWS
{
    const CInstTraceLayout *Layout = nullptr;
    // A header row's text (its indent included).
    std::function<QString(I32 line)> HeaderText;
    // An instruction's text (address, encoding when shown, assembly, annotation).
    std::function<QString(U64 address)> InstText;
    // The column where an instruction's annotation starts; the text's length when it has none.
    std::function<int(U64 address, const QString &instText)> CommentColumn;
    // Address digits, encoding width and whether encodings are shown (CommentColumn is per row).
    TRACE_ROW_LAYOUT RowLayout;
};

// What a walk searches for.
struct TRACE_SEARCH_QUERY
{
    QRegularExpression Pattern;
    int LookIn = TRACE_LOOK_IN_ALL;
};

// Why a walk ended.
enum TRACE_SEARCH_RESULTS : int
{
    TRACE_SEARCH_FOUND = 0,
    TRACE_SEARCH_END_REACHED = 1,
    TRACE_SEARCH_ABORTED = 2,
};

// A walk over one layout with its per-walk text caches.
class CTraceSearchWalk
{
public:
    CTraceSearchWalk(const TRACE_SEARCH_ROWS &rows, const TRACE_SEARCH_QUERY &query);

    // The row's search text and look-in ranges.
    QString RowText(const TRIPLE &item);
    QList<TRACE_COLUMN_RANGE> RowRanges(const TRIPLE &item, const QString &text);

    // From item (its Col the search column) downward or upward; on a match *found holds the item
    // with the match column and *length the match's length. abort (may be null) is asked after each
    // row.
    int FindFirst(TRIPLE item, bool backward, TRIPLE *found, int *length, const std::function<bool()> &abort);

    // Every match from the top row down, in walk order, to sink; progress(percent) is called once per
    // hundredth of the layout's rows (never when it holds fewer than 100). Returns the match count,
    // or -1 when aborted.
    I64 FindAll(const std::function<void(const TRIPLE &, int)> &sink,
                const std::function<void(int)> &progress, const std::function<bool()> &abort);

    // The first item of a top-down walk: the header row of the oldest line; none for an empty layout.
    static TRIPLE TopItem(const CInstTraceLayout &layout);

private:
    struct INST_TEXT
    {
        QString Text;
        int CommentColumn = 0;
        bool MatchesKnown = false;
        QList<TRACE_ROW_MATCH> Matches; // every match in the look-in ranges, once MatchesKnown
    };
    INST_TEXT &InstTextAt(U64 address);
    const QList<TRACE_ROW_MATCH> &InstMatchesAt(U64 address);

    TRACE_SEARCH_ROWS m_Rows;
    TRACE_SEARCH_QUERY m_Query;
    QHash<U64, INST_TEXT> m_InstTexts; // per walk: each address formatted once
};

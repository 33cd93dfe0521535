#pragma once

// How quick find's two lists paint a row: the text as usual, then the matched part of it in the
// match colour (in the current-match view's current row, in the selection colours), and every row
// one shared size, measured once per list rebuild. GUI thread only.

#include "search/quick/CompletionModel.h"

#include <QItemDelegate>
#include <QList>
#include <QModelIndex>
#include <QSize>

#include <functional>

class QAbstractItemView;
class QSortFilterProxyModel;

// What the delegates read from their popup while painting.
struct QUICK_FIND_PAINT_STATE
{
    const QUICK_FIND_SEARCH *Search = nullptr;
    QList<int> MatchStarts; // Text mode: per source row, where its own match is searched from
    int CurrentColumn = -1; // the current match's column in its untrimmed line
    QSize ItemSize{-1, -1}; // every row's size; invalid: the default size
};

enum QUICK_FIND_DELEGATE_KINDS : int
{
    QUICK_FIND_DELEGATE_CURRENT_MATCH = 0, // the lines around the current match
    QUICK_FIND_DELEGATE_MATCH_LIST = 1,    // the list of matches, through the filtering model
};

// The width every row gets: 12 pixels more than the widest of the texts that are longer, in
// characters, than every text before them (the others are not measured).
int QuickFind_ItemWidth(const QStringList &texts, const std::function<int(const QString &)> &measure);

// Where the matched part [start, start + length) of a row's text is drawn: after the text before it,
// 3 pixels further, as wide as the matched text and as high as the row.
QRect QuickFind_HighlightRect(const QRect &rowRect, const QString &text, qsizetype start, qsizetype length,
                              const std::function<int(const QString &)> &measure);

class CQuickFindItemDelegate : public QItemDelegate
{
    Q_OBJECT

public:
    // proxy: the match list's filtering model (null for the current-match view).
    CQuickFindItemDelegate(int kind, const QUICK_FIND_PAINT_STATE *state, QAbstractItemView *view,
                           const QSortFilterProxyModel *proxy = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

protected:
    void drawDisplay(QPainter *painter, const QStyleOptionViewItem &option, const QRect &rect,
                     const QString &text) const override;

private:
    const int m_Kind;
    const QUICK_FIND_PAINT_STATE *m_State;
    QAbstractItemView *m_View;
    const QSortFilterProxyModel *m_Proxy;
    mutable QModelIndex m_Painting; // the row paint() is drawing, for drawDisplay
};

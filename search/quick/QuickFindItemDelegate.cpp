/*
 * Draws each row's text and then its match over it, and computes the shared row width. paint()
 * notes the index in m_Painting, the base class calls drawDisplay() with the bare text, and
 * drawDisplay() uses that index to find where the row's own match begins. The pattern, match
 * starts and row size are read at each call through m_State, so the owner has to keep that state
 * current and alive.
 */
#include "search/quick/QuickFindItemDelegate.h"

#include "gui/Colors.h"
#include "search/quick/QuickFindSearch.h"

#include <QAbstractItemView>
#include <QPainter>
#include <QSortFilterProxyModel>

namespace {
constexpr int ITEM_EXTRA_WIDTH = 12;
constexpr int HIGHLIGHT_TEXT_INSET = 3; // where the item draws its text, from its left edge
} // namespace

int QuickFind_ItemWidth(const QStringList &texts, const std::function<int(const QString &)> &measure)
{
    // Starts below 0 so that a first empty text is measured too. Of "ab", "abcd" and "xyz" the
    // first two are measured.
    qsizetype longest = -1;
    int widest = 0;
    for (const QString &text : texts) {
        if (text.size() <= longest)
            continue;
        longest = text.size();
        widest = std::max(widest, measure(text));
    }
    return ITEM_EXTRA_WIDTH + widest;
}

QRect QuickFind_HighlightRect(const QRect &rowRect, const QString &text, qsizetype start, qsizetype length,
                              const std::function<int(const QString &)> &measure)
{
    // With the row at 10, 28 pixels of text before the match and the inset of 3, the box starts at
    // 41.
    const int left = rowRect.left() + measure(text.left(start)) + HIGHLIGHT_TEXT_INSET;
    return QRect(left, rowRect.top(), measure(text.mid(start, length)), rowRect.height());
}

CQuickFindItemDelegate::CQuickFindItemDelegate(int kind, const QUICK_FIND_PAINT_STATE *state,
                                               QAbstractItemView *view, const QSortFilterProxyModel *proxy)
    : QItemDelegate(view), m_Kind(kind), m_State(state), m_View(view), m_Proxy(proxy)
{}

void CQuickFindItemDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                   const QModelIndex &index) const
{
    m_Painting = index;
    QItemDelegate::paint(painter, option, index);
    m_Painting = QModelIndex();
}

QSize CQuickFindItemDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    return m_State->ItemSize.isValid() ? m_State->ItemSize : QItemDelegate::sizeHint(option, index);
}

void CQuickFindItemDelegate::drawDisplay(QPainter *painter, const QStyleOptionViewItem &option,
                                         const QRect &rect, const QString &text) const
{
    QItemDelegate::drawDisplay(painter, option, rect, text);
    if (!m_State->Search || m_State->Search->Pattern.pattern().isEmpty())
        return;
    const bool current = rect.intersects(m_View->visualRect(m_View->currentIndex()));
    qsizetype from = 0;
    if (m_Kind == QUICK_FIND_DELEGATE_MATCH_LIST) {
        // The selection colours already mark the current row.
        if (current)
            return;
        // MatchStarts counts rows of the unfiltered source list, so a row of the filtered view has
        // to be mapped back first.
        const int sourceRow = m_Proxy ? m_Proxy->mapToSource(m_Painting).row() : m_Painting.row();
        if (m_State->Search->Mode == QUICK_FIND_LIST_TEXT && sourceRow >= 0 &&
            sourceRow < m_State->MatchStarts.size())
            from = m_State->MatchStarts[sourceRow];
    } else if (current) {
        // CurrentColumn is -1 without a match; the search then starts at the line's beginning.
        from = std::max(0, m_State->CurrentColumn);
    }
    const QRegularExpressionMatch match = QuickFind_MatchFrom(m_State->Search->Pattern, text, from);
    if (!match.hasMatch())
        return;
    const QFontMetrics metrics(option.font);
    const auto measure = [&metrics](const QString &part) { return metrics.horizontalAdvance(part); };
    const QRect box =
        QuickFind_HighlightRect(rect, text, match.capturedStart(), match.capturedLength(), measure);
    const bool selected = m_Kind == QUICK_FIND_DELEGATE_CURRENT_MATCH && current;
    painter->save();
    // Filling the box hides the plain text drawn below it, which would otherwise show through the
    // coloured copy.
    painter->fillRect(box, selected ? GUI_GetSelectionColor(true) : GUI_GetBaseColor());
    painter->setFont(option.font);
    painter->setPen(selected ? GUI_GetSelectionTextColor(true) : GUI_GetColor(COLOR_MATCH_HIGHLIGHT));
    painter->drawText(box, Qt::AlignLeft | Qt::AlignVCenter, match.captured());
    painter->restore();
}

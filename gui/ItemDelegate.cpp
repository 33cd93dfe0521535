/*
 * Paints the cells of a table or tree view and creates their in-place editors. The paint method
 * lets the platform delegate draw a cell first, which calls back into the draw overrides here, and
 * then adds grid lines, the drop marker and the member limit note on top. Those callbacks receive
 * no model index, so drawDisplay finds the cell again from its position and leaves the result in a
 * shared paint state. Highlight ranges are stored under a key made from row id and column, and are
 * looked up through the source model's index. The editor methods track the open editor, from
 * createEditor until closeEditor is signalled, for the context menu handlers.
 */
#include "gui/ItemDelegate.h"

#include "foundation/LineTokenizer.h"
#include "foundation/SysVars.h"
#include "gui/Colors.h"
#include "gui/ItemRoles.h"
#include "gui/SyntaxHighlighter.h"
#include "gui/TableModel.h"
#include "gui/TreeView.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QSortFilterProxyModel>
#include <QStyle>

namespace {

// The values of the cell being painted, shared by paint and the callbacks of the platform
// delegate it triggers. Valid only during one paint call, which never re-enters.
struct PAINT_STATE
{
    QColor TextColor;
    QModelIndex ViewIndex;
    // Stays invalid when the view does not show the proxy's model, and the cell then has no
    // highlight ranges.
    QModelIndex SourceIndex;
    // Tokens and TokenKinds run in parallel: the kind at position i belongs to the range at
    // position i.
    QList<Util::TEXT_RANGE> Tokens;
    QList<int> TokenKinds;
};
PAINT_STATE s_Paint;

constexpr U64 CELL_KEY_FACTOR = 31;
constexpr U64 CELL_KEY_OFFSET = 713;

// Plain text and other words in the syntax text colour, the other classes in their own.
QColor TokenColor(int kind)
{
    // Relies on the order of the token enum: a kind outside this span falls back to the plain text
    // colour, and identifiers do so although they lie inside it.
    const bool ownColour =
        kind >= Util::TOKEN_COMMENT && kind <= Util::TOKEN_DISASM_REGISTER && kind != Util::TOKEN_IDENTIFIER;
    return ownColour ? CSyntaxHighlighter::GetTokenColor(kind) : GUI_GetColor(COLOR_SYNTAX_TEXT);
}

} // namespace

// The view becomes the parent and so owns the delegate. The closeEditor connection is what resets
// the editor state set by createEditor.
CItemDelegate::CItemDelegate(QAbstractItemView *view) : QItemDelegate(view), m_View(view)
{
    Proxy();
    connect(this, &QAbstractItemDelegate::closeEditor, this,
            [this](QWidget *editor, QAbstractItemDelegate::EndEditHint) { OnEditorClosed(editor); });
}

CItemDelegate::~CItemDelegate() = default;

// Looks the proxy up on demand, so a delegate created before the view has its model still finds it
// later. Once found it is kept, so the view must go on using that proxy while the delegate is in
// use.
QSortFilterProxyModel *CItemDelegate::Proxy() const
{
    if (!m_Proxy && m_View)
        m_Proxy = qobject_cast<QSortFilterProxyModel *>(m_View->model());
    return m_Proxy;
}

// Row id 2, column 3 gives 31 x 715 + 3 = 22168, and row id 3 starts at 22196. Keys of different
// cells therefore stay apart for columns 0 to 30. An index without a row id counts as row id 0.
U64 CItemDelegate::GetCellKey(const QModelIndex &index)
{
    const U64 rowId = index.data(ROLE_ROW_ID).toUInt();
    return CELL_KEY_FACTOR * (rowId + CELL_KEY_OFFSET) + static_cast<U64>(index.column());
}

// Adds to the ranges the cell already has, duplicates included; an invalid index is ignored.
void CItemDelegate::AddHighlightRange(const QModelIndex &index, const HIGHLIGHT_RANGE &range)
{
    if (index.isValid())
        m_HighlightRanges.insert(GetCellKey(index), range);
}

void CItemDelegate::AddHighlightRanges(const QModelIndex &index, const QList<HIGHLIGHT_RANGE> &ranges)
{
    for (const HIGHLIGHT_RANGE &range : ranges)
        AddHighlightRange(index, range);
}

void CItemDelegate::ClearHighlightRanges()
{
    m_HighlightRanges.clear();
}

QList<HIGHLIGHT_RANGE> CItemDelegate::GetHighlightRanges(const QModelIndex &index) const
{
    QList<HIGHLIGHT_RANGE> ranges;
    if (!index.isValid())
        return ranges;
    const U64 key = GetCellKey(index);
    // Insertion order (the multi-map lists the newest first).
    for (auto it = m_HighlightRanges.constFind(key); it != m_HighlightRanges.constEnd() && it.key() == key;
         ++it)
        ranges.prepend(it.value());
    return ranges;
}

// Returns -1 when the preference is missing or zero, which no valid row number equals, so no row
// is then treated as cut. Rows count from 0, so with a limit of 100 the note falls on row 100,
// just after the 100 members shown.
int CItemDelegate::GetMaxSymbolMembers()
{
    const SYS_VAR *row = SysVar_GetRow(PREF_MAX_SYMBOL_MEMBERS);
    return row && row->Value ? static_cast<int>(SysVar_GetValue(row)) : -1;
}

QString CItemDelegate::GetMemberLimitNote()
{
    return QStringLiteral(" <member display limited by user preference>");
}

// Tests only that the row is a child and that the source model reports a cut list. Callers must
// also compare the row number with GetMaxSymbolMembers.
bool CItemDelegate::IsMemberLimitedRow(const QModelIndex &viewIndex) const
{
    if (!viewIndex.parent().isValid())
        return false;
    QSortFilterProxyModel *proxy = Proxy();
    auto *model = proxy ? qobject_cast<CTableModel *>(proxy->sourceModel()) : nullptr;
    return model && model->IsChildCountLimited();
}

bool CItemDelegate::IsCurrentRow(const QAbstractItemView *view, const QModelIndex &index)
{
    const QModelIndex current = view ? view->currentIndex() : QModelIndex();
    // The column is left out on purpose, so every cell of the current row matches; the parent is
    // compared because row numbers repeat under each tree node.
    return current.isValid() && current.row() == index.row() && current.parent() == index.parent();
}

void CItemDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const
{
    if (!m_View || !m_View->model())
        return;
    QStyleOptionViewItem opt = option;
    opt.state &= ~QStyle::State_HasFocus;
    opt.showDecorationSelected = false;
    // drawCheck reads this position later to decide which way to move the check box.
    opt.decorationPosition = index.data(ROLE_HAS_DROP_DOWN).toInt() == 1 ? QStyleOptionViewItem::Right
                                                                         : QStyleOptionViewItem::Left;
    opt.decorationAlignment = Qt::AlignCenter;
    // Must run before the lines below, or the cell's background would cover them.
    QItemDelegate::paint(painter, opt, index);

    QRect cell = m_View->visualRect(index);
    // With the shift, a cell's top line falls on the last pixel row of the cell above. A cell
    // covering y 20 to 37 becomes 19 to 36, so DrawGridLines draws at 19 and, one below the
    // bottom, at 37, where the next cell's top line also goes.
    cell.translate(0, -1);
    painter->save();
    painter->setPen(GUI_GetColor(COLOR_TABLE_GRID_LINES));
    painter->setBrush(Qt::transparent);
    // The limit row gets no vertical lines, as they would cut through the note.
    const bool limitRow = index.row() == GetMaxSymbolMembers() && IsMemberLimitedRow(index);
    DrawGridLines(painter, cell, m_VerticalGridLines && !limitRow);

    auto *tree = qobject_cast<CTreeView *>(m_View);
    if (tree && !index.parent().isValid() && tree->GetDropMarkerRow() == index.row()) {
        painter->setPen(QColor(Qt::green));
        painter->drawLine(cell.topLeft(), cell.topRight());
        painter->drawLine(cell.topLeft() + QPoint(0, 1), cell.topRight() + QPoint(0, 1));
    }
    // The note spans the whole row, so it is drawn only with the cell that reaches the view's
    // right edge, over the cells to its left. In a viewport 500 pixels wide that cell's right edge
    // must be at 490 or more.
    if (limitRow && cell.right() >= m_View->viewport()->width() - 1 - NOTE_MARGIN) {
        QRect note = m_View->visualRect(index.sibling(index.row(), 0));
        note.setRight(note.left() + NOTE_RECT_WIDTH);
        painter->setPen(IsCurrentRow(m_View, index) ? GUI_GetSelectionTextColor(true)
                                                    : GUI_GetTextColor(true));
        painter->setFont(opt.font);
        painter->drawText(note, Qt::AlignLeft | Qt::AlignVCenter, GetMemberLimitNote());
    }
    painter->restore();
}

// Without an explicit grid colour the pen set by the caller is used. The vertical line comes first
// with a lighter pen, so the horizontal part has to set its own again.
void CItemDelegate::DrawGridLines(QPainter *painter, const QRect &rect, bool vertical) const
{
    if (vertical) {
        if (m_GridColor.isValid())
            painter->setPen(m_GridColor.lighter(GRID_LIGHTER_FACTOR));
        painter->drawLine(rect.topRight(), rect.bottomRight());
    }
    if (m_HorizontalGridLines) {
        if (m_GridColor.isValid())
            painter->setPen(m_GridColor);
        painter->drawLine(rect.topLeft(), rect.topRight());
        painter->drawLine(rect.bottomLeft() + QPoint(0, 1), rect.bottomRight() + QPoint(0, 1));
    }
}

// Anything not aligned right is drawn left. NoRole makes the style keep the painter's current pen,
// which is how callers choose the text colour.
void CItemDelegate::DrawText(QPainter *painter, const QStyleOptionViewItem &option, const QRect &rect,
                             const QString &text) const
{
    QRect r = rect;
    int alignment = Qt::AlignLeft | Qt::AlignVCenter;
    if (option.displayAlignment & Qt::AlignRight) {
        alignment = Qt::AlignRight | Qt::AlignVCenter;
        r.setRight(r.right() - TEXT_INDENT);
    }
    QApplication::style()->drawItemText(painter, r, alignment, option.palette, true, text, QPalette::NoRole);
}

void CItemDelegate::drawDisplay(QPainter *painter, const QStyleOptionViewItem &option, const QRect &rect,
                                const QString &text) const
{
    if (!painter)
        return;
    painter->setFont(option.font);
    // The view is asked which cell lies at the text's top left corner, since the platform delegate
    // passes only a rectangle and a string.
    s_Paint.ViewIndex = m_View ? m_View->indexAt(rect.topLeft()) : QModelIndex();
    QSortFilterProxyModel *proxy = Proxy();
    s_Paint.SourceIndex =
        proxy && s_Paint.ViewIndex.model() == proxy ? proxy->mapToSource(s_Paint.ViewIndex) : QModelIndex();
    s_Paint.TextColor = option.palette.color(QPalette::Text);
    const QList<HIGHLIGHT_RANGE> highlights = GetHighlightRanges(s_Paint.SourceIndex);
    // An invalid index has row -1, which equals the answer for "no limit", but it has no parent
    // and so fails the second test.
    if (s_Paint.ViewIndex.row() == GetMaxSymbolMembers() && IsMemberLimitedRow(s_Paint.ViewIndex))
        return; // paint writes the note across the row
    const int kind = s_Paint.ViewIndex.data(ROLE_SYNTAX_MODE).toInt();
    const QColor background = s_Paint.ViewIndex.data(Qt::BackgroundRole).value<QColor>();
    // Selection is recognised by the model's background colour, not by the option's state flag.
    const bool selected = background.isValid() && background == GUI_GetSelectionColor(true);
    const QFontMetrics metrics(option.font);
    if (m_SyntaxHighlighting && kind != 0 && !selected) {
        // Each cell starts from a fresh state, so nothing such as an open comment carries over
        // from the row above.
        int state = Util::LINE_STATE_NONE;
        Util::TokenizeSourceLine(kind, 0, text, &s_Paint.Tokens, &s_Paint.TokenKinds, &state);
        // Only text covered by a range is drawn in the loop, so the stretches between tokens need
        // ranges too.
        Util::FillRangeGaps(&s_Paint.Tokens, &s_Paint.TokenKinds, int(text.size()));
        for (int i = 0; i < s_Paint.Tokens.size(); ++i) {
            const Util::TEXT_RANGE &token = s_Paint.Tokens.at(i);
            // The width of the text before the token gives its offset, so the pieces line up as if
            // drawn in one go.
            const int x = metrics.horizontalAdvance(text.left(token.Start));
            painter->setPen(TokenColor(i < s_Paint.TokenKinds.size() ? s_Paint.TokenKinds.at(i) : 0));
            DrawText(painter, option, rect.adjusted(x + TEXT_INDENT, 0, 0, 0),
                     text.mid(token.Start, token.Length));
        }
    } else {
        painter->setPen(selected ? GUI_GetSelectionTextColor(true) : s_Paint.TextColor);
        DrawText(painter, option, rect.adjusted(TEXT_INDENT, 0, 0, 0), text);
        // Highlight colours are left out on a selected cell, which keeps its text in the selection
        // colour.
        if (selected)
            return;
    }
    // Ranges are painted over the finished text in insertion order, so a later one wins where two
    // overlap. If the text before a range is 28 pixels wide and the range 21, the piece runs from
    // 32 to 52 past the cell text rectangle's left edge. The background fill first wipes the old
    // glyphs, starting one pixel earlier.
    for (const HIGHLIGHT_RANGE &range : highlights) {
        const int x = metrics.horizontalAdvance(text.left(range.Start));
        const int w = metrics.horizontalAdvance(text.mid(range.Start, range.Length));
        QRect piece = rect;
        piece.setLeft(rect.left() + x + TEXT_INDENT);
        piece.setRight(rect.left() + x + w + TEXT_INDENT - 1);
        painter->fillRect(QRect(QPoint(piece.left() - 1, piece.top()), piece.bottomRight()), background);
        painter->setPen(QColor::fromRgba(range.Color));
        DrawText(painter, option, piece, text.mid(range.Start, range.Length));
    }
}

void CItemDelegate::drawDecoration(QPainter *painter, const QStyleOptionViewItem &option, const QRect &rect,
                                   const QPixmap &pixmap) const
{
    QStyleOptionViewItem opt = option;
    // Without this the platform delegate would tint the icon of a selected cell.
    opt.state &= ~QStyle::State_Selected;
    opt.showDecorationSelected = false;
    QItemDelegate::drawDecoration(painter, opt, rect, pixmap);
}

// With the decoration at the right, the box moves beside it: in a cell 200 pixels wide with a 16
// pixel decoration it shifts by 200 - 16 - 5 = 179. Otherwise it moves 5 pixels left. Keep the
// amounts in step with editorEvent.
void CItemDelegate::drawCheck(QPainter *painter, const QStyleOptionViewItem &option, const QRect &rect,
                              Qt::CheckState state) const
{
    QRect moved = rect;
    if (option.decorationPosition != QStyleOptionViewItem::Left)
        moved.translate(option.rect.width() - option.decorationSize.width() - CHECK_SHIFT, 0);
    else
        moved.translate(-CHECK_SHIFT, 0);
    QItemDelegate::drawCheck(painter, option, moved, state);
}

// Shifts the cell rectangle by the same amounts as drawCheck, because the platform delegate works
// out the clickable check area from it. The column header's role picks the direction here.
bool CItemDelegate::editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                                const QModelIndex &index)
{
    if (!(index.flags() & Qt::ItemIsUserCheckable))
        return QItemDelegate::editorEvent(event, model, option, index);
    QStyleOptionViewItem opt = option;
    if (model->headerData(index.column(), Qt::Horizontal, ROLE_HAS_DROP_DOWN).toInt() == 1)
        opt.rect.translate(option.rect.width() - option.decorationSize.width() - CHECK_SHIFT, 0);
    else
        opt.rect.translate(-CHECK_SHIFT, 0);
    return QItemDelegate::editorEvent(event, model, opt, index);
}

QWidget *CItemDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                                     const QModelIndex &index) const
{
    QWidget *editor = QItemDelegate::createEditor(parent, option, index);
    // The method is const, so the editor state is mutable and the connections below need a cast.
    m_Editor = editor;
    if (!editor)
        return nullptr;
    m_EditorOpen = true;
    if (auto *line = qobject_cast<QLineEdit *>(editor)) {
        line->setContextMenuPolicy(Qt::CustomContextMenu);
        auto *self = const_cast<CItemDelegate *>(this);
        connect(line, &QWidget::customContextMenuRequested, self,
                &CItemDelegate::OnEditorContextMenuRequested);
        connect(line, &QLineEdit::textChanged, self, &CItemDelegate::editorTextChanged);
    }
    return editor;
}

// The editor fills the whole cell rather than just the area of its text.
void CItemDelegate::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &,
                                         const QModelIndex &index) const
{
    if (editor && m_View)
        editor->setGeometry(m_View->visualRect(index));
}

void CItemDelegate::OnEditorClosed(QWidget *)
{
    m_Editor = nullptr;
    m_EditorOpen = false;
}

// The signal is the fallback: an override of ShowEditorContextMenu that returns false passes the
// request on to whoever is connected.
void CItemDelegate::OnEditorContextMenuRequested(const QPoint &pos)
{
    if (!ShowEditorContextMenu(pos))
        emit editorContextMenuRequested(qobject_cast<QLineEdit *>(m_Editor), pos);
}

bool CItemDelegate::ShowEditorContextMenu(const QPoint &pos)
{
    auto *line = qobject_cast<QLineEdit *>(m_Editor);
    if (!line)
        return false;
    // The caller owns this menu, hence the delete below. Inserting an action does not transfer its
    // ownership, so the extra actions outlive the menu and can be used again.
    QMenu *menu = line->createStandardContextMenu();
    if (menu && !menu->actions().isEmpty()) {
        QAction *first = menu->actions().first();
        // Each action goes in front of the same original first entry, so they appear at the top in
        // list order.
        for (QAction *action : m_EditorActions)
            menu->insertAction(first, action);
        menu->exec(line->mapToGlobal(pos));
    }
    delete menu;
    return true;
}

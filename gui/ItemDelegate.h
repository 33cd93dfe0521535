#pragma once

#include "foundation/Types.h"

#include <QColor>
#include <QItemDelegate>
#include <QList>
#include <QMultiMap>

class QAbstractItemView;
class QLineEdit;
class QSortFilterProxyModel;

// A range of a cell's text drawn in its own colour (such as a filter match).
struct HIGHLIGHT_RANGE
{
    int Start = 0;  // character position
    int Length = 0; // characters
    U32 Color = 0;  // ARGB of the text colour
};

// The cell painter and editor factory of every table and tree view: grid lines, drop-down
// indicators at the right of a cell, no focus rectangle, highlighted text ranges, the note on
// the row where a structure's member list was cut, and line-edit editors with extra context
// actions. GUI thread only.
class CItemDelegate : public QItemDelegate
{
    Q_OBJECT

public:
    enum : int
    {
        TEXT_INDENT = 4,           // pixels between the cell's edge and its text
        CHECK_SHIFT = 5,           // a check box's move away from the decoration
        GRID_LIGHTER_FACTOR = 210, // vertical lines of an explicit grid colour
        NOTE_MARGIN = 9,           // the last column, within this many pixels of the view's edge
        NOTE_RECT_WIDTH = 9999,
    };

    explicit CItemDelegate(QAbstractItemView *view);
    ~CItemDelegate() override;

    // Key of a cell in the highlight map: 31 x (row id + 713) + column, in unsigned
    // arithmetic (the signed form overflows).
    static U64 GetCellKey(const QModelIndex &index);
    void AddHighlightRange(const QModelIndex &index, const HIGHLIGHT_RANGE &range);
    void AddHighlightRanges(const QModelIndex &index, const QList<HIGHLIGHT_RANGE> &ranges);
    void ClearHighlightRanges();
    QList<HIGHLIGHT_RANGE> GetHighlightRanges(const QModelIndex &index) const;

    void SetGridLines(bool horizontal, bool vertical)
    {
        m_HorizontalGridLines = horizontal;
        m_VerticalGridLines = vertical;
    }
    bool HasHorizontalGridLines() const { return m_HorizontalGridLines; }
    bool HasVerticalGridLines() const { return m_VerticalGridLines; }
    void SetSyntaxHighlighting(bool on) { m_SyntaxHighlighting = on; }
    void SetGridColor(const QColor &color) { m_GridColor = color; }
    QList<QAction *> &EditorActions() { return m_EditorActions; }
    bool IsEditorOpen() const { return m_EditorOpen; }
    QWidget *GetEditor() const { return m_Editor; }

    // The row of a model with a member limit that stands for the members left out.
    bool IsMemberLimitedRow(const QModelIndex &viewIndex) const;
    static bool IsCurrentRow(const QAbstractItemView *view, const QModelIndex &index);
    // The note drawn across that row.
    static QString GetMemberLimitNote();
    // The member-limit preference (PREF_MAX_SYMBOL_MEMBERS).
    static int GetMaxSymbolMembers();

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;
    virtual bool ShowEditorContextMenu(const QPoint &pos);

signals:
    void editorTextChanged(const QString &text);
    void editorContextMenuRequested(QLineEdit *editor, const QPoint &pos);

public slots:
    void OnEditorContextMenuRequested(const QPoint &pos);
    void OnEditorClosed(QWidget *widget);

protected:
    void drawDisplay(QPainter *painter, const QStyleOptionViewItem &option, const QRect &rect,
                     const QString &text) const override;
    void drawDecoration(QPainter *painter, const QStyleOptionViewItem &option, const QRect &rect,
                        const QPixmap &pixmap) const override;
    void drawFocus(QPainter *, const QStyleOptionViewItem &, const QRect &) const override {}
    void drawCheck(QPainter *painter, const QStyleOptionViewItem &option, const QRect &rect,
                   Qt::CheckState state) const override;

private:
    QSortFilterProxyModel *Proxy() const;
    void DrawGridLines(QPainter *painter, const QRect &rect, bool vertical) const;
    void DrawText(QPainter *painter, const QStyleOptionViewItem &option, const QRect &rect,
                  const QString &text) const;

    QAbstractItemView *m_View;
    mutable QSortFilterProxyModel *m_Proxy = nullptr;
    mutable QWidget *m_Editor = nullptr;
    mutable bool m_EditorOpen = false;
    bool m_VerticalGridLines = true;
    bool m_HorizontalGridLines = true;
    bool m_SyntaxHighlighting = false;
    QColor m_GridColor; // invalid: the colour table's grid colour
    QList<QAction *> m_EditorActions;
    QMultiMap<U64, HIGHLIGHT_RANGE> m_HighlightRanges;
};

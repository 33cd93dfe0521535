#pragma once

// The tree model of a watched-data window: one top-level row per watched expression (its
// evaluated symbol, with members and elements below as in the other data windows), then, when
// shown, the entry row into which a new expression is typed. An item's id is its expression's
// serial number at the top level and a hash of the path below it for a child, so that format,
// zone, refresh rate and expansion stay with the expression when rows move or are re-evaluated.
// GUI thread only.

#include "expr/Expression.h"
#include "views/data/SymbolsDataModel.h"

#include <QList>

class CWatchDataModel : public CSymbolsDataModel
{
    Q_OBJECT

public:
    enum : U32
    {
        // Child ids carry this bit; expression serial numbers stay below it, so the two never meet.
        CHILD_ID_BIT = 0x80000000u,
    };
    enum : int
    {
        ENTRY_ARROW_BRIGHT_LIGHTNESS = 128, // a background lighter than this gets the dark arrow
    };

    explicit CWatchDataModel(QAbstractItemView *view);

    void SetEntryRowShown(bool shown);
    bool IsEntryRowShown() const { return m_EntryRowShown; }
    bool IsEntryRow(const QModelIndex &index) const;
    void SetNameEditable(bool editable) { m_NameEditable = editable; }

    // Expressions and their symbols, one per top-level row, same index.
    const QList<CExpression> &GetExpressions() const { return m_Expressions; }
    const QList<CSymbol> &GetShownSymbols() const { return m_ShownSymbols; }
    // Replaces rows in place (a model reset): the lists must have the same length.
    void SetRows(const QList<CExpression> &expressions, const QList<CSymbol> &symbols);
    // The same expressions evaluated again where every row kept its place: their statuses and
    // error texts are taken, the rows stay. Ignored unless the list has one per row.
    void UpdateExpressions(const QList<CExpression> &expressions);
    // The error text of the top-level row's last evaluation; empty when it succeeded.
    QString GetEvaluationError(int row) const;
    // Moves one row (a model reset); nothing when either row is outside the list.
    void MoveRow(int from, int to);
    // The text of the expression at a top-level row; empty outside.
    QString GetExpressionText(int row) const;

    // The refresh rate shown in the Refresh column: "Off", else "<n> Hz".
    static QString RefreshRateText(int hz);

    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    void UpdateItem(const QModelIndex &index) override;
    U32 ComputeRowId(const QModelIndex &index) const override;
    void Clear() override;

signals:
    // A text typed into the entry row (never empty).
    void EntryTextEntered(const QString &text);
    // Column 0 of a top-level row edited to a different text.
    void ExpressionEdited(int row, const QString &text);

private:
    bool m_EntryRowShown = false;
    bool m_NameEditable = true;
    QList<CExpression> m_Expressions; // one per top-level row
    QList<CSymbol> m_ShownSymbols;    // the symbols handed to the base, one per top-level row
};

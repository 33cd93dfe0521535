#pragma once

// The tree model of the data windows: one top-level row per variable of the window's list, and
// below it the members of structures and unions and the elements of arrays. A pointer or
// reference whose target has members shows them directly (the target level is skipped). Eight
// columns: Name, Value, Location, Size, Refresh, Type, Access, Scope. Values are read for the
// rows the window asks for (the visible ones) after each halt; a value that differs from the
// last read carries the change mark. Edits of the Value column write to the target. GUI thread
// only.

#include "expr/Symbol.h"
#include "gui/TableModel.h"

#include <QHash>
#include <QList>

#include <memory>
#include <vector>

class CSymbolsDataModel : public CTableModel
{
    Q_OBJECT

public:
    enum COLUMNS : int
    {
        COL_NAME = 0,
        COL_VALUE = 1,
        COL_LOCATION = 2,
        COL_SIZE = 3,
        COL_REFRESH = 4,
        COL_TYPE = 5,
        COL_ACCESS = 6,
        COL_SCOPE = 7,
        COLUMN_COUNT = 8,
    };
    // Change levels of ROLE_CHANGE_LEVEL: 1 marks a value changed by the last halt; levels at or
    // above CHANGE_LEVEL_GONE are no longer drawn.
    enum : int
    {
        CHANGE_LEVEL_NEW = 1,
        CHANGE_LEVEL_GONE = 4,
    };
    // What an edit of the Value column did.
    enum EDIT_RESULTS : int
    {
        EDIT_WRITTEN = 0,
        EDIT_REFUSED = -1,   // the text gave no bytes, or nothing changes
        EDIT_NO_PLACE = -2,  // a text without a place to write it (no array, pointer or byte)
        EDIT_UNBOUNDED = -3, // a text through a pointer whose target text is not known
    };

    explicit CSymbolsDataModel(QAbstractItemView *view);

    // Replaces the top-level symbols (the old ones and their children are deleted); the per-row
    // marks are cleared.
    void SetSymbols(const QList<CSymbol> &symbols);
    int GetSymbolCount() const { return int(m_Symbols.size()); }
    // The symbol of a row; null for an index of another model or without one.
    CSymbol *GetSymbol(const QModelIndex &index) const;
    // Whether the new list is the old one: same count and every data location the same.
    bool HasSameLocations(const QList<CSymbol> &symbols) const;

    // The row's display format: its stored one, else 16 for arrays, pointers and references and
    // 10 for everything else.
    int GetItemDisplayFormat(const QModelIndex &index) const;

    // Starts a new halt: values read from now on are compared with the last ones, and the marks
    // of the halt before fade.
    void BeginHalt();
    // Reads a row's value (and a character text) from the target when it is out of date.
    void UpdateItem(const QModelIndex &index) override;
    // Reads every out-of-date row among these indexes.
    void UpdateItems(const QModelIndexList &indexes);
    // Forgets every value; rows become out of date.
    void ResetValues();
    void Clear() override;

    // Writes a typed-in value text for a row; the row shows it after its next read.
    int EditValue(const QModelIndex &index, const QString &text);

    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool removeRows(int row, int count, const QModelIndex &parent = QModelIndex()) override;
    bool IsChildCountLimited() const override { return true; }

private:
    // The symbol whose children a row shows: the pointer target for a pointer or reference whose
    // target has members, else the row's own symbol.
    static CSymbol *ChildOwner(CSymbol *symbol);
    static int ChildCount(CSymbol *symbol);
    QString CellText(const QModelIndex &index, CSymbol *symbol) const;
    QModelIndex IndexOf(const CSymbol *symbol, int column) const;

    // Owned top-level symbols; each owns its created children.
    std::vector<std::unique_ptr<CSymbol>> m_Symbols;
    // The row of every symbol an index was made for (top-level and children), so that a child's
    // parent index finds its row. Cleared with the symbols.
    mutable QHash<const CSymbol *, int> m_Rows;
};

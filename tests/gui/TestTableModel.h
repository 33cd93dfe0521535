/*
 * Keeps a tree of heap-allocated rows and serves it through the item model interface. An index
 * carries its row's address as internal pointer, so index, parent, rowCount and data cast it back
 * instead of searching. Rows enter through Add, either singly between insert notices or in bulk
 * inside Rebuild, where one reset covers them and the notices are held back. A value in a row's
 * role table wins over its text, and what neither provides is left to the base class. UpdateItem
 * keeps a record of its calls for tests of lazy updating.
 */
#pragma once

#include "gui/ItemRoles.h"
#include "gui/TableModel.h"

#include <QHash>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <vector>

// A small tree model on CTableModel for the tests of the models, the proxy and the view:
// rows of texts with optional per-column role values, any depth. Every row is its own
// object, whose address is the index's internal id. Columns: Name (text), Value (decimal),
// Real (float), Addr (hexadecimal).
class CTestTableModel : public CTableModel
{
public:
    struct ROW
    {
        // May hold fewer texts than there are columns: data() then returns an empty string for the
        // rest.
        QStringList Texts;
        QHash<int, QHash<int, QVariant>> Roles; // column -> role -> value
        // Null for the root alone. A top-level row points at m_Root, which parent() has to hide.
        ROW *Parent = nullptr;
        // The pointers keep each row's address fixed while the vector grows. Indexes and the
        // results of Add depend on that.
        std::vector<std::unique_ptr<ROW>> Children;
        // Rows are only ever appended: the position is kept, so a model tester's walk over a
        // long tree stays linear.
        int Row = -1;
        int IndexIn() const { return Parent ? Row : -1; }
    };
    enum : int
    {
        COL_NAME = 0,
        COL_VALUE = 1,
        COL_REAL = 2,
        COL_ADDR = 3,
        // Also sizes the flag table in headerData, so a new column needs its flags there and a
        // title in Titles.
        COLUMN_COUNT = 4,
    };

    explicit CTestTableModel(QAbstractItemView *view = nullptr) : CTableModel(view) {}

    // Adds a row under `parent` (null: top level) and announces it.
    ROW *Add(ROW *parent, const QStringList &texts)
    {
        ROW *owner = parent ? parent : &m_Root;
        // The old child count is the new position: under a parent with two children the row
        // becomes number 2. It must be taken before the append, since the insert notice goes out
        // first.
        const int row = int(owner->Children.size());
        if (!m_Filling)
            BeginInsertRows(IndexOf(parent), row, row);
        auto added = std::make_unique<ROW>();
        added->Texts = texts;
        added->Parent = owner;
        // Taken before the move below, which leaves `added` null.
        ROW *result = added.get();
        added->Row = row;
        owner->Children.push_back(std::move(added));
        if (!m_Filling)
            EndInsertRows();
        return result;
    }
    // Rebuilds the rows from scratch inside one reset.
    void Rebuild(const std::function<void()> &fill)
    {
        BeginResetModel();
        // Destroys the old rows, so ROW pointers and plain indexes from before the call dangle.
        // `fill` must work with the rows it gets from Add.
        m_Root.Children.clear();
        m_Filling = true;
        fill();
        m_Filling = false;
        EndResetModel();
    }
    ROW *Row(ROW *parent, int row) const
    {
        const ROW *owner = parent ? parent : &m_Root;
        return row >= 0 && row < int(owner->Children.size()) ? owner->Children[row].get() : nullptr;
    }
    QModelIndex IndexOf(ROW *row, int column = 0) const
    {
        if (!row || row == &m_Root)
            return QModelIndex();
        return createIndex(row->IndexIn(), column, row);
    }
    // Emits no dataChanged, unlike Rename, so a view that already shows the cell is not told.
    void SetRole(ROW *row, int column, int role, const QVariant &value) { row->Roles[column][role] = value; }
    void Rename(ROW *row, const QString &text)
    {
        // Needs a row with at least one text. Only the Name cell is announced as changed.
        row->Texts[0] = text;
        const QModelIndex index = IndexOf(row);
        emit dataChanged(index, index);
    }

    // Counting of lazy updates, with whether one ran while the view painted.
    bool Lazy = false;
    int Updates = 0;
    QList<int> UpdatedRows;
    bool UpdatedWhilePainting = false;
    // One flag for all instances, so it can be set without access to a particular model.
    static inline bool Painting = false;
    void UpdateItem(const QModelIndex &index) override
    {
        ++Updates;
        UpdatedRows.append(index.row());
        UpdatedWhilePainting |= Painting;
        SetItemRoleValue(index, ROLE_UP_TO_DATE, ITEM_UP_TO_DATE, false, true);
    }
    bool IsUpdateNeeded(const QModelIndex &index) const override
    {
        // With Lazy off no row asks for an update, whatever its up-to-date role says.
        return Lazy && CTableModel::IsUpdateNeeded(index);
    }

    bool ChildCountLimited = false;
    bool IsChildCountLimited() const override { return ChildCountLimited; }

    // ---- QAbstractItemModel
    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override
    {
        if (column < 0 || column >= COLUMN_COUNT)
            return QModelIndex();
        ROW *owner =
            parent.isValid() ? static_cast<ROW *>(parent.internalPointer()) : const_cast<ROW *>(&m_Root);
        // Only column 0 has children. rowCount applies the same rule, and the two must agree or a
        // model tester reports it.
        if (parent.isValid() && parent.column() != 0)
            return QModelIndex();
        if (row < 0 || row >= int(owner->Children.size()))
            return QModelIndex();
        return createIndex(row, column, owner->Children[row].get());
    }
    QModelIndex parent(const QModelIndex &child) const override
    {
        if (!child.isValid())
            return QModelIndex();
        ROW *row = static_cast<ROW *>(child.internalPointer());
        // The root has no index of its own: an invalid index stands for it.
        if (!row->Parent || row->Parent == &m_Root)
            return QModelIndex();
        return createIndex(row->Parent->IndexIn(), 0, row->Parent);
    }
    int rowCount(const QModelIndex &parent = QModelIndex()) const override
    {
        if (parent.isValid() && parent.column() != 0)
            return 0;
        const ROW *owner = parent.isValid() ? static_cast<ROW *>(parent.internalPointer()) : &m_Root;
        return int(owner->Children.size());
    }
    int columnCount(const QModelIndex & = QModelIndex()) const override { return COLUMN_COUNT; }
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override
    {
        if (!index.isValid())
            return QVariant();
        const ROW *row = static_cast<ROW *>(index.internalPointer());
        // constFind leaves the table unchanged when a column has no roles. A stored
        // Qt::DisplayRole value of 7 in column 1 hides the text there.
        const auto column = row->Roles.constFind(index.column());
        if (column != row->Roles.constEnd() && column->contains(role))
            return column->value(role);
        if (role == Qt::DisplayRole)
            return row->Texts.value(index.column());
        return CTableModel::data(index, role);
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override
    {
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
            section < COLUMN_COUNT)
            return Titles.value(section);
        if (orientation == Qt::Horizontal && role == ROLE_COLUMN_FLAGS) {
            // Ordered like the column enum, since the section is used directly as the subscript.
            static const int flags[COLUMN_COUNT] = {CF_TEXT, CF_NUMERIC | CF_DEC, CF_NUMERIC | CF_FLOAT,
                                                    CF_NUMERIC | CF_HEX};
            return section >= 0 && section < COLUMN_COUNT ? flags[section] : 0;
        }
        return CTableModel::headerData(section, orientation, role);
    }

    QStringList Titles{QStringLiteral("Name"), QStringLiteral("Value"), QStringLiteral("Real"),
                       QStringLiteral("Addr")};

private:
    ROW m_Root;
    bool m_Filling = false;
};

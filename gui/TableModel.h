#pragma once

#include "foundation/Types.h"
#include "gui/ItemRoles.h"

#include <QAbstractTableModel>
#include <QFont>
#include <QHash>
#include <QMap>
#include <QSize>
#include <QString>

class QAbstractItemView;
class CTreeView;
class CWindow;

// The base of every table and tree data model. It adds the shared item roles, a stable 32-bit
// row id per item computed from the key texts of the item and its ancestors, per-item
// attributes kept by row id (so that they survive a rebuild of the model), and the common
// answers for fonts, alignment, size hints, colours, tool tips and editability.
// Subclasses give every item a distinct internal id. GUI thread only.
class CTableModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    // Kinds of ClearAttributes: the role number plus one.
    enum ATTRIBUTE_KINDS : int
    {
        ATTR_ALL = 0,
        ATTR_LAST_VALUE = ROLE_LAST_VALUE + 1,
        ATTR_CHANGE_LEVEL = ROLE_CHANGE_LEVEL + 1,
        ATTR_ROW_ID_CACHE = ROLE_ROW_ID + 1,
        ATTR_DISPLAY_FORMAT = ROLE_DISPLAY_FORMAT + 1,
        ATTR_UP_TO_DATE = ROLE_UP_TO_DATE + 1,
        ATTR_REFRESH_RATE = ROLE_REFRESH_RATE + 1,
        ATTR_MEMORY_ZONE = ROLE_MEMORY_ZONE + 1,
        ATTR_EXPANDED = ROLE_EXPANDED + 1,
        ATTR_KIND_LIMIT = 50,
    };
    enum : int
    {
        ALL_ITEM_ATTRIBUTES = -1, // ClearItemAttributes: every table of the item
        ROW_ID_SEED = 23,         // start of a child's row id
        ROW_ID_FACTOR = 31,
        ROW_ID_MAX_DEPTH = 100,
        CELL_WIDTH_HINT = 27, // a column without a header width
        ROW_HEIGHT_EXTRA = 3,
    };

    explicit CTableModel(QAbstractItemView *view);

    QAbstractItemView *GetView() const { return m_View; }
    CTreeView *GetTreeView() const { return m_TreeView; }
    int GetDisplayFormat() const { return m_DisplayFormat; }
    void SetDisplayFormat(int format) { m_DisplayFormat = format; }
    bool IsNumberingDuplicateKeys() const { return m_NumberDuplicateKeys; }
    void SetNumberDuplicateKeys(bool on) { m_NumberDuplicateKeys = on; }
    int GetRowHeight() const { return m_RowHeight; }

    // ---- Overridable operations
    virtual void BeginInsertRows(const QModelIndex &parent, int first, int last);
    virtual void EndInsertRows();
    virtual void BeginResetModel();
    virtual void EndResetModel();
    virtual bool IsChildCountLimited() const { return false; }
    virtual void Clear();
    virtual void InvalidateAllItems();
    virtual void InvalidateItem(const QModelIndex &index);
    virtual void UpdateItem(const QModelIndex &index) {}
    virtual bool IsUpdateNeeded(const QModelIndex &index) const;
    virtual U32 ComputeRowId(const QModelIndex &index) const;
    // Sorting hooks of the symbol and function models: a member's or element's number within
    // its parent when it keeps that order under `sortColumn`, and a row's code address.
    virtual bool GetMemberOrder(const QModelIndex &index, int sortColumn, int *position) const
    {
        return false;
    }
    virtual bool GetRowAddress(const QModelIndex &index, U64 *address) const { return false; }

    // ---- QAbstractItemModel
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant &value,
                       int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool canFetchMore(const QModelIndex &parent) const override { return true; }
    // Tree models override index() and parent(); these two stay right for them.
    QModelIndex sibling(int row, int column, const QModelIndex &index) const override;
    bool hasChildren(const QModelIndex &parent = QModelIndex()) const override;

    // ---- Row ids and attributes
    U32 GetRowId(const QModelIndex &index) const;
    // Position of a top-level item among the rows with the same key text (0 the first);
    // 0 when its key is unique, -1 when the row is not among them.
    int GetDuplicateKeyIndex(const QModelIndex &index) const;
    void ClearAttributes(int kind);
    void ClearItemAttributes(const QModelIndex &index, int role);
    void ClearItemAttributesTree(const QModelIndex &index, int role, bool recurse);
    void SetItemRoleValue(const QModelIndex &index, int role, const QVariant &value, bool recurse, bool set);
    void BackupAttributes();
    void RestoreAttributes();
    // Adds `steps` to every stored change level (a level at or above 4 is no longer marked).
    void AgeChangeLevels(int steps);
    // Turns every "read requested" up-to-date mark back into "out of date" (an answer that
    // never came); the number of items released.
    int ReleaseRequestedItems();

    // ---- Views and announcements
    QModelIndex MapToSource(const QModelIndex &index) const;
    QModelIndex MapFromSource(const QModelIndex &index) const;
    bool IsLastTopLevelRow(const QModelIndex &index) const;
    void EmitDataChanged(const QModelIndex &first, const QModelIndex &last);
    void EmitRowChanged(const QModelIndex &first, const QModelIndex &last);

    // ---- Common answers
    // Prepares the application's tool tip for the row and answers an empty text.
    QString GetToolTipData(const QModelIndex &index) const;
    QFont GetCellFont(const QModelIndex &index) const;
    QSize GetCellSizeHint(const QModelIndex &index) const;
    QSize GetHeaderSizeHint(int section) const;
    QVariant GetBackground(const QModelIndex &index) const;
    QVariant GetForeground(const QModelIndex &index) const;
    int GetColumnFlags(int column) const;
    int GetColumnDisplayFormat(int column) const;
    bool IsValueFontColumn(int column) const;
    // The window that shows the model (the nearest CWindow above the view); null when none.
    CWindow *GetWindow() const;

private:
    // The texts an item's row id is computed from: a hash of them and an identity that
    // decides between different texts that hash alike.
    QString RowKeyIdentity(const QModelIndex &index, U32 *hash) const;
    U32 ClaimRowId(U32 hash, const QString &identity) const;
    QVariant InheritedValue(const QModelIndex &index, const QHash<U32, int> *ints,
                            const QHash<U32, QString> *texts) const;

    QAbstractItemView *m_View;
    CTreeView *m_TreeView;
    int m_DisplayFormat = 0;
    bool m_NumberDuplicateKeys = false;
    int m_RowHeight = 0;
    QMap<int, bool> m_EditableColumns;
    QMap<int, int> m_HeaderWidths;
    QHash<U32, int> m_RefreshRates;
    QHash<U32, QString> m_MemoryZones;
    QHash<U32, U8> m_DisplayFormats;
    // Keyed by the item's whole internal id: pointers that differ only above bit 31 are
    // different items.
    mutable QHash<quintptr, U32> m_RowIdCache;
    // The key identity that owns each row id handed out: a second identity whose texts hash
    // alike gets the next free id instead of sharing the first one's attributes. Lives as
    // long as the attribute tables.
    mutable QHash<U32, QString> m_RowIdOwners;
    mutable QHash<QString, U32> m_RowIdsByIdentity;
    // Key text -> top-level rows with that text, ascending; built on demand.
    mutable QHash<QString, QList<int>> m_DuplicateKeys;
    mutable bool m_DuplicateKeysBuilt = false;
    QHash<U32, U8> m_UpToDate;
    QHash<U32, U64> m_LastValues;
    QHash<U32, U8> m_ChangeLevels;
    QHash<U32, U8> m_ExpandedStates;
    QHash<U32, int> m_SavedRefreshRates;
    QHash<U32, U8> m_SavedDisplayFormats;
    QHash<U32, QString> m_SavedMemoryZones;
};

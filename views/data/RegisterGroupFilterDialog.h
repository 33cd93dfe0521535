#pragma once

// "Display Registers": switches register groups and peripherals of one register window on and
// off. A flat, indented check list of the group-type rows of the register model with tri-state
// parents; on OK the highest unchecked entries become the proxy's hidden paths. GUI thread only.

#include <QDialog>
#include <QMap>
#include <QPersistentModelIndex>
#include <QSize>
#include <QStringList>

class CRegisterProxyModel;
class QContextMenuEvent;
class QDialogButtonBox;
class QGridLayout;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QSpacerItem;

class CRegisterFilterDialog : public QDialog
{
    Q_OBJECT

public:
    // The level an entry records in its item data; also tells which node kinds get an entry.
    enum ENTRY_LEVELS : int
    {
        LEVEL_NONE = 0,
        LEVEL_CPU = 2,
        LEVEL_CPU_GROUP = 3,
        LEVEL_SUB_GROUP = 4,
        LEVEL_PERIPHERALS = 5,
        LEVEL_PERIPHERAL_GROUP = 6,
        LEVEL_PERIPHERAL = 7,
    };
    enum : int
    {
        INDENT_PER_LEVEL = 4, // blanks per ancestor
        GRID_EXTRA_WIDTH = 56,
        GRID_EXTRA_HEIGHT = 4,
        ENTRY_ROLE_PATH = 48,  // item data of an entry: the node's path
        ENTRY_ROLE_LEVEL = 44, // item data of an entry: its ENTRY_LEVELS value
    };

    explicit CRegisterFilterDialog(QWidget *parent, Qt::WindowFlags flags = Qt::WindowFlags());
    ~CRegisterFilterDialog() override;

    // Fills the list from the proxy's source model and checks it from the proxy's hidden
    // paths. Must run before the dialog is shown.
    void Init(CRegisterProxyModel *proxy);

    QListWidget *GetList() const { return listWidget; }
    // The entry of a source-model row; null when it has none.
    QListWidgetItem *EntryOf(const QModelIndex &sourceIndex) const;

    void accept() override;

public slots:
    void contextMenuEvent(QContextMenuEvent *event) override;
    void OnActionSelectAllTriggered();
    void OnActionUnselectAllTriggered();
    void OnItemChanged(QListWidgetItem *item);

private:
    static int LevelOfKind(int kind);
    static bool WalksIntoChildren(int kind);
    void AddGroupItems(const QModelIndex &index, int depth);
    void AddGroupItem(const QModelIndex &index, int depth, int level);
    void SetItemCheckState(const QModelIndex &index, Qt::CheckState state);
    void SetSubtreeCheckState(const QModelIndex &index, Qt::CheckState state);
    Qt::CheckState UpdateTriState(const QModelIndex &index);
    void CollectUncheckedItems(const QModelIndex &index, QStringList *paths) const;
    void ApplyFilteredItems(const QStringList &paths);
    QSize GetListGridSize() const;
    void SetAllChecks(Qt::CheckState state);

    // The form.
    QGridLayout *gridLayout = nullptr;
    QDialogButtonBox *buttonBox = nullptr;
    QSpacerItem *spacer = nullptr;
    QLabel *label = nullptr;
    QListWidget *listWidget = nullptr;

    CRegisterProxyModel *m_Proxy = nullptr; // not owned; null until Init
    // Source-model row (column 0) -> row of its list entry.
    QMap<QPersistentModelIndex, int> m_ItemRows;
    // Set while the dialog itself changes check states, so OnItemChanged ignores them.
    bool m_UpdatingChecks = false;
};

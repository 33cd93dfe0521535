// "Display Registers": the group filter of a register window.

#include "views/data/RegisterGroupFilterDialog.h"

#include "gui/DialogHelpers.h"
#include "views/data/RegisterNode.h"
#include "views/data/RegisterProxyModel.h"

#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QSpacerItem>

#include <algorithm>

namespace {

// Raises a flag for the life of the object.
class CFlagRaised
{
public:
    // Remembers the earlier value and restores that instead of false, so an inner scope cannot
    // lower a flag an outer one still needs.
    explicit CFlagRaised(bool *flag) : m_Flag(flag), m_Saved(*flag) { *flag = true; }
    ~CFlagRaised() { *m_Flag = m_Saved; }
    CFlagRaised(const CFlagRaised &) = delete;
    CFlagRaised &operator=(const CFlagRaised &) = delete;

private:
    bool *m_Flag;
    bool m_Saved;
};

} // namespace

CRegisterFilterDialog::CRegisterFilterDialog(QWidget *parent, Qt::WindowFlags flags) : QDialog(parent, flags)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("RegisterFilterDialog"));
    resize(314, 364);
    setWindowTitle(tr("Display Registers"));
    gridLayout = new QGridLayout(this);
    gridLayout->setObjectName(QStringLiteral("gridLayout"));
    label = new QLabel(tr("Select registers to display:"), this);
    label->setObjectName(QStringLiteral("label"));
    gridLayout->addWidget(label, 0, 0);
    listWidget = new QListWidget(this);
    listWidget->setObjectName(QStringLiteral("listWidget"));
    listWidget->setSelectionMode(QAbstractItemView::NoSelection);
    listWidget->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    listWidget->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    listWidget->setWrapping(true);
    listWidget->setResizeMode(QListView::Adjust);
    gridLayout->addWidget(listWidget, 1, 0, 1, 2);
    spacer = new QSpacerItem(20, 6, QSizePolicy::Minimum, QSizePolicy::Fixed);
    gridLayout->addItem(spacer, 2, 0, 1, 2);
    buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal, this);
    buttonBox->setObjectName(QStringLiteral("buttonBox"));
    gridLayout->addWidget(buttonBox, 3, 1);
    connect(buttonBox, &QDialogButtonBox::accepted, this, &CRegisterFilterDialog::accept);
    connect(buttonBox, &QDialogButtonBox::rejected, this, &CRegisterFilterDialog::reject);
    GUI_InitDialogStyle(this);
    // A starting size only; Init replaces it with one measured from the entries.
    listWidget->setGridSize(QSize(70, 15));
    connect(listWidget, &QListWidget::itemChanged, this, &CRegisterFilterDialog::OnItemChanged);
}

CRegisterFilterDialog::~CRegisterFilterDialog() = default;

// Decides which nodes get a list entry: a kind that maps to LEVEL_NONE gets none, though its
// children may still be visited.
int CRegisterFilterDialog::LevelOfKind(int kind)
{
    switch (kind) {
    case RN_CPU:
        return LEVEL_CPU;
    case RN_CPU_GROUP:
        return LEVEL_CPU_GROUP;
    case RN_SUB_GROUP:
        return LEVEL_SUB_GROUP;
    case RN_PERIPHERALS:
        return LEVEL_PERIPHERALS;
    case RN_PERIPHERAL_GROUP:
        return LEVEL_PERIPHERAL_GROUP;
    case RN_PERIPHERAL:
        return LEVEL_PERIPHERAL;
    default:
        return LEVEL_NONE;
    }
}

bool CRegisterFilterDialog::WalksIntoChildren(int kind)
{
    // Sub-groups and peripherals are switched as a whole.
    return kind != RN_SUB_GROUP && kind != RN_PERIPHERAL;
}

// Rebuilds the list from the proxy's source model, then unchecks what the proxy already filters
// out. A null proxy or one without a source model leaves the list empty.
void CRegisterFilterDialog::Init(CRegisterProxyModel *proxy)
{
    m_Proxy = proxy;
    {
        // Covers only the rebuild; the check changes made by ApplyFilteredItems below raise the
        // flag themselves.
        CFlagRaised updating(&m_UpdatingChecks);
        listWidget->clear();
        m_ItemRows.clear();
        if (m_Proxy && m_Proxy->sourceModel())
            AddGroupItems(QModelIndex(), 0);
        listWidget->setGridSize(GetListGridSize());
    }
    if (m_Proxy)
        ApplyFilteredItems(m_Proxy->GetFilteredItems());
}

// Walks the model depth first, so each parent's entry stands directly before those of its
// descendants. Top-level nodes get depth 0, their children 1, and a grandchild is indented by 2 *
// INDENT_PER_LEVEL spaces.
void CRegisterFilterDialog::AddGroupItems(const QModelIndex &index, int depth)
{
    const int kind = index.isValid() ? RegisterRow_GetKind(index) : 0;
    const int level = LevelOfKind(kind);
    if (level != LEVEL_NONE)
        AddGroupItem(index, depth, level);
    if (!WalksIntoChildren(kind))
        return;
    const QAbstractItemModel *source = m_Proxy->sourceModel();
    // Entries are indented by their ancestors; the root itself is no ancestor.
    const int childDepth = index.isValid() ? depth + 1 : 0;
    for (int row = 0; row < source->rowCount(index); ++row)
        AddGroupItems(source->index(row, 0, index), childDepth);
}

void CRegisterFilterDialog::AddGroupItem(const QModelIndex &index, int depth, int level)
{
    auto *item = new QListWidgetItem(QString(depth * INDENT_PER_LEVEL, QLatin1Char(' ')) +
                                     index.data(Qt::DisplayRole).toString());
    // The path is what the proxy's filter list stores, so it links an entry to the saved filter;
    // the indented text is for display only.
    item->setData(ENTRY_ROLE_PATH, RegisterRow_GetPath(index));
    item->setData(ENTRY_ROLE_LEVEL, level);
    item->setIcon(index.data(Qt::DecorationRole).value<QIcon>());
    item->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
    item->setCheckState(Qt::Checked);
    // The count before the item is added is the row it will get, so this must stay ahead of
    // addItem. Rows remain correct because entries are only appended, and the list and map are
    // cleared together.
    m_ItemRows.insert(QPersistentModelIndex(index), listWidget->count());
    listWidget->addItem(item);
}

QListWidgetItem *CRegisterFilterDialog::EntryOf(const QModelIndex &sourceIndex) const
{
    if (!sourceIndex.isValid())
        return nullptr;
    // The map's keys are column 0 indexes, so an index from another column is moved there first.
    const auto it = m_ItemRows.find(QPersistentModelIndex(sourceIndex.sibling(sourceIndex.row(), 0)));
    return it == m_ItemRows.end() ? nullptr : listWidget->item(it.value());
}

// All cells share one size, so the widest and the tallest text decide it, plus a fixed margin.
QSize CRegisterFilterDialog::GetListGridSize() const
{
    const QFontMetrics metrics(listWidget->font());
    int width = 0;
    int height = 0;
    for (int row = 0; row < listWidget->count(); ++row) {
        const QRect box = metrics.boundingRect(listWidget->item(row)->text());
        width = std::max(width, box.width());
        height = std::max(height, box.height());
    }
    return QSize(width + GRID_EXTRA_WIDTH, height + GRID_EXTRA_HEIGHT);
}

// Expects entries that are still checked, as Init leaves them: it only unchecks. A filtered
// group's path also unchecks every entry below it, which restores the short form that
// CollectUncheckedItems saves.
void CRegisterFilterDialog::ApplyFilteredItems(const QStringList &paths)
{
    if (listWidget->count() == 0)
        return;
    for (auto it = m_ItemRows.cbegin(); it != m_ItemRows.cend(); ++it) {
        if (paths.contains(listWidget->item(it.value())->data(ENTRY_ROLE_PATH).toString()))
            SetSubtreeCheckState(it.key(), Qt::Unchecked);
    }
    // Needed after the loop because ancestors of an unchecked entry still show their old state.
    UpdateTriState(QModelIndex());
}

void CRegisterFilterDialog::SetItemCheckState(const QModelIndex &index, Qt::CheckState state)
{
    QListWidgetItem *item = EntryOf(index);
    if (!item || !(item->flags() & Qt::ItemIsUserCheckable))
        return;
    // setCheckState emits itemChanged; without the flag, OnItemChanged would take this for a
    // user's click and spread the state again.
    CFlagRaised updating(&m_UpdatingChecks);
    item->setCheckState(state);
}

// Visits all model rows below the index, including registers that have no entry; for those
// SetItemCheckState does nothing.
void CRegisterFilterDialog::SetSubtreeCheckState(const QModelIndex &index, Qt::CheckState state)
{
    SetItemCheckState(index, state);
    const QAbstractItemModel *source = m_Proxy ? m_Proxy->sourceModel() : nullptr;
    if (!source)
        return;
    for (int row = 0; row < source->rowCount(index); ++row)
        SetSubtreeCheckState(source->index(row, 0, index), state);
}

// Recomputes group states from the bottom up and returns the state of this node. Children reading
// Checked, Checked, Unchecked make their parent PartiallyChecked, and once mixed it stays so;
// three Unchecked children make it Unchecked. An entry without child entries keeps its own state.
Qt::CheckState CRegisterFilterDialog::UpdateTriState(const QModelIndex &index)
{
    const QListWidgetItem *own = EntryOf(index);
    Qt::CheckState running = own ? own->checkState() : Qt::Checked;
    const QAbstractItemModel *source = m_Proxy ? m_Proxy->sourceModel() : nullptr;
    if (!source)
        return running;
    for (int row = 0; row < source->rowCount(index); ++row) {
        const QModelIndex child = source->index(row, 0, index);
        // Registers and other nodes without an entry have no say in the group's state, so a
        // sub-group or peripheral keeps what was set on it.
        if (!EntryOf(child))
            continue;
        const Qt::CheckState state = UpdateTriState(child);
        if (row == 0)
            running = state;
        else if (running != state)
            running = Qt::PartiallyChecked;
    }
    // For the invisible root this has no effect, as it has no entry.
    SetItemCheckState(index, running);
    return running;
}

// Spreads a user's click to the entries below, then refreshes the groups above.
void CRegisterFilterDialog::OnItemChanged(QListWidgetItem *item)
{
    if (m_UpdatingChecks || !item || !(item->flags() & Qt::ItemIsUserCheckable))
        return;
    const int row = listWidget->row(item);
    QModelIndex index;
    // The map leads from index to row, so the reverse lookup is a linear search; it runs once per
    // click.
    for (auto it = m_ItemRows.cbegin(); it != m_ItemRows.cend(); ++it) {
        if (it.value() == row) {
            index = it.key();
            break;
        }
    }
    // Only two states are spread downwards; a partial state arises solely from differing children.
    SetSubtreeCheckState(index, item->checkState() == Qt::Unchecked ? Qt::Unchecked : Qt::Checked);
    // Starts at the root because the click can change the state of every ancestor.
    UpdateTriState(QModelIndex());
}

// Gives all entries the same state, so no tri-state pass is needed afterwards. The flag keeps
// OnItemChanged from running once per entry.
void CRegisterFilterDialog::SetAllChecks(Qt::CheckState state)
{
    CFlagRaised updating(&m_UpdatingChecks);
    for (int row = 0; row < listWidget->count(); ++row) {
        QListWidgetItem *item = listWidget->item(row);
        if (item->flags() & Qt::ItemIsUserCheckable)
            item->setCheckState(state);
    }
}

void CRegisterFilterDialog::OnActionSelectAllTriggered()
{
    SetAllChecks(Qt::Checked);
}

void CRegisterFilterDialog::OnActionUnselectAllTriggered()
{
    SetAllChecks(Qt::Unchecked);
}

void CRegisterFilterDialog::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu menu(this);
    connect(menu.addAction(tr("&Select All")), &QAction::triggered, this,
            &CRegisterFilterDialog::OnActionSelectAllTriggered);
    connect(menu.addAction(tr("&Unselect All")), &QAction::triggered, this,
            &CRegisterFilterDialog::OnActionUnselectAllTriggered);
    // Blocks until the menu closes, so the menu can live on the stack while its actions are
    // triggered.
    menu.exec(event->globalPos());
}

// Gathers the shortest list of paths that describes the unchecked entries. If a group is
// unchecked, its path alone is added and its children are skipped; a checked one adds nothing.
// Only partly checked groups, and nodes without an entry such as the root, are searched further.
void CRegisterFilterDialog::CollectUncheckedItems(const QModelIndex &index, QStringList *paths) const
{
    if (const QListWidgetItem *item = EntryOf(index)) {
        if (item->checkState() == Qt::Unchecked) {
            paths->append(item->data(ENTRY_ROLE_PATH).toString());
            return;
        }
        if (item->checkState() == Qt::Checked)
            return;
    }
    const QAbstractItemModel *source = m_Proxy->sourceModel();
    for (int row = 0; row < source->rowCount(index); ++row)
        CollectUncheckedItems(source->index(row, 0, index), paths);
}

// Hands the choice to the proxy only on OK; until then clicks change nothing but the list. Without
// a proxy or source model the dialog just closes.
void CRegisterFilterDialog::accept()
{
    if (m_Proxy && m_Proxy->sourceModel()) {
        QStringList paths;
        CollectUncheckedItems(QModelIndex(), &paths);
        m_Proxy->SetFilteredItems(paths, false);
    }
    QDialog::accept();
}

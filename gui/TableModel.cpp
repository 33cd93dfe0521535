/*
 * Base of the table and tree models: it answers common roles and keeps attributes such as display
 * format or up-to-date state per row, in hashes keyed by a row id. The id comes from the row's
 * texts, not its position, so attributes outlast a reset that brings the same rows again. GetRowId
 * asks a cache first; otherwise RowKeyIdentity builds the identity and ClaimRowId gives it a
 * number. setData stores attributes silently, while SetItemRoleValue also tells the views.
 */
#include "gui/TableModel.h"

#include "foundation/TextUtil.h"
#include "gui/Fonts.h"
#include "gui/Pixmaps.h"
#include "gui/SortFilter.h"
#include "gui/ToolTip.h"
#include "gui/TreeView.h"
#include "gui/Window.h"

#include <QAbstractItemView>
#include <QAbstractProxyModel>
#include <QColor>
#include <QHeaderView>
#include <QIcon>

namespace {

// Background lightness (HSL, 0..255) up to which the drop-down indicator is drawn white.
constexpr int DARK_BACKGROUND_LIGHTNESS = 100;
// Separates the texts of a row's key identity; never part of a display text.
const QChar IDENTITY_SEPARATOR(0x1F);

} // namespace

// The view is the parent and is asked for visibility, proxy and window. m_TreeView stays null for
// other kinds of view, which then get no colours from here.
CTableModel::CTableModel(QAbstractItemView *view)
    : QAbstractTableModel(view), m_View(view), m_TreeView(qobject_cast<CTreeView *>(view))
{
    m_RowHeight =
        qMax(GUI_GetLineHeight(FONT_ITEM_NAME), GUI_GetLineHeight(FONT_ITEM_VALUE)) + ROW_HEIGHT_EXTRA;
}

// ---- Overridable operations

void CTableModel::BeginInsertRows(const QModelIndex &parent, int first, int last)
{
    beginInsertRows(parent, first, last);
    // Rows behind the insertion get new numbers, so the duplicate lists are rebuilt on demand. The
    // id cache stays, and known rows keep their ids.
    m_DuplicateKeys.clear();
    m_DuplicateKeysBuilt = false;
}

void CTableModel::EndInsertRows()
{
    endInsertRows();
}

void CTableModel::BeginResetModel()
{
    beginResetModel();
    // Internal ids may stand for other rows after the reset, so the cache goes. The identity
    // tables stay, which gives a row with the same texts its former id and attributes.
    m_RowIdCache.clear();
    m_DuplicateKeys.clear();
    m_DuplicateKeysBuilt = false;
}

void CTableModel::EndResetModel()
{
    endResetModel();
}

// Forgets the header widths and all attributes together with the ids, but not the copies made by
// BackupAttributes.
void CTableModel::Clear()
{
    BeginResetModel();
    removeRows(0, rowCount());
    m_HeaderWidths.clear();
    ClearAttributes(ATTR_ALL);
    EndResetModel();
}

// A row without an entry counts as out of date, so dropping the entries is enough. No signal is
// sent.
void CTableModel::InvalidateAllItems()
{
    ClearAttributes(ATTR_UP_TO_DATE);
}

void CTableModel::InvalidateItem(const QModelIndex &index)
{
    if (index.isValid())
        m_UpToDate.remove(GetRowId(index));
}

// True for a row that is out of date and on the screen. A row already requested answers false, so
// it is not requested twice; one that is filtered out or scrolled away does not meet the viewport.
bool CTableModel::IsUpdateNeeded(const QModelIndex &index) const
{
    if (!index.isValid() || !m_View)
        return false;
    if (m_UpToDate.value(GetRowId(index), ITEM_OUT_OF_DATE) != ITEM_OUT_OF_DATE)
        return false;
    const QRect rect = m_View->visualRect(MapFromSource(index));
    return rect.intersects(m_View->viewport()->rect());
}

// ---- Row ids

QString CTableModel::RowKeyIdentity(const QModelIndex &index, U32 *hash) const
{
    // Column 0 stands for the whole row. Building the texts must not ask for this row's id: a data
    // override that read a stored role of the same row for them would recurse without end.
    const QModelIndex item = index.sibling(index.row(), 0);
    QString identity;
    U32 h;
    if (!item.parent().isValid()) {
        const QString key = data(item, ROLE_KEY_TEXT).toString();
        h = Util::HashString(key);
        identity = key;
    } else {
        h = ROW_ID_SEED;
        QModelIndex level = item;
        // A nested row is named by the texts from itself up to its top row. Row x under row s
        // hashes to (seed * factor + H(x)) * factor + H(s). The separators keep ab under c apart
        // from a under bc. Levels beyond the depth limit do not count.
        for (int depth = 0; level.isValid() && depth < ROW_ID_MAX_DEPTH; ++depth) {
            const QString text = level.parent().isValid() ? data(level, Qt::DisplayRole).toString()
                                                          : data(level, ROLE_KEY_TEXT).toString();
            h = h * ROW_ID_FACTOR + Util::HashString(text);
            identity += text + IDENTITY_SEPARATOR;
            level = level.parent();
        }
    }
    // Without this numbering, top rows with equal key texts share one id and thus their
    // attributes.
    if (m_NumberDuplicateKeys && !item.parent().isValid()) {
        const int occurrence = GetDuplicateKeyIndex(item);
        h = h * ROW_ID_FACTOR + static_cast<U32>(occurrence);
        identity += IDENTITY_SEPARATOR + QString::number(occurrence);
    }
    *hash = h;
    return identity;
}

// The identity decides, not the hash: a known one gets its earlier id back. Both tables describe
// the same pairs and must be filled and cleared together.
U32 CTableModel::ClaimRowId(U32 hash, const QString &identity) const
{
    const auto known = m_RowIdsByIdentity.constFind(identity);
    if (known != m_RowIdsByIdentity.constEnd())
        return known.value();
    // Texts that hash alike are different rows: probe on to an id nobody owns.
    U32 id = hash;
    // If hash 5 is owned, the next try is 5 * ROW_ID_FACTOR + 1, in wrapping 32-bit arithmetic.
    // The first row to ask gets the plain hash, so the ids of colliding rows depend on the order
    // of asking.
    while (m_RowIdOwners.contains(id))
        id = id * ROW_ID_FACTOR + 1;
    m_RowIdOwners.insert(id, identity);
    m_RowIdsByIdentity.insert(identity, id);
    return id;
}

U32 CTableModel::ComputeRowId(const QModelIndex &index) const
{
    U32 hash = 0;
    const QString identity = RowKeyIdentity(index, &hash);
    return ClaimRowId(hash, identity);
}

U32 CTableModel::GetRowId(const QModelIndex &index) const
{
    if (!index.isValid())
        return 0;
    const QModelIndex item = index.sibling(index.row(), 0);
    // The cache knows a row by its internal id alone, so a derived model must give each row its
    // own. A row whose key text changes keeps its id until the cache is dropped.
    const quintptr key = item.internalId();
    const auto cached = m_RowIdCache.constFind(key);
    if (cached != m_RowIdCache.constEnd())
        return cached.value();
    const U32 id = ComputeRowId(item);
    m_RowIdCache.insert(key, id);
    return id;
}

int CTableModel::GetDuplicateKeyIndex(const QModelIndex &index) const
{
    const QModelIndex parent = index.parent();
    // Built in one pass and kept until rows are inserted, the model is reset or all attributes are
    // cleared. The loop ends at the first invalid index, so index() must refuse rows past the end.
    if (!m_DuplicateKeysBuilt) {
        for (int row = 0;; ++row) {
            const QModelIndex item = this->index(row, 0, parent);
            if (!item.isValid())
                break;
            m_DuplicateKeys[data(item, ROLE_KEY_TEXT).toString()].append(row);
        }
        m_DuplicateKeysBuilt = true;
    }
    const QList<int> rows =
        m_DuplicateKeys.value(data(index.sibling(index.row(), 0), ROLE_KEY_TEXT).toString());
    // A key that occurs once gives 0, like the first of several. For equal keys in rows 2, 5 and
    // 9, row 9 gives 2.
    if (rows.size() < 2)
        return 0;
    return int(rows.indexOf(index.row()));
}

// ---- Attributes

void CTableModel::ClearAttributes(int kind)
{
    Q_ASSERT(kind >= 0 && kind <= ATTR_KIND_LIMIT);
    switch (kind) {
    case ATTR_ALL:
        m_RefreshRates.clear();
        m_MemoryZones.clear();
        m_DisplayFormats.clear();
        m_UpToDate.clear();
        m_LastValues.clear();
        m_ChangeLevels.clear();
        m_ExpandedStates.clear();
        m_RowIdCache.clear();
        // Ids are given up only together with all attributes: a freed id may pass to another row
        // with the same hash, which would take over whatever was left under it.
        m_RowIdOwners.clear();
        m_RowIdsByIdentity.clear();
        m_DuplicateKeys.clear();
        m_DuplicateKeysBuilt = false;
        break;
    case ATTR_LAST_VALUE:
        m_LastValues.clear();
        break;
    case ATTR_CHANGE_LEVEL:
        m_ChangeLevels.clear();
        break;
    case ATTR_ROW_ID_CACHE:
        m_RowIdCache.clear();
        break;
    case ATTR_DISPLAY_FORMAT:
        m_DisplayFormats.clear();
        break;
    case ATTR_UP_TO_DATE:
        m_UpToDate.clear();
        break;
    case ATTR_REFRESH_RATE:
        m_RefreshRates.clear();
        break;
    case ATTR_MEMORY_ZONE:
        m_MemoryZones.clear();
        break;
    case ATTR_EXPANDED:
        m_ExpandedStates.clear();
        break;
    default:
        break;
    }
}

void CTableModel::ClearItemAttributes(const QModelIndex &index, int role)
{
    if (!index.isValid())
        return;
    const U32 id = GetRowId(index);
    const bool all = role == ALL_ITEM_ATTRIBUTES;
    if (all || role == ROLE_LAST_VALUE)
        m_LastValues.remove(id);
    if (all || role == ROLE_CHANGE_LEVEL)
        m_ChangeLevels.remove(id);
    if (all || role == ROLE_DISPLAY_FORMAT)
        m_DisplayFormats.remove(id);
    if (all || role == ROLE_UP_TO_DATE)
        m_UpToDate.remove(id);
    if (all || role == ROLE_REFRESH_RATE)
        m_RefreshRates.remove(id);
    if (all || role == ROLE_MEMORY_ZONE)
        m_MemoryZones.remove(id);
    if (all || role == ROLE_EXPANDED)
        m_ExpandedStates.remove(id);
    if (all || role == ROLE_ROW_ID) {
        // The cache is keyed by internal id, so the id is searched by value, and the search goes
        // on after a hit because rows with equal identity share it. An unchanged row gets the same
        // id again.
        for (auto it = m_RowIdCache.begin(); it != m_RowIdCache.end();) {
            if (it.value() == id)
                it = m_RowIdCache.erase(it);
            else
                ++it;
        }
    }
}

void CTableModel::ClearItemAttributesTree(const QModelIndex &index, int role, bool recurse)
{
    ClearItemAttributes(index, role);
    if (!recurse || !index.isValid() || data(index, ROLE_EXPANDED).toInt() != 1)
        return;
    const QModelIndex item = index.sibling(index.row(), 0);
    for (int row = 0; row < rowCount(item); ++row)
        ClearItemAttributesTree(this->index(row, 0, item), role, true);
}

// Without set the row itself is skipped but the children are still written, as the recursion
// passes true. Children are reached only through rows whose ROLE_EXPANDED is 1.
void CTableModel::SetItemRoleValue(const QModelIndex &index, int role, const QVariant &value, bool recurse,
                                   bool set)
{
    if (!index.isValid())
        return;
    if (set) {
        if (role == ROLE_EXPANDED) {
            setData(index, value, role);
        } else {
            // The old value is the effective one: a refresh rate equal to that inherited from the
            // parent counts as no change and is not stored.
            const QVariant old = data(index, role);
            // Marking a row up to date is announced even when the state was the same, so that the
            // views ask for its cells again.
            const bool announceAnyway = role == ROLE_UP_TO_DATE && value.toInt() == ITEM_UP_TO_DATE;
            if (old != value || announceAnyway) {
                setData(index, value, role);
                EmitDataChanged(index, index);
            }
        }
    }
    if (!recurse || data(index, ROLE_EXPANDED).toInt() != 1)
        return;
    const QModelIndex item = index.sibling(index.row(), 0);
    for (int row = 0; row < rowCount(item); ++row)
        SetItemRoleValue(this->index(row, index.column(), item), role, value, true, true);
}

void CTableModel::AgeChangeLevels(int steps)
{
    // A level is one byte, so it stops at 255: 250 + 10 would otherwise wrap to 4. Rows without a
    // level get none.
    for (auto it = m_ChangeLevels.begin(); it != m_ChangeLevels.end(); ++it)
        it.value() = static_cast<U8>(qMin(int(it.value()) + steps, 255));
}

// Rows still waiting for a requested update lose that state, so IsUpdateNeeded can report them
// again. Returns how many there were.
int CTableModel::ReleaseRequestedItems()
{
    int released = 0;
    for (auto it = m_UpToDate.begin(); it != m_UpToDate.end();) {
        if (it.value() == ITEM_UPDATE_REQUESTED) {
            it = m_UpToDate.erase(it);
            ++released;
        } else {
            ++it;
        }
    }
    return released;
}

void CTableModel::BackupAttributes()
{
    m_SavedDisplayFormats = m_DisplayFormats;
    m_SavedRefreshRates = m_RefreshRates;
    m_SavedMemoryZones = m_MemoryZones;
}

// Replaces the three maps whole: settings made since the backup are lost, and without a backup the
// maps end up empty. The copies are keyed by row id and fit as long as the ids stay the same.
void CTableModel::RestoreAttributes()
{
    m_DisplayFormats = m_SavedDisplayFormats;
    m_RefreshRates = m_SavedRefreshRates;
    m_MemoryZones = m_SavedMemoryZones;
}

QVariant CTableModel::InheritedValue(const QModelIndex &index, const QHash<U32, int> *ints,
                                     const QHash<U32, QString> *texts) const
{
    // The nearest setting wins: a row without its own takes its parent's, then the grandparent's,
    // up to the top row. Callers pass one map and null for the other.
    for (QModelIndex level = index.sibling(index.row(), 0); level.isValid(); level = level.parent()) {
        const U32 id = GetRowId(level);
        if (ints && ints->contains(id))
            return ints->value(id);
        if (texts && texts->contains(id))
            return texts->value(id);
    }
    return QVariant();
}

// ---- Views

QModelIndex CTableModel::MapToSource(const QModelIndex &index) const
{
    // Translates only an index of a proxy that sits directly on this model; one already from this
    // model comes back unchanged. Qt's proxies must not be given indexes of a foreign model.
    if (m_View) {
        auto *proxy = qobject_cast<QAbstractProxyModel *>(m_View->model());
        if (proxy && proxy->sourceModel() == this && index.model() == proxy)
            return proxy->mapToSource(index);
    }
    return index;
}

QModelIndex CTableModel::MapFromSource(const QModelIndex &index) const
{
    // A row that the proxy filters out maps to an invalid index.
    if (m_View) {
        auto *proxy = qobject_cast<QAbstractProxyModel *>(m_View->model());
        if (proxy && proxy->sourceModel() == this && index.model() == this)
            return proxy->mapFromSource(index);
    }
    return index;
}

bool CTableModel::IsLastTopLevelRow(const QModelIndex &index) const
{
    return index.isValid() && !index.parent().isValid() && index.row() == rowCount() - 1;
}

void CTableModel::EmitDataChanged(const QModelIndex &first, const QModelIndex &last)
{
    // Two invalid indexes stand for the whole top level. With only one of them valid, nothing is
    // sent.
    if (!first.isValid() && !last.isValid()) {
        const int rows = rowCount();
        const int columns = columnCount();
        if (rows > 0 && columns > 0)
            emit dataChanged(index(0, 0), index(rows - 1, columns - 1));
        return;
    }
    EmitRowChanged(first, last);
}

void CTableModel::EmitRowChanged(const QModelIndex &first, const QModelIndex &last)
{
    // A single cell is widened to its whole row, since attributes belong to the row and can alter
    // its other cells.
    if (m_View && first == last && first.isValid()) {
        const int columns = columnCount(first.parent());
        emit dataChanged(first.sibling(first.row(), 0), first.sibling(first.row(), qMax(0, columns - 1)));
        return;
    }
    if (first.isValid() && last.isValid())
        emit dataChanged(first, last);
}

// ---- QAbstractItemModel

QModelIndex CTableModel::sibling(int row, int column, const QModelIndex &index) const
{
    // The parent is passed on so that a nested row finds neighbours on its own level; Qt's table
    // model looks at the top level.
    return this->index(row, column, index.parent());
}

bool CTableModel::hasChildren(const QModelIndex &parent) const
{
    // Qt's table model denies children to every row. Going by the counts lets a derived model be a
    // tree.
    return rowCount(parent) > 0 && columnCount(parent) > 0;
}

QVariant CTableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return QVariant();
    // Only the stored roles and the id itself need the row id (the key text is its input).
    const bool byRowId = role == ROLE_LAST_VALUE || role == ROLE_CHANGE_LEVEL || role == ROLE_ROW_ID ||
                         role == ROLE_DISPLAY_FORMAT || role == ROLE_UP_TO_DATE || role == ROLE_EXPANDED;
    // Refresh rate and memory zone are not among these roles because InheritedValue fetches the id
    // of each level itself.
    const U32 id = byRowId ? GetRowId(index) : 0;
    switch (role) {
    case Qt::DecorationRole: {
        // Only a cell that offers a list of choices gets the indicator. Lightness 100 still takes
        // the white icon, 101 the normal one, and a cell without a background colour counts as
        // light.
        if (data(index, ROLE_DROP_DOWN_ITEMS).typeId() != QMetaType::QStringList)
            return QVariant();
        const QColor background = data(index, Qt::BackgroundRole).value<QColor>();
        const bool dark = background.isValid() && background.lightness() <= DARK_BACKGROUND_LIGHTNESS;
        return GUI_GetIcon(dark ? QStringLiteral("menu-indicator-small-white.png")
                                : QStringLiteral("menu-indicator-small.png"));
    }
    case Qt::EditRole:
        return data(index, Qt::DisplayRole);
    case Qt::ToolTipRole:
        return GetToolTipData(index);
    case Qt::FontRole:
        return GetCellFont(index);
    case Qt::TextAlignmentRole:
        return headerData(index.column(), Qt::Horizontal, Qt::TextAlignmentRole);
    case Qt::BackgroundRole:
        return GetBackground(index);
    case Qt::ForegroundRole:
        return GetForeground(index);
    case Qt::SizeHintRole:
        return GetCellSizeHint(index);
    case ROLE_LAST_VALUE:
        // An invalid answer means that nothing was stored, which differs from a stored 0.
        return m_LastValues.contains(id) ? QVariant::fromValue<U64>(m_LastValues.value(id)) : QVariant();
    case ROLE_CHANGE_LEVEL:
        return m_ChangeLevels.contains(id) ? QVariant(int(m_ChangeLevels.value(id))) : QVariant();
    case ROLE_ROW_ID:
        return QVariant::fromValue<U32>(id);
    case ROLE_DISPLAY_FORMAT:
        // The row's own format goes before the table-wide one, where 0 means none. Formats set by
        // column flags are answered by headerData.
        if (m_DisplayFormats.contains(id))
            return int(m_DisplayFormats.value(id));
        return m_DisplayFormat != 0 ? QVariant(m_DisplayFormat) : QVariant();
    case ROLE_UP_TO_DATE:
        return m_UpToDate.contains(id) ? QVariant(int(m_UpToDate.value(id))) : QVariant();
    case ROLE_REFRESH_RATE:
        return InheritedValue(index, &m_RefreshRates, nullptr);
    case ROLE_MEMORY_ZONE:
        return InheritedValue(index, nullptr, &m_MemoryZones);
    case ROLE_KEY_TEXT:
        return data(index, Qt::DisplayRole).toString();
    case ROLE_EXPANDED:
        return m_ExpandedStates.contains(id) ? QVariant(int(m_ExpandedStates.value(id))) : QVariant();
    case ROLE_CHILD_FILTER:
        return (GetColumnFlags(index.column()) & CF_NUMERIC) ? CHILD_FILTER_NONE : CHILD_FILTER_ALL;
    case ROLE_FILTER_ACTIVE: {
        auto *filter = m_View ? qobject_cast<CSortFilter *>(m_View->model()) : nullptr;
        if (!filter || m_View->model() == this)
            return QVariant();
        return filter->HasFilterTerms();
    }
    case ROLE_HAS_DROP_DOWN:
        return data(index, ROLE_DROP_DOWN_ITEMS).typeId() == QMetaType::QStringList ? QVariant(1)
                                                                                    : QVariant();
    case ROLE_INACTIVE:
        // The inactive bit alone: drop-enabled items of an active window are not inactive.
        return (flags(index) & ITEM_FLAG_INACTIVE) ? 1 : 0;
    default:
        return QVariant();
    }
}

// For the attribute roles false is returned although the value was stored, and no dataChanged is
// sent. A caller that wants the views to follow must announce it, as SetItemRoleValue does.
bool CTableModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid())
        return QAbstractTableModel::setData(index, value, role);
    const U32 id = GetRowId(index);
    switch (role) {
    case ROLE_LAST_VALUE:
        m_LastValues.insert(id, value.toULongLong());
        return false;
    case ROLE_CHANGE_LEVEL:
        m_ChangeLevels.insert(id, static_cast<U8>(value.toUInt()));
        return false;
    case ROLE_DISPLAY_FORMAT:
        m_DisplayFormats.insert(id, static_cast<U8>(value.toUInt()));
        return false;
    case ROLE_UP_TO_DATE:
        m_UpToDate.insert(id, static_cast<U8>(value.toUInt()));
        return false;
    case ROLE_EXPANDED:
        m_ExpandedStates.insert(id, static_cast<U8>(value.toUInt()));
        return false;
    case ROLE_REFRESH_RATE:
        m_RefreshRates.insert(id, value.toInt());
        return false;
    case ROLE_MEMORY_ZONE:
        m_MemoryZones.insert(id, value.toString());
        return false;
    default:
        return QAbstractTableModel::setData(index, value, role);
    }
}

QVariant CTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    switch (role) {
    case Qt::FontRole:
        return GUI_GetFont(FONT_TABLE_HEADER);
    case Qt::TextAlignmentRole:
        if (orientation == Qt::Horizontal && (GetColumnFlags(section) & (CF_HEX | CF_DEC)))
            return int(Qt::AlignRight | Qt::AlignVCenter);
        break;
    case Qt::SizeHintRole:
        if (orientation == Qt::Horizontal)
            return GetHeaderSizeHint(section);
        break;
    case Qt::InitialSortOrderRole:
        return int(Qt::AscendingOrder);
    case ROLE_DISPLAY_FORMAT:
        return GetColumnDisplayFormat(section);
    case ROLE_VALUE_FONT:
        return IsValueFontColumn(section);
    default:
        break;
    }
    return QAbstractTableModel::headerData(section, orientation, role);
}

// Here too false does not mean failure, and no header signal is sent. A width comes in as a plain
// int, though headerData answers the size hint as a QSize.
bool CTableModel::setHeaderData(int section, Qt::Orientation orientation, const QVariant &value, int role)
{
    if (orientation != Qt::Horizontal)
        return false;
    if (role == Qt::EditRole)
        m_EditableColumns.insert(section, value.toBool());
    else if (role == Qt::SizeHintRole)
        m_HeaderWidths.insert(section, value.toInt());
    return false;
}

// Null without a view or outside a window; flags then treats the cells as inactive.
CWindow *CTableModel::GetWindow() const
{
    for (QWidget *w = m_View ? m_View->parentWidget() : nullptr; w; w = w->parentWidget()) {
        if (auto *window = qobject_cast<CWindow *>(w))
            return window;
    }
    return nullptr;
}

Qt::ItemFlags CTableModel::flags(const QModelIndex &index) const
{
    // The root answers no flags: the model tester allows only none or drop-enabled there.
    if (!index.isValid())
        return Qt::NoItemFlags;
    const CWindow *window = GetWindow();
    const bool active =
        window && (window->IsActive() || (window->GetFlags() & WINDOW_FLAG_EDITABLE_INACTIVE));
    // A cell is editable by its column, as set through setHeaderData, or by its row when the
    // window has an entry row. Neither counts while the window is inactive, unless its flag allows
    // that.
    const bool editable =
        m_EditableColumns.value(index.column(), false) ||
        (window && window->TestFlag(WINDOW_FLAG_ENTRY_ROW) && index.row() == rowCount() - 1);
    // Never selectable: the windows work with the current index.
    if (active && editable)
        return Qt::ItemIsEnabled | Qt::ItemIsEditable;
    if (active)
        return Qt::ItemIsEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsDropEnabled | ITEM_FLAG_INACTIVE;
}

// ---- Common answers

QString CTableModel::GetToolTipData(const QModelIndex &index) const
{
    // The answer goes into the shared CToolTip as a side effect, and the empty string returned
    // leaves Qt's own tool tip without text.
    const QVariant titleColumn = data(index, ROLE_TOOLTIP_TITLE_COLUMN);
    QString title;
    int excluded = -1;
    if (titleColumn.isValid()) {
        excluded = titleColumn.toInt();
        title = data(index.sibling(index.row(), excluded), Qt::DisplayRole).toString();
    }
    QStringList names;
    QStringList values;
    const int columns = columnCount(index.parent());
    for (int column = 0; column < columns; ++column) {
        if (column == excluded)
            continue;
        // A blank cell adds neither name nor value, so the two lists stay paired.
        const QString text = data(index.sibling(index.row(), column), Qt::DisplayRole).toString().trimmed();
        if (text.isEmpty())
            continue;
        names.append(headerData(column, Qt::Horizontal, Qt::DisplayRole).toString().trimmed());
        values.append(text);
    }
    CToolTip *tip = CToolTip::GetInstance();
    tip->Reset();
    tip->SetText(title);
    tip->SetItems(names, values);
    return QString();
}

int CTableModel::GetColumnFlags(int column) const
{
    // A model that gives no flags yields 0, which means the value font and the table-wide format.
    return headerData(column, Qt::Horizontal, ROLE_COLUMN_FLAGS).toInt();
}

bool CTableModel::IsValueFontColumn(int column) const
{
    const int flags = GetColumnFlags(column);
    // CF_VALUE_FONT wins over CF_TEXT: the name font is used only for a text column without it.
    return (flags & CF_VALUE_FONT) || !(flags & CF_TEXT);
}

QFont CTableModel::GetCellFont(const QModelIndex &index) const
{
    return GUI_GetFont(IsValueFontColumn(index.column()) ? FONT_ITEM_VALUE : FONT_ITEM_NAME);
}

QSize CTableModel::GetCellSizeHint(const QModelIndex &index) const
{
    // Where a header width is set, the cells ask for just 1 pixel, so sizing to contents follows
    // the header.
    return QSize(m_HeaderWidths.contains(index.column()) ? 1 : int(CELL_WIDTH_HINT), m_RowHeight);
}

QSize CTableModel::GetHeaderSizeHint(int section) const
{
    const int width = m_HeaderWidths.value(section, 0);
    const int height =
        m_TreeView ? m_TreeView->header()->sizeHint().height() : GUI_GetLineHeight(FONT_TABLE_HEADER);
    return QSize(width > 0 ? width : int(CELL_WIDTH_HINT), height);
}

int CTableModel::GetColumnDisplayFormat(int column) const
{
    // The first match decides: a column flagged both hex and decimal is shown as hex.
    const int flags = GetColumnFlags(column);
    if (flags & CF_HEX)
        return Util::DISPLAY_FORMAT_HEX;
    if (flags & CF_DEC)
        return Util::DISPLAY_FORMAT_DEC;
    if (flags & CF_BIN)
        return Util::DISPLAY_FORMAT_BINARY;
    return m_DisplayFormat;
}

QVariant CTableModel::GetBackground(const QModelIndex &index) const
{
    // Without a tree view the answer is invalid and the view's own colours apply. The helper is
    // given the view's index, hence the mapping through a possible proxy.
    if (!m_TreeView)
        return QVariant();
    return CTreeView::GetItemBackground(m_TreeView, MapFromSource(index));
}

QVariant CTableModel::GetForeground(const QModelIndex &index) const
{
    if (!m_TreeView)
        return QVariant();
    return CTreeView::GetItemForeground(m_TreeView, MapFromSource(index));
}

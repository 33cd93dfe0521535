/*
 * Presents the vector catches as a flat table whose cells are fetched through Query at the moment
 * a view asks. Only the row count is cached, and Update brings it in line with the plug-in and
 * tells the views. A click on a check box goes through setData, which works out a new mask and
 * hands it to a command; SetVectorCatch is the step that posts a mask as a device job and then
 * calls Update.
 */
#include "views/breakpoints/VectorCatchDataModel.h"

#include "gui/Colors.h"
#include "gui/Fonts.h"
#include "gui/ItemRoles.h"
#include "gui/Pixmaps.h"
#include "platform/core/common/core_plugin_api.h"
#include "views/breakpoints/BreakpointCommands.h"
#include "views/breakpoints/BreakpointDevice.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QPalette>

namespace {

// Indexed by COLUMNS; used for both the cells' and the header's size hints.
constexpr int kColumnWidths[CVectorCatchDataModel::COLUMN_COUNT] = {50, 500, 1000};
constexpr int kOtherColumnWidth = 27;
constexpr int kRowFontEntry = 6;
constexpr int kRowHeightExtra = 4;

VECTOR_CATCH_INFO Query(int index)
{
    VECTOR_CATCH_INFO info{};
    if (BreakpointDevice_Get().GetVectorCatchInfo(index, &info) < 0)
        info = VECTOR_CATCH_INFO{};
    return info;
}

} // namespace

CVectorCatchDataModel::CVectorCatchDataModel(QAbstractItemView *view) : CTableModel(nullptr), m_View(view) {}

void CVectorCatchDataModel::Update()
{
    // With a null record the call is used for its return value, the number of vector catches; a
    // negative result is taken as none.
    const int count = BreakpointDevice_Get().GetVectorCatchInfo(0, nullptr);
    const int rows = count < 0 ? 0 : count;
    if (rows != m_RowCount) {
        // Views cache row counts: a changed count is a reset.
        beginResetModel();
        m_RowCount = rows;
        endResetModel();
        return;
    }
    // An empty table has no valid last index, so nothing is announced for it.
    if (m_RowCount > 0)
        emit dataChanged(index(0, 0), index(m_RowCount - 1, COLUMN_COUNT - 1));
}

void CVectorCatchDataModel::SetVectorCatch(U32 mask)
{
    DEVICE_JOB job{};
    job.JobType = JT_WRITE_VECTOR_CATCH;
    job.Arg0 = mask;
    BreakpointDevice_Get().PostJob(&job, nullptr);
    Update();
}

QModelIndex CVectorCatchDataModel::index(int row, int column, const QModelIndex &parent) const
{
    if (parent.isValid() || row < 0 || row >= m_RowCount || column < 0 || column >= COLUMN_COUNT)
        return {};
    return createIndex(row, column, quintptr(row));
}

QModelIndex CVectorCatchDataModel::parent(const QModelIndex &) const
{
    return {};
}

int CVectorCatchDataModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_RowCount;
}

int CVectorCatchDataModel::columnCount(const QModelIndex &) const
{
    return COLUMN_COUNT;
}

bool CVectorCatchDataModel::hasChildren(const QModelIndex &parent) const
{
    // True for the root even while there are no rows; rows themselves have no children.
    return !parent.isValid();
}

QVariant CVectorCatchDataModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_RowCount)
        return {};
    const VECTOR_CATCH_INFO info = Query(index.row());
    // The remainder keeps the shift below the mask's 32 bits: row 33 is shown from bit 1.
    const bool enabled = (info.EnabledMask >> (U32(index.row()) % MASK_BITS)) & 1u;
    const int column = index.column();
    // The whole row of the current index is highlighted, whichever column holds it. A true value
    // also implies a view, so the colour cases below use m_View without a test.
    const bool current = m_View && m_View->currentIndex().row() == index.row();
    switch (role) {
    case Qt::DisplayRole:
        if (column == COL_NAME)
            return info.Name ? QString::fromUtf8(info.Name) : QString();
        if (column == COL_DESCRIPTION)
            return info.Description ? QString::fromUtf8(info.Description) : QString();
        return QString();
    case Qt::DecorationRole:
        if (column == COL_NAME)
            return GUI_GetIcon(enabled ? QStringLiteral("breakpoint-small.png")
                                       : QStringLiteral("breakpoint-small-clear.png"));
        return {};
    case Qt::BackgroundRole:
        if (current)
            return GUI_GetSelectionColor(m_View->hasFocus());
        return (m_View ? m_View->palette() : QApplication::palette()).color(QPalette::Base);
    case Qt::ForegroundRole:
        if (current)
            return GUI_GetSelectionTextColor(m_View->hasFocus());
        return (m_View ? m_View->palette() : QApplication::palette()).color(QPalette::Text);
    case Qt::CheckStateRole:
        if (column == COL_CHECK)
            return int(enabled ? Qt::Checked : Qt::Unchecked);
        return {};
    case Qt::SizeHintRole:
        return QSize(column < COLUMN_COUNT ? kColumnWidths[column] : kOtherColumnWidth,
                     GUI_GetLineHeight(kRowFontEntry) + kRowHeightExtra);
    case ROLE_SORT_VALUE:
    // Sorting by any column therefore keeps the plug-in's order.
    case ROLE_ROW_ID:
        return index.row();
    default:
        return CTableModel::data(index, role);
    }
}

bool CVectorCatchDataModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || index.column() != COL_CHECK ||
        (role != Qt::EditRole && role != Qt::CheckStateRole))
        return CTableModel::setData(index, value, role);
    // Read afresh, so that bits changed elsewhere since the last Update are kept. data() takes the
    // mask from the row asked for, so this relies on row 0 carrying the same mask as the others.
    U32 mask = Query(0).EnabledMask;
    const U32 bit = 1u << (U32(index.row()) % MASK_BITS);
    // The click flips the row's own bit; the value Qt proposes is not needed.
    if (data(index, Qt::CheckStateRole).toInt() == Qt::Checked)
        mask &= ~bit;
    else
        mask |= bit;
    // The mask is passed in decimal. With mask 5 a click on checked row 2 clears bit value 4 and
    // sends "1"; a click on unchecked row 1 adds 2 and sends "7". No dataChanged is emitted here,
    // so the new check mark needs an Update.
    BreakpointCommand_Run(QStringLiteral("Break.SetVectorCatch"), {QString::number(mask)});
    return true;
}

QVariant CVectorCatchDataModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal) {
        if (role == Qt::DisplayRole && section >= 0 && section < COLUMN_COUNT) {
            static const char *const kTitles[COLUMN_COUNT] = {"", "Vector Catch", "Description"};
            return QString::fromLatin1(kTitles[section]);
        }
        if (role == Qt::SizeHintRole)
            return QSize(section >= 0 && section < COLUMN_COUNT ? kColumnWidths[section] : kOtherColumnWidth,
                         0);
        if (role == ROLE_COLUMN_FLAGS)
            return int(CF_TEXT);
    }
    return CTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags CVectorCatchDataModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    // Without this flag the view would not offer the check box for clicking, and setData would not
    // be reached that way.
    if (index.column() == COL_CHECK)
        flags |= Qt::ItemIsUserCheckable;
    return flags;
}

/*
 * Answers a view's questions about power samples directly from the process-wide stores; a row
 * number is a sample index, 0 being the oldest held. The number of columns follows the probe's
 * channels and the averaging state, so both are switched inside a model reset. The stores announce
 * nothing themselves: whoever adds or removes samples calls NotifySamplesChanged afterwards, or
 * views keep a stale row count. Times leave here with the stores' offset added, and lookups by
 * time subtract it again.
 */
#include "timeline/power/PowerSamplingModel.h"

#include "foundation/NumberFormat.h"
#include "gui/Fonts.h"
#include "gui/ItemRoles.h"
#include "timeline/power/PowerSampleStore.h"
#include "timeline/sampling/SampleTimeTexts.h"

#include <QSize>

#include <climits>

namespace {

// Column widths in digits "0" of FONT_ITEM_NAME.
constexpr int COLUMN_DIGITS[CPowerSamplingModel::COLUMN_COUNT_AVERAGED] = {12, 17, 18, 18};

} // namespace

CPowerSamplingModel::CPowerSamplingModel(QObject *parent) : QAbstractTableModel(parent)
{
    setObjectName(QStringLiteral("PowerSamplingModel"));
}

void CPowerSamplingModel::SetAverageLength(I32 n)
{
    beginResetModel();
    // Has to run between begin and end, because columnCount reads the average length live: going
    // from 0 to 8 turns three columns into four.
    PowerModel_SetAverageLength(n);
    endResetModel();
}

void CPowerSamplingModel::NotifySamplesChanged()
{
    beginResetModel();
    endResetModel();
}

int CPowerSamplingModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    // Views count rows in an int; the newest samples beyond it are not listed.
    return int(std::min<U64>(PowerModel_GetSampleCount(), U64(INT_MAX)));
}

void CPowerSamplingModel::SetChannelsPresent(bool present)
{
    if (present == m_ChannelsPresent)
        return;
    beginResetModel();
    m_ChannelsPresent = present;
    endResetModel();
}

int CPowerSamplingModel::columnCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    // Tested before averaging, so a probe without channels shows no average column even while
    // averaging is on.
    if (!m_ChannelsPresent)
        return COLUMN_COUNT_NO_CHANNELS;
    return PowerModel_GetAverageLength() > 0 ? COLUMN_COUNT_AVERAGED : COLUMN_COUNT_PLAIN;
}

QVariant CPowerSamplingModel::data(const QModelIndex &index, int role) const
{
    // The bounds are taken from the stores at this moment, so an index made before a clear gets an
    // empty value.
    if (!index.isValid() || index.model() != this || index.row() >= rowCount() ||
        index.column() >= columnCount())
        return QVariant();
    const U64 row = U64(index.row());
    const bool average = index.column() == COL_AVERAGE;
    const I64 time = PowerModel_GetSampleTime(row) + PowerModel_GetTimeOffset();
    switch (role) {
    case Qt::DisplayRole:
        if (index.column() == COL_INDEX)
            return Util::FormatInt32(index.row(), true);
        if (index.column() == COL_TIME)
            return SampleTime_FormatDisplay(time);
        return PowerModel_FormatValue(average, row, true);
    case ROLE_EXPORT_TEXT:
        if (index.column() == COL_INDEX)
            return QString::number(index.row());
        if (index.column() == COL_TIME)
            return SampleTime_FormatSeconds(time);
        return PowerModel_FormatValue(average, row, false);
    case ROLE_SORT_VALUE:
        if (index.column() == COL_INDEX)
            return QVariant();
        if (index.column() == COL_TIME)
            return QVariant::fromValue<U64>(U64(time));
        return PowerModel_GetValue(average, row);
    default:
        return QVariant();
    }
}

QVariant CPowerSamplingModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= columnCount())
        return QVariant();
    switch (role) {
    case Qt::DisplayRole:
        if (section == COL_INDEX)
            return QStringLiteral("Index");
        if (section == COL_TIME)
            return QStringLiteral("Time");
        // Columns 2 and 3 become channels 0 and 1; this holds while the columns keep the order of
        // POWER_CHANNELS.
        return PowerModel_GetChannelTitle(section - COL_CURRENT);
    case ROLE_EXPORT_TEXT:
        if (section == COL_INDEX)
            return QStringLiteral("Index");
        if (section == COL_TIME)
            return QStringLiteral("Time");
        return PowerModel_GetChannelLabel(section - COL_CURRENT);
    case Qt::TextAlignmentRole:
        return int(Qt::AlignLeft | Qt::AlignVCenter);
    case Qt::SizeHintRole:
        // The section was checked against columnCount, at most 4, so it stays inside
        // COLUMN_DIGITS.
        return QSize(COLUMN_DIGITS[section] * GUI_GetTextWidth(FONT_ITEM_NAME, QStringLiteral("0")), 0);
    default:
        return QVariant();
    }
}

Qt::ItemFlags CPowerSamplingModel::flags(const QModelIndex &index) const
{
    return index.isValid() ? Qt::ItemIsEnabled : Qt::NoItemFlags;
}

U64 CPowerSamplingModel::RowAtTime(I64 picoseconds) const
{
    // With an offset of 5 s, a request for 3 s gives -2 s and is raised to 0, the oldest row.
    const I64 relative = picoseconds - PowerModel_GetTimeOffset();
    return PowerModel_GetSampleIndex(relative < 0 ? 0 : relative);
}

I64 CPowerSamplingModel::FirstRowTime() const
{
    return PowerModel_GetTimeOffset();
}

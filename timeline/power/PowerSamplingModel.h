#pragma once

// The samples of the power stores as a table for the power-sampling window's sample table: one row
// per stored sample with its index, time, current and, while averaging is on, moving average. The
// model owns nothing: every answer is read from the process-wide stores. GUI thread only.

#include "foundation/Types.h"
#include "timeline/sampling/SampleTimeLookup.h"

#include <QAbstractTableModel>

class CPowerSamplingModel : public QAbstractTableModel, public CSampleTimeLookup
{
    Q_OBJECT

public:
    enum COLUMNS : int
    {
        COL_INDEX = 0,
        COL_TIME = 1,
        COL_CURRENT = 2,
        COL_AVERAGE = 3,              // only while averaging is on
        COLUMN_COUNT_NO_CHANNELS = 2, // the probe measures no current: Index and Time only
        COLUMN_COUNT_PLAIN = 3,
        COLUMN_COUNT_AVERAGED = 4,
    };

    explicit CPowerSamplingModel(QObject *parent = nullptr);

    // Switches the stores' averaging inside a model reset: the average column comes or goes.
    void SetAverageLength(I32 n);
    // The stores gained or lost samples (a batch, a clear): views read the rows afresh.
    void NotifySamplesChanged();
    // Whether the probe has a power channel; without one the table shows no channel column.
    // Until a probe says otherwise (not connected) the channel is assumed.
    void SetChannelsPresent(bool present);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    // CSampleTimeLookup: Go To Time and the timeline ask for rows by time here, never through a
    // column number set aside for that question.
    U64 RowAtTime(I64 picoseconds) const override;
    I64 FirstRowTime() const override;

private:
    bool m_ChannelsPresent = true;
};

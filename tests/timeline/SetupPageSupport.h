#pragma once

// The data-sampling window's Setup page checked against the data sample store: the statistics of
// each expression computed from the samples the store holds (its raw values, never the curves the
// page reads), and a cell's number as the page shows it.

#include "gui/ItemRoles.h"
#include "timeline/sampling/DataSampleStore.h"
#include "timeline/sampling/DataSamplingModels.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>

// The statistics of one expression: the newest value, the extremes, the mean, the number of
// changes of at least the change epsilon, and the smallest and largest step between neighbours
// (the "no change yet" marks before the second sample).
struct SETUP_ROW_STATISTICS
{
    double Value = 0, Min = 0, Max = 0, Average = 0, Changes = 0;
    double MinChange = 3.4028234663852886e38, MaxChange = -3.4028234663852886e38;
};

inline SETUP_ROW_STATISTICS StoreStatistics(int expression)
{
    SETUP_ROW_STATISTICS s;
    const U64 count = DataSampling_GetSampleCount();
    double sum = 0;
    for (U64 i = 0; i < count; ++i) {
        const double v = DataSampling_GetValue(expression, i);
        sum += v;
        s.Min = i == 0 ? v : std::min(s.Min, v);
        s.Max = i == 0 ? v : std::max(s.Max, v);
        if (i > 0) {
            const double step = v - DataSampling_GetValue(expression, i - 1);
            s.MinChange = std::min(s.MinChange, step);
            s.MaxChange = std::max(s.MaxChange, step);
            s.Changes += std::fabs(step) >= double(1e-15f) ? 1 : 0;
        }
        s.Value = v;
    }
    s.Average = count ? sum / double(count) : 0;
    return s;
}

// Every statistic cell of every expression row (its raw value) against the store's samples.
inline void ExpectSetupShowsStore(const CDataSamplingSetupModel *setup, const char *when)
{
    SCOPED_TRACE(when);
    ASSERT_GT(DataSampling_GetSampleCount(), 1u);
    for (int row = 0; row < setup->ExpressionCount(); ++row) {
        const SETUP_ROW_STATISTICS expected = StoreStatistics(row);
        const std::pair<int, double> cells[] = {
            {CDataSamplingSetupModel::COL_VALUE, expected.Value},
            {CDataSamplingSetupModel::COL_MIN, expected.Min},
            {CDataSamplingSetupModel::COL_MAX, expected.Max},
            {CDataSamplingSetupModel::COL_AVERAGE, expected.Average},
            {CDataSamplingSetupModel::COL_CHANGES, expected.Changes},
            {CDataSamplingSetupModel::COL_MIN_CHANGE, expected.MinChange},
            {CDataSamplingSetupModel::COL_MAX_CHANGE, expected.MaxChange},
        };
        for (const auto &[column, value] : cells) {
            const double shown = setup->index(row, column).data(ROLE_SORT_VALUE).toDouble();
            // The running mean is summed batch by batch: the last bits may differ.
            if (column == CDataSamplingSetupModel::COL_AVERAGE)
                EXPECT_NEAR(shown, value, 1e-9 * std::max(1.0, std::fabs(value))) << "row " << row;
            else
                EXPECT_EQ(shown, value) << "row " << row << " column " << column;
        }
    }
}

// A number as a Setup page cell shows it, digit grouping dropped.
inline double SetupCellNumber(const QAbstractItemModel *model, int row, int column)
{
    static const QRegularExpression grouping(QStringLiteral("[,\\s\\x{2008}]"));
    return model->index(row, column).data().toString().remove(grouping).toDouble();
}

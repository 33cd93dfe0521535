#pragma once

// The data-sampling window's Setup page checked against plain arithmetic: the statistics of each
// expression computed from a list of values (the samples the store holds, read as raw values, or
// the values a test generated; never the curves the page reads), and a cell's number as the page
// shows it.

#include "gui/ItemRoles.h"
#include "timeline/sampling/DataSampleStore.h"
#include "timeline/sampling/DataSamplingModels.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

// The statistics of one expression: the newest value, the extremes, the mean, the number of
// changes of at least the change epsilon, and the smallest and largest step between neighbours
// (the "no change yet" marks before the second sample).
struct SETUP_ROW_STATISTICS
{
    double Value = 0, Min = 0, Max = 0, Average = 0, Changes = 0;
    double MinChange = 3.4028234663852886e38, MaxChange = -3.4028234663852886e38;
};

// The statistics of a list of values, oldest first.
inline SETUP_ROW_STATISTICS StatisticsOf(const std::vector<double> &values)
{
    SETUP_ROW_STATISTICS s;
    double sum = 0;
    for (size_t i = 0; i < values.size(); ++i) {
        const double v = values[i];
        sum += v;
        s.Min = i == 0 ? v : std::min(s.Min, v);
        s.Max = i == 0 ? v : std::max(s.Max, v);
        if (i > 0) {
            const double step = v - values[i - 1];
            s.MinChange = std::min(s.MinChange, step);
            s.MaxChange = std::max(s.MaxChange, step);
            s.Changes += std::fabs(step) >= double(1e-15f) ? 1 : 0;
        }
        s.Value = v;
    }
    s.Average = values.empty() ? 0 : sum / double(values.size());
    return s;
}

// The statistics of the samples the store holds.
inline SETUP_ROW_STATISTICS StoreStatistics(int expression)
{
    std::vector<double> values;
    for (U64 i = 0; i < DataSampling_GetSampleCount(); ++i)
        values.push_back(DataSampling_GetValue(expression, i));
    return StatisticsOf(values);
}

// Every statistic cell of every expression row (its raw value) against the expected statistics,
// one per row.
inline void ExpectSetupShows(const CDataSamplingSetupModel *setup,
                             const std::vector<SETUP_ROW_STATISTICS> &rows, const char *when)
{
    SCOPED_TRACE(when);
    ASSERT_EQ(size_t(setup->ExpressionCount()), rows.size());
    for (int row = 0; row < setup->ExpressionCount(); ++row) {
        const SETUP_ROW_STATISTICS &expected = rows[size_t(row)];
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

// Every statistic cell of every expression row against the store's samples.
inline void ExpectSetupShowsStore(const CDataSamplingSetupModel *setup, const char *when)
{
    ASSERT_GT(DataSampling_GetSampleCount(), 1u) << when;
    std::vector<SETUP_ROW_STATISTICS> rows;
    for (int row = 0; row < setup->ExpressionCount(); ++row)
        rows.push_back(StoreStatistics(row));
    ExpectSetupShows(setup, rows, when);
}

// A number as a Setup page cell shows it, digit grouping dropped.
inline double SetupCellNumber(const QAbstractItemModel *model, int row, int column)
{
    static const QRegularExpression grouping(QStringLiteral("[,\\s\\x{2008}]"));
    return model->index(row, column).data().toString().remove(grouping).toDouble();
}

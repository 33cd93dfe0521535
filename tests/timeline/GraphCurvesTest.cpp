// The curves of the graph panes against brute force over the same samples: min/max from the
// 100-sample buckets over seeded random ranges (also after the store dropped old samples and with
// indexes beyond 32 bits, and batches taken in parts), the running statistics (also over more
// samples than the store holds), the curve limit and the automatic colours.

#include "PainterHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>

using namespace TimelineTest;

namespace {

constexpr U64 SAMPLES = 100000;

struct MIN_MAX
{
    double Min, Max;
};

// Samples [i0, i1) of the store, always including i0.
MIN_MAX BruteForce(const std::vector<double> &values, U64 i0, U64 i1)
{
    MIN_MAX result{values[size_t(i0)], values[size_t(i0)]};
    for (U64 i = i0; i < std::min<U64>(i1, values.size()); i++) {
        result.Min = std::min(result.Min, values[size_t(i)]);
        result.Max = std::max(result.Max, values[size_t(i)]);
    }
    return result;
}

void ExpectRangesMatch(const CHarnessSamples &samples, int curve, std::mt19937_64 &random, int ranges)
{
    const U64 count = samples.Count();
    std::uniform_int_distribution<U64> index(0, count - 1);
    std::uniform_int_distribution<U64> length(0, 3000);
    for (int r = 0; r < ranges; r++) {
        const U64 i0 = index(random);
        // Short ranges inside a bucket, long ones across many, and ends past the last sample.
        const U64 i1 = r % 3 == 0 ? i0 + length(random) % 150
                                  : (r % 3 == 1 ? std::max(i0, index(random)) : i0 + length(random));
        double lo = 0, hi = 0;
        ASSERT_TRUE(GraphCurves_RangeMinMaxOfIndexes(PLOT_PANE_DATA, curve, i0, i1, &lo, &hi))
            << i0 << " " << i1;
        const MIN_MAX expected = BruteForce(samples.Values(U32(curve)), i0, i1);
        ASSERT_EQ(lo, expected.Min) << i0 << ".." << i1;
        ASSERT_EQ(hi, expected.Max) << i0 << ".." << i1;
    }
}

void ExpectBucketsTile(const TIMELINE_GRAPH &g, U64 count)
{
    ASSERT_FALSE(g.Buckets.empty());
    EXPECT_EQ(g.Buckets.front().FirstIndex, 0);
    I64 next = 0;
    for (size_t b = 0; b < g.Buckets.size(); b++) {
        EXPECT_EQ(g.Buckets[b].FirstIndex, next) << b;
        if (b > 0 && b + 1 < g.Buckets.size())
            EXPECT_EQ(g.Buckets[b].Count, GRAPH_BUCKET_SAMPLES) << b;
        next += g.Buckets[b].Count;
    }
    EXPECT_EQ(U64(next), count);
}

class GraphCurvesTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        GraphCurves_Clear(PLOT_PANE_DATA);
        GraphCurves_Clear(PLOT_PANE_POWER);
    }
};

TEST_F(GraphCurvesTest, RangeMinMaxEqualsBruteForce)
{
    CHarnessSamples samples(PLOT_PANE_DATA);
    std::mt19937_64 random(91);
    std::normal_distribution<double> value(0.0, 1000.0);
    for (U64 i = 0; i < SAMPLES; i++)
        samples.Add(I64(i) * 10, {value(random), std::floor(value(random))});
    // Buckets built in one pass when the curve is added.
    ASSERT_EQ(GraphCurves_Add(PLOT_PANE_DATA, "wave", 0, GRAPH_VALUE_DOUBLE, 8, true, ""), 0);
    ASSERT_EQ(GraphCurves_Add(PLOT_PANE_DATA, "steps", 0, GRAPH_VALUE_DOUBLE, 8, true, ""), 1);
    ExpectBucketsTile(GraphCurves_Get(PLOT_PANE_DATA, 0), SAMPLES);
    ExpectRangesMatch(samples, 0, random, 10000);
    ExpectRangesMatch(samples, 1, random, 2000);
    // By time: the sample at or before each time.
    double lo = 0, hi = 0;
    ASSERT_TRUE(GraphCurves_RangeMinMax(PLOT_PANE_DATA, 0, 12345, 567895, &lo, &hi));
    const MIN_MAX expected = BruteForce(samples.Values(0), 1234, 56789);
    EXPECT_EQ(lo, expected.Min);
    EXPECT_EQ(hi, expected.Max);
}

TEST_F(GraphCurvesTest, RangeMinMaxStaysAlignedAfterOldSamplesWereDropped)
{
    constexpr U64 CAPACITY = 30007; // not a multiple of the bucket size
    CHarnessSamples samples(PLOT_PANE_DATA, CAPACITY);
    ASSERT_EQ(GraphCurves_Add(PLOT_PANE_DATA, "x", 0, GRAPH_VALUE_DOUBLE, 8, true, ""), 0);
    std::mt19937_64 random(9100);
    std::uniform_real_distribution<double> value(-50.0, 50.0);
    std::uniform_int_distribution<U64> batch(1, 4000);
    U64 added = 0;
    int checks = 0;
    while (added < SAMPLES) {
        const U64 n = std::min<U64>(batch(random), SAMPLES - added);
        for (U64 i = 0; i < n; i++)
            samples.Add(I64(added + i) * 7, {value(random)});
        added += n;
        // Taken in two parts, as a taker with a limit does: the first part ends before the store's
        // newest sample.
        const U64 first = samples.Count() - n, part = n / 3;
        GraphCurves_UpdateStatistics(PLOT_PANE_DATA, 0, first, part);
        if (part > 0)
            ExpectBucketsTile(GraphCurves_Get(PLOT_PANE_DATA, 0), first + part);
        GraphCurves_UpdateStatistics(PLOT_PANE_DATA, 0, first + part, n - part);
        ExpectBucketsTile(GraphCurves_Get(PLOT_PANE_DATA, 0), samples.Count());
        if (added > CAPACITY && checks++ % 4 == 0)
            ExpectRangesMatch(samples, 0, random, 500);
    }
    ExpectRangesMatch(samples, 0, random, 10000);
}

TEST_F(GraphCurvesTest, RunningStatisticsEqualBruteForce)
{
    CHarnessSamples samples(PLOT_PANE_DATA);
    ASSERT_EQ(GraphCurves_Add(PLOT_PANE_DATA, "x", 0, 0, 4, true, ""), 0);
    std::mt19937_64 random(7);
    std::uniform_int_distribution<int> value(-3, 3);
    std::uniform_int_distribution<I64> gap(1, 1000);
    I64 time = 0;
    for (int batchStart = 0; batchStart < 5000; batchStart += 250) {
        for (int i = 0; i < 250; i++) {
            time += gap(random);
            samples.Add(time, {double(value(random))});
        }
        GraphCurves_UpdateStatistics(PLOT_PANE_DATA, 0, samples.Count() - 250, 250);
    }
    const std::vector<double> &v = samples.Values(0);
    U64 changes = 0;
    double minDelta = 1e300, maxDelta = -1e300;
    for (size_t i = 1; i < v.size(); i++) {
        changes += v[i] != v[i - 1];
        minDelta = std::min(minDelta, v[i] - v[i - 1]);
        maxDelta = std::max(maxDelta, v[i] - v[i - 1]);
    }
    EXPECT_EQ(GraphCurves_GetStatistic(PLOT_PANE_DATA, 0, GRAPH_STAT_MIN),
              *std::min_element(v.begin(), v.end()));
    EXPECT_EQ(GraphCurves_GetStatistic(PLOT_PANE_DATA, 0, GRAPH_STAT_MAX),
              *std::max_element(v.begin(), v.end()));
    EXPECT_NEAR(GraphCurves_GetStatistic(PLOT_PANE_DATA, 0, GRAPH_STAT_MEAN),
                std::accumulate(v.begin(), v.end(), 0.0) / double(v.size()), 1e-9);
    EXPECT_EQ(GraphCurves_GetStatistic(PLOT_PANE_DATA, 0, GRAPH_STAT_CHANGES), double(changes));
    EXPECT_EQ(GraphCurves_GetStatistic(PLOT_PANE_DATA, 0, GRAPH_STAT_MIN_DELTA), minDelta);
    EXPECT_EQ(GraphCurves_GetStatistic(PLOT_PANE_DATA, 0, GRAPH_STAT_MAX_DELTA), maxDelta);
    EXPECT_EQ(GraphCurves_GetStatistic(PLOT_PANE_DATA, 0, GRAPH_STAT_SAMPLE_COUNT), 5000.0);
    // A curve index beyond the pane reads the default record.
    EXPECT_EQ(GraphCurves_GetStatistic(PLOT_PANE_DATA, 5, GRAPH_STAT_MAX), 0.0);
    EXPECT_EQ(GraphCurves_GetStatistic(PLOT_PANE_DATA, 5, GRAPH_STAT_SAMPLE_COUNT), 5000.0);
}

// Through a store that holds 97 samples, 3000 samples taken in batches (each in two parts): the
// running statistics cover every sample taken in, those the store dropped since included, and equal
// plain arithmetic over the generated list. The largest time gap keeps pointing at the sample that
// ends it while the store holds that sample, and at the oldest held sample once it is dropped.
TEST_F(GraphCurvesTest, RunningStatisticsCoverEverySampleOnceTheStoreWraps)
{
    constexpr U64 CAPACITY = 97;
    constexpr I64 WIDEST_GAP = 50000;
    constexpr size_t GAP_AT = 2500; // the sample that ends the widest gap
    CHarnessSamples samples(PLOT_PANE_DATA, CAPACITY);
    ASSERT_EQ(GraphCurves_Add(PLOT_PANE_DATA, "x", 0, GRAPH_VALUE_DOUBLE, 8, true, ""), 0);
    std::mt19937_64 random(2026);
    std::uniform_int_distribution<int> quarters(-40, 40);
    std::uniform_int_distribution<I64> gap(1, 1000);
    std::uniform_int_distribution<U64> batch(1, 60);
    std::vector<double> values;
    I64 time = 0;
    const auto stat = [](int statistic) { return GraphCurves_GetStatistic(PLOT_PANE_DATA, 0, statistic); };
    while (values.size() < 3000) {
        const U64 n = std::min<U64>(batch(random), 3000 - values.size());
        for (U64 i = 0; i < n; i++) {
            time += values.size() == GAP_AT ? WIDEST_GAP : gap(random);
            values.push_back(quarters(random) * 0.25);
            samples.Add(time, {values.back()});
        }
        const U64 first = samples.Count() - n, part = n / 2;
        GraphCurves_UpdateStatistics(PLOT_PANE_DATA, 0, first, part);
        GraphCurves_UpdateStatistics(PLOT_PANE_DATA, 0, first + part, n - part);
        if (values.size() > GAP_AT && values.size() <= GAP_AT + CAPACITY) {
            // The gap's end is held at index GAP_AT - (samples dropped so far).
            ASSERT_EQ(stat(GRAPH_STAT_MAX_GAP), double(WIDEST_GAP));
            EXPECT_EQ(stat(GRAPH_STAT_MAX_GAP_INDEX), double(GAP_AT - (values.size() - samples.Count())));
        }
    }
    double sum = 0, minDelta = 1e300, maxDelta = -1e300, changes = 0;
    for (size_t i = 0; i < values.size(); i++) {
        sum += values[i];
        if (i > 0) {
            const double d = values[i] - values[i - 1];
            minDelta = std::min(minDelta, d);
            maxDelta = std::max(maxDelta, d);
            changes += std::fabs(d) >= 1e-15 ? 1 : 0;
        }
    }
    EXPECT_EQ(stat(GRAPH_STAT_SAMPLE_COUNT), double(CAPACITY));
    EXPECT_EQ(stat(GRAPH_STAT_LAST_VALUE), values.back());
    EXPECT_EQ(stat(GRAPH_STAT_MIN), *std::min_element(values.begin(), values.end()));
    EXPECT_EQ(stat(GRAPH_STAT_MAX), *std::max_element(values.begin(), values.end()));
    EXPECT_NEAR(stat(GRAPH_STAT_MEAN), sum / double(values.size()), 1e-12);
    EXPECT_EQ(stat(GRAPH_STAT_CHANGES), changes);
    EXPECT_EQ(stat(GRAPH_STAT_MIN_DELTA), minDelta);
    EXPECT_EQ(stat(GRAPH_STAT_MAX_DELTA), maxDelta);
    EXPECT_EQ(stat(GRAPH_STAT_MAX_GAP), double(WIDEST_GAP));
    EXPECT_EQ(stat(GRAPH_STAT_MAX_GAP_INDEX), 0.0) << "the gap's end was dropped long ago";
}

TEST_F(GraphCurvesTest, HundredCurvesAtMostAndAutomaticHues)
{
    CHarnessSamples samples(PLOT_PANE_POWER);
    for (int i = 0; i < GRAPH_MAX_CURVES; i++)
        ASSERT_EQ(
            GraphCurves_Add(PLOT_PANE_POWER, QString("c%1").arg(i), 0, GRAPH_VALUE_FLOAT, 0, false, "mA"), i);
    EXPECT_EQ(GraphCurves_Add(PLOT_PANE_POWER, "one too many", 0, GRAPH_VALUE_FLOAT, 0, false, "mA"), -1);
    EXPECT_EQ(GraphCurves_Count(PLOT_PANE_POWER), GRAPH_MAX_CURVES);
    EXPECT_EQ(GraphCurves_CommonUnit(PLOT_PANE_POWER), QString("mA"));

    GraphCurves_Clear(PLOT_PANE_POWER);
    for (int i = 0; i < 3; i++)
        GraphCurves_Add(PLOT_PANE_POWER, QString("c%1").arg(i), 0, GRAPH_VALUE_FLOAT, 0, false,
                        i ? "mA" : "uA");
    EXPECT_EQ(GraphCurves_CommonUnit(PLOT_PANE_POWER), QString());
    GraphCurves_ResetColors(PLOT_PANE_POWER);
    const int hues[] = {0, 63, 127};
    for (int i = 0; i < 3; i++) {
        const QColor c = GraphCurves_Color(PLOT_PANE_POWER, i);
        EXPECT_EQ(c.hsvHue(), hues[i]) << i;
        EXPECT_EQ(c.hsvSaturation(), 240);
        EXPECT_EQ(c.value(), 160);
    }
}

TEST_F(GraphCurvesTest, IndexesBeyondThirtyTwoBitsAreNotTruncated)
{
    static_assert(sizeof(SAMPLE_BUCKET::FirstIndex) == 8 && sizeof(SAMPLE_BUCKET::Count) == 8);
    CHarnessSamples samples(PLOT_PANE_DATA);
    for (int i = 0; i < 1000; i++)
        samples.Add(i, {double((i * 37) % 1001) - (i == 3 ? 5000.0 : 0.0)});
    ASSERT_EQ(GraphCurves_Add(PLOT_PANE_DATA, "x", 0, GRAPH_VALUE_DOUBLE, 8, true, ""), 0);
    // An end index past 2^32 (a store that holds more than 32-bit counts answers such indexes)
    // covers the rest of the samples; truncated to 32 bits it would read as index 5.
    double lo = 0, hi = 0;
    ASSERT_TRUE(GraphCurves_RangeMinMaxOfIndexes(PLOT_PANE_DATA, 0, 10, (U64(1) << 32) + 5, &lo, &hi));
    const MIN_MAX expected = BruteForce(samples.Values(0), 10, 1000);
    EXPECT_EQ(lo, expected.Min);
    EXPECT_EQ(hi, expected.Max);
    ASSERT_TRUE(GraphCurves_RangeMinMaxOfIndexes(PLOT_PANE_DATA, 0, 0, (U64(1) << 32) + 5, &lo, &hi));
    EXPECT_EQ(lo, -5000.0 + (3 * 37) % 1001);
    // A start index the store does not hold has no value.
    EXPECT_FALSE(
        GraphCurves_RangeMinMaxOfIndexes(PLOT_PANE_DATA, 0, (U64(1) << 33), (U64(1) << 34), &lo, &hi));
}

} // namespace
